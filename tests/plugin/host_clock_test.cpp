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
};

std::vector<HostBlock> advancing(std::int64_t from, int blocks, bool playing = true) {
  std::vector<HostBlock> out;
  for (int b = 0; b < blocks; ++b) out.push_back({true, true, playing, from + std::int64_t{b} * kBlock});
  return out;
}

std::vector<HostBlock> frozen(std::int64_t at, int blocks, bool playing = true) {
  return std::vector<HostBlock>(static_cast<std::size_t>(blocks), HostBlock{true, true, playing, at});
}

std::vector<HostBlock> operator+(std::vector<HostBlock> a, const std::vector<HostBlock>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ClockCase {
  const char* name;
  bool manual;                           // run by "Play / Record" instead of the transport
  std::vector<HostBlock> blocks;
  std::vector<std::optional<std::uint32_t>> firstFrame;  // per block: frame at sample 0, or silent
};

std::vector<std::optional<std::uint32_t>> frames(std::initializer_list<int> list) {
  std::vector<std::optional<std::uint32_t>> out;
  for (int f : list) out.push_back(f < 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(f)));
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
  };

  for (int32 size : {kSample32, kSample64}) {
    for (const ClockCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + formatName(size) + "-bit");
      ASSERT_EQ(c.blocks.size(), c.firstFrame.size());
      ProcessHarness h(ModuleKind::Player, size, kBlock);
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
          if (!host.timeValid) h.block.context.state &= ~ProcessContext::kContTimeValid;
        } else {
          h.block.clearContext();
        }
        h.block.outputEvents->clear();
        ASSERT_EQ(h.run(kBlock), kResultOk);
        int wrong = 0;
        for (int32 i = 0; i < kBlock; ++i) {
          const double expected = c.firstFrame[b] ? static_cast<double>(*c.firstFrame[b] + i + 1) : 0.0;
          if (h.block.out(0, 0, i) != expected && wrong++ < 3) {
            ADD_FAILURE() << "block " << b << " sample " << i << ": " << h.block.out(0, 0, i) << ", expected "
                          << expected;
          }
        }
        ASSERT_EQ(wrong, 0) << "block " << b;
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

}  // namespace
}  // namespace varnolith::testing
