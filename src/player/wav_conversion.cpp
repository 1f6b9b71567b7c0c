// Block conversion: hand-written SSE2 (the x86-64 baseline) and AVX2 kernels for the 16/24-bit
// layouts of either byte order, where the compiler's own vectorisation gives up on the overlapping
// in-place buffers; plain loops for the 32-bit layouts, which convert each sample where it lies and
// vectorise as is.
#include "player/wav_conversion.h"

#include "player/wide_loops.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VARNOLITH_X86_KERNELS 1
#else
#define VARNOLITH_X86_KERNELS 0
#endif

namespace varnolith::plugins::wav {
namespace {

constexpr float kScale16 = 0x1p-15f;
constexpr float kScale24 = 0x1p-23f;
// int -> nearest float first (0x7FFFFFFF rounds to 2^31), then the scale: exactly +1.0 at the top.
constexpr float kScale32 = 0x1p-31f;

// Scalar loops for the vector loops' tails (and whole blocks on other processors). Byte loads, so
// the host's byte order does not matter; each sample's bytes are read before its float is stored.
// kBig: the most significant byte comes first.
template <bool kBig>
void pcm16Scalar(const unsigned char* raw, float* out, std::size_t count) noexcept {
  constexpr int kHigh = kBig ? 0 : 1;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = raw + 2 * i;
    const auto v = static_cast<std::int16_t>((p[kHigh] << 8) | p[1 - kHigh]);
    out[i] = static_cast<float>(v) * kScale16;
  }
}

template <bool kBig>
void pcm24Scalar(const unsigned char* raw, float* out, std::size_t count) noexcept {
  constexpr int kLow = kBig ? 2 : 0;
  constexpr int kHigh = 2 - kLow;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = raw + 3 * i;
    // The 24 bits at the top, then an arithmetic shift back extends bit 23 as the sign.
    const std::uint32_t word = (static_cast<std::uint32_t>(p[kLow]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
                               (static_cast<std::uint32_t>(p[kHigh]) << 24);
    out[i] = static_cast<float>(static_cast<std::int32_t>(word) >> 8) * kScale24;
  }
}

[[gnu::always_inline]] inline std::uint32_t loadLe32(const float* p) noexcept {
  std::uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 4);
  } else {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  return v;
}

[[gnu::always_inline]] inline std::uint32_t loadBe32(const float* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

template <bool kBig>
[[gnu::always_inline]] inline std::uint32_t load32(const float* p) noexcept {
  return kBig ? loadBe32(p) : loadLe32(p);
}

// Same size in and out: every sample converts where it lies. Inlined into both builds.
template <bool kBig>
[[gnu::always_inline]] inline void pcm32Body(float* block, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    block[i] = static_cast<float>(static_cast<std::int32_t>(load32<kBig>(block + i))) * kScale32;
  }
}

constexpr std::uint32_t kExponent = 0x7F800000u;

// Rewrites `count` floats stored in the byte order kBig says in the host's order, NaN and
// infinity (an all-ones exponent) as 0.0.
template <bool kBig>
[[gnu::always_inline]] inline void storeFinite(float* s, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = load32<kBig>(s + i);
    bits = (bits & kExponent) != kExponent ? bits : 0u;
    std::memcpy(s + i, &bits, 4);
  }
}

// On a little-endian host the bytes already are the floats: a read-only scan per stretch, and a
// rewrite only of a stretch that holds NaN or infinity (an all-ones exponent, which becomes 0.0 so
// every decoded sample is finite). Big-endian floats are swapped and cleared in one pass.
[[gnu::always_inline]] inline void float32Body(float* block, std::size_t count) noexcept {
  constexpr std::size_t kStretch = 1024;
  for (std::size_t start = 0; start < count; start += kStretch) {
    float* s = block + start;
    const std::size_t n = std::min(kStretch, count - start);
    // Adding one to an all-ones exponent carries into bit 31; no other exponent does.
    std::uint32_t carries = 0;
    for (std::size_t i = 0; i < n; ++i) carries |= (loadLe32(s + i) & kExponent) + 0x00800000u;
    if ((carries & 0x80000000u) == 0 && std::endian::native == std::endian::little) continue;
    storeFinite<false>(s, n);
  }
}

