// Every sync start the PLAYER sends is followed by a sync stop in the first process call after
// playing ends, whatever ended it; a RECORDER synced to it never records on without a tail.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "params/parameter_ids.h"
#include "plugin/process_harness.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::DecodedAudio;

std::vector<std::uint8_t> commands(EventList& list) {
  std::vector<std::uint8_t> seen;
  for (const Event& e : list.events) {
    if (e.type == Event::kDataEvent && e.data.size == 7 && e.data.bytes) seen.push_back(e.data.bytes[5]);
  }
  return seen;
}

DecodedAudio longFile() {
  DecodedAudio audio;
  audio.channelCount = 1;
  audio.sampleRate = 48000;
  audio.samples.assign(48000 * 10, 0.25f);  // far longer than the test plays
  return audio;
}

struct Ending {
  const char* name;
  std::function<void(ProcessHarness&)> end;  // ends playing from the control side
};

TEST(SyncBalance, EveryEndOfPlayingSendsTheStopInTheNextProcessCall) {
  const Ending endings[] = {
      {"setProcessing off and on",
       [](ProcessHarness& h) {
         h.plugin->setProcessing(false);
         h.plugin->setProcessing(true);
       }},
      {"setActive off and on",
       [](ProcessHarness& h) {
         h.plugin->setProcessing(false);
         h.plugin->setActive(false);
         h.plugin->setActive(true);
         h.plugin->setProcessing(true);
       }},
      {"deactivated without setProcessing off",
       [](ProcessHarness& h) {
         h.plugin->setActive(false);
         h.plugin->setActive(true);
         h.plugin->setProcessing(true);
       }},
      // The transport started while this file was being decoded; installing it stops playback.
      {"a new file installed while playing", [](ProcessHarness& h) { h.plugin->player.installAudio(longFile()); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    ProcessHarness h(ModuleKind::Player, kSample32);
    ASSERT_TRUE(h.ok);
    h.block.addOutput(1);
    h.plugin->player.installAudio(longFile());
    h.block.setTransport(true, 0);
    ASSERT_EQ(h.run(256), kResultOk);
    ASSERT_EQ(commands(*h.block.outputEvents), std::vector<std::uint8_t>{1});
    ASSERT_TRUE(h.plugin->player.playing.load());

    ending.end(h);
    ASSERT_FALSE(h.plugin->player.playing.load());
    // The transport still plays: the stop comes first, then the run starts over with a new start.
    h.block.outputEvents->clear();
    h.block.setTransport(true, 256);
    ASSERT_EQ(h.run(256), kResultOk);
    const std::vector<std::uint8_t> seen = commands(*h.block.outputEvents);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 2);
    EXPECT_EQ(h.block.outputEvents->events.front().sampleOffset, 0);

    // Stopping the transport closes whatever is open; over the whole run starts and stops pair.
    std::vector<std::uint8_t> all = seen;
    h.block.outputEvents->clear();
    h.block.setTransport(false, 512);
    ASSERT_EQ(h.run(256), kResultOk);
    for (std::uint8_t c : commands(*h.block.outputEvents)) all.push_back(c);
    all.insert(all.begin(), 1);
    int open = 0;
    for (std::uint8_t c : all) {
      open += c == 1 ? 1 : -1;
      EXPECT_TRUE(open == 0 || open == 1) << "a start without its stop, or a stop without a start";
    }
    EXPECT_EQ(open, 0);
  }
}

TEST(SyncBalance, AFileEndingBeforeTheTransportStopsGetsOneStopOnly) {
  ProcessHarness h(ModuleKind::Player, kSample32);
  h.block.addOutput(1);
  DecodedAudio shortFile;
  shortFile.channelCount = 1;
  shortFile.sampleRate = 48000;
  shortFile.samples.assign(100, 0.5f);
  h.plugin->player.installAudio(std::move(shortFile));
  h.block.setTransport(true, 0);
  ASSERT_EQ(h.run(256), kResultOk);
  EXPECT_EQ(commands(*h.block.outputEvents), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(h.block.outputEvents->events[1].sampleOffset, 100);
  h.block.outputEvents->clear();
  h.block.setTransport(false, 256);
  ASSERT_EQ(h.run(256), kResultOk);  // the falling edge: nothing is open any more
  EXPECT_TRUE(commands(*h.block.outputEvents).empty());
}

}  // namespace
}  // namespace varnolith::testing
