// SUMMING's mix loops (engine/sample_loops.h): sources added in bus order from +0.0 in double,
// through a mix in memory or, for float sources, in registers a tile at a time with the same bits.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "engine/loop_parts.h"
#include "engine/sample_loops.h"

namespace varnolith::plugins::loops {
namespace {

using namespace parts;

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

#if defined(__x86_64__) || defined(__i386__)
// Where SUMMING's float sources are: source i of a list, or channel m of the host's input bus i.
// The buses are checked by the loops as they read each one the first time: interleaved with the
// additions, the checks cost next to nothing, where a pass of their own before would not.
struct SourceList {
  static constexpr bool kChecked = false;
  const float* const* list;
  [[gnu::always_inline]] const float* operator()(int32 i) const noexcept { return list[i]; }
  bool fits(int32, const float*, int32) const noexcept { return true; }
};
struct BusChannel {
  static constexpr bool kChecked = true;
  const BusBuffers* buses;
  int32 channel;
  int32 offset;
  [[gnu::always_inline]] const float* operator()(int32 i) const noexcept {
    return buses[i].samples32[channel] + offset;
  }
  // Bus i has the channel, not flagged silent, in a buffer `out` does not start inside: tiles read
  // every source's samples of a tile before writing it, so a shared buffer is fine.
  [[gnu::always_inline]] bool fits(int32 i, const float* out, int32 n) const noexcept {
    const BusBuffers& bus = buses[i];
    if (bus.numChannels <= channel || (bus.silenceFlags >> channel & 1u) != 0 || !bus.samples32) return false;
    const float* in = bus.samples32[channel];
    return in && !startsInside(out, in + offset, n);
  }
};
// What the loops answer when a bus does not fit; nothing has been written then.
constexpr int32 kNotMixed = -1;

// The samples of a SUMMING output from `from` on, from float sources: the sources added from +0.0
// in bus order, as the mix does, then scaled. The bits written are OR-ed into the result; measuring,
// *peak is raised to the largest magnitude written.
template <bool Measure, class Sources, class Gain>
[[gnu::always_inline]] inline std::uint32_t mixSamples(float* out, Sources in, int32 count, Gain gain, int32 from,
                                                       int32 n, std::uint32_t* peak) noexcept {
  std::uint32_t bits = 0;
  std::uint32_t top = 0;
  for (int32 k = from; k < n; ++k) {
    double sum = 0.0;
    for (int32 i = 0; i < count; ++i) sum += static_cast<double>(in(i)[k]);
    const float value = finiteSample(sum * gain[k], out);
    out[k] = value;
    bits |= std::bit_cast<std::uint32_t>(value);
    if constexpr (Measure) top = std::max(top, std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFu);
  }
  if constexpr (Measure) *peak = std::max(*peak, top);
  return bits;
}

// Measuring, the vector part's running maximum `top` of its k samples and the bits of the samples
// after it: the peak and whether a sample is not zero.
[[gnu::always_inline]] inline int32 measuredMix(std::uint32_t top, std::uint32_t tail, std::uint32_t* peak) noexcept {
  *peak = std::max(*peak, top);
  return top != 0 || static_cast<std::uint32_t>(tail << 1) != 0 ? 1 : 0;
}

// SUMMING from float sources by hand: a tile of the output stays in registers while every source
// is added to it in bus order, then it is scaled and written once (writeTile512/256). Through a mix
// in memory, 64 sources cost a load and a store of the mix per eight of them, and a pass more to
// scale it.
// Measuring, *peak is raised to the largest magnitude written, as the scaling loops do.
template <class Sources, class Gain, bool Measure = false>
VARNOLITH_AVX512 int32 mixFloatsAvx512(float* out, Sources in, int32 count, Gain gain, int32 n,
                                       std::uint32_t* peak = nullptr) noexcept {
  bool unchecked = Sources::kChecked;
  __m512i bits = _mm512_setzero_si512();
  int32 k = 0;
  for (; k + 64 <= n; k += 64) {
    __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int32 i = 0; i < count; ++i) {
      if (unchecked && !in.fits(i, out, n)) return kNotMixed;
      const float* s = in(i) + k;
      a0 = _mm512_add_pd(a0, widened512(s));
      a1 = _mm512_add_pd(a1, widened512(s + 8));
      a2 = _mm512_add_pd(a2, widened512(s + 16));
      a3 = _mm512_add_pd(a3, widened512(s + 24));
      a4 = _mm512_add_pd(a4, widened512(s + 32));
      a5 = _mm512_add_pd(a5, widened512(s + 40));
      a6 = _mm512_add_pd(a6, widened512(s + 48));
      a7 = _mm512_add_pd(a7, widened512(s + 56));
    }
    unchecked = false;
    bits = writeTile512<Gain, Measure>(out, a0, a1, gain, k, bits);
    bits = writeTile512<Gain, Measure>(out, a2, a3, gain, k + 16, bits);
    bits = writeTile512<Gain, Measure>(out, a4, a5, gain, k + 32, bits);
    bits = writeTile512<Gain, Measure>(out, a6, a7, gain, k + 48, bits);
  }
  for (; k + 16 <= n; k += 16) {
    __m512d a0 = _mm512_setzero_pd(), a1 = a0;
    for (int32 i = 0; i < count; ++i) {
      if (unchecked && !in.fits(i, out, n)) return kNotMixed;
      a0 = _mm512_add_pd(a0, widened512(in(i) + k));
      a1 = _mm512_add_pd(a1, widened512(in(i) + k + 8));
    }
    unchecked = false;
    bits = writeTile512<Gain, Measure>(out, a0, a1, gain, k, bits);
  }
  if constexpr (Measure) {
    const std::uint32_t top = _mm512_reduce_max_epu32(bits);
    std::uint32_t tail = 0;
    if (k < n) {
      for (int32 i = 0; unchecked && i < count; ++i) {
        if (!in.fits(i, out, n)) return kNotMixed;
      }
      tail = mixSamples<true>(out, in, count, gain, k, n, peak);
    }
    return measuredMix(top, tail, peak);
  }
  // With no samples left over, one test: a lane with any bit set but the sign.
  if (k == n) return _mm512_test_epi32_mask(bits, _mm512_set1_epi32(0x7FFFFFFF)) != 0 ? 1 : 0;
  for (int32 i = 0; unchecked && i < count; ++i) {
    if (!in.fits(i, out, n)) return kNotMixed;
  }
  const auto tail =
      static_cast<std::uint32_t>(_mm512_reduce_or_epi32(bits)) | mixSamples<false>(out, in, count, gain, k, n, peak);
  return static_cast<std::uint32_t>(tail << 1) != 0 ? 1 : 0;
}

template <class Sources, class Gain, bool Measure = false>
VARNOLITH_AVX2 int32 mixFloatsAvx2(float* out, Sources in, int32 count, Gain gain, int32 n,
                                   std::uint32_t* peak = nullptr) noexcept {
  bool unchecked = Sources::kChecked;
  __m256i bits = _mm256_setzero_si256();
  int32 k = 0;
  for (; k + 32 <= n; k += 32) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int32 i = 0; i < count; ++i) {
      if (unchecked && !in.fits(i, out, n)) return kNotMixed;
      const float* s = in(i) + k;
      a0 = _mm256_add_pd(a0, widened256(s));
      a1 = _mm256_add_pd(a1, widened256(s + 4));
      a2 = _mm256_add_pd(a2, widened256(s + 8));
      a3 = _mm256_add_pd(a3, widened256(s + 12));
      a4 = _mm256_add_pd(a4, widened256(s + 16));
      a5 = _mm256_add_pd(a5, widened256(s + 20));
      a6 = _mm256_add_pd(a6, widened256(s + 24));
      a7 = _mm256_add_pd(a7, widened256(s + 28));
    }
    unchecked = false;
    bits = writeTile256<Gain, Measure>(out, a0, a1, gain, k, bits);
    bits = writeTile256<Gain, Measure>(out, a2, a3, gain, k + 8, bits);
    bits = writeTile256<Gain, Measure>(out, a4, a5, gain, k + 16, bits);
    bits = writeTile256<Gain, Measure>(out, a6, a7, gain, k + 24, bits);
  }
  for (; k + 8 <= n; k += 8) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0;
    for (int32 i = 0; i < count; ++i) {
      if (unchecked && !in.fits(i, out, n)) return kNotMixed;
      a0 = _mm256_add_pd(a0, widened256(in(i) + k));
      a1 = _mm256_add_pd(a1, widened256(in(i) + k + 4));
    }
    unchecked = false;
    bits = writeTile256<Gain, Measure>(out, a0, a1, gain, k, bits);
  }
  if constexpr (Measure) {
    std::uint32_t top = largestLane256(bits);
    if (top > kFiniteTop) top = peakOf(out, k);  // a sum not finite, written as zero
    std::uint32_t tail = 0;
    if (k < n) {
      for (int32 i = 0; unchecked && i < count; ++i) {
        if (!in.fits(i, out, n)) return kNotMixed;
      }
      tail = mixSamples<true>(out, in, count, gain, k, n, peak);
    }
    return measuredMix(top, tail, peak);
  }
  if (k == n) return _mm256_testz_si256(bits, _mm256_set1_epi32(0x7FFFFFFF)) == 0 ? 1 : 0;
  for (int32 i = 0; unchecked && i < count; ++i) {
    if (!in.fits(i, out, n)) return kNotMixed;
  }
  __m128i folded = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 8));
  folded = _mm_or_si128(folded, _mm_srli_si128(folded, 4));
  const auto tail =
      static_cast<std::uint32_t>(_mm_cvtsi128_si32(folded)) | mixSamples<false>(out, in, count, gain, k, n, peak);
  return static_cast<std::uint32_t>(tail << 1) != 0 ? 1 : 0;
}

