// The sample loops of the output kernels (engine/sample_loops.h).
#include "engine/sample_loops.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "player/wide_loops.h"
#include "engine/loop_parts.h"

namespace varnolith::plugins::loops {
namespace {

using namespace parts;

// A sample's magnitude as an integer: magnitudes order as these bits do.
template <class Bits>
[[gnu::always_inline]] inline Bits magnitudeBits(Bits bits) noexcept {
  return bits & (~Bits{0} >> 1);
}
// A peak's bits as the meters keep them: a float's, a double's narrowed rounding up.
inline std::uint32_t peakOfBits(std::uint32_t top) noexcept { return top; }
inline std::uint32_t peakOfBits(std::uint64_t top) noexcept { return narrowedPeak(top); }

// out[k] = finite(in[k] × gain[k]) for k from `from`, with the bits already written OR-ed in `bits`;
// true when a written sample is not zero. Measuring, *peak is raised to the largest magnitude
// written. Host buffers may be the same for input and output (in-place), so no restrict: the
// compiler checks overlap itself.
template <bool Measure = false, class Sample, class Source, class Gain>
[[gnu::always_inline]] inline bool scaleBody(Sample* out, const Source* in, Gain gain, int32 n, int32 from = 0,
                                             SampleBits<Sample> bits = 0, std::uint32_t* peak = nullptr) noexcept {
  using Bits = SampleBits<Sample>;
  Bits top = 0;
  for (int32 k = from; k < n; ++k) {
    const Sample value = finiteSample(static_cast<double>(in[k]) * gain[k], out);
    out[k] = value;
    bits |= std::bit_cast<Bits>(value);
    if constexpr (Measure) top = std::max(top, magnitudeBits(std::bit_cast<Bits>(value)));
  }
  if constexpr (Measure) *peak = std::max(*peak, peakOfBits(top));
  // Any bit set but the sign: a sample other than +0.0 and -0.0.
  return static_cast<Bits>(bits << 1) != 0;
}

// The sample loops are built twice, for AVX2 and for the baseline instruction set, and chosen per
// machine at run time (player/wide_loops.h); the arithmetic is the same IEEE double either way.
#define VARNOLITH_SCALE(Out, In, Gain, gainParam, makeGain)                                          \
  VARNOLITH_WIDE_LOOP(bool, scale, (Out * out, const In* in, Gain gainParam, int32 n), (out, in, gainParam, n), \
                      scaleBody(out, in, makeGain, n))
VARNOLITH_SCALE(float, double, double, gain, ConstantGain{gain})
VARNOLITH_SCALE(double, double, double, gain, ConstantGain{gain})
VARNOLITH_SCALE(double, float, double, gain, ConstantGain{gain})
VARNOLITH_SCALE(float, double, const double*, curve, CurveGain{curve})
VARNOLITH_SCALE(double, double, const double*, curve, CurveGain{curve})
#undef VARNOLITH_SCALE
// The same measuring the peak written.
#define VARNOLITH_SCALE_MEASURED(Out, In, Gain, gainParam, makeGain)                                  \
  VARNOLITH_WIDE_LOOP(bool, scaleMeasured, (Out * out, const In* in, Gain gainParam, int32 n, std::uint32_t* peak), \
                      (out, in, gainParam, n, peak), scaleBody<true>(out, in, makeGain, n, 0, 0, peak))
VARNOLITH_SCALE_MEASURED(float, double, double, gain, ConstantGain{gain})
VARNOLITH_SCALE_MEASURED(double, double, double, gain, ConstantGain{gain})
VARNOLITH_SCALE_MEASURED(double, float, double, gain, ConstantGain{gain})
VARNOLITH_SCALE_MEASURED(float, double, const double*, curve, CurveGain{curve})
VARNOLITH_SCALE_MEASURED(double, double, const double*, curve, CurveGain{curve})
#undef VARNOLITH_SCALE_MEASURED

// Float hosts, the common case, by hand on AVX-512 and AVX2: each half of a vector of samples is
// converted straight from memory, and non-finite results are cleared with one mask; the compiler's
// loops for the same arithmetic spend a fifth more instructions on moving halves and masks.
#if defined(__x86_64__) || defined(__i386__)

// Measuring, the vector part ends with the largest magnitude of its k samples in `top`: the
// peak written and whether one is not zero, from a maximum the loop kept instead of the OR.
[[gnu::always_inline]] inline bool measuredEnd(std::uint32_t top, bool tail, std::uint32_t* peak) noexcept {
  *peak = std::max(*peak, top);
  return top != 0 || tail;
}

template <class Gain, bool Measure = false>
VARNOLITH_AVX512 inline bool scaleFloatsAvx512(float* out, const float* in, Gain gain, int32 n,
                                        std::uint32_t* peak = nullptr) noexcept {
  // the compiler checks overlap itself
  if (startsInside(out, in, n)) return scaleBody<Measure>(out, in, gain, n, 0, 0, peak);
  __m512i bits = _mm512_setzero_si512();
  int32 k = 0;
  for (; k + 16 <= n; k += 16) {
    bits = writeTile512<Gain, Measure>(out, widened512(in + k), widened512(in + k + 8), gain, k, bits);
  }
  if constexpr (Measure) {
    const std::uint32_t top = _mm512_reduce_max_epu32(bits);
    return measuredEnd(top, k < n && scaleBody<true>(out, in, gain, n, k, 0, peak), peak);
  }
  // With no samples left over, one test: a lane with any bit set but the sign.
  if (k == n) return _mm512_test_epi32_mask(bits, _mm512_set1_epi32(0x7FFFFFFF)) != 0;
  return scaleBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm512_reduce_or_epi32(bits)));
}

