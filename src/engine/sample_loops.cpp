// The sample loops of the output kernels (plugin/sample_loops.h).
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

// out[k] = finite(in[k] × gain[k]) for k from `from`, with the bits already written OR-ed in `bits`;
// true when a written sample is not zero. Host buffers may be the same for input and output
// (in-place), so no restrict: the compiler checks overlap itself.
template <class Sample, class Source, class Gain>
[[gnu::always_inline]] inline bool scaleBody(Sample* out, const Source* in, Gain gain, int32 n, int32 from = 0,
                                             SampleBits<Sample> bits = 0) noexcept {
  using Bits = SampleBits<Sample>;
  for (int32 k = from; k < n; ++k) {
    const Sample value = finiteSample(static_cast<double>(in[k]) * gain[k], out);
    out[k] = value;
    bits |= std::bit_cast<Bits>(value);
  }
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

// Float hosts, the common case, by hand on AVX-512 and AVX2: each half of a vector of samples is
// converted straight from memory, and non-finite results are cleared with one mask; the compiler's
// loops for the same arithmetic spend a fifth more instructions on moving halves and masks.
#if defined(__x86_64__) || defined(__i386__)

template <class Gain>
VARNOLITH_AVX512 bool scaleFloatsAvx512(float* out, const float* in, Gain gain, int32 n) noexcept {
  if (startsInside(out, in, n)) return scaleBody(out, in, gain, n);  // the compiler checks overlap itself
  __m512i bits = _mm512_setzero_si512();
  int32 k = 0;
  for (; k + 16 <= n; k += 16) bits = writeTile512(out, widened512(in + k), widened512(in + k + 8), gain, k, bits);
  // With no samples left over, one test: a lane with any bit set but the sign.
  if (k == n) return _mm512_test_epi32_mask(bits, _mm512_set1_epi32(0x7FFFFFFF)) != 0;
  return scaleBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm512_reduce_or_epi32(bits)));
}

template <class Gain>
VARNOLITH_AVX2 bool scaleFloatsAvx2(float* out, const float* in, Gain gain, int32 n) noexcept {
  if (startsInside(out, in, n)) return scaleBody(out, in, gain, n);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  __m256i bits = _mm256_setzero_si256();
  int32 k = 0;
  // Two vectors per turn of the loop: at 64 samples its own three instructions are a fifth of it.
#pragma GCC unroll 2
  for (; k + 8 <= n; k += 8) bits = writeTile256(out, widened256(in + k), widened256(in + k + 4), gain, k, bits);
  if (k == n) return _mm256_testz_si256(bits, _mm256_castps_si256(magnitude)) == 0;
  __m128i folded = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 8));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 4));
  return scaleBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded)));
}

#define VARNOLITH_FLOAT_SCALE(Gain, gainParam, makeGain)                                        \
  bool scale(float* out, const float* in, Gain gainParam, int32 n) noexcept {                   \
    return kWideLevel >= 2   ? scaleFloatsAvx512(out, in, makeGain, n)                           \
           : kWideLevel == 1 ? scaleFloatsAvx2(out, in, makeGain, n)                             \
                             : scaleBody(out, in, makeGain, n);                                  \
  }
#else
#define VARNOLITH_FLOAT_SCALE(Gain, gainParam, makeGain)                                        \
  bool scale(float* out, const float* in, Gain gainParam, int32 n) noexcept { return scaleBody(out, in, makeGain, n); }
#endif
VARNOLITH_FLOAT_SCALE(double, gain, ConstantGain{gain})
VARNOLITH_FLOAT_SCALE(const double*, curve, CurveGain{curve})
#undef VARNOLITH_FLOAT_SCALE

