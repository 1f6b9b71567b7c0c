// Where a take was recorded, through the process entry: the broadcast extension's TimeReference is
// the project sample of the take's first frame, from the host's project time when it gives one,
// else from the module's own count; whatever started the take (transport, play switch, sync).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "params/parameter_ids.h"
#include "plugin/process_harness.h"
#include "support/wav_file.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::kFollowTransport;
using plugins::kPlayRecord;

constexpr int32 kBlock = 256;

enum class Start { Transport, PlaySwitch, Sync };

struct OriginCase {
  const char* name;
  Start start;
  bool context;             // the host hands a process context
  std::int64_t project;     // its project time at the first block (advancing by kBlock)
  std::int64_t continuous;  // its continuous time at the first block
  int32 startBlock;         // block in which the take starts
  int32 offset;             // sample offset of the start in that block
  std::uint64_t timeReference;
};

struct Take {
  std::vector<std::uint8_t> bytes;
  std::uint64_t timeReference() const {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | bytes[80 + 338 + static_cast<std::size_t>(i)];
    return v;
  }
  std::string field(std::size_t at, std::size_t width) const {
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(80 + at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(80 + at + width));
    return text.substr(0, text.find('\0'));
  }
};

Take recordTake(const OriginCase& c, const std::filesystem::path& path) {
  {
    ProcessHarness h(ModuleKind::Recorder, kSample32, kBlock);
    EXPECT_TRUE(h.ok);
    h.block.addInput(2);
    h.block.addOutput(2);
    std::string error;
    EXPECT_TRUE(h.plugin->setModuleFile(path.u16string(), error)) << error;
    h.plugin->setParamNormalized(kFollowTransport, c.start == Start::Transport ? 1.0 : 0.0);
    for (int32 b = 0; b < c.startBlock + 3; ++b) {
      h.block.fillInputs(0.25);
      h.block.changes->clear();
      h.block.inputEvents->clear();
      const bool playing = c.start == Start::Transport && b >= c.startBlock;
      if (c.context) {
        h.block.setTransport(playing, c.continuous + b * kBlock);
        // A transport that starts mid-block: project time 0 lies at the start's offset.
        h.block.context.projectTimeSamples = c.project + b * kBlock;
      } else {
        h.block.clearContext();
      }
      if (b == c.startBlock) {
        if (c.start == Start::PlaySwitch) h.block.changes->add(kPlayRecord, c.offset, 1.0);
        if (c.start == Start::Sync) h.block.inputEvents->addSysEx(c.offset, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF7});
      }
      EXPECT_EQ(h.run(kBlock), kResultOk);
    }
    h.plugin->setProcessing(false);
    EXPECT_EQ(h.plugin->setActive(false), kResultOk);
  }
  std::ifstream in(path, std::ios::binary);
  return Take{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

TEST(TakeOrigin, TimeReferenceIsTheProjectSampleOfTheFirstFrame) {
  const OriginCase cases[] = {
      // Bar 9 at 120 BPM in 4/4 and 48 kHz is 768,000 samples into the project.
      {"transport, project time", Start::Transport, true, 768'000, 5'000, 0, 0, 768'000},
      {"transport after a pre-roll", Start::Transport, true, -100 - kBlock, 90'000, 1, 0, 0},
      {"play switch mid-block, project time", Start::PlaySwitch, true, 96'000, 1'000, 2, 200, 96'000 + 2 * kBlock + 200},
      {"sync start mid-block, project time", Start::Sync, true, 48'000, 0, 1, 100, 48'000 + kBlock + 100},
      // A project position past 32 bits needs both halves.
      {"sync start, project past 2^32", Start::Sync, true, 5'000'000'000, 0, 0, 17, 5'000'000'017},
      {"play switch, no context", Start::PlaySwitch, false, 0, 0, 2, 50, 2 * kBlock + 50},
      {"sync start, no context", Start::Sync, false, 0, 0, 1, 100, kBlock + 100},
  };
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varnolith-take-origin-" + std::to_string(::getpid()));
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "origin.wav";
    const Take take = recordTake(c, path);
    ASSERT_GT(take.bytes.size(), 690u);
    ASSERT_EQ(std::string(take.bytes.begin() + 72, take.bytes.begin() + 76), "bext");
    EXPECT_EQ(take.timeReference(), c.timeReference);
    EXPECT_EQ(take.field(256, 32), "VARNOLITH RECORDER");
    EXPECT_EQ(take.field(288, 32).size(), 25u) << "a reference of its own: " << take.field(288, 32);
    // Local date and time of the first frame, in the broadcast layout.
    const std::string date = take.field(320, 10), time = take.field(330, 8);
    ASSERT_EQ(date.size(), 10u);
    EXPECT_TRUE(date[4] == '-' && date[7] == '-') << date;
    ASSERT_EQ(time.size(), 8u);
    EXPECT_TRUE(time[2] == ':' && time[5] == ':') << time;
  }
  std::filesystem::remove_all(dir);
}

// ffprobe reads the same position, as hosts that move a take to where it was recorded do.
TEST(TakeOrigin, FfprobeShowsTheTimeReference) {
#ifdef _WIN32
  GTEST_SKIP() << "ffprobe is run on Linux only";
#else
  std::FILE* probe = ::popen("command -v ffprobe", "r");
  char found[256] = {};
  const bool have = probe != nullptr && std::fgets(found, sizeof found, probe) != nullptr;
  if (probe != nullptr) ::pclose(probe);
  if (!have) GTEST_SKIP() << "ffprobe is not installed (scripts/install-deps.sh installs it)";

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varnolith-take-origin-probe-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto path = dir / "probe.wav";
  const OriginCase c{"sync", Start::Sync, true, 768'000, 0, 1, 64, 768'000 + kBlock + 64};
  recordTake(c, path);
  const std::string command =
      "ffprobe -v error -show_entries format_tags=time_reference -of default=noprint_wrappers=1:nokey=1 '" +
      path.string() + "'";
  std::FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  ::pclose(out);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(line), std::to_string(c.timeReference) + "\n");
#endif
}

}  // namespace
}  // namespace varnolith::testing
