// The run step with the real engines: the Player starts, renders and reports its end at the exact
// offsets; the Recorder records from the exact sample of a sync start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "params/parameter_ids.h"
#include "plugin/process_harness.h"
#include "support/wav_file.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::DecodedAudio;
using plugins::kFollowTransport;
using plugins::kPlayRecord;

// The offset and command byte of one sync message; the defaulted comparison lets whole vectors of
// them be compared in one expectation.
struct SyncSeen {
  int32 offset;
  std::uint8_t command;
  bool operator==(const SyncSeen&) const = default;
};

// Keeps only data events exactly seven bytes long with a non-null buffer, in list order, and takes
// byte 5 as the command, so other events in the list are ignored.
std::vector<SyncSeen> syncMessages(EventList& list) {
  std::vector<SyncSeen> seen;
  for (const Event& e : list.events) {
    if (e.type == Event::kDataEvent && e.data.size == 7 && e.data.bytes) seen.push_back({e.sampleOffset, e.data.bytes[5]});
  }
  return seen;
}

// A mono 48 kHz file whose frame i holds 0.001 * (i + 1): no frame is zero, and each value tells
// which frame was played, e.g. 0.3 is frame 299.
DecodedAudio rampFile(std::uint32_t frames) {
  DecodedAudio audio;
  audio.channelCount = 1;
  audio.sampleRate = 48000;
  for (std::uint32_t i = 0; i < frames; ++i) audio.samples.push_back(0.001f * static_cast<float>(i + 1));
  return audio;
}

// Each test runs once with 32-bit and once with 64-bit host samples.
class PlayerEngineRunStep : public ::testing::TestWithParam<int32> {};

TEST_P(PlayerEngineRunStep, SwitchStartsAtTheOffsetAndTheEndIsReportedWhereItFalls) {
  ProcessHarness h(ModuleKind::Player, GetParam());
  h.block.addOutput(2);
  h.plugin->player.installAudio(rampFile(300));
  // The transport is stopped, so only the Play change at offset 100 can start playback, and
  // following is switched off at offset 0 before it.
  h.block.setTransport(false, 10000);
  h.block.changes->add(kFollowTransport, 0, 0.0).add(kPlayRecord, 100, 1.0);
  ASSERT_EQ(h.run(512), kResultOk);
  // The host position 10000 plus the change's offset 100.
  EXPECT_EQ(h.plugin->player.startSample.load(), 10100u);
  // The start is reported at offset 100 with command 1; 300 frames from offset 100 end at 100 +
  // 300 = 400, reported with command 2.
  EXPECT_EQ(syncMessages(*h.block.outputEvents), (std::vector<SyncSeen>{{100, 1}, {400, 2}}));
  EXPECT_EQ(h.block.out(0, 0, 99), 0.0);
  // asWritten gives the expected value as the host's sample format stores it, so both formats
  // compare exactly.
  EXPECT_EQ(h.block.out(0, 0, 100), asWritten(0.001f, GetParam()));
  EXPECT_EQ(h.block.out(0, 1, 399), asWritten(0.001f * 300, GetParam()));  // mono file on both channels
  EXPECT_EQ(h.block.out(0, 0, 400), 0.0);
  // The end lands at 10000 + 400, inside this same block.
  EXPECT_EQ(h.plugin->player.endSample.load(), 10400u);
  EXPECT_FALSE(h.plugin->player.playing.load());
}

