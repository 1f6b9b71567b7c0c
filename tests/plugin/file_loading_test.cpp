// The PLAYER's file interface loads off the calling thread: the file that plays goes on playing
// until the new one is installed, a file installed while the module runs waits for the next rising
// edge and says so, failures and cancelled loads change nothing, a state restore cancels the load
// and loads on its own thread, and no load outlives the plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "editor/status_text.h"
#include "params/parameter_ids.h"
#include "plugin/process_harness.h"
#include "support/slow_decode.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::FileLoadReport;
using plugins::kFollowTransport;
using plugins::kPlayRecord;
using Outcome = FileLoadReport::Outcome;

constexpr int32 kBlock = 64;

// Waits (10 s at most) for the plug-in's load to end on its worker, then takes it over as the
// editor's timer does.
FileLoadReport finishWhenDone(UtilityPlugin& plugin) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (plugin.fileLoader.loading() && !plugin.fileLoader.finished()) {
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::yield();
  }
  return plugin.finishFileLoad();
}

// The path the plug-in would save now.
std::string savedPath(UtilityPlugin& plugin) {
  auto stream = makeHostObject<MemoryStream>();
  if (static_cast<IComponent&>(plugin).getState(stream.get()) != kResultOk) return "<getState failed>";
  const std::string text(stream->data.begin() + 4, stream->data.end());
  const std::size_t at = text.find("\"path\":\"");
  if (at == std::string::npos) return "<no path>";
  return text.substr(at + 8, text.find('"', at + 8) - at - 8);
}

// A document of a PLAYER that names `path`.
std::vector<char> playerDocument(const std::u16string& path) {
  auto source = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Player));
  EXPECT_EQ(source->initialize(nullptr), kResultOk);
  source->modulePath = path;
  auto stream = makeHostObject<MemoryStream>();
  EXPECT_EQ(static_cast<IComponent&>(*source).getState(stream.get()), kResultOk);
  return stream->data;
}

// A PLAYER that plays /music/old.wav (10 s of 0.25), loading through `slow`.
IPtr<UtilityPlugin> playerWithOldFile(SlowDecode& slow) {
  auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Player));
  EXPECT_EQ(plugin->initialize(nullptr), kResultOk);
  plugin->fileLoader.setDecodeFunction(slow.function());
  plugin->player.installAudio(constantAudio(480000, 0.25f));
  plugin->modulePath = u"/music/old.wav";
  return plugin;
}

