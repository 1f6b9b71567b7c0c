// The host's sample clock as hosts really hand it: advancing, standing still during an offline
// export while the transport plays, relocating, stopping and starting, or missing. PLAYER output
// and RECORDER takes must follow the audio, not a clock that stands still.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

constexpr int32 kBlock = 256;
constexpr int32 kMaxBlock = 1024;
constexpr std::uint32_t kFileFrames = 40000;

// Frame f of the file holds f + 1, exact in a float: an output sample tells which frame played.
DecodedAudio countingFile() {
  DecodedAudio audio;
  audio.channelCount = 1;
  audio.sampleRate = 48000;
  audio.samples.resize(kFileFrames);
  for (std::uint32_t f = 0; f < kFileFrames; ++f) audio.samples[f] = static_cast<float>(f + 1);
  return audio;
}

// What the host hands for one block.
struct HostBlock {
  bool context = true;     // a process context at all
  bool timeValid = true;   // kContTimeValid
  bool playing = true;     // kPlaying
  std::int64_t time = 0;   // continousTimeSamples
  std::int64_t project = 0;  // projectTimeSamples
  int32 frames = kBlock;     // numSamples
};

// A block as a host hands it around the session's start: its size and project time.
HostBlock at(std::int64_t project, int32 frames, std::int64_t time, bool playing = true) {
  return {true, true, playing, time, project, frames};
}

std::vector<HostBlock> advancing(std::int64_t from, int blocks, bool playing = true) {
  std::vector<HostBlock> out;
  for (int b = 0; b < blocks; ++b) {
    const std::int64_t time = from + std::int64_t{b} * kBlock;
    out.push_back({true, true, playing, time, time});
  }
  return out;
}

std::vector<HostBlock> frozen(std::int64_t at, int blocks, bool playing = true) {
  return std::vector<HostBlock>(static_cast<std::size_t>(blocks), HostBlock{true, true, playing, at, at});
}

