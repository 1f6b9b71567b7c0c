// The recorder under a host's real life: a stop meeting a start, the ring sized for the format,
// the header kept current for a host that dies, and a writer that stalls.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <thread>

#include "recorder/recorder_engine.h"
#include "recorder_test_support.h"

namespace varnolith::plugins {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::waitFor;

// requestStop runs on the host's control thread while the audio thread may be starting a capture;
// the seam puts the start exactly between requestStop's two stores.
TEST(StopMeetsStart, AStartBetweenTheStopsTwoStoresNeverLeavesTheEngineRecording) {
  TempDir dir;
  struct Context {
    RecorderEngine* engine = nullptr;
    bool startedRecording = false;
  } context;
  RecorderTestSeams seams;
  seams.insideRequestStop = [](void* p) {
    auto* c = static_cast<Context*>(p);
    c->engine->startCapture(0);
    c->startedRecording = c->engine->recording.load();
  };
  seams.insideRequestStopContext = &context;
  RecorderEngine engine(seams);
  context.engine = &engine;
  engine.prepareDestination(dir / "take.wav", 2, 48000);

  engine.requestStop();  // as setProcessing(false) does; no capture call follows
  EXPECT_FALSE(context.startedRecording) << "the start must see the stop";
  EXPECT_FALSE(engine.recording.load());
  EXPECT_TRUE(engine.stopRequested.load());
  ASSERT_TRUE(waitFor([&] { return engine.finalized.load(); }));
  EXPECT_FALSE(engine.recording.load()) << "the status would say Recording forever";

  // Choosing the next destination works without a capture call in between.
  EXPECT_NO_THROW(engine.prepareDestination(dir / "next.wav", 2, 48000));
  EXPECT_TRUE(engine.ready.load());
  engine.finish();
}

TEST(RingSize, FollowsTheFormatWithTheSmallestRingAsFloorAndIsAllocatedOnlyByArming) {
  struct Case {
    std::uint32_t channels, rate;
    std::uint64_t samples;
  };
  for (const Case c : {Case{1, 8000, kRingSamples}, Case{2, 48000, kRingSamples}, Case{21, 48000, kRingSamples},
                       Case{22, 48000, 2097152}, Case{64, 48000, 4194304}, Case{64, 192000, 16777216},
                       Case{64, 384000, 33554432}}) {
    const std::uint64_t ring = ringSamplesFor(c.channels, c.rate);
    EXPECT_EQ(ring, c.samples) << c.channels << " x " << c.rate;
    EXPECT_GE(ring, std::uint64_t{c.channels} * c.rate) << "at least one second of audio";
    EXPECT_TRUE(std::has_single_bit(ring));
  }

  TempDir dir;
  RecorderEngine engine;
  EXPECT_EQ(engine.ring, nullptr) << "an engine that never records holds no ring";
  EXPECT_EQ(engine.ringCapacity(), 0u);
  engine.prepareDestination(dir / "a.wav", 64, 192000);
  EXPECT_NE(engine.ring, nullptr);
  EXPECT_EQ(engine.ringCapacity(), 16777216u);
  engine.prepareDestination(dir / "b.wav", 2, 44100);
  EXPECT_EQ(engine.ringCapacity(), kRingSamples);
  engine.finish();
}

// The header in the file follows the recording about once a second, in whole frames, while the
// rest of the format stays as it is.
TEST(HeaderRefresh, TheFileOnDiskCountsWholeFramesWhileRecording) {
  TempDir dir;
  const auto path = dir / "live.wav";
  RecorderTestSeams seams;
  seams.headerRefreshMs = 50;
  RecorderEngine engine(seams);
  engine.prepareDestination(path, 3, 48000);
  engine.startCapture(0);
  testing::Feeder feeder(engine, 3, [](std::uint64_t f, std::uint32_t c) { return static_cast<float>(f * 3 + c); });
  feeder.feed(10'000);
  ASSERT_TRUE(waitFor([&] { return engine.framesWritten.load() == 10'000; }));
  ASSERT_TRUE(waitFor([&] { return testing::le32(readBytes(path), 686) == 120'000u; }))
      << "the header catches up with the data";
  feeder.feed(1'001);
  ASSERT_TRUE(waitFor([&] { return testing::le32(readBytes(path), 686) == 132'012u; }));
  const auto bytes = readBytes(path);
  EXPECT_EQ(testing::le32(bytes, 4), kTakeHeaderBytes - 8 + 132'012u);
  EXPECT_EQ(testing::le16(bytes, 58), 3u);
  EXPECT_TRUE(engine.recording.load()) << "refreshing does not end the take";
  engine.requestStop();
  engine.finish();
  EXPECT_FALSE(engine.failed.load());
  EXPECT_EQ(testing::readRecordedWav(path).frames(), 11'001u);
}

TEST(HeaderRefresh, DefaultIsAboutOnceASecond) {
  TempDir dir;
  const auto path = dir / "slow.wav";
  RecorderEngine engine;
  const auto armed = std::chrono::steady_clock::now();  // the writer's clock starts after this
  engine.prepareDestination(path, 2, 48000);
  engine.startCapture(0);
  testing::Feeder feeder(engine, 2, [](std::uint64_t f, std::uint32_t) { return static_cast<float>(f); });
  // The first frame's header (it stamps where the take began) is written at once; the sizes of
  // what follows wait for the refresh.
  feeder.feed(1);
  ASSERT_TRUE(waitFor([&] { return testing::le32(readBytes(path), 686) == 8u; }));
  feeder.feed(4'800);
  ASSERT_TRUE(waitFor([&] { return engine.framesWritten.load() == 4'801; }));
  ASSERT_TRUE(waitFor([&] { return testing::le32(readBytes(path), 686) == 4'801u * 8; }, std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - armed, std::chrono::milliseconds(kHeaderRefreshMs))
      << "not before a second has passed";
  engine.requestStop();
  engine.finish();
}

// A 64-channel 384 kHz stream (the data rate of 128 channels at 192 kHz) delivered on the wall
// clock while the writer stalls for 250 ms at a time: the ring sized for the format takes it all.
TEST(DiskStalls, AQuarterSecondStallAtTheHighestDataRateLosesNoFrame) {
  constexpr std::uint32_t kChannels = 64;
  constexpr std::uint32_t kRate = 384000;
  constexpr std::uint32_t kBlock = 512;
  constexpr std::uint64_t kFrames = kRate;  // one second with one stall; the long run is a benchmark
  // 98 MB/s is more than a shared test machine's disk keeps up with; the stalls under test come
  // from the seam, so the take goes to memory.
  TempDir dir(testing::memoryBackedBase());
  const auto path = dir / "stalls.wav";
  std::atomic<bool> stall{false};
  RecorderTestSeams seams;
  seams.stallWriter = &stall;
  RecorderEngine engine(seams);
  engine.prepareDestination(path, kChannels, kRate);

  // Every sample carries its frame and channel in its bits.
  auto sample = [](std::uint64_t f, std::uint32_t c) { return std::bit_cast<float>(static_cast<std::uint32_t>(f << 6 | c)); };
  std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(kBlock));
  std::vector<const float*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::uint64_t highWater = 0;
  engine.startCapture(0);
  for (std::uint64_t s = 0; s < kFrames; s += kBlock) {
    const auto due = start + std::chrono::microseconds(s * 1'000'000 / kRate);
    std::this_thread::sleep_until(due);
    // Stalled from 0.25 s to 0.5 s of audio.
    const std::uint64_t ms = s * 1000 / kRate;
    stall = ms >= 250 && ms < 500;
    for (std::uint32_t c = 0; c < kChannels; ++c) {
      for (std::uint32_t i = 0; i < kBlock; ++i) buffers[c][i] = sample(s + i, c);
    }
    engine.capture(pointers.data(), kChannels, kBlock, s);
    highWater = std::max(highWater, engine.writePosition.load() - engine.readPosition.load());
  }
  stall = false;
  engine.requestStop();
  engine.finish();
  EXPECT_FALSE(engine.failed.load());
  EXPECT_EQ(engine.droppedFrames.load(), 0u);
  EXPECT_EQ(engine.framesWritten.load(), (kFrames + kBlock - 1) / kBlock * kBlock);
  std::printf("[ figures  ] 64 ch x 384 kHz, 250 ms stalls: %llu frames dropped, ring high-water %.1f%% (%.3f s)\n",
              static_cast<unsigned long long>(engine.droppedFrames.load()),
              100.0 * static_cast<double>(highWater) / static_cast<double>(engine.ringCapacity()),
              static_cast<double>(highWater) / (double{kChannels} * kRate));

  const auto wav = testing::readRecordedWav(path);
  ASSERT_EQ(wav.frames(), engine.framesWritten.load());
  for (std::uint64_t f = 0; f < wav.frames(); ++f) {
    for (std::uint32_t c = 0; c < kChannels; ++c) {
      if (std::bit_cast<std::uint32_t>(wav.at(f, c)) != std::bit_cast<std::uint32_t>(sample(f, c))) {
        FAIL() << "frame " << f << " channel " << c;
      }
    }
  }
}

}  // namespace
}  // namespace varnolith::plugins
