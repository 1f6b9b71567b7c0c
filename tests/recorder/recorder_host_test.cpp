// The recorder as a host process meets it, through the built bundles' exported functions: what an
// instance of each kind costs in resident memory, and what is left of a take when the host is
// killed in the middle of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "player/wav_decoder.h"
#include "recorder_test_support.h"
#include "take_repair.h"
#include "support/host_objects.h"
#include "support/module_loader.h"
#include "vst3/ivstaudioprocessor.h"
#include "vst3/ivstcomponent.h"

namespace varnolith::plugins {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using testing::TempDir;

std::string bundlePath(const std::string& name) { return std::string(VARNOLITH_BUNDLE_DIR) + "/" + name + ".vst3"; }

std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool longSetting() {
  const char* v = std::getenv("VARNOLITH_FAULT_LONG");
  return v != nullptr && std::string(v) == "1";
}

// 100 instances of each kind, initialized and set up as a host does before activation. Every
// instance stays alive to the end, so no kind is measured in memory another kind gave back.
TEST(MemoryPerInstance, NoKindButAnArmedRecorderHoldsARing) {
  constexpr int kInstances = 100;
  auto host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
  std::vector<std::unique_ptr<varnolith::testing::ModuleLoader>> loaders;
  std::vector<IPtr<IComponent>> instances;
  for (const char* name : {"VarnolithInput", "VarnolithOutput", "VarnolithSumming", "VarnolithBreakout",
                           "VarnolithPlayer", "VarnolithRecorder", "VarnolithFaderBank", "VarnolithDistributor"}) {
    loaders.push_back(std::make_unique<varnolith::testing::ModuleLoader>());
    varnolith::testing::ModuleLoader& loader = *loaders.back();
    std::string error;
    ASSERT_TRUE(loader.load(bundlePath(name), error)) << error;
    PClassInfo info{};
    ASSERT_EQ(loader.factory()->getClassInfo(0, &info), kResultOk);

    auto create = [&] {
      void* obj = nullptr;
      ASSERT_EQ(loader.factory()->createInstance(info.cid, IComponent::iid.bytes, &obj), kResultOk);
      auto component = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
      ASSERT_EQ(component->initialize(host.get()), kResultOk);
      ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
      ASSERT_EQ(queryInterfacePtr<IAudioProcessor>(component.get())->setupProcessing(setup), kResultOk);
      instances.push_back(std::move(component));
    };
    // The race detector's shadow memory multiplies what every allocation costs; a zeroed 4 MiB ring
    // stays far above either budget.
#if defined(__SANITIZE_THREAD__)
    constexpr double kBudgetKiB = 3072.0;
#else
    constexpr double kBudgetKiB = 1024.0;
#endif
    create();  // the first instance pays for what the library sets up once
    const std::uint64_t before = residentBytes();
    for (int i = 0; i < kInstances; ++i) create();
    const std::uint64_t after = residentBytes();
    const double perInstanceKiB = static_cast<double>(after - before) / kInstances / 1024.0;
    std::printf("[ figures  ] %-22s %8.1f KiB resident per instance (initialize + setupProcessing)\n", name,
                perInstanceKiB);
    EXPECT_LT(perInstanceKiB, kBudgetKiB) << name << ": no instance holds a 4 MiB ring before it records";
  }
  for (auto& component : instances) component->terminate();
  instances.clear();
}

struct KilledTake {
  std::uint64_t captured = 0;      // frames the child reported as processed
  std::uint64_t headerFrames = 0;  // frames the header stated before the repair
  std::uint64_t repairedFrames = 0;
};

int runTool(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the recording child until it reported `killAfter` frames, kills it, repairs the take and
// checks every frame left in it.
KilledTake killMidTake(const std::filesystem::path& path, int channels, int rate, std::uint64_t killAfter) {
  KilledTake result;
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    const std::string bundle = bundlePath("VarnolithRecorder");
    const std::string take = path.string(), ch = std::to_string(channels), r = std::to_string(rate);
    ::execl(VARNOLITH_KILL_CHILD, VARNOLITH_KILL_CHILD, bundle.c_str(), take.c_str(), ch.c_str(), r.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::FILE* lines = ::fdopen(pipeFds[0], "r");
  char line[128];
  bool killed = false;
  while (std::fgets(line, sizeof line, lines) != nullptr) {
    unsigned long long frames = 0;
    if (std::sscanf(line, "captured %llu", &frames) == 1) result.captured = frames;
    if (!killed && result.captured >= killAfter) {
      ::kill(pid, SIGKILL);
      killed = true;  // lines already in the pipe are still read: they were processed too
    }
  }
  std::fclose(lines);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";

  const auto bytes = testing::readBytes(path);
  EXPECT_GE(bytes.size(), kTakeHeaderBytes);
  if (bytes.size() < kTakeHeaderBytes) return result;
  const std::uint64_t frameBytes = 4ull * static_cast<std::uint64_t>(channels);
  EXPECT_EQ(testing::le32(bytes, 686) % frameBytes, 0u) << "a refreshed header counts whole frames";
  result.headerFrames = testing::le32(bytes, 686) / frameBytes;

  EXPECT_EQ(runTool({VARNOLITH_HOST_TOOL, "repair", path.string()}), 0);
  EXPECT_EQ(runTool({VARNOLITH_HOST_TOOL, "repair", path.string()}), 0) << "a mended take stays as it is";
  DecodedAudio audio;
  try {
    audio = decodeWavFile(path, kPreloadLimitBytes);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the repaired take does not open: " << e.what();
    return result;
  }
  EXPECT_EQ(audio.channelCount, static_cast<std::uint32_t>(channels));
  EXPECT_EQ(audio.sampleRate, static_cast<std::uint32_t>(rate));
  result.repairedFrames = audio.samples.size() / static_cast<std::size_t>(channels);
  for (std::uint64_t f = 0; f < result.repairedFrames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const auto want = static_cast<std::uint32_t>(f << 6 | static_cast<std::uint64_t>(c));
      if (std::bit_cast<std::uint32_t>(audio.samples[f * static_cast<std::uint64_t>(channels) + c]) != want) {
        ADD_FAILURE() << "frame " << f << " channel " << c << " differs";
        return result;
      }
    }
  }
  return result;
}

TEST(KilledHost, ATakeCutOffBySigkillIsRepairedWithAtMostASecondLost) {
  struct Round {
    int channels, rate;
    double killAfterSeconds;
  };
  std::vector<Round> rounds = {{3, 48000, 1.6}};
  if (longSetting()) {
    std::mt19937 rng(11);
    const int channelChoices[] = {1, 2, 3, 8, 64};
    const int rateChoices[] = {44100, 48000, 96000};
    for (int i = 0; i < 12; ++i) {
      rounds.push_back({channelChoices[rng() % 5], rateChoices[rng() % 3],
                        std::uniform_real_distribution<double>(0.2, 4.0)(rng)});
    }
  }
  constexpr std::uint64_t kBlock = 256;  // the child's block; it may be inside one when killed
  double worstLost = 0.0, worstHeaderLost = 0.0;
  for (const Round& round : rounds) {
    TempDir dir;
    const auto path = dir / "killed.wav";
    const auto killAfter = static_cast<std::uint64_t>(round.killAfterSeconds * round.rate);
    const KilledTake take = killMidTake(path, round.channels, round.rate, killAfter);
    if (::testing::Test::HasFailure()) return;
    ASSERT_GE(take.captured, killAfter);
    EXPECT_LE(take.repairedFrames, take.captured + kBlock);
    const std::uint64_t lost = take.captured + kBlock - std::min(take.captured + kBlock, take.repairedFrames);
    const std::uint64_t headerLost = take.captured + kBlock - std::min(take.captured + kBlock, take.headerFrames);
    const double lostSeconds = static_cast<double>(lost) / round.rate;
    const double headerLostSeconds = static_cast<double>(headerLost) / round.rate;
    EXPECT_LE(lostSeconds, 1.0) << round.channels << " ch at " << round.rate;
    worstLost = std::max(worstLost, lostSeconds);
    worstHeaderLost = std::max(worstHeaderLost, headerLostSeconds);
    std::printf("[ figures  ] killed after %.2f s (%d ch, %d Hz): repaired take lacks at most %.4f s; the header "
                "alone lacked %.3f s\n",
                static_cast<double>(take.captured) / round.rate, round.channels, round.rate, lostSeconds,
                headerLostSeconds);
  }
  std::printf("[ figures  ] %zu kills: audio lost at most %.4f s after repair (%.3f s by the header alone)\n",
              rounds.size(), worstLost, worstHeaderLost);
}

// Runs `args` as a child until it printed "captured N" with N >= killAfter, then kills it; returns
// the last N it printed (lines already in the pipe were processed too).
std::uint64_t runUntilKilled(const std::vector<std::string>& args, std::uint64_t killAfter) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::FILE* lines = ::fdopen(pipeFds[0], "r");
  char line[128];
  std::uint64_t captured = 0;
  bool killed = false;
  while (std::fgets(line, sizeof line, lines) != nullptr) {
    unsigned long long frames = 0;
    if (std::sscanf(line, "captured %llu", &frames) == 1) captured = frames;
    if (!killed && captured >= killAfter) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  std::fclose(lines);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
  return captured;
}

// Killed well past a lowered RIFF limit: the header on disk is RF64 by then, and repair mends the
// 64-bit sizes so the take opens with every frame that reached the disk, in order.
TEST(KilledHost, AnRf64TakeCutOffBySigkillOpensWholeAfterRepair) {
  constexpr std::uint32_t kChannels = 3;
  constexpr std::uint64_t kLimit = kTakeHeaderBytes - 8 + 64 * 1024;  // 5461 frames and a bit
  constexpr std::uint64_t kKillAfter = 24'000;                         // half a second
  TempDir dir;
  const auto path = dir / "rf64-killed.wav";
  const std::uint64_t captured =
      runUntilKilled({VARNOLITH_RF64_KILL_CHILD, path.string(), std::to_string(kChannels), std::to_string(kLimit)},
                     kKillAfter);
  ASSERT_GE(captured, kKillAfter);
  {
    const auto killed = testing::readBytes(path);
    ASSERT_GE(killed.size(), kTakeHeaderBytes);
    EXPECT_EQ(std::string(killed.begin(), killed.begin() + 4), "RF64") << "refreshed past the limit before the kill";
    EXPECT_EQ(std::string(killed.begin() + 12, killed.begin() + 16), "ds64");
    EXPECT_EQ(testing::le64(killed, 28) % (4 * kChannels), 0u) << "a refreshed header counts whole frames";
  }

  std::ostringstream out, err;
  ASSERT_EQ(host::repairTake(path.string(), out, err, kLimit), 0) << err.str();
  std::ostringstream again;
  ASSERT_EQ(host::repairTake(path.string(), again, err, kLimit), 0) << err.str();
  EXPECT_NE(again.str().find("consistent"), std::string::npos) << again.str();

  const auto wav = testing::readRecordedWav(path, kLimit);
  EXPECT_TRUE(wav.rf64);
  EXPECT_EQ(wav.channels, kChannels);
  EXPECT_LE(wav.frames(), captured + 256);
  EXPECT_GE(wav.frames() + 4'800, captured) << "at most a tenth of a second lost: nothing waits in a stream buffer";
  for (std::uint64_t f = 0; f < wav.frames(); ++f) {
    for (std::uint32_t c = 0; c < kChannels; ++c) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(wav.at(f, c)), static_cast<std::uint32_t>(f << 6 | c))
          << "frame " << f << " channel " << c;
    }
  }

  // The tool, at the real limit, makes the same small take a plain WAV that any reader opens.
  EXPECT_EQ(runTool({VARNOLITH_HOST_TOOL, "repair", path.string()}), 0);
  const auto plain = testing::readRecordedWav(path);
  EXPECT_FALSE(plain.rf64);
  EXPECT_EQ(plain.samples, wav.samples);
  EXPECT_EQ(decodeWavFile(path, kPreloadLimitBytes).samples.size(), wav.samples.size());
}

}  // namespace
}  // namespace varnolith::plugins