std::vector<HostBlock> operator+(std::vector<HostBlock> a, const std::vector<HostBlock>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What one block plays: silence up to `lead`, then the file from `frame` on (silent throughout
// when frame is negative).
struct Heard {
  int32 lead;
  int frame;
};

struct ClockCase {
  const char* name;
  bool manual;                           // run by "Play / Record" instead of the transport
  std::vector<HostBlock> blocks;
  std::vector<Heard> heard;              // per block
};

std::vector<Heard> frames(std::initializer_list<int> list) {
  std::vector<Heard> out;
  for (int f : list) out.push_back({0, f});
  return out;
}

TEST(HostClockPatterns, PlayerOutputFollowsTheAudioWhateverTheHostClockDoes) {
  const HostBlock noContext{false, false, false, 0};
  const HostBlock noTime{true, false, true, 0};
  const std::vector<ClockCase> cases = {
      {"advancing", false, advancing(1000, 6), frames({0, 256, 512, 768, 1024, 1280})},
      // An offline export: the same continuous time in every block while the transport plays.
      {"frozen while playing", false, frozen(5000, 6), frames({0, 256, 512, 768, 1024, 1280})},
      {"stopped, then frozen while playing", false, frozen(5000, 2, false) + frozen(5000, 4),
       frames({-1, -1, 0, 256, 512, 768})},
      // After standing still the host's clock is back on our count: nothing moves.
      {"frozen, then advancing from our count", false, frozen(7000, 3) + advancing(7000 + 3 * kBlock, 3),
       frames({0, 256, 512, 768, 1024, 1280})},
      {"jump forward", false, advancing(1000, 3) + advancing(1000 + 3 * kBlock + 10000, 3),
       frames({0, 256, 512, 10768, 11024, 11280})},
      {"jump back", false, advancing(1000, 4) + advancing(1000 + kBlock, 2), frames({0, 256, 512, 768, 256, 512})},
      {"jump back before the start", false, advancing(1000, 2) + advancing(100, 3),
       frames({0, 256, -1, -1, -1})},
      // Stopped with the clock standing still, then started: a new start from frame 0.
      {"stop and start, clock still while stopped", false,
       advancing(1000, 3) + frozen(1000 + 3 * kBlock, 2, false) + advancing(1000 + 3 * kBlock, 3),
       frames({0, 256, 512, -1, -1, 0, 256, 512})},
      {"stop and start, clock running while stopped", false,
       advancing(1000, 2) + advancing(1000 + 2 * kBlock, 2, false) + advancing(1000 + 4 * kBlock, 2),
       frames({0, 256, -1, -1, 0, 256})},
      {"missing context", true, advancing(1000, 2) + std::vector<HostBlock>(3, noContext) + advancing(1000 + 5 * kBlock, 2),
       frames({0, 256, 512, 768, 1024, 1280, 1536})},
      {"time not valid", true, advancing(1000, 2) + std::vector<HostBlock>(2, noTime), frames({0, 256, 512, 768})},
      // Run by the switch while the stopped transport's clock stands still.
      {"manual run, clock still", true, frozen(3000, 4, false), frames({0, 256, 512, 768})},
      // An export with a pre-roll: the transport plays from before the session's start, the
      // first block ending exactly at project time 0, the continuous time standing still.
      {"pre-roll ending at 0, clock still", false,
       {at(-768, 768, 5000), at(0, 256, 5000), at(256, 1024, 5000), at(1280, 1024, 5000)},
       {{0, -1}, {0, 0}, {0, 256}, {0, 1280}}},
      // Project time 0 inside a block: the file starts at that sample.
      {"block spanning 0", false, {at(-100, 512, 1000), at(412, 512, 1512), at(924, 256, 2024)},
       {{100, 0}, {0, 412}, {0, 924}}},
      // Relocated to before the start while playing: silent until the start, then from frame 0.
      {"relocation before 0 while playing", false,
       {at(0, 256, 1000), at(256, 256, 1256), at(-300, 256, 1512), at(-44, 256, 1768), at(212, 256, 2024)},
       {{0, 0}, {0, 256}, {0, -1}, {44, 0}, {0, 212}}},
      // The switch runs the module whatever the transport's position.
      {"manual run, negative project time", true, {at(-768, 256, 3000), at(-512, 256, 3256), at(-256, 512, 3512)},
       frames({0, 256, 512})},
  };

  for (int32 size : {kSample32, kSample64}) {
    for (const ClockCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + formatName(size) + "-bit");
      ASSERT_EQ(c.blocks.size(), c.heard.size());
      ProcessHarness h(ModuleKind::Player, size, kMaxBlock);
      ASSERT_TRUE(h.ok);
      h.block.addOutput(1);
      h.plugin->player.installAudio(countingFile());
      if (c.manual) {
        h.plugin->setParamNormalized(kFollowTransport, 0.0);
        h.plugin->setParamNormalized(kPlayRecord, 1.0);
      }
      for (std::size_t b = 0; b < c.blocks.size(); ++b) {
        const HostBlock& host = c.blocks[b];
        if (host.context) {
          h.block.setTransport(host.playing, host.time);
          h.block.context.projectTimeSamples = host.project;
          if (!host.timeValid) h.block.context.state &= ~ProcessContext::kContTimeValid;
        } else {
          h.block.clearContext();
        }
        h.block.outputEvents->clear();
        ASSERT_EQ(h.run(host.frames), kResultOk);
        const Heard& heard = c.heard[b];
        int wrong = 0;
        for (int32 i = 0; i < host.frames; ++i) {
          const bool silent = heard.frame < 0 || i < heard.lead;
          const double expected = silent ? 0.0 : static_cast<double>(heard.frame + (i - heard.lead) + 1);
          if (h.block.out(0, 0, i) != expected && wrong++ < 3) {
            ADD_FAILURE() << "block " << b << " sample " << i << ": " << h.block.out(0, 0, i) << ", expected "
                          << expected;
          }
        }
        if (wrong != 0) {
          ADD_FAILURE() << wrong << " wrong samples in block " << b;
          break;  // later blocks only repeat the fault; the next case still runs
        }
      }
    }
  }
}

// A RECORDER started by a sync message mid-block keeps every later frame although the host's
// clock stands still: a start position taken from that clock would cut the head of every block.
TEST(HostClockPatterns, RecorderKeepsEveryFrameWhileTheHostClockStandsStill) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varnolith-host-clock-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path take = dir / "export.wav";
  constexpr int kBlocks = 6;
  constexpr int32 kStart = 100;
  {
    ProcessHarness h(ModuleKind::Recorder, kSample32, kBlock);
    ASSERT_TRUE(h.ok);
    h.block.addInput(1);
    h.block.addOutput(1);
    SpeakerArrangement mono = SpeakerArr::kMono;
    h.plugin->setProcessing(false);
    h.plugin->setActive(false);
    ASSERT_EQ(h.plugin->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    ASSERT_EQ(h.plugin->setActive(true), kResultOk);
    ASSERT_EQ(h.plugin->setProcessing(true), kResultOk);
    std::string error;
    ASSERT_TRUE(h.plugin->setModuleFile(take.u16string(), error)) << error;
    h.plugin->setParamNormalized(kFollowTransport, 0.0);  // only the sync message starts it
    for (int b = 0; b < kBlocks; ++b) {
      for (int32 i = 0; i < kBlock; ++i) h.block.setIn(0, 0, i, static_cast<double>(b * kBlock + i + 1));
      h.block.setTransport(true, 48000);  // the export's clock: never moves
      h.block.inputEvents->clear();
      if (b == 0) h.block.inputEvents->addSysEx(kStart, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF7});
      ASSERT_EQ(h.run(kBlock), kResultOk);
    }
    h.plugin->setProcessing(false);
    ASSERT_EQ(h.plugin->setActive(false), kResultOk);
  }
  const DecodedAudio recorded = readWavFile(take);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(recorded.frameCount(), std::uint64_t{kBlocks} * kBlock - kStart);
  for (std::uint32_t f = 0; f < recorded.frameCount(); ++f) {
    ASSERT_EQ(recorded.samples[f], static_cast<float>(kStart + f + 1)) << "frame " << f;
  }
}