template <class Gain, bool Measure = false>
VARNOLITH_AVX2 inline bool scaleFloatsAvx2(float* out, const float* in, Gain gain, int32 n,
                                    std::uint32_t* peak = nullptr) noexcept {
  if (startsInside(out, in, n)) return scaleBody<Measure>(out, in, gain, n, 0, 0, peak);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  __m256i bits = _mm256_setzero_si256();
  int32 k = 0;
  // Two vectors per turn of the loop: at 64 samples its own three instructions are a fifth of it.
  if constexpr (Measure) {
#pragma GCC unroll 2
    for (; k + 8 <= n; k += 8) {
      bits = writeTile256<Gain, true>(out, widened256(in + k), widened256(in + k + 4), gain, k, bits);
    }
    std::uint32_t top = largestLane256(bits);
    // A product not finite was written as zero: what was written is measured again, rarely.
    if (top > kFiniteTop) top = peakOf(out, k);
    return measuredEnd(top, k < n && scaleBody<true>(out, in, gain, n, k, 0, peak), peak);
  }
#pragma GCC unroll 2
  for (; k + 8 <= n; k += 8) bits = writeTile256(out, widened256(in + k), widened256(in + k + 4), gain, k, bits);
  if (k == n) return _mm256_testz_si256(bits, _mm256_castps_si256(magnitude)) == 0;
  __m128i folded = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 8));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 4));
  return scaleBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded)));
}

#define VARNOLITH_FLOAT_SCALE(Gain, gainParam, makeGain)                                                     \
  bool scale(float* out, const float* in, Gain gainParam, int32 n) noexcept {                                \
    return kWideLevel >= 2   ? scaleFloatsAvx512(out, in, makeGain, n)                                        \
           : kWideLevel == 1 ? scaleFloatsAvx2(out, in, makeGain, n)                                          \
                             : scaleBody(out, in, makeGain, n);                                               \
  }                                                                                                          \
  bool scaleMeasured(float* out, const float* in, Gain gainParam, int32 n, std::uint32_t* peak) noexcept {   \
    using G = decltype(makeGain);                                                                            \
    return kWideLevel >= 2   ? scaleFloatsAvx512<G, true>(out, in, makeGain, n, peak)                         \
           : kWideLevel == 1 ? scaleFloatsAvx2<G, true>(out, in, makeGain, n, peak)                           \
                             : scaleBody<true>(out, in, makeGain, n, 0, 0, peak);                             \
  }
#else
#define VARNOLITH_FLOAT_SCALE(Gain, gainParam, makeGain)                                                     \
  bool scale(float* out, const float* in, Gain gainParam, int32 n) noexcept {                                \
    return scaleBody(out, in, makeGain, n);                                                                  \
  }                                                                                                          \
  bool scaleMeasured(float* out, const float* in, Gain gainParam, int32 n, std::uint32_t* peak) noexcept {   \
    return scaleBody<true>(out, in, makeGain, n, 0, 0, peak);                                                \
  }
