// The signal kernels: targets, smoothers, run step, engine calls and per-kind routing of one slice.
#include <algorithm>
#include <bit>
#include <type_traits>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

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

#include "params/gain_law.h"
#include "player/wide_loops.h"
#include "plugin/smoothers.h"
#include "plugin/utility_plugin.h"

namespace varnolith::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The event list keeps only a pointer to the bytes, so they must outlive the process call.
const std::uint8_t kSyncStartMessage[7] = {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF7};
const std::uint8_t kSyncStopMessage[7] = {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x02, 0xF7};

void sendSync(ProcessData& data, const std::uint8_t* message, int32 offset) noexcept {
  IEventList* events = data.outputEvents;
  if (!events) return;
  Event event{};
  event.busIndex = 0;
  event.sampleOffset = offset;
  event.ppqPosition = 0.0;
  event.flags = 0;
  event.type = Event::kDataEvent;
  event.data.size = 7;
  event.data.type = DataEvent::kMidiSysEx;
  event.data.bytes = message;
  events->addEvent(event);
}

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
// True when `out` starts inside `in`: the vector loops would read samples already overwritten.
inline bool startsInside(const float* out, const float* in, int32 n) noexcept {
  const auto from = reinterpret_cast<std::uintptr_t>(in);
  const auto to = reinterpret_cast<std::uintptr_t>(out);
  return to > from && to < from + sizeof(float) * static_cast<std::size_t>(n);
}

template <class Gain>
VARNOLITH_AVX512 bool scaleFloatsAvx512(float* out, const float* in, Gain gain, int32 n) noexcept {
  if (startsInside(out, in, n)) return scaleBody(out, in, gain, n);  // the compiler checks overlap itself
  __m512i bits = _mm512_setzero_si512();
  int32 k = 0;
#pragma GCC unroll 2
  for (; k + 16 <= n; k += 16) {
    __m512d low = _mm512_cvtps_pd(_mm256_loadu_ps(in + k));
    __m512d high = _mm512_cvtps_pd(_mm256_loadu_ps(in + k + 8));
    if constexpr (std::is_same_v<Gain, CurveGain>) {
      low = _mm512_mul_pd(low, _mm512_loadu_pd(gain.curve + k));
      high = _mm512_mul_pd(high, _mm512_loadu_pd(gain.curve + k + 8));
    } else {
      low = _mm512_mul_pd(low, _mm512_set1_pd(gain.gain));
      high = _mm512_mul_pd(high, _mm512_set1_pd(gain.gain));
    }
    __m512 value = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
    // Quiet NaN 0x01, positive infinity 0x08, negative infinity 0x10, signalling NaN 0x80.
    value = _mm512_maskz_mov_ps(static_cast<__mmask16>(~_mm512_fpclass_ps_mask(value, 0x99)), value);
    _mm512_storeu_ps(out + k, value);
    bits = _mm512_or_si512(bits, _mm512_castps_si512(value));
  }
  // With no samples left over, one test: a lane with any bit set but the sign.
  if (k == n) return _mm512_test_epi32_mask(bits, _mm512_set1_epi32(0x7FFFFFFF)) != 0;
  return scaleBody(out, in, gain, n, k, static_cast<std::uint32_t>(_mm512_reduce_or_epi32(bits)));
}