TEST(FileLoading, TheOldFilePlaysUntilTheNewOneIsInstalledWhichThenWaitsForTheNextRisingEdge) {
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following the transport" : "Play");
    SlowDecode slow;
    ProcessHarness h(ModuleKind::Player, kSample32);
    ASSERT_TRUE(h.ok);
    h.block.addOutput(1);
    UtilityPlugin& plugin = *h.plugin;
    plugin.fileLoader.setDecodeFunction(slow.function());
    plugin.player.installAudio(constantAudio(480000, 0.25f));
    plugin.modulePath = u"/music/old.wav";
    std::int64_t position = 0;
    auto run = [&](bool on) {
      if (!follow) plugin.setParamNormalized(kPlayRecord, on ? 1.0 : 0.0);
      plugin.setParamNormalized(kFollowTransport, follow ? 1.0 : 0.0);
      h.block.setTransport(follow && on, position);
      h.block.fillOutputs(9.0);
      EXPECT_EQ(h.run(kBlock), kResultOk);
      position += kBlock;
      return h.block.out(0, 0, kBlock - 1);
    };

    // Chosen while stopped: the call returns with the decode still blocked on its worker.
    std::string error;
    ASSERT_TRUE(plugin.setModuleFile(u"/music/new.wav", error)) << error;
    ASSERT_TRUE(slow.waitStarted("/music/new.wav"));
    EXPECT_EQ(slow.running(), 1);
    EXPECT_EQ(plugins::composeStatusText(plugin), "Loading new.wav \u2026 0 %");

    // Started during the load: the old file plays, and it is still the one saved.
    EXPECT_EQ(run(true), 0.25);
    EXPECT_EQ(run(true), 0.25);
    ASSERT_TRUE(slow.setPercent("/music/new.wav", 37));
    EXPECT_EQ(plugins::composeStatusText(plugin), "Loading new.wav \u2026 37 %");
    EXPECT_EQ(plugin.finishFileLoad().outcome, Outcome::Loading);
    EXPECT_EQ(savedPath(plugin), "/music/old.wav");
    EXPECT_EQ(plugin.modulePath, u"/music/old.wav");

    slow.release("/music/new.wav", constantAudio(480000, 0.5f));
    const FileLoadReport report = finishWhenDone(plugin);
    ASSERT_EQ(report.outcome, Outcome::Installed);
    EXPECT_EQ(report.path, u"/music/new.wav");
    EXPECT_EQ(plugin.modulePath, u"/music/new.wav");
    EXPECT_EQ(savedPath(plugin), "/music/new.wav");

    // Installing stopped playback; the module still runs, so the new file waits for its next
    // rising edge, and the status line says so rather than "Ready" under a lit Play.
    const std::string waiting = follow ? "new.wav | Loaded \u2014 starts at the transport's start"
                                       : "new.wav | Loaded \u2014 starts at the next Play";
    EXPECT_EQ(plugins::composeStatusText(plugin), waiting);
    EXPECT_EQ(run(true), 0.0);
    EXPECT_EQ(plugins::composeStatusText(plugin), waiting);
    EXPECT_EQ(run(false), 0.0);
    EXPECT_EQ(plugins::composeStatusText(plugin), "new.wav | Ready");
    EXPECT_EQ(run(true), 0.5);
    EXPECT_EQ(plugins::composeStatusText(plugin), "new.wav | Playing");
  }
}

// Installed while nothing runs, the file simply waits for Play: the usual text, and a
// deactivation that ends a run drops the notice too.
TEST(FileLoading, AFileInstalledWhileStoppedIsReadyAndAnEndedRunEndsTheNotice) {
  SlowDecode slow;
  ProcessHarness h(ModuleKind::Player, kSample32);
  ASSERT_TRUE(h.ok);
  h.block.addOutput(1);
  UtilityPlugin& plugin = *h.plugin;
  plugin.fileLoader.setDecodeFunction(slow.function());
  std::string error;
  slow.release("/music/a.wav", constantAudio(100, 0.5f));
  ASSERT_TRUE(plugin.setModuleFile(u"/music/a.wav", error)) << error;
  ASSERT_EQ(finishWhenDone(plugin).outcome, Outcome::Installed);
  EXPECT_EQ(plugins::composeStatusText(plugin), "a.wav | Ready");

  // Play on: the 100 frames play out inside one block, and Play stays lit.
  plugin.setParamNormalized(kFollowTransport, 0.0);
  plugin.setParamNormalized(kPlayRecord, 1.0);
  ASSERT_EQ(h.run(kBlock), kResultOk);
  ASSERT_EQ(h.run(kBlock), kResultOk);
  EXPECT_FALSE(plugin.player.playing.load());
  slow.release("/music/b.wav", constantAudio(100, 0.5f));
  ASSERT_TRUE(plugin.setModuleFile(u"/music/b.wav", error)) << error;
  ASSERT_EQ(finishWhenDone(plugin).outcome, Outcome::Installed);
  EXPECT_EQ(plugins::composeStatusText(plugin), "b.wav | Loaded \u2014 starts at the next Play");
  ASSERT_EQ(plugin.setProcessing(false), kResultOk);
  EXPECT_EQ(plugins::composeStatusText(plugin), "b.wav | Ready");
}