#endif
VARNOLITH_FLOAT_SCALE(double, gain, ConstantGain{gain})
VARNOLITH_FLOAT_SCALE(const double*, curve, CurveGain{curve})
#undef VARNOLITH_FLOAT_SCALE

// out[k] = finite(in[k] × gain) in float arithmetic, for a gain that a float holds exactly: two
// 24-bit mantissas multiply exactly in double, so rounding that product to float once is what one
// float multiply gives, and the conversions to and from double are not needed.
template <bool Measure = false>
[[gnu::always_inline]] inline bool scaleExactBody(float* out, const float* in, float gain, int32 n, int32 from = 0,
                                                  std::uint32_t bits = 0, std::uint32_t* peak = nullptr) noexcept {
  std::uint32_t top = 0;
  for (int32 k = from; k < n; ++k) {
    const float product = in[k] * gain;
    const float value = std::fabs(product) <= FLT_MAX ? product : 0.0f;
    out[k] = value;
    bits |= std::bit_cast<std::uint32_t>(value);
    if constexpr (Measure) top = std::max(top, magnitudeBits(std::bit_cast<std::uint32_t>(value)));
  }
  if constexpr (Measure) *peak = std::max(*peak, top);
  return static_cast<std::uint32_t>(bits << 1) != 0;
}

#if defined(__x86_64__) || defined(__i386__)
// The same by hand: the compiler's loop checks overlap, peels and unrolls, which at 64 samples
// costs as much again as the samples.
// Measuring, the running maximum of magnitudes takes the place of the OR of bits.
template <bool Measure = false>
VARNOLITH_AVX512 inline bool scaleExactAvx512(float* out, const float* in, float gain, int32 n,
                                              std::uint32_t* peak = nullptr) noexcept {
  if (startsInside(out, in, n)) return scaleExactBody<Measure>(out, in, gain, n, 0, 0, peak);
  const __m512 factor = _mm512_set1_ps(gain);
  __m512i bits = _mm512_setzero_si512();
  int32 k = 0;
  for (; k + 16 <= n; k += 16) {
    __m512 value = _mm512_mul_ps(_mm512_loadu_ps(in + k), factor);
    value = _mm512_mask_mov_ps(value, _mm512_fpclass_ps_mask(value, 0x99), _mm512_setzero_ps());
    _mm512_storeu_ps(out + k, value);
    if constexpr (Measure) {
      bits = _mm512_max_epu32(bits, _mm512_and_si512(_mm512_castps_si512(value), _mm512_set1_epi32(0x7FFFFFFF)));
    } else {
      bits = _mm512_or_si512(bits, _mm512_castps_si512(value));
    }
  }
  if constexpr (Measure) {
    const std::uint32_t top = _mm512_reduce_max_epu32(bits);
    return measuredEnd(top, k < n && scaleExactBody<true>(out, in, gain, n, k, 0, peak), peak);
  }
  // With no samples left over, one test: a lane with any bit set but the sign.
  if (k == n) return _mm512_test_epi32_mask(bits, _mm512_set1_epi32(0x7FFFFFFF)) != 0;
  return scaleExactBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm512_reduce_or_epi32(bits)));
}

