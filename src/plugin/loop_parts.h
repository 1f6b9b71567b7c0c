// Pieces the sample loops of the output kernels share between their files (plugin/sample_loops.h
// is their interface); not for use outside them.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 intrinsics start from deliberately undefined registers, which it then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

#include "plugin/sample_loops.h"

namespace varnolith::plugins::loops::parts {

// Non-finite results become 0.0; written as comparisons so the loops stay vectorisable.
inline float finiteSample(double value, float*) noexcept {
  const float narrowed = static_cast<float>(value);
  return std::fabs(narrowed) <= FLT_MAX ? narrowed : 0.0f;
}
inline double finiteSample(double value, double*) noexcept { return std::fabs(value) <= DBL_MAX ? value : 0.0; }

struct CurveGain {
  const double* curve;
  double operator[](int32 k) const noexcept { return curve[k]; }
};
struct ConstantGain {
  double gain;
  double operator[](int32) const noexcept { return gain; }
};

template <class Sample>
using SampleBits = std::conditional_t<sizeof(Sample) == 4, std::uint32_t, std::uint64_t>;

// True when `out` starts inside `in`: the vector loops would read samples already overwritten.
inline bool startsInside(const float* out, const float* in, int32 n) noexcept {
  const auto from = reinterpret_cast<std::uintptr_t>(in);
  const auto to = reinterpret_cast<std::uintptr_t>(out);
  return to > from && to < from + sizeof(float) * static_cast<std::size_t>(n);
}

// [audio-thread] out[k] = finite(mix[k] × scaling) for n samples; true when one is not zero.
bool scaleMixed(float* out, const double* mix, const Scaling& scaling, int32 n) noexcept;
bool scaleMixed(double* out, const double* mix, const Scaling& scaling, int32 n) noexcept;

}  // namespace varnolith::plugins::loops::parts