template <bool Measure = false, class Sources>
int32 mixFloats(float* out, Sources in, int32 count, const Scaling& scaling, int32 n,
                std::uint32_t* peak = nullptr) noexcept {
  if (kWideLevel >= 2) {
    return scaling.constant ? mixFloatsAvx512<Sources, ConstantGain, Measure>(out, in, count, {scaling.gain}, n, peak)
                            : mixFloatsAvx512<Sources, CurveGain, Measure>(out, in, count, {scaling.curve}, n, peak);
  }
  return scaling.constant ? mixFloatsAvx2<Sources, ConstantGain, Measure>(out, in, count, {scaling.gain}, n, peak)
                          : mixFloatsAvx2<Sources, CurveGain, Measure>(out, in, count, {scaling.curve}, n, peak);
}
#endif

// Measuring, *peak is raised to the largest magnitude written.
template <bool Measure = false, class Sample>
bool mixBody(Sample* out, const Sample* const* sources, int32 count, double* mix, const Scaling& scaling, int32 n,
             std::uint32_t* peak = nullptr) noexcept {
  if (count == 0) {
    std::fill(out, out + n, Sample(0));
    return false;
  }
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (std::is_same_v<Sample, float>) {
    // The tiles read every source's samples of a tile before writing the tile: an output sharing
    // its buffer with a source is fine, one starting inside a source's samples is not.
    bool inside = false;
    for (int32 i = 0; i < count; ++i) inside |= startsInside(out, sources[i], n);
    if (kWideLevel >= 1 && !inside) return mixFloats<Measure>(out, SourceList{sources}, count, scaling, n, peak) != 0;
  }
#endif
  std::fill(mix, mix + n, 0.0);
  int32 i = 0;
  for (; i + 8 <= count; i += 8) accumulate8(mix, sources + i, n);
  for (; i + 4 <= count; i += 4) accumulate4(mix, sources + i, n);
  for (; i < count; ++i) accumulate(mix, sources[i], n);
  if constexpr (Measure) {
    return scaleMixed(out, static_cast<const double*>(mix), scaling, n, *peak);
  } else {
    return scaleMixed(out, static_cast<const double*>(mix), scaling, n);
  }
}

}  // namespace

