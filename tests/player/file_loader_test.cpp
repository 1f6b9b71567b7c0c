// FileLoader: the decode runs on a worker, the caller never waits for it, a newer load or cancel()
// stops an older one whose result is never handed over, and no worker outlives the loader.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "player/file_loader.h"
#include "support/slow_decode.h"

namespace varnolith::testing {
namespace {

using plugins::FileLoader;
using plugins::FileLoadResult;
using Outcome = FileLoadResult::Outcome;

constexpr std::uint64_t kLimit = 1 << 20;

// Waits (10 s at most) until the current load's worker has ended.
bool waitWorkerDone(const FileLoader& loader) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!loader.finished()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(FileLoader, DecodesOnAWorkerAndHandsTheResultOverOnce) {
  SlowDecode slow;
  FileLoader loader(slow.function());
  EXPECT_FALSE(loader.loading());
  EXPECT_FALSE(loader.takeFinished().has_value());

  loader.start("/music/a.wav", kLimit);  // returns with the decode still blocked
  ASSERT_TRUE(slow.waitStarted("/music/a.wav"));
  EXPECT_TRUE(loader.loading());
  EXPECT_EQ(slow.running(), 1);
  EXPECT_NE(slow.calls().front().thread, std::this_thread::get_id());
  EXPECT_EQ(loader.percent(), 0);
  ASSERT_TRUE(slow.setPercent("/music/a.wav", 37));
  EXPECT_EQ(loader.percent(), 37);
  EXPECT_FALSE(loader.takeFinished().has_value()) << "nothing while the decode runs";
  EXPECT_EQ(loader.workerCount(), 1u);

  slow.release("/music/a.wav", constantAudio(480, 0.5f));
  ASSERT_TRUE(waitWorkerDone(loader));
  std::optional<FileLoadResult> result = loader.takeFinished();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->outcome, Outcome::Loaded);
  EXPECT_EQ(result->audio.frameCount(), 480u);
  EXPECT_FALSE(loader.loading());
  EXPECT_EQ(loader.workerCount(), 0u) << "taking the result joins its worker";
  EXPECT_FALSE(loader.takeFinished().has_value()) << "handed over once";
}

TEST(FileLoader, AFailureCarriesTheDecodersMessage) {
  SlowDecode slow;
  FileLoader loader(slow.function());
  slow.fail("/music/bad.wav", "Unsupported WAV format");
  loader.start("/music/bad.wav", kLimit);
  std::optional<FileLoadResult> result = loader.waitFinished();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->outcome, Outcome::Failed);
  EXPECT_EQ(result->error, "Unsupported WAV format");
  EXPECT_EQ(loader.workerCount(), 0u);
}

// The older load is asked to stop; whether its decoder stops (as ours do) or finishes regardless,
// its result is never handed over, and its worker is joined.
TEST(FileLoader, ANewerLoadReplacesTheOlderOne) {
  for (bool olderStops : {true, false}) {
    SCOPED_TRACE(olderStops ? "the older decode stops" : "the older decode finishes regardless");
    SlowDecode slow;
    FileLoader loader(slow.function());
    loader.start("/music/first.wav", kLimit);
    ASSERT_TRUE(slow.waitStarted("/music/first.wav"));
    // A decoder that finishes regardless: its answer is ready before it looks at the flag.
    if (!olderStops) slow.release("/music/first.wav", constantAudio(100, 0.1f));
    loader.start("/music/second.wav", kLimit);
    ASSERT_TRUE(slow.waitStarted("/music/second.wav"));
    slow.release("/music/second.wav", constantAudio(200, 0.2f));
    std::optional<FileLoadResult> result = loader.waitFinished();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, Outcome::Loaded);
    EXPECT_EQ(result->audio.frameCount(), 200u) << "only the newer file is handed over";
    ASSERT_TRUE(slow.waitIdle());
    EXPECT_EQ(slow.calls().front().sawCancel, olderStops);
    EXPECT_FALSE(loader.takeFinished().has_value()) << "the older result never comes";
    EXPECT_EQ(loader.workerCount(), 0u) << "the older worker is joined once it ended";
  }
}

// cancel() and destruction both stop every worker and join it before they return.
TEST(FileLoader, CancelAndDestructionJoinEveryWorker) {
  SlowDecode slow;
  {
    FileLoader loader(slow.function());
    loader.start("/music/a.wav", kLimit);
    loader.start("/music/b.wav", kLimit);
    ASSERT_TRUE(slow.waitStarted("/music/b.wav"));
    loader.cancel();
    EXPECT_EQ(slow.running(), 0) << "cancel returned before a decode did";
    EXPECT_EQ(loader.workerCount(), 0u);
    EXPECT_FALSE(loader.loading());
    EXPECT_FALSE(loader.takeFinished().has_value());

    loader.start("/music/c.wav", kLimit);
    ASSERT_TRUE(slow.waitStarted("/music/c.wav"));
  }
  EXPECT_EQ(slow.running(), 0) << "the loader's destruction returned before its decode did";
  for (const SlowDecode::Call& call : slow.calls()) EXPECT_TRUE(call.sawCancel) << call.path;
}

TEST(FileLoader, DecodeHereRunsOnTheCallingThread) {
  SlowDecode slow;
  FileLoader loader(slow.function());
  slow.release("/music/now.wav", constantAudio(64, 0.3f));
  EXPECT_EQ(loader.decodeHere("/music/now.wav", kLimit).frameCount(), 64u);
  EXPECT_EQ(slow.calls().front().thread, std::this_thread::get_id());
  EXPECT_FALSE(loader.loading());
}

}  // namespace
}  // namespace varnolith::testing
