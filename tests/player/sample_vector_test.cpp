// SampleVector: the decoders' output vector. Blocks on both sides of the large-block size keep what
// is written through growth and shrinking; a large block starts on a 2 MiB boundary (huge pages
// need it); and in debug builds samples a resize adds start as NaN, never as zeros that would hide
// a decoder leaving them unwritten.
#include "player/decoded_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace varnolith::plugins {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Sample i holds i (exact in a float up to 2^24).
void writeRamp(SampleVector& v, std::size_t from) {
  for (std::size_t i = from; i < v.size(); ++i) v[i] = static_cast<float>(i % (1u << 24));
}
::testing::AssertionResult holdsRamp(const SampleVector& v, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (v[i] != static_cast<float>(i % (1u << 24))) return ::testing::AssertionFailure() << "sample " << i << " is " << v[i];
  }
  return ::testing::AssertionSuccess();
}

TEST(SampleVector, BlocksOfEverySizeHoldTheirSamplesThroughGrowth) {
  // Counts in floats: tiny, one below, at and one past the large-block size (8 MiB), and larger.
  const std::size_t counts[] = {1, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 3};
  for (const std::size_t count : counts) {
    SCOPED_TRACE(::testing::Message() << count << " samples");
    SampleVector v;
    v.resize(count);
    writeRamp(v, 0);
#if defined(__linux__)
    if (count * sizeof(float) >= 8 * kMiB) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % (2 * kMiB), 0u) << "a large block off a 2 MiB boundary";
    }
#endif
    // Growth moves the samples to a larger block (a FLAC stream's output grows so), across the
    // large-block size for the smaller counts.
    v.resize(count * 3);
#if !defined(NDEBUG)
    for (std::size_t i = count; i < v.size(); i += 4099) ASSERT_TRUE(std::isnan(v[i])) << "added sample " << i;
    ASSERT_TRUE(std::isnan(v.back()));
#endif
    writeRamp(v, count);
    EXPECT_TRUE(holdsRamp(v, v.size()));
    v.resize(count);
    v.shrink_to_fit();
    EXPECT_TRUE(holdsRamp(v, count));
  }
}

}  // namespace
}  // namespace varnolith::plugins