bool writeMix(float* out, const float* const* sources, int32 count, double* mix, const Scaling& scaling,
              int32 n) noexcept {
  return mixBody(out, sources, count, mix, scaling, n);
}
bool writeMix(double* out, const double* const* sources, int32 count, double* mix, const Scaling& scaling,
              int32 n) noexcept {
  return mixBody(out, sources, count, mix, scaling, n);
}
bool writeMix(float* out, const float* const* sources, int32 count, double* mix, const Scaling& scaling, int32 n,
              std::uint32_t& peak) noexcept {
  return mixBody<true>(out, sources, count, mix, scaling, n, &peak);
}
bool writeMix(double* out, const double* const* sources, int32 count, double* mix, const Scaling& scaling, int32 n,
              std::uint32_t& peak) noexcept {
  return mixBody<true>(out, sources, count, mix, scaling, n, &peak);
}
#if defined(__x86_64__) || defined(__i386__)
int32 writeBusMix(float* out, const BusBuffers* buses, int32 count, int32 channel, int32 offset,
                  const Scaling& scaling, int32 n) noexcept {
  if (count == 0) {
    std::fill(out, out + n, 0.0f);
    return 0;
  }
  return mixFloats(out, BusChannel{buses, channel, offset}, count, scaling, n);
}
int32 writeBusMix(float* out, const BusBuffers* buses, int32 count, int32 channel, int32 offset,
                  const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept {
  if (count == 0) {
    std::fill(out, out + n, 0.0f);
    return 0;
  }
  return mixFloats<true>(out, BusChannel{buses, channel, offset}, count, scaling, n, &peak);
}
#endif

}  // namespace varnolith::plugins::loops