// out[k] = finite(in[k] × gain) in float arithmetic, for a gain that a float holds exactly: two
// 24-bit mantissas multiply exactly in double, so rounding that product to float once is what one
// float multiply gives, and the conversions to and from double are not needed.
[[gnu::always_inline]] inline bool scaleExactBody(float* out, const float* in, float gain, int32 n, int32 from = 0,
                                                  std::uint32_t bits = 0) noexcept {
  for (int32 k = from; k < n; ++k) {
    const float product = in[k] * gain;
    const float value = std::fabs(product) <= FLT_MAX ? product : 0.0f;
    out[k] = value;
    bits |= std::bit_cast<std::uint32_t>(value);
  }
  return static_cast<std::uint32_t>(bits << 1) != 0;
}

#if defined(__x86_64__) || defined(__i386__)
// The same by hand: the compiler's loop checks overlap, peels and unrolls, which at 64 samples
// costs as much again as the samples.
VARNOLITH_AVX512 inline bool scaleExactAvx512(float* out, const float* in, float gain, int32 n) noexcept {
  if (startsInside(out, in, n)) return scaleExactBody(out, in, gain, n);
  const __m512 factor = _mm512_set1_ps(gain);
  __m512i bits = _mm512_setzero_si512();
  int32 k = 0;
  for (; k + 16 <= n; k += 16) {
    __m512 value = _mm512_mul_ps(_mm512_loadu_ps(in + k), factor);
    value = _mm512_mask_mov_ps(value, _mm512_fpclass_ps_mask(value, 0x99), _mm512_setzero_ps());
    _mm512_storeu_ps(out + k, value);
    bits = _mm512_or_si512(bits, _mm512_castps_si512(value));
  }
  // With no samples left over, one test: a lane with any bit set but the sign.
  if (k == n) return _mm512_test_epi32_mask(bits, _mm512_set1_epi32(0x7FFFFFFF)) != 0;
  return scaleExactBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm512_reduce_or_epi32(bits)));
}

VARNOLITH_AVX2 inline bool scaleExactAvx2(float* out, const float* in, float gain, int32 n) noexcept {
  if (startsInside(out, in, n)) return scaleExactBody(out, in, gain, n);
  const __m256 factor = _mm256_set1_ps(gain);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 largest = _mm256_set1_ps(FLT_MAX);
  __m256i bits = _mm256_setzero_si256();
  int32 k = 0;
  // Two vectors per turn of the loop: at 64 samples its own three instructions are a fifth of it.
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
#else
bool scaleExact(float* out, const float* in, float gain, int32 n) noexcept { return scaleExactBody(out, in, gain, n); }
#endif

template <class Sample, class Source>
bool scaledBy(Sample* out, const Source* in, const Scaling& scaling, int32 n) noexcept {
  if constexpr (std::is_same_v<Sample, float> && std::is_same_v<Source, float>) {
    // Unity above all: a fader bank's strips mostly sit at 0 dB.
    if (scaling.exactFloat) return scaleExact(out, in, static_cast<float>(scaling.gain), n);
  }
  return scaling.constant ? scale(out, in, scaling.gain, n) : scale(out, in, scaling.curve, n);
}

template <class Sample, class Op>
[[gnu::always_inline]] inline ChannelRun channelsBody(const BusChannels<Sample>& bus, int32 n, Op op) noexcept {
  ChannelRun run;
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
      if (!out) continue;
      out += offset;
      const Sample* in = ins[m];
      written |= std::uint64_t{1} << m;
      if (!in) {
        std::fill(out, out + n, Sample(0));
      } else if (op(out, in + offset, n)) {
        heard |= std::uint64_t{1} << m;
      }
    }
    return {written, heard};
  }
  for (int32 m = bus.count - 1; m >= 0; --m) {
    Sample* out = bus.outs[m];
    if (!out) continue;
    out += bus.offset;
    const Sample* in = bus.ins && m < bus.inCount && (bus.inSilent >> m & 1u) == 0 ? bus.ins[m] : nullptr;
    run.written |= std::uint64_t{1} << m;
    if (!in) {
      std::fill(out, out + n, Sample(0));
    } else if (op(out, in + bus.offset, n)) {
      run.heard |= std::uint64_t{1} << m;
    }
  }
  return run;
}