// Samples at..at+7 written, the running maximum of their products' magnitudes raised: the
// magnitude the clearing takes anyway.
VARNOLITH_AVX2 [[gnu::always_inline]] inline __m256i exactStep256(float* out, const float* in, __m256 factor, int32 at,
                                                                  __m256i top) noexcept {
  const __m256 value = _mm256_mul_ps(_mm256_loadu_ps(in + at), factor);
  const __m256 size = _mm256_and_ps(value, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
  _mm256_storeu_ps(out + at, _mm256_and_ps(value, _mm256_cmp_ps(size, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ)));
  // The new magnitudes first: the other order costs a register move a vector in GCC 12's loops.
  return _mm256_max_epu32(_mm256_castps_si256(size), top);
}

// Measuring, the running maximum of the products' magnitudes, which the clearing of non-finite
// ones takes anyway, replaces the OR of bits: no instruction more per vector.
template <bool Measure = false>
VARNOLITH_AVX2 inline bool scaleExactAvx2(float* out, const float* in, float gain, int32 n,
                                          std::uint32_t* peak = nullptr) noexcept {
  if (startsInside(out, in, n)) return scaleExactBody<Measure>(out, in, gain, n, 0, 0, peak);
  const __m256 factor = _mm256_set1_ps(gain);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 largest = _mm256_set1_ps(FLT_MAX);
  __m256i bits = _mm256_setzero_si256();
  int32 k = 0;
  // Two vectors per turn of the loop: at 64 samples its own three instructions are a fifth of it.
  if constexpr (Measure) {
#pragma GCC unroll 2
    for (; k + 8 <= n; k += 8) bits = exactStep256(out, in, factor, k, bits);
    std::uint32_t top = largestLane256(bits);
    if (top > kFiniteTop) top = peakOf(out, k);  // a product not finite, written as zero
    return measuredEnd(top, k < n && scaleExactBody<true>(out, in, gain, n, k, 0, peak), peak);
  }
#pragma GCC unroll 2
  for (; k + 8 <= n; k += 8) {
    __m256 value = _mm256_mul_ps(_mm256_loadu_ps(in + k), factor);
    value = _mm256_and_ps(value, _mm256_cmp_ps(_mm256_and_ps(value, magnitude), largest, _CMP_LE_OQ));
    _mm256_storeu_ps(out + k, value);
    bits = _mm256_or_si256(bits, _mm256_castps_si256(value));
  }
  if (k == n) return _mm256_testz_si256(bits, _mm256_castps_si256(magnitude)) == 0;
  __m128i folded = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 8));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 4));
  return scaleExactBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded)));
}

bool scaleExact(float* out, const float* in, float gain, int32 n) noexcept {
  return kWideLevel >= 2   ? scaleExactAvx512(out, in, gain, n)
         : kWideLevel == 1 ? scaleExactAvx2(out, in, gain, n)
                           : scaleExactBody(out, in, gain, n);
}
bool scaleExactMeasured(float* out, const float* in, float gain, int32 n, std::uint32_t* peak) noexcept {
  return kWideLevel >= 2   ? scaleExactAvx512<true>(out, in, gain, n, peak)
         : kWideLevel == 1 ? scaleExactAvx2<true>(out, in, gain, n, peak)
                           : scaleExactBody<true>(out, in, gain, n, 0, 0, peak);
}
#else
bool scaleExact(float* out, const float* in, float gain, int32 n) noexcept { return scaleExactBody(out, in, gain, n); }
bool scaleExactMeasured(float* out, const float* in, float gain, int32 n, std::uint32_t* peak) noexcept {
  return scaleExactBody<true>(out, in, gain, n, 0, 0, peak);
}
#endif

// Measuring, *peak is raised to the largest magnitude written.
template <bool Measure = false, class Sample, class Source>
bool scaledBy(Sample* out, const Source* in, const Scaling& scaling, int32 n, std::uint32_t* peak = nullptr) noexcept {
  if constexpr (Measure) {
    if constexpr (std::is_same_v<Sample, float> && std::is_same_v<Source, float>) {
      if (scaling.exactFloat) return scaleExactMeasured(out, in, static_cast<float>(scaling.gain), n, peak);
    }
    return scaling.constant ? scaleMeasured(out, in, scaling.gain, n, peak)
                            : scaleMeasured(out, in, scaling.curve, n, peak);
  } else {
    if constexpr (std::is_same_v<Sample, float> && std::is_same_v<Source, float>) {
      // Unity above all: a fader bank's strips mostly sit at 0 dB.
      if (scaling.exactFloat) return scaleExact(out, in, static_cast<float>(scaling.gain), n);
    }
    return scaling.constant ? scale(out, in, scaling.gain, n) : scale(out, in, scaling.curve, n);
  }
}

