// State restored as DAWs restore it: while the module is active and another thread processes, the
// controller handed the same bytes afterwards (rewound or not), and for the RECORDER the restored
// destination becoming the one in effect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "editor/status_text.h"
#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "support/process_block.h"
#include "support/wav_file.h"

namespace varnolith::plugins {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using varnolith::testing::makeHostObject;
using varnolith::testing::MemoryStream;
using varnolith::testing::ProcessBlock;

constexpr int32 kBlock = 128;

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          (std::string("varnolith_live_state_") + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path wav(const std::string& name, std::uint32_t frames) {
    const std::filesystem::path path = dir / name;
    std::vector<float> samples(frames * 2);
    for (std::uint32_t i = 0; i < samples.size(); ++i) samples[i] = 0.001f * static_cast<float>(i % 500);
    varnolith::testing::writeFloatWav(path, 2, 48000, samples);
    return path;
  }

  std::filesystem::path dir;
};

IPtr<UtilityPlugin> makeActive(ModuleKind kind, const std::u16string& path = {}) {
  auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind));
  EXPECT_EQ(plugin->initialize(nullptr), kResultOk);
  ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
  EXPECT_EQ(plugin->setupProcessing(setup), kResultOk);
  plugin->modulePath = path;  // as a previous restore left it; activation arms a RECORDER there
  EXPECT_EQ(plugin->setActive(true), kResultOk);
  EXPECT_EQ(plugin->setProcessing(true), kResultOk);
  return plugin;
}

void shutDown(UtilityPlugin& plugin) {
  plugin.setProcessing(false);
  plugin.setActive(false);
  plugin.terminate();
}

std::vector<char> save(UtilityPlugin& plugin) {
  auto stream = makeHostObject<MemoryStream>();
  EXPECT_EQ(static_cast<IComponent&>(plugin).getState(stream.get()), kResultOk);
  return stream->data;
}

// The host's audio thread: blocks with the transport switching on and off.
class AudioThread {
 public:
  AudioThread(UtilityPlugin& plugin, ModuleKind kind) : block_(kSample32, kBlock) {
    if (kind != ModuleKind::Player) block_.addInput(2);
    block_.addOutput(2);
    block_.fillInputs(0.5);
    thread_ = std::thread([this, &plugin] {
      std::int64_t position = 0;
      for (int n = 0; !stop_.load(); ++n) {
        block_.outputEvents->clear();
        block_.setTransport((n / 8) % 2 == 0, position);
        if (plugin.process(block_.data(kBlock)) != kResultOk) failures_.fetch_add(1);
        position += kBlock;
        blocks_.fetch_add(1);
      }
    });
  }
  ~AudioThread() { join(); }
  void join() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the audio thread has run a few more blocks.
  void waitBlocks(int count) {
    const int target = blocks_.load() + count;
    while (blocks_.load() < target) std::this_thread::yield();
  }
  int failures() const { return failures_.load(); }

 private:
  ProcessBlock block_;
  std::atomic<bool> stop_{false};
  std::atomic<int> blocks_{0};
  std::atomic<int> failures_{0};
  std::thread thread_;
};

TEST_F(Folder, SaveThenRestoreWhileAnotherThreadProcessesInEveryKind) {
  const std::filesystem::path file = wav("loop.wav", 4000);
  for (int k = 1; k <= 8; ++k) {
    const auto kind = static_cast<ModuleKind>(k);
    SCOPED_TRACE(k);
    const std::u16string path = kind == ModuleKind::Player     ? file.u16string()
                                : kind == ModuleKind::Recorder ? (dir / ("armed" + std::to_string(k) + ".wav")).u16string()
                                                               : u"";
    auto plugin = makeActive(kind, path);
    if (kind == ModuleKind::Player) {
      std::string error;
      ASSERT_TRUE(plugin->setModuleFile(path, error)) << error;
      ASSERT_EQ(plugin->finishFileLoad(true).outcome, plugins::FileLoadReport::Outcome::Installed);
    }
    AudioThread audio(*plugin, kind);

    for (int round = 0; round < 6; ++round) {
      // Another instance of the kind saves the document the host restores: other values, and for
      // the RECORDER a new destination.
      auto source = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind));
      ASSERT_EQ(source->initialize(nullptr), kResultOk);
      const double gain = 0.1 + 0.1 * round;
      for (ParamID id : {ParamID{kGain}, ParamID{kActiveStrips}, ParamID{kFaderGainBase + 3}, ParamID{kTailSilenceTime}}) {
        source->setParamNormalized(id, gain);
      }
      source->modulePath = kind == ModuleKind::Recorder
                               ? (dir / ("restored" + std::to_string(k) + "_" + std::to_string(round) + ".wav")).u16string()
                               : path;
      const std::vector<char> document = save(*source);
      source->terminate();

      auto stream = makeHostObject<MemoryStream>(document);
      ASSERT_EQ(static_cast<IComponent&>(*plugin).setState(stream.get()), kResultOk);
      const DecodedAudio* audioAfterLoad = plugin->player.latest.load();
      // The controller gets the same bytes, in the same stream not rewound or in a new one: the
      // call does not fail and applies nothing twice (the PLAYER does not load its file again).
      auto rewound = makeHostObject<MemoryStream>(document);
      ASSERT_EQ(plugin->setComponentState(round % 2 ? stream.get() : rewound.get()), kResultOk);
      EXPECT_EQ(plugin->player.latest.load(), audioAfterLoad);

      EXPECT_EQ(plugin->parameters.readParameter(kGain), gain);
      EXPECT_EQ(plugin->getParamNormalized(kFaderGainBase + 3), gain);
      audio.waitBlocks(3);
      EXPECT_EQ(save(*plugin), document);  // saving again gives what was restored
      if (kind == ModuleKind::Recorder) {
        EXPECT_TRUE(plugin->recorder.ready.load() || plugin->recorder.recording.load());
      }
    }
    audio.join();
    EXPECT_EQ(audio.failures(), 0);
    shutDown(*plugin);
    if (kind == ModuleKind::Recorder) {
      // Every destination the restores armed holds a readable take.
      for (int round = 0; round < 6; ++round) {
        const auto take = dir / ("restored" + std::to_string(k) + "_" + std::to_string(round) + ".wav");
        EXPECT_NO_THROW(varnolith::testing::readWavFile(take)) << take;
      }
    }
  }
}