#if VARNOLITH_X86_KERNELS
// The vector kernels return how many samples they converted; the rest go to the scalar loops.
// In place front to back is safe in any load/store order: with the raw bytes at the end of the
// block, the floats of samples [0, k) end at or before the raw bytes of sample k. Loads may read
// past their samples (never past the block): those bytes are ahead, still unconverted.

// The big-endian layouts: the same loads, each sample's bytes swapped before the widening.
[[gnu::always_inline]] inline __m128i swapBytes16(__m128i x) noexcept {
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

template <bool kBig>
std::size_t pcm16Sse2(const unsigned char* raw, float* out, std::size_t count) noexcept {
  const __m128 scale = _mm_set1_ps(kScale16);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * i));
    if constexpr (kBig) x = swapBytes16(x);
    // A sample doubled into both halves of a 32-bit lane, shifted down: sign-extended.
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
    _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
  }
  return i;
}

std::size_t pcm24Sse2(const unsigned char* raw, float* out, std::size_t count) noexcept {
  const __m128 scale = _mm_set1_ps(kScale24);
  std::size_t i = 0;
  // 4 samples from a 16-byte load: it must not pass the end, so 6 samples remain at least.
  for (; i + 6 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 3 * i));
    // Samples 1..3 moved down to byte 0 of their own copies; then the four low lanes gathered.
    const __m128i s01 = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    const __m128i s23 = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    const __m128i v = _mm_unpacklo_epi64(s01, s23);
    const __m128i s = _mm_srai_epi32(_mm_slli_epi32(v, 8), 8);
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(s), scale));
  }
  return i;
}

std::size_t pcm24BeSse2(const unsigned char* raw, float* out, std::size_t count) noexcept {
  const __m128 scale = _mm_set1_ps(kScale24);
  std::size_t i = 0;
  for (; i + 6 <= count; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 3 * i));
    const __m128i s01 = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    const __m128i s23 = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    const __m128i v = _mm_unpacklo_epi64(s01, s23);  // lanes B0 B1 B2 x, most significant first
    // Each lane's bytes reversed: B0 at the top, the stray byte at the bottom, shifted out.
    const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    const __m128i s = _mm_srai_epi32(swapBytes16(halves), 8);
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(s), scale));
  }
  return i;
}

// AVX2 helpers always inlined, so no 256-bit value crosses a call (Win64 cannot align them on the stack).
// `swap` reverses each sample's two bytes; used only for the big-endian layout.
template <bool kBig>
[[gnu::always_inline]] VARNOLITH_AVX2 inline __m256 pcm16Vector(const unsigned char* p, __m128i swap,
                                                               __m256 scale) noexcept {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (kBig) x = _mm_shuffle_epi8(x, swap);
  return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(x)), scale);
}

template <bool kBig>
VARNOLITH_AVX2 std::size_t pcm16Avx2(const unsigned char* raw, float* out, std::size_t count) noexcept {
  const __m256 scale = _mm256_set1_ps(kScale16);
  const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256 a = pcm16Vector<kBig>(raw + 2 * i, swap, scale);
    const __m256 b = pcm16Vector<kBig>(raw + 2 * i + 16, swap, scale);
    _mm256_storeu_ps(out + i, a);
    _mm256_storeu_ps(out + i + 8, b);
  }
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, pcm16Vector<kBig>(raw + 2 * i, swap, scale));
  return i;
}

// 8 samples = 24 bytes, from two 16-byte loads at +0 and +12 (so 4 bytes past them are read), each
// 128-bit lane's four samples shuffled to the top of their 32-bit lanes.
[[gnu::always_inline]] VARNOLITH_AVX2 inline __m256 pcm24Vector(const unsigned char* p, __m256i shuffle,
                                                                __m256 scale) noexcept {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_shuffle_epi8(v, shuffle), 8)), scale);
}

