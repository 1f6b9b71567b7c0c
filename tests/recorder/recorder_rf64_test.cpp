// Takes past the 32-bit RIFF limit, reached with tiny files through a lowered limit: the header
// turns RF64 in place and recording goes on without a gap, wherever the limit falls. Read back
// byte for byte here, and sample for sample by libsndfile and ffmpeg.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "recorder/recorder_engine.h"
#include "recorder_test_support.h"
#include "third_party_readers.h"

namespace varnolith::plugins {
namespace {

using testing::Feeder;
using testing::readBytes;
using testing::readRecordedWav;
using testing::TempDir;
using testing::waitFor;

// Every sample carries its frame and channel, so any lost, doubled or shifted sample shows.
float sampleAt(std::uint64_t frame, std::uint32_t channel) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(0x3F000000u | ((frame << 6 | channel) & 0x7FFFFFu)));
}

enum class Crossing {
  MidBlock,     // one write of many frames goes past the limit
  MidFrame,     // the limit falls between two samples of one frame
  AtRefresh,    // the periodic header rewrite is the first to state the RF64 sizes
  AtFinalize,   // only the finalized header does
};

struct SwitchCase {
  const char* name;
  std::uint32_t channels;
  Crossing crossing;
  bool external = false;  // also read by ffmpeg and ffprobe (a child process each: slow)
};

std::string formOnDisk(const std::filesystem::path& path) {
  const auto bytes = readBytes(path);
  return bytes.size() < 16 ? std::string() : std::string(bytes.begin(), bytes.begin() + 4);
}

void expectSamples(const std::vector<float>& samples, std::uint32_t channels, std::uint64_t frames, const char* who) {
  ASSERT_EQ(samples.size(), frames * channels) << who;
  for (std::uint64_t f = 0; f < frames; ++f) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(samples[f * channels + c]), std::bit_cast<std::uint32_t>(sampleAt(f, c)))
          << who << ": frame " << f << " channel " << c;
    }
  }
}

