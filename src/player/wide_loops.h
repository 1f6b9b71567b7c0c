// Sample loops built twice, for AVX2 and for the baseline x86-64 instruction set, with the choice
// made once per process from what the processor reports. The arithmetic is the same IEEE float and
// double either way (AVX2 brings no fused multiply-add), so both builds give the same bits.
// Explicit dispatch rather than target_clones: PE images (the Windows build) have no ifunc, and
// thread-sanitizer builds cannot run ifunc resolvers before their runtime is up.
#pragma once

#include <cstdlib>

namespace varnolith::plugins {

#if defined(__x86_64__) || defined(__i386__)
inline const bool kHasAvx2 = [] {
  // With VARNOLITH_BASELINE_LOOPS set the baseline copies run on AVX2 machines too, so that the
  // tests check them on every machine.
  if (std::getenv("VARNOLITH_BASELINE_LOOPS") != nullptr) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#define VARNOLITH_AVX2 [[gnu::target("avx2")]]
#else
inline constexpr bool kHasAvx2 = false;
#define VARNOLITH_AVX2
#endif

// Defines `ret name params` calling an AVX2 or a baseline copy of the expression in __VA_ARGS__,
// which uses the parameters; `forward` is the parenthesised list of parameter names.
#define VARNOLITH_WIDE_LOOP(ret, name, params, forward, ...)                          \
  VARNOLITH_AVX2 ret name##Avx2 params noexcept { return __VA_ARGS__; }               \
  ret name##Baseline params noexcept { return __VA_ARGS__; }                          \
  ret name params noexcept { return kHasAvx2 ? name##Avx2 forward : name##Baseline forward; }

}  // namespace varnolith::plugins