// The shuffle puts each sample's bytes at the top of its lane, least significant byte first.
VARNOLITH_AVX2 std::size_t pcm24ShuffledAvx2(const unsigned char* raw, float* out, std::size_t count,
                                             __m256i shuffle) noexcept {
  const __m256 scale = _mm256_set1_ps(kScale24);
  std::size_t i = 0;
  // The bytes read past the last sample must still be in the block: 2 samples more remain.
  for (; i + 18 <= count; i += 16) {
    const __m256 a = pcm24Vector(raw + 3 * i, shuffle, scale);
    const __m256 b = pcm24Vector(raw + 3 * i + 24, shuffle, scale);
    _mm256_storeu_ps(out + i, a);
    _mm256_storeu_ps(out + i + 8, b);
  }
  for (; i + 10 <= count; i += 8) _mm256_storeu_ps(out + i, pcm24Vector(raw + 3 * i, shuffle, scale));
  return i;
}

VARNOLITH_AVX2 std::size_t pcm24Avx2(const unsigned char* raw, float* out, std::size_t count) noexcept {
  return pcm24ShuffledAvx2(raw, out, count,
                           _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                            -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
}

VARNOLITH_AVX2 std::size_t pcm24BeAvx2(const unsigned char* raw, float* out, std::size_t count) noexcept {
  return pcm24ShuffledAvx2(raw, out, count,
                           _mm256_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9,  //
                                            -1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9));
}
#endif

unsigned char* rawStart(Coding coding, float* block, std::size_t count) noexcept {
  return reinterpret_cast<unsigned char*>(block) + (4 - rawBytesPerSample(coding)) * count;
}

}  // namespace

void convertBlockBaseline(Coding coding, float* block, std::size_t count) noexcept {
  const unsigned char* raw = rawStart(coding, block, count);
  std::size_t done = 0;
  switch (coding) {
    case Coding::pcm16:
#if VARNOLITH_X86_KERNELS
      done = pcm16Sse2<false>(raw, block, count);
#endif
      pcm16Scalar<false>(raw + 2 * done, block + done, count - done);
      break;
    case Coding::pcm24:
#if VARNOLITH_X86_KERNELS
      done = pcm24Sse2(raw, block, count);
#endif
      pcm24Scalar<false>(raw + 3 * done, block + done, count - done);
      break;
    case Coding::pcm16be:
#if VARNOLITH_X86_KERNELS
      done = pcm16Sse2<true>(raw, block, count);
#endif
      pcm16Scalar<true>(raw + 2 * done, block + done, count - done);
      break;
    case Coding::pcm24be:
#if VARNOLITH_X86_KERNELS
      done = pcm24BeSse2(raw, block, count);
#endif
      pcm24Scalar<true>(raw + 3 * done, block + done, count - done);
      break;
    case Coding::pcm32:
      pcm32Body<false>(block, count);
      break;
    case Coding::pcm32be:
      pcm32Body<true>(block, count);
      break;
    case Coding::float32:
      float32Body(block, count);
      break;
    case Coding::float32be:
      storeFinite<true>(block, count);
      break;
  }
}

VARNOLITH_AVX2 void convertBlockAvx2(Coding coding, float* block, std::size_t count) noexcept {
#if VARNOLITH_X86_KERNELS
  const unsigned char* raw = rawStart(coding, block, count);
  std::size_t done = 0;
  switch (coding) {
    case Coding::pcm16:
      done = pcm16Avx2<false>(raw, block, count);
      pcm16Scalar<false>(raw + 2 * done, block + done, count - done);
      break;
    case Coding::pcm24:
      done = pcm24Avx2(raw, block, count);
      pcm24Scalar<false>(raw + 3 * done, block + done, count - done);
      break;
    case Coding::pcm16be:
      done = pcm16Avx2<true>(raw, block, count);
      pcm16Scalar<true>(raw + 2 * done, block + done, count - done);
      break;
    case Coding::pcm24be:
      done = pcm24BeAvx2(raw, block, count);
      pcm24Scalar<true>(raw + 3 * done, block + done, count - done);
      break;
    case Coding::pcm32:
      pcm32Body<false>(block, count);
      break;
    case Coding::pcm32be:
      pcm32Body<true>(block, count);
      break;
    case Coding::float32:
      float32Body(block, count);
      break;
    case Coding::float32be:
      storeFinite<true>(block, count);
      break;
  }
#else
  convertBlockBaseline(coding, block, count);
#endif
}

void convertBlock(Coding coding, float* block, std::size_t count) noexcept {
  if (kHasAvx2) {
    convertBlockAvx2(coding, block, count);
  } else {
    convertBlockBaseline(coding, block, count);
  }
}

}  // namespace varnolith::plugins::wav