template <class Sample>
struct ScaleOp {
  const Scaling& scaling;
  [[gnu::always_inline]] bool operator()(Sample* out, const Sample* in, int32 n) const noexcept {
    return scaledBy(out, in, scaling, n);
  }
};

#if defined(__x86_64__) || defined(__i386__)
// A float channel in the copy of one instruction set (2 AVX-512, 1 AVX2); inlined into that copy.
template <int Level>
struct ExactOp {
  float gain;
  [[gnu::always_inline]] bool operator()(float* out, const float* in, int32 n) const noexcept {
    if constexpr (Level >= 2) {
      return scaleExactAvx512(out, in, gain, n);
    } else {
      return scaleExactAvx2(out, in, gain, n);
    }
  }
};
template <class Gain, int Level>
struct WideFloatOp {
  Gain gain;
  [[gnu::always_inline]] bool operator()(float* out, const float* in, int32 n) const noexcept {
    if constexpr (Level >= 2) {
      return scaleFloatsAvx512(out, in, gain, n);
    } else {
      return scaleFloatsAvx2(out, in, gain, n);
    }
  }
};

#endif

// Magnitudes of floats order as their bits without the sign, so the peak is an integer maximum,
// which the compiler vectorises where a float maximum would have to keep NaN's ordering.
[[gnu::always_inline]] inline std::uint32_t peakBitsBody(const float* samples, int32 n) noexcept {
  std::uint32_t top = 0;
  for (int32 k = 0; k < n; ++k) top = std::max(top, std::bit_cast<std::uint32_t>(samples[k]) & 0x7FFFFFFFu);
  return top;
}
[[gnu::always_inline]] inline std::uint32_t peakBitsBody(const double* samples, int32 n) noexcept {
  std::uint64_t top = 0;
  for (int32 k = 0; k < n; ++k) top = std::max(top, std::bit_cast<std::uint64_t>(samples[k]) & 0x7FFFFFFFFFFFFFFFu);
  const double peak = std::bit_cast<double>(top);
  if (!(peak <= DBL_MAX)) return top > 0x7FF0000000000000u ? 0x7FC00000u : 0x7F800000u;
  float narrowed = static_cast<float>(peak);
  if (static_cast<double>(narrowed) < peak) narrowed = std::nextafter(narrowed, HUGE_VALF);
  return std::bit_cast<std::uint32_t>(narrowed);
}
#if defined(__x86_64__) || defined(__i386__)
// By hand: one masking and one maximum per vector with the load folded in, two or four running
// maxima so that no maximum waits for the one before; the compiler's loop spends a third more.
VARNOLITH_AVX512 std::uint32_t peakOfFloatsAvx512(const float* samples, int32 n) noexcept {
  const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
  __m512i a = _mm512_setzero_si512();
  __m512i b = _mm512_setzero_si512();
  int32 k = 0;
  for (; k + 32 <= n; k += 32) {
    a = _mm512_max_epu32(a, _mm512_and_si512(_mm512_loadu_si512(samples + k), magnitude));
    b = _mm512_max_epu32(b, _mm512_and_si512(_mm512_loadu_si512(samples + k + 16), magnitude));
  }
  if (k + 16 <= n) {
    a = _mm512_max_epu32(a, _mm512_and_si512(_mm512_loadu_si512(samples + k), magnitude));
    k += 16;
  }
  std::uint32_t top = _mm512_reduce_max_epu32(_mm512_max_epu32(a, b));
  for (; k < n; ++k) top = std::max(top, std::bit_cast<std::uint32_t>(samples[k]) & 0x7FFFFFFFu);
  return top;
}