// Measuring, peaks[m] is the largest magnitude written to channel m, 0 where it was absent or
// silent; the ops raise the peak they are handed. With OneSlot, *peaks is the largest of them.
template <bool Measure = false, bool OneSlot = false, class Sample, class Op>
[[gnu::always_inline]] inline ChannelRun channelsBody(const BusChannels<Sample>& bus, int32 n, Op op,
                                                      std::uint32_t* peaks = nullptr) noexcept {
  ChannelRun run;
  if constexpr (Measure && OneSlot) *peaks = 0;
  const auto slot = [peaks](int32 m) { return Measure ? (OneSlot ? peaks : peaks + m) : nullptr; };
  const std::uint64_t used = bus.count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bus.count) - 1;
  if (bus.ins && bus.inCount >= bus.count && (bus.inSilent & used) == 0) {
    // Every channel has its input, the common case: the loop keeps only the null pointer checks.
    Sample* const* outs = bus.outs;
    Sample* const* ins = bus.ins;
    const int32 offset = bus.offset;
    std::uint64_t written = 0;
    std::uint64_t heard = 0;
    for (int32 m = bus.count - 1; m >= 0; --m) {
      Sample* out = outs[m];
      if constexpr (Measure && !OneSlot) peaks[m] = 0;
      if (!out) continue;
      out += offset;
      const Sample* in = ins[m];
      written |= std::uint64_t{1} << m;
      if (!in) {
        std::fill(out, out + n, Sample(0));
      } else if (op(out, in + offset, n, slot(m))) {
        heard |= std::uint64_t{1} << m;
      }
    }
    return {written, heard};
  }
  for (int32 m = bus.count - 1; m >= 0; --m) {
    Sample* out = bus.outs[m];
    if constexpr (Measure && !OneSlot) peaks[m] = 0;
    if (!out) continue;
    out += bus.offset;
    const Sample* in = bus.ins && m < bus.inCount && (bus.inSilent >> m & 1u) == 0 ? bus.ins[m] : nullptr;
    run.written |= std::uint64_t{1} << m;
    if (!in) {
      std::fill(out, out + n, Sample(0));
    } else if (op(out, in + bus.offset, n, slot(m))) {
      run.heard |= std::uint64_t{1} << m;
    }
  }
  return run;
}

template <class Sample, bool Measure = false>
struct ScaleOp {
  const Scaling& scaling;
  [[gnu::always_inline]] bool operator()(Sample* out, const Sample* in, int32 n, std::uint32_t* peak) const noexcept {
    return scaledBy<Measure>(out, in, scaling, n, peak);
  }
};

#if defined(__x86_64__) || defined(__i386__)
// A float channel in the copy of one instruction set (2 AVX-512, 1 AVX2); inlined into that copy.
template <int Level, bool Measure = false>
struct ExactOp {
  float gain;
  [[gnu::always_inline]] bool operator()(float* out, const float* in, int32 n, std::uint32_t* peak) const noexcept {
    if constexpr (Level >= 2) {
      return scaleExactAvx512<Measure>(out, in, gain, n, peak);
    } else {
      return scaleExactAvx2<Measure>(out, in, gain, n, peak);
    }
  }
};
template <class Gain, int Level, bool Measure = false>
struct WideFloatOp {
  Gain gain;
  [[gnu::always_inline]] bool operator()(float* out, const float* in, int32 n, std::uint32_t* peak) const noexcept {
    if constexpr (Level >= 2) {
      return scaleFloatsAvx512<Gain, Measure>(out, in, gain, n, peak);
    } else {
      return scaleFloatsAvx2<Gain, Measure>(out, in, gain, n, peak);
    }
  }
};

#endif

}  // namespace