// A RECORDER following the transport takes nothing of a pre-roll: its take starts with the
// frame at project time 0, also inside a block, and keeps every frame after it.
TEST(HostClockPatterns, RecorderFollowingTheTransportStartsAtProjectTimeZero) {
  struct RecordCase {
    const char* name;
    std::vector<HostBlock> blocks;
    std::uint32_t firstFrame;  // index of the input frame at project time 0
  };
  const std::vector<RecordCase> cases = {
      {"pre-roll ending at 0, clock still",
       {at(-768, 768, 48000), at(0, 256, 48000), at(256, 1024, 48000), at(1280, 1024, 48000)}, 768},
      {"block spanning 0", {at(-100, 512, 1000), at(412, 512, 1512), at(924, 256, 2024)}, 100},
      // Armed but stopped, the clock standing still, then started from there: armed is not
      // running, so our count stays on the host's and the take starts on its sample.
      {"armed while stopped, clock still, then started",
       {at(0, 256, 48000, false), at(0, 256, 48000, false), at(0, 256, 48000, false), at(0, 256, 48000),
        at(256, 256, 48256), at(512, 256, 48512)},
       768},
  };
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varnolith-pre-roll-" + std::to_string(::getpid()));
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path take = dir / "roll.wav";
    std::uint32_t total = 0;
    {
      ProcessHarness h(ModuleKind::Recorder, kSample32, kMaxBlock);
      ASSERT_TRUE(h.ok);
      h.block.addInput(1);
      h.block.addOutput(1);
      SpeakerArrangement mono = SpeakerArr::kMono;
      h.plugin->setProcessing(false);
      h.plugin->setActive(false);
      ASSERT_EQ(h.plugin->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
      ASSERT_EQ(h.plugin->setActive(true), kResultOk);
      ASSERT_EQ(h.plugin->setProcessing(true), kResultOk);
      std::string error;
      ASSERT_TRUE(h.plugin->setModuleFile(take.u16string(), error)) << error;
      for (const HostBlock& host : c.blocks) {
        for (int32 i = 0; i < host.frames; ++i) h.block.setIn(0, 0, i, static_cast<double>(total + i + 1));
        h.block.setTransport(host.playing, host.time);
        h.block.context.projectTimeSamples = host.project;
        ASSERT_EQ(h.run(host.frames), kResultOk);
        total += static_cast<std::uint32_t>(host.frames);
      }
      h.plugin->setProcessing(false);
      ASSERT_EQ(h.plugin->setActive(false), kResultOk);
    }
    const DecodedAudio recorded = readWavFile(take);
    EXPECT_EQ(recorded.frameCount(), std::uint64_t{total} - c.firstFrame);
    for (std::uint32_t f = 0; f < recorded.frameCount(); ++f) {
      if (recorded.samples[f] != static_cast<float>(c.firstFrame + f + 1)) {
        ADD_FAILURE() << "frame " << f << ": " << recorded.samples[f] << ", expected " << c.firstFrame + f + 1;
        break;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnolith::testing
