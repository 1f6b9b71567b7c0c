// Sample loops built three times, for AVX-512, for AVX2 and for the baseline x86-64 instruction
// set, with the choice made once per process from what the processor (and its operating system)
// supports. The arithmetic is the same IEEE float and double in every copy: the plug-in is built
// with -ffp-contract=off, so no copy fuses a multiply and an add, and all copies give the same bits.
// Explicit dispatch rather than target_clones: PE images (the Windows build) have no ifunc, and
// thread-sanitizer builds cannot run ifunc resolvers before their runtime is up.
#pragma once

#include <cstdlib>
#include <cstring>

namespace varnolith::plugins {

#if defined(__x86_64__) || defined(__i386__)
// The widest copy this process runs: 0 baseline, 1 AVX2, 2 AVX-512. VARNOLITH_LOOPS=baseline or
// avx2 caps it (VARNOLITH_BASELINE_LOOPS as well, the former spelling), so that the tests check
// the narrower copies on machines that have the wider ones.
inline const int kWideLevel = [] {
  __builtin_cpu_init();
  int level = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")
                  ? 2
                  : __builtin_cpu_supports("avx2") ? 1 : 0;
  const char* cap = std::getenv("VARNOLITH_LOOPS");
  if (std::getenv("VARNOLITH_BASELINE_LOOPS") != nullptr || (cap && std::strcmp(cap, "baseline") == 0)) level = 0;
  if (cap && std::strcmp(cap, "avx2") == 0 && level > 1) level = 1;
  return level;
}();
inline const bool kHasAvx2 = kWideLevel >= 1;
#define VARNOLITH_AVX2 [[gnu::target("avx2")]]
#if defined(__clang__)
// Clang takes no vector-width preference in the attribute; its loops then use 256-bit vectors.
#define VARNOLITH_AVX512 [[gnu::target("avx512f,avx512vl,avx512bw,avx512dq")]]
#else
#define VARNOLITH_AVX512 [[gnu::target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512")]]
#endif
#else
inline constexpr int kWideLevel = 0;
inline constexpr bool kHasAvx2 = false;
#define VARNOLITH_AVX2
#define VARNOLITH_AVX512
#endif

// Defines `ret name params` calling the AVX-512, AVX2 or baseline copy of the expression in
// __VA_ARGS__, which uses the parameters; `forward` is the parenthesised list of parameter names.
#define VARNOLITH_WIDE_LOOP(ret, name, params, forward, ...)                            \
  VARNOLITH_AVX512 ret name##Avx512 params noexcept { return __VA_ARGS__; }             \
  VARNOLITH_AVX2 ret name##Avx2 params noexcept { return __VA_ARGS__; }                 \
  ret name##Baseline params noexcept { return __VA_ARGS__; }                            \
  ret name params noexcept {                                                            \
    return kWideLevel >= 2 ? name##Avx512 forward                                        \
           : kWideLevel == 1 ? name##Avx2 forward                                        \
                             : name##Baseline forward;                                   \
  }

}  // namespace varnolith::plugins