TEST(Rf64Switch, TheTakeTurnsRf64InPlaceAndKeepsEveryFrameWhereverTheLimitFalls) {
  const SwitchCase cases[] = {
      {"1 ch mid-block", 1, Crossing::MidBlock, true}, {"2 ch mid-frame", 2, Crossing::MidFrame},
      {"3 ch at refresh", 3, Crossing::AtRefresh},     {"7 ch at finalize", 7, Crossing::AtFinalize},
      {"64 ch mid-frame", 64, Crossing::MidFrame},     {"64 ch at refresh", 64, Crossing::AtRefresh, true},
      {"7 ch mid-block", 7, Crossing::MidBlock},       {"1 ch at finalize", 1, Crossing::AtFinalize},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "long.wav";
    const std::uint64_t frameBytes = 4ull * c.channels;
    // Plain up to 200 frames; mid-frame puts the limit 4 bytes into frame 200 (channel 1's sample).
    const std::uint64_t plainBytes = 200 * frameBytes + (c.crossing == Crossing::MidFrame ? 4 : 0);
    std::atomic<bool> stall{false};
    RecorderTestSeams seams;
    seams.riffLimit = kTakeHeaderBytes - 8 + plainBytes;
    seams.stallWriter = &stall;
    seams.headerRefreshMs = c.crossing == Crossing::AtRefresh ? 0 : 3'600'000;
    RecorderEngine engine(seams);
    engine.prepareDestination(path, c.channels, 48000);
    engine.startCapture(0);
    Feeder feeder(engine, c.channels, sampleAt, 64);

    // Up to just below the limit: a plain WAV on disk (the header is rewritten at the first frame).
    feeder.feed(150);
    ASSERT_TRUE(waitFor([&] { return engine.framesWritten.load() == 150; }));
    EXPECT_EQ(formOnDisk(path), "RIFF");

    // Past it, in one write: the stalled writer finds 250 frames and takes them in one run.
    stall = true;
    feeder.feed(250);
    stall = false;
    ASSERT_TRUE(waitFor([&] { return engine.framesWritten.load() == 400; }));
    if (c.crossing == Crossing::AtRefresh) {
      // While still recording, the refresh has put the 64-bit sizes in.
      ASSERT_TRUE(waitFor([&] { return formOnDisk(path) == "RF64"; }));
      const auto live = readBytes(path);
      EXPECT_EQ(testing::le64(live, 28), 400 * frameBytes) << "ds64 data size";
      EXPECT_EQ(testing::le64(live, 36), 400u) << "ds64 sample count";
      EXPECT_EQ(testing::le32(live, 4), 0xFFFFFFFFu);
      EXPECT_EQ(testing::le32(live, 686), 0xFFFFFFFFu);
    } else if (c.crossing == Crossing::AtFinalize) {
      EXPECT_EQ(formOnDisk(path), "RIFF") << "no refresh yet: the header still states the first frame";
    }
    EXPECT_TRUE(engine.recording.load()) << "the limit does not end the take";
    EXPECT_FALSE(engine.failed.load());

    feeder.feed(100);  // going on in RF64, with no gap
    engine.requestStop();
    engine.finish();
    EXPECT_FALSE(engine.failed.load());
    ASSERT_EQ(engine.framesWritten.load(), 500u);

    const auto wav = readRecordedWav(path, seams.riffLimit);
    EXPECT_TRUE(wav.rf64);
    EXPECT_EQ(wav.dataBytes, 500 * frameBytes);
    expectSamples(wav.samples, c.channels, 500, "the test's reader");

    // The limit is lowered only for the writer: other readers take the ds64 sizes as they are.
    if (const auto read = testing::readWithSndfile(path)) {
      ASSERT_EQ(read->error, "");
      EXPECT_EQ(read->channels, c.channels);
      EXPECT_EQ(read->rate, 48000u);
      expectSamples(read->samples, c.channels, 500, "libsndfile");
    }
    if (!c.external) continue;
    if (const auto samples = testing::decodeWithFfmpeg(path)) expectSamples(*samples, c.channels, 500, "ffmpeg");
    if (const auto probe = testing::ffprobeEntries(path)) {
      EXPECT_EQ(testing::entry(*probe, "channels"), std::to_string(c.channels)) << *probe;
      EXPECT_EQ(testing::entry(*probe, "duration_ts"), "500") << *probe;
    }
  }
  if (!testing::readWithSndfile("/nonexistent") || !testing::haveTool("ffmpeg") || !testing::haveTool("ffprobe")) {
    GTEST_SKIP() << "checked by the test's own reader only: libsndfile was not linked or ffmpeg/ffprobe are not "
                    "installed (scripts/install-deps.sh)";
  }
}

// Below the limit the take is and stays an ordinary WAV that every reader opens.
TEST(Rf64Switch, ATakeBelowTheLimitStaysPlainRiffToTheLastByte) {
  TempDir dir;
  const auto path = dir / "short.wav";
  RecorderTestSeams seams;
  seams.riffLimit = kTakeHeaderBytes - 8 + 100 * 8;  // exactly 100 stereo frames
  seams.headerRefreshMs = 0;
  RecorderEngine engine(seams);
  engine.prepareDestination(path, 2, 44100);
  engine.startCapture(0);
  Feeder(engine, 2, sampleAt, 10).feed(100);
  engine.finish();
  const auto wav = readRecordedWav(path, seams.riffLimit);
  EXPECT_FALSE(wav.rf64) << "a RIFF size equal to the limit still fits";
  expectSamples(wav.samples, 2, 100, "the test's reader");
  if (const auto read = testing::readWithSndfile(path)) expectSamples(read->samples, 2, 100, "libsndfile");
}

}  // namespace
}  // namespace varnolith::plugins
