// wav::convertBlock in both builds (baseline and AVX2) against a per-sample reference: every coding
// of both byte orders,
// every length through the vector loops' steps and tails, and a non-finite float at every position
// across the scan's stretch ends. Raw bytes sit at the end of the block, as the decoder reads them.
#include "player/wav_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace varnolith::plugins::wav {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Convert = void (*)(Coding, float*, std::size_t) noexcept;

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return true;  // both builds are the same portable code
#endif
}

bool bigEndian(Coding coding) {
  return coding == Coding::pcm16be || coding == Coding::pcm24be || coding == Coding::pcm32be ||
         coding == Coding::float32be;
}

Coding littleEndianOf(Coding coding) {
  switch (coding) {
    case Coding::pcm16be: return Coding::pcm16;
    case Coding::pcm24be: return Coding::pcm24;
    case Coding::pcm32be: return Coding::pcm32;
    case Coding::float32be: return Coding::float32;
    default: return coding;
  }
}

// The documented formulas, written independently of the kernels; a big-endian sample is its bytes
// reversed.
float reference(Coding coding, const std::uint8_t* raw) {
  std::uint8_t p[4];
  const std::size_t width = rawBytesPerSample(coding);
  for (std::size_t k = 0; k < width; ++k) p[k] = bigEndian(coding) ? raw[width - 1 - k] : raw[k];
  switch (littleEndianOf(coding)) {
    case Coding::pcm16: {
      std::int32_t v = p[0] | (p[1] << 8);
      if (v >= 0x8000) v -= 0x10000;
      return static_cast<float>(v) / 32768.0f;
    }
    case Coding::pcm24: {
      std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      if (v >= 0x800000) v -= 0x1000000;
      return static_cast<float>(v) / 8388608.0f;
    }
    case Coding::pcm32: {
      const std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      return static_cast<float>(static_cast<std::int32_t>(u)) / 2147483648.0f;
    }
    case Coding::float32: {
      const std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      const float f = std::bit_cast<float>(u);
      return f - f == 0.0f ? f : 0.0f;  // NaN and infinity give NaN here
    }
    default:
      break;
  }
  return 0.0f;
}

// Random bytes with the extremes of each coding planted at some positions.
Bytes rawSamples(Coding coding, std::size_t count, std::uint32_t seed) {
  const std::size_t width = rawBytesPerSample(coding);
  Bytes raw(count * width);
  for (auto& b : raw) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  const std::uint32_t specials[] = {0x00000000u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x7F800000u,
                                    0xFF800000u, 0x7FC00001u, 0x00000001u, 0x7F7FFFFFu, 0x00800000u};
  for (std::size_t i = 0; i < count; i += 7) {
    std::uint32_t v = specials[(i / 7) % std::size(specials)];
    if (width < 4) v >>= 8 * (4 - width);  // keep the sign bit of the narrow codings
    for (std::size_t k = 0; k < width; ++k) {
      const std::size_t at = bigEndian(coding) ? width - 1 - k : k;
      raw[i * width + at] = static_cast<std::uint8_t>(v >> (8 * k));
    }
  }
  return raw;
}

constexpr std::size_t kGuard = 16;
constexpr float kSentinel = 12345.0f;

// Places `raw` at the end of a block of count floats, converts, and checks every sample bit for
// bit. Twice: in an allocation of exactly the block (so a sanitizer build sees any access past
// it), and followed by sentinels that must come through unchanged.
void expectConverts(Convert convert, Coding coding, const Bytes& raw) {
  const std::size_t count = raw.size() / rawBytesPerSample(coding);
  for (const std::size_t guard : {std::size_t{0}, kGuard}) {
    const auto storage = std::make_unique<float[]>(count + guard);
    std::fill_n(storage.get() + count, guard, kSentinel);
    std::copy(raw.begin(), raw.end(), reinterpret_cast<std::uint8_t*>(storage.get()) + count * 4 - raw.size());
    convert(coding, storage.get(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const float want = reference(coding, raw.data() + i * rawBytesPerSample(coding));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(storage[i]), std::bit_cast<std::uint32_t>(want))
          << "count " << count << ", sample " << i << ": " << storage[i] << " instead of " << want;
    }
    for (std::size_t i = count; i < count + guard; ++i) ASSERT_EQ(storage[i], kSentinel) << "count " << count;
  }
}

struct Build {
  std::string name;
  Convert convert;
  bool needsAvx2;
};

void PrintTo(const Build& build, std::ostream* os) { *os << build.name; }

class ConvertBlock : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam().needsAvx2 && !processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  }
};

constexpr Coding kCodings[] = {Coding::pcm16,   Coding::pcm24,   Coding::pcm32,   Coding::float32,
                               Coding::pcm16be, Coding::pcm24be, Coding::pcm32be, Coding::float32be};

// 0..99 covers every remainder of the 4-, 8- and 16-sample steps and the 24-bit loops' margins;
// the longer ones cross the float scan's 1024-sample stretches.
TEST_P(ConvertBlock, EveryLengthMatchesReference) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < 100; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 1025u, 2048u + 37u, 65536u, 65537u}) lengths.push_back(n);
  for (Coding coding : kCodings) {
    for (std::size_t n : lengths) {
      SCOPED_TRACE(::testing::Message() << "coding " << static_cast<int>(coding));
      expectConverts(GetParam().convert, coding, rawSamples(coding, n, static_cast<std::uint32_t>(n) * 7919u + 1u));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// One NaN or infinity among finite floats, at each position of a block spanning three stretches:
// the stretch that holds it is rewritten, and no other sample changes.
TEST_P(ConvertBlock, NonFiniteFloatAtEveryPosition) {
  constexpr std::size_t kCount = 2048 + 37;
  Bytes finite(kCount * 4);
  for (std::size_t i = 0; i < kCount; ++i) {
    const float v = (static_cast<float>(i) - 1000.0f) * 0.001f;
    std::memcpy(&finite[i * 4], &v, 4);
  }
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (std::size_t at = 0; at < kCount; ++at) {
    Bytes raw = finite;
    std::memcpy(&raw[at * 4], &odd[at % 3], 4);
    SCOPED_TRACE(::testing::Message() << "non-finite at " << at);
    expectConverts(GetParam().convert, Coding::float32, raw);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, ConvertBlock,
                         ::testing::Values(Build{"Baseline", &convertBlockBaseline, false},
                                           Build{"Avx2", &convertBlockAvx2, true},
                                           Build{"Dispatched", &convertBlock, false}),
                         [](const auto& buildInfo) { return buildInfo.param.name; });

}  // namespace
}  // namespace varnolith::plugins::wav