bool writeScaled(float* out, const float* in, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, in, scaling, n);
}
bool writeScaled(double* out, const double* in, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, in, scaling, n);
}
bool writeScaled(float* out, const float* in, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept {
  return scaledBy<true>(out, in, scaling, n, &peak);
}
bool writeScaled(double* out, const double* in, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept {
  return scaledBy<true>(out, in, scaling, n, &peak);
}
namespace parts {
bool scaleMixed(float* out, const double* mix, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, mix, scaling, n);
}
bool scaleMixed(double* out, const double* mix, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, mix, scaling, n);
}
bool scaleMixed(float* out, const double* mix, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept {
  return scaledBy<true>(out, mix, scaling, n, &peak);
}
bool scaleMixed(double* out, const double* mix, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept {
  return scaledBy<true>(out, mix, scaling, n, &peak);
}
}  // namespace parts
// × 1.0 is exact and keeps one loop for both formats.
bool writeRendered(float* out, const float* in, int32 n) noexcept { return scale(out, in, 1.0, n); }
bool writeRendered(double* out, const float* in, int32 n) noexcept { return scale(out, in, 1.0, n); }
bool writeRendered(float* out, const float* in, int32 n, std::uint32_t& peak) noexcept {
  return scaleMeasured(out, in, 1.0, n, &peak);
}
bool writeRendered(double* out, const float* in, int32 n, std::uint32_t& peak) noexcept {
  return scaleMeasured(out, in, 1.0, n, &peak);
}
#if defined(__x86_64__) || defined(__i386__)
// Flattened: the channel loop, the sample loop and its constants in one body, with no call and
// set-up per channel, which at 64 samples cost a third of a channel's samples.
VARNOLITH_AVX512 [[gnu::flatten]]
ChannelRun exactChannelsAvx512(const BusChannels<float>& bus, float gain, int32 n) noexcept {
  return channelsBody(bus, n, ExactOp<2>{gain});
}
VARNOLITH_AVX2 [[gnu::flatten]]
ChannelRun exactChannelsAvx2(const BusChannels<float>& bus, float gain, int32 n) noexcept {
  return channelsBody(bus, n, ExactOp<1>{gain});
}
VARNOLITH_AVX512 [[gnu::flatten]]
ChannelRun constantChannelsAvx512(const BusChannels<float>& bus, double gain, int32 n) noexcept {
  return channelsBody(bus, n, WideFloatOp<ConstantGain, 2>{{gain}});
}
VARNOLITH_AVX2 [[gnu::flatten]]
ChannelRun constantChannelsAvx2(const BusChannels<float>& bus, double gain, int32 n) noexcept {
  return channelsBody(bus, n, WideFloatOp<ConstantGain, 1>{{gain}});
}
VARNOLITH_AVX512 [[gnu::flatten]]
ChannelRun curveChannelsAvx512(const BusChannels<float>& bus, const double* curve, int32 n) noexcept {
  return channelsBody(bus, n, WideFloatOp<CurveGain, 2>{{curve}});
}
VARNOLITH_AVX2 [[gnu::flatten]]
ChannelRun curveChannelsAvx2(const BusChannels<float>& bus, const double* curve, int32 n) noexcept {
  return channelsBody(bus, n, WideFloatOp<CurveGain, 1>{{curve}});
}
VARNOLITH_AVX512 [[gnu::flatten]]
ChannelRun exactChannelsAvx512(const BusChannels<float>& bus, float gain, int32 n, std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, ExactOp<2, true>{gain}, peaks);
}
VARNOLITH_AVX2 [[gnu::flatten]]
ChannelRun exactChannelsAvx2(const BusChannels<float>& bus, float gain, int32 n, std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, ExactOp<1, true>{gain}, peaks);
}
VARNOLITH_AVX512 [[gnu::flatten]]
ChannelRun constantChannelsAvx512(const BusChannels<float>& bus, double gain, int32 n, std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, WideFloatOp<ConstantGain, 2, true>{{gain}}, peaks);
}
VARNOLITH_AVX2 [[gnu::flatten]]
ChannelRun constantChannelsAvx2(const BusChannels<float>& bus, double gain, int32 n, std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, WideFloatOp<ConstantGain, 1, true>{{gain}}, peaks);
}
VARNOLITH_AVX512 [[gnu::flatten]]
ChannelRun curveChannelsAvx512(const BusChannels<float>& bus, const double* curve, int32 n, std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, WideFloatOp<CurveGain, 2, true>{{curve}}, peaks);
}
VARNOLITH_AVX2 [[gnu::flatten]]
ChannelRun curveChannelsAvx2(const BusChannels<float>& bus, const double* curve, int32 n, std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, WideFloatOp<CurveGain, 1, true>{{curve}}, peaks);
}
#endif
#if defined(__x86_64__) || defined(__i386__)
namespace {
// Measuring, peaks[l - first] is the largest magnitude written to bus l.
template <int Level, bool Measure = false>
inline void stripGroupBody(const AudioBlock& data, std::uint64_t inputsLive,
                           std::uint64_t outputsLive, int32 first, int32 last, const Scaling* scalings,
                           int32 offset, int32 n, std::uint64_t* written, std::uint64_t* heard,
                           std::uint32_t* peaks = nullptr) noexcept {
  for (int32 l = last; l >= first; --l) {
    const BusBuffers& bus = data.outputs[l];
    if constexpr (Measure) peaks[l - first] = 0;
    if (!bus.samples32 || bus.numChannels <= 0) continue;
    const bool reads = (outputsLive >> l & 1u) != 0 && l < data.numInputs && (inputsLive >> l & 1u) != 0;
    const BusBuffers* from = reads ? &data.inputs[l] : nullptr;
    const BusChannels<float> pairs{bus.samples32,
                                   bus.numChannels,
                                   from ? from->samples32 : nullptr,
                                   from ? from->numChannels : 0,
                                   from ? from->silenceFlags : 0,
                                   offset};
    const Scaling& scaling = scalings[l - first];
    const auto write = [&](auto op) { return channelsBody<Measure, true>(pairs, n, op, peaks + (l - first)); };
    const ChannelRun run = scaling.exactFloat
                               ? write(ExactOp<Level, Measure>{static_cast<float>(scaling.gain)})
                           : scaling.constant ? write(WideFloatOp<ConstantGain, Level, Measure>{{scaling.gain}})
                                              : write(WideFloatOp<CurveGain, Level, Measure>{{scaling.curve}});
    written[l] |= run.written;
    heard[l] |= run.heard;
  }
}

// Flattened, one copy per instruction set: the bus and channel loops and the sample loops in one body.
VARNOLITH_AVX512 [[gnu::flatten]] void stripGroupAvx512(const AudioBlock& data,
                                                        std::uint64_t inputsLive, std::uint64_t outputsLive,
                                                        int32 first, int32 last, const Scaling* scalings,
                                                        int32 offset, int32 n, std::uint64_t* written,
                                                        std::uint64_t* heard) noexcept {
  stripGroupBody<2>(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard);
}
VARNOLITH_AVX2 [[gnu::flatten]] void stripGroupAvx2(const AudioBlock& data, std::uint64_t inputsLive,
                                                    std::uint64_t outputsLive, int32 first, int32 last,
                                                    const Scaling* scalings, int32 offset, int32 n,
                                                    std::uint64_t* written, std::uint64_t* heard) noexcept {
  stripGroupBody<1>(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard);
}
VARNOLITH_AVX512 [[gnu::flatten]] void measuredStripGroupAvx512(const AudioBlock& data,
                                                                std::uint64_t inputsLive, std::uint64_t outputsLive,
                                                                int32 first, int32 last, const Scaling* scalings,
                                                                int32 offset, int32 n, std::uint64_t* written,
                                                                std::uint64_t* heard, std::uint32_t* peaks) noexcept {
  stripGroupBody<2, true>(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard, peaks);
}
VARNOLITH_AVX2 [[gnu::flatten]] void measuredStripGroupAvx2(const AudioBlock& data,
                                                            std::uint64_t inputsLive, std::uint64_t outputsLive,
                                                            int32 first, int32 last, const Scaling* scalings,
                                                            int32 offset, int32 n, std::uint64_t* written,
                                                            std::uint64_t* heard, std::uint32_t* peaks) noexcept {
  stripGroupBody<1, true>(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard, peaks);
}
}  // namespace