// Where the RECORDER was armed when the state arrives, and how.
enum class Armed { ByFileCommandInactive, ByActivation, RecordingWhileProcessing, ProcessingWithoutDestination };

TEST_F(Folder, RestoredDestinationIsTheOneInEffect) {
  for (Armed armed : {Armed::ByFileCommandInactive, Armed::ByActivation, Armed::RecordingWhileProcessing,
                      Armed::ProcessingWithoutDestination}) {
    SCOPED_TRACE(static_cast<int>(armed));
    const std::string tag = std::to_string(static_cast<int>(armed));
    const std::filesystem::path a = dir / ("a" + tag + ".wav");
    const std::filesystem::path b = dir / ("b" + tag + ".wav");
    auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Recorder));
    ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    ASSERT_EQ(plugin->setupProcessing(setup), kResultOk);
    ProcessBlock block(kSample32, kBlock);
    block.addInput(2);
    block.addOutput(2);
    block.fillInputs(0.25);
    std::int64_t position = 0;
    auto run = [&](bool transport) {
      block.setTransport(transport, position);
      ASSERT_EQ(plugin->process(block.data(kBlock)), kResultOk);
      position += kBlock;
    };

    if (armed == Armed::ByFileCommandInactive) {
      std::string error;
      ASSERT_TRUE(plugin->setModuleFile(a.u16string(), error)) << error;
    } else {
      // Without a destination the module is active and processing but has nothing armed.
      if (armed != Armed::ProcessingWithoutDestination) plugin->modulePath = a.u16string();
      ASSERT_EQ(plugin->setActive(true), kResultOk);
      ASSERT_EQ(plugin->setProcessing(true), kResultOk);
      if (armed == Armed::RecordingWhileProcessing) {
        for (int i = 0; i < 4; ++i) run(true);
        ASSERT_TRUE(plugin->recorder.recording.load());
      }
    }
    const bool hadA = armed != Armed::ProcessingWithoutDestination;
    ASSERT_EQ(std::filesystem::exists(a), hadA);
    if (!hadA) {
      run(false);
      ASSERT_FALSE(plugin->recorder.ready.load());
    }

    auto source = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Recorder));
    ASSERT_EQ(source->initialize(nullptr), kResultOk);
    source->modulePath = b.u16string();
    const std::vector<char> document = save(*source);
    source->terminate();
    auto stream = makeHostObject<MemoryStream>(document);
    ASSERT_EQ(static_cast<IComponent&>(*plugin).setState(stream.get()), kResultOk);

    // State, status and the take on disk all name B (the document stores '/' separators).
    EXPECT_EQ(plugin->modulePath, b.generic_u16string());
    EXPECT_EQ(save(*plugin), document);
    EXPECT_EQ(composeStatusText(*plugin), b.filename().string() + " | Armed and ready");
    EXPECT_TRUE(std::filesystem::exists(b));
    // A's take was finished: kept with its frames, or removed again when it got none.
    const bool recordedA = armed == Armed::RecordingWhileProcessing;
    ASSERT_EQ(std::filesystem::exists(a), recordedA);
    if (recordedA) {
      EXPECT_EQ(varnolith::testing::readWavFile(a).frameCount(), 4u * kBlock);
    }

    if (armed == Armed::ByFileCommandInactive) {
      ASSERT_EQ(plugin->setActive(true), kResultOk);
      ASSERT_EQ(plugin->setProcessing(true), kResultOk);
    }
    run(false);
    for (int i = 0; i < 3; ++i) run(true);
    ASSERT_TRUE(plugin->recorder.recording.load());
    plugin->setProcessing(false);
    ASSERT_EQ(plugin->setActive(false), kResultOk);
    EXPECT_EQ(varnolith::testing::readWavFile(b).frameCount(), 3u * kBlock);
    EXPECT_EQ(std::filesystem::exists(a), recordedA);
    EXPECT_EQ(composeStatusText(*plugin), "Finalized " + b.filename().string());
    plugin->terminate();
  }
}

}  // namespace
}  // namespace varnolith::plugins
