// Pieces the sample loops of the output kernels share between their files (engine/sample_loops.h
// is their interface); not for use outside them.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 intrinsics start from deliberately undefined registers, which it then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

#include "engine/sample_loops.h"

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

#if defined(__x86_64__) || defined(__i386__)
// Samples k..k+15 (k..k+7) of a float output from their two halves widened to double: scaled by
// the gain at k, narrowed, non-finite ones cleared, stored at out + k and OR-ed into `bits`. The
// float scaling loops and SUMMING's tiles end each vector here, so their bits are the same.
// Measuring, `bits` is instead the running maximum of the written samples' magnitudes (as bits).
template <class Gain, bool Measure = false>
VARNOLITH_AVX512 [[gnu::always_inline]] inline __m512i writeTile512(float* out, __m512d low, __m512d high, Gain gain,
                                                                    int32 k, __m512i bits) noexcept {
  if constexpr (std::is_same_v<Gain, CurveGain>) {
    low = _mm512_mul_pd(low, _mm512_loadu_pd(gain.curve + k));
    high = _mm512_mul_pd(high, _mm512_loadu_pd(gain.curve + k + 8));
  } else {
    low = _mm512_mul_pd(low, _mm512_set1_pd(gain.gain));
    high = _mm512_mul_pd(high, _mm512_set1_pd(gain.gain));
  }
  __m512 value = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
  // Quiet NaN 0x01, positive infinity 0x08, negative infinity 0x10, signalling NaN 0x80; those
  // lanes are blended with zero (one instruction, where clearing the others took a mask's not).
  value = _mm512_mask_mov_ps(value, _mm512_fpclass_ps_mask(value, 0x99), _mm512_setzero_ps());
  _mm512_storeu_ps(out + k, value);
  if constexpr (Measure) {
    return _mm512_max_epu32(bits, _mm512_and_si512(_mm512_castps_si512(value), _mm512_set1_epi32(0x7FFFFFFF)));
  } else {
    return _mm512_or_si512(bits, _mm512_castps_si512(value));
  }
}

VARNOLITH_AVX512 [[gnu::always_inline]] inline __m512d widened512(const float* from) noexcept {
  return _mm512_cvtps_pd(_mm256_loadu_ps(from));
}

// Measuring, `bits` is instead the running maximum of the products' magnitudes before non-finite
// ones are cleared (the magnitude the clearing takes anyway): above FLT_MAX's bits when one was.
template <class Gain, bool Measure = false>
VARNOLITH_AVX2 [[gnu::always_inline]] inline __m256i writeTile256(float* out, __m256d low, __m256d high, Gain gain,
                                                                  int32 k, __m256i bits) noexcept {
  if constexpr (std::is_same_v<Gain, CurveGain>) {
    low = _mm256_mul_pd(low, _mm256_loadu_pd(gain.curve + k));
    high = _mm256_mul_pd(high, _mm256_loadu_pd(gain.curve + k + 4));
  } else {
    low = _mm256_mul_pd(low, _mm256_set1_pd(gain.gain));
    high = _mm256_mul_pd(high, _mm256_set1_pd(gain.gain));
  }
  __m256 value = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
  // |value| <= FLT_MAX holds for every finite value and for no infinity or NaN.
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 size = _mm256_and_ps(value, magnitude);
  value = _mm256_and_ps(value, _mm256_cmp_ps(size, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
  _mm256_storeu_ps(out + k, value);
  if constexpr (Measure) {
    return _mm256_max_epu32(_mm256_castps_si256(size), bits);  // this order saves GCC 12 a register move
  } else {
    return _mm256_or_si256(bits, _mm256_castps_si256(value));
  }
}

VARNOLITH_AVX2 [[gnu::always_inline]] inline __m256d widened256(const float* from) noexcept {
  return _mm256_cvtps_pd(_mm_loadu_ps(from));
}

// The largest of a vector's lanes.
VARNOLITH_AVX2 [[gnu::always_inline]] inline std::uint32_t largestLane256(__m256i lanes) noexcept {
  // Taken as a whole first: GCC 12 otherwise keeps the loop's last maximum in a register of its
  // own and moves the running one into place every turn.
  __asm__("" : "+x"(lanes));
  __m128i folded = _mm_max_epu32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  folded = _mm_max_epu32(folded, _mm_srli_si128(folded, 8));
  folded = _mm_max_epu32(folded, _mm_srli_si128(folded, 4));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded));
}
#endif

// Bits of FLT_MAX: a running maximum of products' magnitudes above it met a product that was not
// finite, which was written as zero.
inline constexpr std::uint32_t kFiniteTop = 0x7F7FFFFFu;

// [audio-thread] The largest magnitude of n samples as a float's bits without the sign (a NaN's
// above infinity's); of doubles, narrowed rounding up, a NaN's as a float NaN's.
std::uint32_t peakOf(const float* samples, int32 n) noexcept;
inline std::uint32_t narrowedPeak(std::uint64_t top) noexcept {
  const double peak = std::bit_cast<double>(top);
  if (!(peak <= DBL_MAX)) return top > 0x7FF0000000000000u ? 0x7FC00000u : 0x7F800000u;
  float narrowed = static_cast<float>(peak);
  if (static_cast<double>(narrowed) < peak) narrowed = std::nextafter(narrowed, HUGE_VALF);
  return std::bit_cast<std::uint32_t>(narrowed);
}

// [audio-thread] out[k] = finite(mix[k] × scaling) for n samples; true when one is not zero. The
// second form also sets `peak` to the largest magnitude written (as above).
bool scaleMixed(float* out, const double* mix, const Scaling& scaling, int32 n) noexcept;
bool scaleMixed(double* out, const double* mix, const Scaling& scaling, int32 n) noexcept;
bool scaleMixed(float* out, const double* mix, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept;
bool scaleMixed(double* out, const double* mix, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept;

}  // namespace varnolith::plugins::loops::parts