TEST_P(PlayerEngineRunStep, EndInALaterBlockAndFollowOffWhilePlaying) {
  ProcessHarness h(ModuleKind::Player, GetParam());
  h.block.addOutput(1);
  h.plugin->player.installAudio(rampFile(700));
  // No parameter change here: the start at offset 0 comes from the playing transport.
  h.block.setTransport(true, 0);
  ASSERT_EQ(h.run(512), kResultOk);
  EXPECT_EQ(syncMessages(*h.block.outputEvents), (std::vector<SyncSeen>{{0, 1}}));
  // Cleared so that each block's events are checked alone.
  h.block.outputEvents->clear();
  h.block.setTransport(true, 512);
  ASSERT_EQ(h.run(512), kResultOk);
  // 700 frames from sample 0 end at sample 700, offset 700 - 512 = 188 in the second block.
  EXPECT_EQ(syncMessages(*h.block.outputEvents), (std::vector<SyncSeen>{{700 - 512, 2}}));

  // A second run: following switched off while the transport plays is a falling edge.
  h.block.outputEvents->clear();
  // The position jumps to 2000; the file has already ended, so this block only sets up the edge.
  h.block.setTransport(false, 2000);
  ASSERT_EQ(h.run(64), kResultOk);  // transport stopped: falling edge
  h.block.outputEvents->clear();
  h.block.setTransport(true, 3000);
  ASSERT_EQ(h.run(64), kResultOk);  // rising edge, playing again
  ASSERT_TRUE(h.plugin->player.playing.load());
  h.block.outputEvents->clear();
  // Following goes off at offset 20 while the transport still plays, which must stop playback at
  // that sample.
  h.block.changes->add(kFollowTransport, 20, 0.0);
  h.block.setTransport(true, 3064);
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_FALSE(h.plugin->player.playing.load());
  EXPECT_EQ(syncMessages(*h.block.outputEvents), (std::vector<SyncSeen>{{20, 2}}));
  // Sample 19 still plays the file; from offset 20 on the output is silent.
  EXPECT_NE(h.block.out(0, 0, 19), 0.0);
  EXPECT_EQ(h.block.out(0, 0, 20), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayerEngineRunStep, ::testing::Values(kSample32, kSample64));

// Each test gets its own folder, named by process id and sample size, so the two formats and
// parallel runs never share a take; it is emptied before and removed after.
class RecorderEngineRunStep : public ::testing::TestWithParam<int32> {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("varnolith-run-step-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

TEST_P(RecorderEngineRunStep, SyncStartAtOffset64RecordsFromThatSample) {
  const int32 size = GetParam();
  const std::filesystem::path take = folder / "take.wav";
  {
    // The harness lives in this scope so the plug-in is gone before the take is read back.
    ProcessHarness h(ModuleKind::Recorder, size);
    h.block.addInput(2);
    h.block.addOutput(2);
    std::string error;
    // Choosing the file arms the take; on refusal the message is printed.
    ASSERT_TRUE(h.plugin->setModuleFile(take.u16string(), error)) << error;
    // Left holds k / 1024 and right its negation, so each recorded frame names its input offset,
    // and the values are exact in both formats.
    for (int32 k = 0; k < 512; ++k) {
      h.block.setIn(0, 0, k, k / 1024.0);
      h.block.setIn(0, 1, k, -k / 1024.0);
    }
    h.block.setTransport(false, 96000);
    // A seven-byte data message at offset 64, the length syncMessages accepts; the test expects
    // recording to start at that sample.
    h.block.inputEvents->addSysEx(64, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF7});
    ASSERT_EQ(h.run(512), kResultOk);
    // The host position 96000 plus offset 64.
    EXPECT_EQ(h.plugin->recorder.startSample.load(), 96064u);
    h.block.inputEvents->clear();
    // The second block carries no message; recording just goes on through it.
    h.block.setTransport(false, 96512);
    ASSERT_EQ(h.run(512), kResultOk);
    // Processing stops before deactivation, the order a host uses.
    h.plugin->setProcessing(false);
    ASSERT_EQ(h.plugin->setActive(false), kResultOk);  // finalizes the take
  }
  const DecodedAudio recorded = readWavFile(take);
  ASSERT_EQ(recorded.channelCount, 2u);
  // 512 - 64 = 448 frames from the first block plus all 512 of the second.
  ASSERT_EQ(recorded.frameCount(), 512u - 64u + 512u);
  // The take is interleaved: index 0 is the left and index 1 the right of the first frame, input
  // sample 64.
  EXPECT_EQ(recorded.samples[0], 64 / 1024.0f);
  EXPECT_EQ(recorded.samples[1], -64 / 1024.0f);
  // Frame 447 is input sample 64 + 447 = 511, the last of the first block.
  EXPECT_EQ(recorded.samples[2 * 447], 511 / 1024.0f);
  EXPECT_EQ(recorded.samples[2 * 448], 0.0f);  // the second block starts over at 0
}

TEST_P(RecorderEngineRunStep, TransportEdgesStartCaptureAndBeginTheTail) {
  const std::filesystem::path take = folder / "edges.wav";
  ProcessHarness h(ModuleKind::Recorder, GetParam());
  h.block.addInput(1);
  h.block.addOutput(1);
  std::string error;
  ASSERT_TRUE(h.plugin->setModuleFile(take.u16string(), error)) << error;
  // A playing transport at 1000 is a rising edge that starts the capture at that sample.
  h.block.setTransport(true, 1000);
  ASSERT_EQ(h.run(256), kResultOk);
  EXPECT_TRUE(h.plugin->recorder.recording.load());
  EXPECT_EQ(h.plugin->recorder.startSample.load(), 1000u);
  h.plugin->setParamNormalized(plugins::kTailSilenceTime, 0.0);  // 0.01 s
  h.block.setTransport(false, 1256);
  ASSERT_EQ(h.run(256), kResultOk);
  // The stop at the start of the block at 1256 is a falling edge, and the tail begins there.
  EXPECT_EQ(h.plugin->recorder.tailStartSample.load(), 1256u);
  // 0.01 s at 48 kHz is 480 samples.
  EXPECT_EQ(h.plugin->recorder.silenceSamples.load(), 480u);
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderEngineRunStep, ::testing::Values(kSample32, kSample64));

// A host without continuous time: the clock runs on slice by slice, so a switch in the third
// slice of a later cut block decides where the Player plays and the Recorder records.
TEST(SampleClock, RunsOnAcrossCutBlocksWithoutHostTime) {
  // One folder per process for the Recorder's take, removed at the end.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("varnolith-sample-clock-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The same block sequence drives a Player and a Recorder in turn.
  for (ModuleKind kind : {ModuleKind::Player, ModuleKind::Recorder}) {
    SCOPED_TRACE(kindName(kind));
    ProcessHarness h(kind, kSample32);
    h.block.addInput(1);
    h.block.addOutput(1);
    // Without a host context the plug-in's own sample counter has to supply every position.
    h.block.clearContext();
    if (kind == ModuleKind::Player) {
      h.plugin->player.installAudio(rampFile(1000));
    } else {
      std::string error;
      ASSERT_TRUE(h.plugin->setModuleFile((folder / "clock.wav").u16string(), error)) << error;
    }
    // Following is off, so only the Play changes start and stop the module.
    h.plugin->setParamNormalized(kFollowTransport, 0.0);
    // Three slices per block: on at 300 of the second block (sample 812), off at 250 of the third.
    h.block.changes->add(plugins::kGain, 100, 0.5).add(plugins::kGain, 200, 0.6);
    // The gain changes at 100 and 200 only cut the block into slices; after it the counter stands
    // at 512.
    ASSERT_EQ(h.run(512), kResultOk);
    h.block.changes->clear();
    // Play comes on at offset 300 of the second block, sample 512 + 300 = 812.
    h.block.changes->add(plugins::kGain, 100, 0.5).add(plugins::kGain, 200, 0.6).add(kPlayRecord, 300, 1.0);
    ASSERT_EQ(h.run(512), kResultOk);
    if (kind == ModuleKind::Player) {
      EXPECT_EQ(h.plugin->player.startSample.load(), 812u);
      EXPECT_EQ(h.block.out(0, 0, 299), 0.0);
      // Offset 300 plays file frame 0, value 0.001.
      EXPECT_EQ(h.block.out(0, 0, 300), 0.001f);
    } else {
      EXPECT_EQ(h.plugin->recorder.startSample.load(), 812u);
    }
    h.block.changes->clear();
    // Play goes off at offset 250 of the third block, sample 1024 + 250 = 1274.
    h.block.changes->add(plugins::kGain, 50, 0.5).add(plugins::kGain, 150, 0.6).add(kPlayRecord, 250, 0.0);
    ASSERT_EQ(h.run(512), kResultOk);
    // Three blocks of 512, counted across every slice.
    EXPECT_EQ(h.plugin->sampleCounter, 1536u);
    if (kind == ModuleKind::Player) {
      // Host sample 1024 + k plays file frame 212 + k, in each of the three slices.
      for (int32 k : {0, 50, 150, 249}) EXPECT_EQ(h.block.out(0, 0, k), 0.001f * static_cast<float>(213 + k)) << k;
      // Playback stopped at offset 250.
      EXPECT_EQ(h.block.out(0, 0, 250), 0.0);
    } else {
      // The stop at sample 1274 starts the tail.
      EXPECT_EQ(h.plugin->recorder.tailStartSample.load(), 1274u);
    }
  }
  // Both harnesses are gone by now, so the take can be removed.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varnolith::testing