void writeStripGroup(const AudioBlock& data, std::uint64_t inputsLive, std::uint64_t outputsLive,
                     int32 first, int32 last, const Scaling* scalings, int32 offset, int32 n, std::uint64_t* written,
                     std::uint64_t* heard) noexcept {
  if (kWideLevel >= 2) {
    stripGroupAvx512(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard);
  } else {
    stripGroupAvx2(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard);
  }
}
void writeStripGroup(const AudioBlock& data, std::uint64_t inputsLive, std::uint64_t outputsLive,
                     int32 first, int32 last, const Scaling* scalings, int32 offset, int32 n, std::uint64_t* written,
                     std::uint64_t* heard, std::uint32_t* peaks) noexcept {
  if (kWideLevel >= 2) {
    measuredStripGroupAvx512(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard, peaks);
  } else {
    measuredStripGroupAvx2(data, inputsLive, outputsLive, first, last, scalings, offset, n, written, heard, peaks);
  }
}
#endif
ChannelRun scaledChannels(const BusChannels<float>& bus, const Scaling& scaling, int32 n) noexcept {
  return channelsBody(bus, n, ScaleOp<float>{scaling});
}
ChannelRun scaledChannels(const BusChannels<double>& bus, const Scaling& scaling, int32 n) noexcept {
  return channelsBody(bus, n, ScaleOp<double>{scaling});
}
ChannelRun scaledChannels(const BusChannels<float>& bus, const Scaling& scaling, int32 n,
                          std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, ScaleOp<float, true>{scaling}, peaks);
}
ChannelRun scaledChannels(const BusChannels<double>& bus, const Scaling& scaling, int32 n,
                          std::uint32_t* peaks) noexcept {
  return channelsBody<true>(bus, n, ScaleOp<double, true>{scaling}, peaks);
}

}  // namespace varnolith::plugins::loops
