// The meters' passes over samples a slice read (engine/sample_loops.h): their largest magnitude as
// a float's bits, in the same three copies as the sample loops.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "player/wide_loops.h"
#include "engine/loop_parts.h"
#include "engine/sample_loops.h"

namespace varnolith::plugins::loops {
namespace {

using namespace parts;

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
  return narrowedPeak(top);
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
std::uint32_t parts::peakOf(const float* samples, int32 n) noexcept { return peakOfFloats(samples, n); }
std::uint32_t peakBits(const double* samples, int32 n) noexcept { return peakOfDoubles(samples, n); }

}  // namespace varnolith::plugins::loops