TEST(FileLoading, AFailedOrCancelledLoadKeepsTheFileAndThePath) {
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "failed" : "cancelled");
    SlowDecode slow;
    IPtr<UtilityPlugin> plugin = playerWithOldFile(slow);
    std::string error;
    ASSERT_TRUE(plugin->setModuleFile(u"/music/bad.wav", error)) << error;
    ASSERT_TRUE(slow.waitStarted("/music/bad.wav"));
    FileLoadReport report;
    if (fails) {
      slow.fail("/music/bad.wav", "Unsupported WAV encoding");
      report = finishWhenDone(*plugin);
      EXPECT_EQ(report.outcome, Outcome::Failed);
      EXPECT_EQ(report.path, u"/music/bad.wav");
      EXPECT_EQ(report.error, "Unsupported WAV encoding");
    } else {
      plugin->cancelFileLoad();
      EXPECT_EQ(slow.running(), 0);
      EXPECT_EQ(plugin->finishFileLoad().outcome, Outcome::Idle);
    }
    EXPECT_EQ(plugin->modulePath, u"/music/old.wav");
    EXPECT_EQ(plugin->player.frameCount.load(), 480000u);
    EXPECT_EQ(savedPath(*plugin), "/music/old.wav");
    EXPECT_EQ(plugins::composeStatusText(*plugin), "old.wav | Ready");
    EXPECT_EQ(plugin->fileLoader.workerCount(), 0u);
  }
}

TEST(FileLoading, AStateRestoreCancelsTheLoadAndLoadsItsOwnFileBeforeItReturns) {
  SlowDecode slow;
  IPtr<UtilityPlugin> plugin = playerWithOldFile(slow);
  std::string error;
  ASSERT_TRUE(plugin->setModuleFile(u"/music/chosen.wav", error)) << error;
  ASSERT_TRUE(slow.waitStarted("/music/chosen.wav"));

  slow.release("/music/session.wav", constantAudio(1234, 0.75f));
  auto document = makeHostObject<MemoryStream>(playerDocument(u"/music/session.wav"));
  ASSERT_EQ(static_cast<IComponent&>(*plugin).setState(document.get()), kResultOk);
  // Done when setState returned: the session's file decoded on this thread, the chosen one stopped.
  EXPECT_EQ(plugin->player.frameCount.load(), 1234u);
  EXPECT_EQ(plugin->modulePath, u"/music/session.wav");
  EXPECT_FALSE(plugin->fileLoader.loading());
  EXPECT_EQ(slow.running(), 0);
  const auto calls = slow.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls.front().sawCancel) << "the chosen file's load was cancelled";
  EXPECT_NE(calls.front().thread, std::this_thread::get_id());
  EXPECT_EQ(calls.back().path, "/music/session.wav");
  EXPECT_EQ(calls.back().thread, std::this_thread::get_id());
  // The chosen file never lands on top of the session.
  slow.release("/music/chosen.wav", constantAudio(99, 0.1f));
  EXPECT_EQ(plugin->finishFileLoad(true).outcome, Outcome::Idle);
  EXPECT_EQ(plugin->modulePath, u"/music/session.wav");
  EXPECT_EQ(plugin->player.frameCount.load(), 1234u);
}

TEST(FileLoading, ReleasingThePluginCancelsAndJoinsItsLoad) {
  SlowDecode slow;
  {
    IPtr<UtilityPlugin> plugin = playerWithOldFile(slow);
    std::string error;
    ASSERT_TRUE(plugin->setModuleFile(u"/music/long.wav", error)) << error;
    ASSERT_TRUE(slow.waitStarted("/music/long.wav"));
    EXPECT_EQ(plugin->fileLoader.workerCount(), 1u);
  }
  EXPECT_EQ(slow.running(), 0) << "the plug-in was destroyed before its load ended";
  EXPECT_TRUE(slow.calls().front().sawCancel);
}

}  // namespace
}  // namespace varnolith::testing