VARNOLITH_AVX2 std::uint32_t peakOfFloatsAvx2(const float* samples, int32 n) noexcept {
  const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
#define VARNOLITH_PEAK_OF(at) \
  _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + (at))), magnitude)
  __m256i a = _mm256_setzero_si256();
  __m256i b = _mm256_setzero_si256();
  __m256i c = _mm256_setzero_si256();
  __m256i d = _mm256_setzero_si256();
  int32 k = 0;
  for (; k + 32 <= n; k += 32) {
    a = _mm256_max_epu32(a, VARNOLITH_PEAK_OF(k));
    b = _mm256_max_epu32(b, VARNOLITH_PEAK_OF(k + 8));
    c = _mm256_max_epu32(c, VARNOLITH_PEAK_OF(k + 16));
    d = _mm256_max_epu32(d, VARNOLITH_PEAK_OF(k + 24));
  }
  for (; k + 8 <= n; k += 8) a = _mm256_max_epu32(a, VARNOLITH_PEAK_OF(k));
#undef VARNOLITH_PEAK_OF
  const __m256i wide = _mm256_max_epu32(_mm256_max_epu32(a, b), _mm256_max_epu32(c, d));
  __m128i folded = _mm_max_epu32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
  folded = _mm_max_epu32(folded, _mm_srli_si128(folded, 8));
  folded = _mm_max_epu32(folded, _mm_srli_si128(folded, 4));
  std::uint32_t top = static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded));
  for (; k < n; ++k) top = std::max(top, std::bit_cast<std::uint32_t>(samples[k]) & 0x7FFFFFFFu);
  return top;
}

std::uint32_t peakOfFloats(const float* samples, int32 n) noexcept {
  return kWideLevel >= 2 ? peakOfFloatsAvx512(samples, n)
         : kWideLevel == 1 ? peakOfFloatsAvx2(samples, n)
                           : peakBitsBody(samples, n);
}
#else
std::uint32_t peakOfFloats(const float* samples, int32 n) noexcept { return peakBitsBody(samples, n); }
#endif
VARNOLITH_WIDE_LOOP(std::uint32_t, peakOfDoubles, (const double* samples, int32 n), (samples, n),
                    peakBitsBody(samples, n))

}  // namespace

std::uint32_t peakBits(const float* samples, int32 n) noexcept { return peakOfFloats(samples, n); }
std::uint32_t peakBits(const double* samples, int32 n) noexcept { return peakOfDoubles(samples, n); }

bool writeScaled(float* out, const float* in, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, in, scaling, n);
}
bool writeScaled(double* out, const double* in, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, in, scaling, n);
}
namespace parts {
bool scaleMixed(float* out, const double* mix, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, mix, scaling, n);
}
bool scaleMixed(double* out, const double* mix, const Scaling& scaling, int32 n) noexcept {
  return scaledBy(out, mix, scaling, n);
}
}  // namespace parts
// × 1.0 is exact and keeps one loop for both formats.
bool writeRendered(float* out, const float* in, int32 n) noexcept { return scale(out, in, 1.0, n); }
bool writeRendered(double* out, const float* in, int32 n) noexcept { return scale(out, in, 1.0, n); }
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
#endif
#if defined(__x86_64__) || defined(__i386__)
namespace {
template <int Level>
inline void stripGroupBody(const AudioBlock& data, std::uint64_t inputsLive,
                           std::uint64_t outputsLive, int32 first, int32 last, const Scaling* scalings,
                           int32 offset, int32 n, std::uint64_t* written, std::uint64_t* heard) noexcept {
  for (int32 l = last; l >= first; --l) {
    const BusBuffers& bus = data.outputs[l];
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
    const ChannelRun run =
        scaling.exactFloat ? channelsBody(pairs, n, ExactOp<Level>{static_cast<float>(scaling.gain)})
        : scaling.constant ? channelsBody(pairs, n, WideFloatOp<ConstantGain, Level>{{scaling.gain}})
                           : channelsBody(pairs, n, WideFloatOp<CurveGain, Level>{{scaling.curve}});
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
#endif
ChannelRun scaledChannels(const BusChannels<float>& bus, const Scaling& scaling, int32 n) noexcept {
  return channelsBody(bus, n, ScaleOp<float>{scaling});
}
ChannelRun scaledChannels(const BusChannels<double>& bus, const Scaling& scaling, int32 n) noexcept {
  return channelsBody(bus, n, ScaleOp<double>{scaling});
}

}  // namespace varnolith::plugins::loops