template <class Gain>
VARNOLITH_AVX2 bool scaleFloatsAvx2(float* out, const float* in, Gain gain, int32 n) noexcept {
  if (startsInside(out, in, n)) return scaleBody(out, in, gain, n);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 largest = _mm256_set1_ps(FLT_MAX);
  __m256i bits = _mm256_setzero_si256();
  int32 k = 0;
  // Two vectors per turn of the loop: at 64 samples its own three instructions are a fifth of it.
#pragma GCC unroll 2
  for (; k + 8 <= n; k += 8) {
    __m256d low = _mm256_cvtps_pd(_mm_loadu_ps(in + k));
    __m256d high = _mm256_cvtps_pd(_mm_loadu_ps(in + k + 4));
    if constexpr (std::is_same_v<Gain, CurveGain>) {
      low = _mm256_mul_pd(low, _mm256_loadu_pd(gain.curve + k));
      high = _mm256_mul_pd(high, _mm256_loadu_pd(gain.curve + k + 4));
    } else {
      low = _mm256_mul_pd(low, _mm256_set1_pd(gain.gain));
      high = _mm256_mul_pd(high, _mm256_set1_pd(gain.gain));
    }
    __m256 value = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
    // |value| <= FLT_MAX holds for every finite value and for no infinity or NaN.
    value = _mm256_and_ps(value, _mm256_cmp_ps(_mm256_and_ps(value, magnitude), largest, _CMP_LE_OQ));
    _mm256_storeu_ps(out + k, value);
    bits = _mm256_or_si256(bits, _mm256_castps_si256(value));
  }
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

// mix[k] += in[k], widened to double.
template <class Source>
[[gnu::always_inline]] inline void accumulateBody(double* mix, const Source* in, int32 n) noexcept {
  for (int32 k = 0; k < n; ++k) mix[k] += static_cast<double>(in[k]);
}
VARNOLITH_WIDE_LOOP(void, accumulate, (double* mix, const float* in, int32 n), (mix, in, n), accumulateBody(mix, in, n))
VARNOLITH_WIDE_LOOP(void, accumulate, (double* mix, const double* in, int32 n), (mix, in, n),
                    accumulateBody(mix, in, n))

// Four sources in one pass, added in the same order as four passes would: the mix is read and
// written once instead of four times.
template <class Source>
[[gnu::always_inline]] inline void accumulate4Body(double* mix, const Source* const* in, int32 n) noexcept {
  const Source* a = in[0];
  const Source* b = in[1];
  const Source* c = in[2];
  const Source* d = in[3];
  for (int32 k = 0; k < n; ++k) {
    mix[k] = (((mix[k] + static_cast<double>(a[k])) + static_cast<double>(b[k])) + static_cast<double>(c[k])) +
             static_cast<double>(d[k]);
  }
}
VARNOLITH_WIDE_LOOP(void, accumulate4, (double* mix, const float* const* in, int32 n), (mix, in, n),
                    accumulate4Body(mix, in, n))
VARNOLITH_WIDE_LOOP(void, accumulate4, (double* mix, const double* const* in, int32 n), (mix, in, n),
                    accumulate4Body(mix, in, n))

// Eight sources in one pass, the same order again: two passes of four read and write the mix twice.
template <class Source>
[[gnu::always_inline]] inline void accumulate8Body(double* mix, const Source* const* in, int32 n) noexcept {
  const Source* a = in[0];
  const Source* b = in[1];
  const Source* c = in[2];
  const Source* d = in[3];
  const Source* e = in[4];
  const Source* f = in[5];
  const Source* g = in[6];
  const Source* h = in[7];
  for (int32 k = 0; k < n; ++k) {
    mix[k] = (((((((mix[k] + static_cast<double>(a[k])) + static_cast<double>(b[k])) + static_cast<double>(c[k])) +
                 static_cast<double>(d[k])) +
                static_cast<double>(e[k])) +
               static_cast<double>(f[k])) +
              static_cast<double>(g[k])) +
             static_cast<double>(h[k]);
  }
}
VARNOLITH_WIDE_LOOP(void, accumulate8, (double* mix, const float* const* in, int32 n), (mix, in, n),
                    accumulate8Body(mix, in, n))
VARNOLITH_WIDE_LOOP(void, accumulate8, (double* mix, const double* const* in, int32 n), (mix, in, n),
                    accumulate8Body(mix, in, n))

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
#pragma GCC unroll 2
  for (; k + 16 <= n; k += 16) {
    __m512 value = _mm512_mul_ps(_mm512_loadu_ps(in + k), factor);
    value = _mm512_maskz_mov_ps(static_cast<__mmask16>(~_mm512_fpclass_ps_mask(value, 0x99)), value);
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

// How one bus's channels are scaled in a slice, worked out once for all of them.
struct Scaling {
  bool constant;
  bool exactFloat;  // constant, and a float holds the gain exactly
  double gain;
  const double* curve;
};

Scaling scalingOf(const Curve& gain, const double* curve) noexcept {
  return {gain.constant, gain.constant && static_cast<double>(static_cast<float>(gain.value)) == gain.value,
          gain.value, curve};
}

template <class Sample, class Source>
bool writeScaled(Sample* out, const Source* in, const Scaling& scaling, int32 n) noexcept {
  if constexpr (std::is_same_v<Sample, float> && std::is_same_v<Source, float>) {
    // Unity above all: a fader bank's strips mostly sit at 0 dB.
    if (scaling.exactFloat) return scaleExact(out, in, static_cast<float>(scaling.gain), n);
  }
  return scaling.constant ? scale(out, in, scaling.gain, n) : scale(out, in, scaling.curve, n);
}

template <class Sample>
void writeZeros(Sample* out, int32 n) noexcept {
  std::fill(out, out + n, Sample(0));
}

// The output channels of one bus, each written from the same-numbered channel of one input bus
// (zeros where that channel is absent or flagged silent), the last channel first as in-place
// hosts need. One call per bus rather than per channel: at 64 samples a channel's own call,
// dispatch and set-up cost about as much as its samples.
template <class Sample>
struct BusChannels {
  Sample* const* outs;
  int32 count;
  Sample* const* ins;  // null: every channel silent
  int32 inCount;
  std::uint64_t inSilent;
  int32 offset;
};

struct ChannelRun {
  std::uint64_t written = 0;
  std::uint64_t heard = 0;  // written with a sample other than zero
};

template <class Sample, class Op>
[[gnu::always_inline]] inline ChannelRun channelsBody(const BusChannels<Sample>& bus, int32 n, Op op) noexcept {
  ChannelRun run;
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
    return writeScaled(out, in, scaling, n);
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
template <class Op>
VARNOLITH_AVX512 ChannelRun floatChannelsAvx512(const BusChannels<float>& bus, Op op, int32 n) noexcept {
  return channelsBody(bus, n, op);
}
template <class Op>
VARNOLITH_AVX2 ChannelRun floatChannelsAvx2(const BusChannels<float>& bus, Op op, int32 n) noexcept {
  return channelsBody(bus, n, op);
}
#endif

template <class Sample>
ChannelRun writeChannels(const BusChannels<Sample>& bus, const Scaling& scaling, int32 n) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (std::is_same_v<Sample, float>) {
    const auto gain = static_cast<float>(scaling.gain);
    if (kWideLevel >= 2) {
      if (scaling.exactFloat) return floatChannelsAvx512(bus, ExactOp<2>{gain}, n);
      return scaling.constant ? floatChannelsAvx512(bus, WideFloatOp<ConstantGain, 2>{{scaling.gain}}, n)
                              : floatChannelsAvx512(bus, WideFloatOp<CurveGain, 2>{{scaling.curve}}, n);
    }
    if (kWideLevel == 1) {
      if (scaling.exactFloat) return floatChannelsAvx2(bus, ExactOp<1>{gain}, n);
      return scaling.constant ? floatChannelsAvx2(bus, WideFloatOp<ConstantGain, 1>{{scaling.gain}}, n)
                              : floatChannelsAvx2(bus, WideFloatOp<CurveGain, 1>{{scaling.curve}}, n);
    }
  }
#endif
  return channelsBody(bus, n, ScaleOp<Sample>{scaling});
}

// A Distributor branch: channel m carries input channel min(m, last) scaled by the master. Every
// branch carries the same samples, so the first one written for a channel is copied to the others.
template <class Sample>
ChannelRun writeBranch(const BusChannels<Sample>& bus, const Scaling& scaling, const Sample** firstOut,
                       bool* firstHeard, int32 n) noexcept {
  ChannelRun run;
  const int32 last = bus.inCount > 0 ? bus.inCount - 1 : 0;
  for (int32 m = bus.count - 1; m >= 0; --m) {
    Sample* out = bus.outs[m];
    if (!out) continue;
    out += bus.offset;
    const int32 c = std::min(m, last);
    const Sample* in = bus.ins && c < bus.inCount && (bus.inSilent >> c & 1u) == 0 ? bus.ins[c] : nullptr;
    run.written |= std::uint64_t{1} << m;
    bool nonZero = false;
    if (!in) {
      std::fill(out, out + n, Sample(0));
    } else if (firstOut[m]) {
      if (firstOut[m] != out) std::memmove(out, firstOut[m], sizeof(Sample) * static_cast<std::size_t>(n));
      nonZero = firstHeard[m];
    } else {
      nonZero = writeScaled(out, in + bus.offset, scaling, n);
      firstOut[m] = out;
      firstHeard[m] = nonZero;
    }
    if (nonZero) run.heard |= std::uint64_t{1} << m;
  }
  return run;
}

// The input buses a SUMMING adds up in a slice.
template <class Sample>
struct SummedInputs {
  int32 count = 0;
  Sample* const* channels[kMaxBuses];
  int32 last[kMaxBuses];
  std::uint64_t silent[kMaxBuses];
};

// SUMMING output channel m: the sum of channel m of every input bus (its last channel when it has
// fewer), from +0.0 in bus order, scaled. Kept out of line: the other kinds' bus loop stays small.
template <class Sample>
[[gnu::noinline]] bool writeMix(Sample* out, const SummedInputs<Sample>& summed, int32 m, int32 offset, double* mix,
                                const Scaling& scaling, int32 n) noexcept {
  const Sample* heardInputs[kMaxBuses];
  int32 heardCount = 0;
  for (int32 i = 0; i < summed.count; ++i) {
    const int32 c = std::min(m, summed.last[i]);
    if ((summed.silent[i] >> c & 1u) != 0) continue;
    if (const Sample* in = summed.channels[i][c]) heardInputs[heardCount++] = in + offset;
  }
  if (heardCount == 0) {
    writeZeros(out, n);
    return false;
  }
  std::fill(mix, mix + n, 0.0);
  int32 i = 0;
  for (; i + 8 <= heardCount; i += 8) accumulate8(mix, heardInputs + i, n);
  for (; i + 4 <= heardCount; i += 4) accumulate4(mix, heardInputs + i, n);
  for (; i < heardCount; ++i) accumulate(mix, heardInputs[i], n);
  return writeScaled(out, static_cast<const double*>(mix), scaling, n);
}

template <class Sample>
Sample* const* channelsOf(const AudioBusBuffers& bus) noexcept;
template <>
float* const* channelsOf<float>(const AudioBusBuffers& bus) noexcept {
  return bus.channelBuffers32;
}
template <>
double* const* channelsOf<double>(const AudioBusBuffers& bus) noexcept {
  return bus.channelBuffers64;
}

}  // namespace

void UtilityPlugin::processSlice32(ProcessData& data, int32 offset, int32 length) noexcept {
  processSlice<float>(data, offset, length);
}

void UtilityPlugin::processSlice64(ProcessData& data, int32 offset, int32 length) noexcept {
  processSlice<double>(data, offset, length);
}

template <class Sample>
void UtilityPlugin::processSlice(ProcessData& data, int32 offset, int32 length) noexcept {
  AudioWork& work = audioWork;
  const int32 n = length;
  // The strip count is read once per slice: the block is cut wherever a point changes it.
  const int32 active = activeStripCount(parameters.readParameter(kActiveStrips));

  // in(b, c) from the slice's first sample; null reads as silence.
  const auto input = [&](int32 bus, int32 channel) -> const Sample* {
    if (bus >= data.numInputs || (work.inputsLive >> bus & 1u) == 0) return nullptr;
    const AudioBusBuffers& buffers = data.inputs[bus];
    if (channel >= buffers.numChannels || (buffers.silenceFlags >> channel & 1u) != 0) return nullptr;
    Sample* const* channels = channelsOf<Sample>(buffers);
    const Sample* samples = channels ? channels[channel] : nullptr;
    return samples ? samples + offset : nullptr;
  };

  // Run step.
  const ProcessContext* context = data.processContext;
  // Before the transport reaches project time 0 (a pre-roll) a module following it does not run
  // yet; the block is cut where it does.
  const bool running = parameters.readParameter(kFollowTransport) > 0.5
                           ? context && (context->state & ProcessContext::kPlaying) != 0 &&
                                 offset >= work.transportStart
                           : parameters.readParameter(kPlayRecord) > 0.5;
  if (kind == ModuleKind::Player) {
    // Playing may have ended outside any slice (setProcessing or setActive off, a new file
    // installed while the transport started): the open start gets its stop here, first thing.
    closeSyncStart(data, offset, n);
  }
  if (running && !previousRun) {
    if (kind == ModuleKind::Player) {
      player.startAt(sampleCounter, 0);
      sendSync(data, kSyncStartMessage, offset);
      syncStartOpen = true;
      closeSyncStart(data, offset, n);  // a file without frames ends where it starts
    } else if (kind == ModuleKind::Recorder) {
      recorder.startCapture(sampleCounter);
    }
  } else if (!running && previousRun) {
    player.stop();
    if (kind == ModuleKind::Player) {
      closeSyncStart(data, offset, n);
    } else if (kind == ModuleKind::Recorder) {
      recorder.beginTail(sampleCounter, std::max(10.0 * parameters.readParameter(kTailSilenceTime), 0.01),
                         std::max(3600.0 * parameters.readParameter(kMaximumTail), 0.01), -80.0);
    }
  }
  previousRun = running;

  // Engines.
  if (kind == ModuleKind::Player) {
    const auto rendered = static_cast<std::uint32_t>(data.numOutputs > 0 ? data.outputs[0].numChannels : 0);
    player.render(scratchChannels, rendered, static_cast<std::uint32_t>(n), sampleRate, sampleCounter);
    closeSyncStart(data, offset, n);  // at the file's end when it ends in this slice
  } else if (kind == ModuleKind::Recorder) {
    const int32 channels = std::min<int32>(data.numInputs > 0 ? data.inputs[0].numChannels : 0, kMaxChannels);
    for (int32 c = 0; c < channels; ++c) {
      float* copy = scratchChannels[c];
      if (const Sample* in = input(0, c)) {
        for (int32 k = 0; k < n; ++k) copy[k] = static_cast<float>(in[k]);
      } else {
        std::fill(copy, copy + n, 0.0f);
      }
    }
    recorder.capture(captureChannels, static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(n),
                     sampleCounter);
  }

  // Outputs.
  const bool usesMaster = kind != ModuleKind::Player && kind != ModuleKind::FaderBank;
  const bool prime = !smoothingPrimed;
  double* curves = work.gainCurve.data();
  Curve master;
  const SmootherWalk masterWalk{
      0, &smoothedMasterGain, active, work.stretchCut, offset, offset + n, prime, usesMaster ? curves : nullptr};
  walkMaster(work, masterWalk, &master);
  // FADER BANK strips, kStripLanes at a time, walked when the first bus of their group is written; the
  // groups no bus needs only advance their states.
  Curve strips[kStripLanes];
  int32 stripGroup = -1;
  unsigned groupsWalked = 0;
  const auto walkGroup = [&](int32 group, double* groupCurves) {
    const auto first = static_cast<std::size_t>(group) * kStripLanes;
    const SmootherWalk stripWalk{
        1 + first, smoothedStripGains + first, active, work.stretchCut, offset, offset + n, prime, groupCurves};
    walkStrips(work, stripWalk, strips);
    stripGroup = group;
    groupsWalked |= 1u << group;
  };

  // Hosts may process in place: output bus l channel m then shares its buffer with input bus l
  // channel m. Writing buses and channels from the last to the first means an output that reads
  // another input channel (Summing and Distributor from a mono input, Distributor and Breakout
  // branches) always reads it before the output sharing that buffer overwrites it.
  // Every active Distributor branch carries the same samples (one source channel, one master
  // curve): the first branch written for a channel is copied to the others.
  const Sample* branchWritten[kMaxChannels] = {};
  bool branchHeard[kMaxChannels] = {};
  // Output channel m reads input channel m of one bus: FADER BANK its own bus, INPUT, OUTPUT and
  // RECORDER bus 0. Those buses and the Distributor's branches are written a bus per call.
  const bool direct = kind == ModuleKind::FaderBank || kind == ModuleKind::Input || kind == ModuleKind::Output ||
                      kind == ModuleKind::Recorder;
  // SUMMING's sources, looked up once per slice rather than once per output channel: the first
  // `active` input buses that are live and have channels (a mono one feeds every channel).
  SummedInputs<Sample> summed;
  for (int32 b = 0; kind == ModuleKind::Summing && b < std::min(data.numInputs, active); ++b) {
    const AudioBusBuffers& from = data.inputs[b];
    Sample* const* ins = channelsOf<Sample>(from);
    if ((work.inputsLive >> b & 1u) == 0 || from.numChannels <= 0 || !ins) continue;
    summed.channels[summed.count] = ins;
    summed.last[summed.count] = from.numChannels - 1;
    summed.silent[summed.count++] = from.silenceFlags;
  }
  const auto liveInput = [&](int32 b) -> const AudioBusBuffers* {
    return b < data.numInputs && (work.inputsLive >> b & 1u) != 0 ? &data.inputs[b] : nullptr;
  };
  const AudioBusBuffers* const firstInput = liveInput(0);
  const Scaling masterScaling = scalingOf(master, curves);
  for (int32 l = data.numOutputs - 1; l >= 0; --l) {
    const AudioBusBuffers& bus = data.outputs[l];
    Sample* const* channels = channelsOf<Sample>(bus);
    if (!channels || bus.numChannels <= 0) continue;
    const bool live = (work.outputsLive >> l) & 1u;
    Curve gain = master;
    const double* curve = curves;
    if (live && kind == ModuleKind::FaderBank) {
      if (l / kStripLanes != stripGroup) walkGroup(l / kStripLanes, curves);
      gain = strips[l % kStripLanes];
      curve = curves + static_cast<std::size_t>(l % kStripLanes) * work.curveStride;
    }
    if (direct || kind == ModuleKind::Distributor) {
      // A bus not live, and a branch beyond the strip count, reads silence.
      const AudioBusBuffers* fromBus = !live || (kind == ModuleKind::Distributor && l >= active) ? nullptr
                                       : kind == ModuleKind::FaderBank                          ? liveInput(l)
                                                                                                : firstInput;
      const BusChannels<Sample> pairs{channels,
                                      bus.numChannels,
                                      fromBus ? channelsOf<Sample>(*fromBus) : nullptr,
                                      fromBus ? fromBus->numChannels : 0,
                                      fromBus ? fromBus->silenceFlags : 0,
                                      offset};
      const Scaling scaling = kind == ModuleKind::FaderBank ? scalingOf(gain, curve) : masterScaling;
      const ChannelRun run = direct ? writeChannels(pairs, scaling, n)
                                    : writeBranch(pairs, scaling, branchWritten, branchHeard, n);
      work.written[l] |= run.written;
      work.heard[l] |= run.heard;
      continue;
    }
    for (int32 m = bus.numChannels - 1; m >= 0; --m) {
      Sample* out = channels[m];
      if (!out) continue;
      out += offset;
      bool nonZero = false;
      const Sample* source = nullptr;
      bool summing = false;
      if (live) {
        switch (kind) {
          case ModuleKind::Summing: summing = true; break;
          case ModuleKind::Breakout:
            if (l < active) source = input(0, l);
            break;
          default: break;  // Player
        }
      }
      if (live && kind == ModuleKind::Player) {
        // The rendered file has no gain; × 1.0 is exact and keeps one loop for both formats.
        if (l == 0) {
          nonZero = scale(out, static_cast<const float*>(scratchChannels[m]), 1.0, n);
        } else {
          writeZeros(out, n);
        }
      } else if (summing) {
        nonZero = writeMix(out, summed, m, offset, work.mix.data(), scalingOf(gain, curve), n);
      } else if (source) {
        nonZero = writeScaled(out, source, scalingOf(gain, curve), n);
      } else {
        writeZeros(out, n);
      }
      work.written[l] |= std::uint64_t{1} << m;
      if (nonZero) work.heard[l] |= std::uint64_t{1} << m;
    }
  }
  constexpr int32 kGroups = static_cast<int32>(kMaxStrips) / kStripLanes;
  for (int32 group = 0; kind == ModuleKind::FaderBank && group < kGroups; ++group) {
    if ((groupsWalked >> group & 1u) == 0) walkGroup(group, nullptr);
  }
  smoothingPrimed = true;
}

void UtilityPlugin::closeSyncStart(ProcessData& data, int32 offset, int32 length) noexcept {
  if (!syncStartOpen || player.playing.load()) return;
  syncStartOpen = false;
  const std::uint64_t end = player.endSample.load();
  int32 at = offset;
  if (sampleCounter <= end && end < sampleCounter + static_cast<std::uint64_t>(length)) {
    at = offset + static_cast<int32>(end - sampleCounter);
  }
  sendSync(data, kSyncStopMessage, at);
}

template void UtilityPlugin::processSlice<float>(ProcessData&, int32, int32) noexcept;
template void UtilityPlugin::processSlice<double>(ProcessData&, int32, int32) noexcept;

}  // namespace varnolith::plugins
