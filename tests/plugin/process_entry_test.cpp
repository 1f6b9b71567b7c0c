// The process entry: validation, host clock, parameter and sync intake, ordering and slicing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "params/parameter_ids.h"
#include "engine/audio_work.h"
#include "plugin/process_harness.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::kFollowTransport;
using plugins::kGain;
using plugins::kPlayRecord;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<std::uint8_t> kStart{0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF7};
const std::vector<std::uint8_t> kStop{0xF0, 0x7D, 0x56, 0x53, 0x53, 0x02, 0xF7};

// --- Validation ---

struct ValidationCase {
  const char* name;
  void (*spoil)(ProcessData&, ProcessBlock&);
};

// Each case gets a fresh harness and breaks the bound block after data(64) has filled it in, so
// process sees exactly one bad field; the four checks show that nothing moved: the clock stays at
// 0 although the transport says 1000, the gain slot keeps the value it started with rather than
// the 0.25 point, smoothing was never primed, and the output still holds the 7.0 written by
// fillOutputs.
TEST(ProcessValidation, RefusesBadBlocksBeforeTouchingAnything) {
  const ValidationCase cases[] = {
      {"numSamples above the block size", [](ProcessData& d, ProcessBlock&) { d.numSamples = 513; }},
      {"negative numSamples", [](ProcessData& d, ProcessBlock&) { d.numSamples = -1; }},
      {"negative numInputs", [](ProcessData& d, ProcessBlock&) { d.numInputs = -1; }},
      {"negative numOutputs", [](ProcessData& d, ProcessBlock&) { d.numOutputs = -1; }},
      {"65 inputs", [](ProcessData& d, ProcessBlock&) { d.numInputs = 65; }},
      {"65 outputs", [](ProcessData& d, ProcessBlock&) { d.numOutputs = 65; }},
      {"null inputs", [](ProcessData& d, ProcessBlock&) { d.inputs = nullptr; }},
      {"null outputs", [](ProcessData& d, ProcessBlock&) { d.outputs = nullptr; }},
      {"65-channel input bus", [](ProcessData&, ProcessBlock& b) { b.inputBus(0).numChannels = 65; }},
      {"negative input channels", [](ProcessData&, ProcessBlock& b) { b.inputBus(0).numChannels = -2; }},
      {"65-channel output bus", [](ProcessData&, ProcessBlock& b) { b.outputBus(0).numChannels = 65; }},
  };
  // Validation must hold for both sample sizes, because 32-bit and 64-bit blocks bind different
  // buffer pointers.
  for (int32 size : {kSample32, kSample64}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ProcessHarness h(ModuleKind::Input, size);
      ASSERT_TRUE(h.ok);
      h.block.addInput(2);
      h.block.addOutput(2);
      h.block.fillInputs(0.5);
      h.block.fillOutputs(7.0);
      h.block.setTransport(false, 1000);
      h.block.changes->add(kGain, 0, 0.25);
      ProcessData& data = h.block.data(64);
      c.spoil(data, h.block);
      EXPECT_EQ(h.plugin->process(data), kInvalidArgument);
      EXPECT_EQ(h.plugin->sampleCounter, 0u);                  // clock not taken
      // 15/17 is simply the harness's starting value for the gain slot; matching it proves the
      // offset-0 point was never taken in.
      EXPECT_DOUBLE_EQ(h.stored(kGain), 15.0 / 17.0);          // point not applied
      EXPECT_FALSE(h.plugin->smoothingPrimed);                 // no kernel ran
      EXPECT_EQ(h.block.out(0, 0, 0), 7.0);
    }
  }
}

// 512 is the largest block accepted (513 is refused above); the last sample of the second channel
// is checked so that the whole block is known to be written.
TEST(ProcessValidation, AcceptsTheLargestBlock) {
  for (int32 size : {kSample32, kSample64}) {
    ProcessHarness h(ModuleKind::Input, size);
    h.block.addInput(2);
    h.block.addOutput(2);
    h.block.fillInputs(0.5);
    EXPECT_EQ(h.run(512), kResultOk);
    EXPECT_EQ(h.block.out(0, 1, 511), 0.5);
  }
}

// A 0-sample block with an unknown sample size still succeeds, because no slice is due; only its
// offset-0 point is applied, here gain 0.5.
TEST(ProcessValidation, UnknownSampleSizeFailsOnlyOnceASliceIsDue) {
  ProcessHarness h(ModuleKind::Input, kSample32);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.block.setTransport(false, 5000);
  h.block.changes->add(kGain, 0, 0.5).add(kGain, 10, 0.75);
  ProcessData& empty = h.block.data(0);
  empty.symbolicSampleSize = 2;
  EXPECT_EQ(h.plugin->process(empty), kResultOk);
  EXPECT_EQ(h.stored(kGain), 0.5);

  ProcessData& data = h.block.data(64);
  data.symbolicSampleSize = 2;
  h.block.changes->clear();
  h.block.changes->add(kGain, 0, 0.25).add(kGain, 10, 0.75);
  h.block.setTransport(false, 9000);
  // With 64 samples, process first takes the clock and the offset-0 point and fails only when the
  // first slice is due; the offset-10 point and the kernels are never reached.
  EXPECT_EQ(h.plugin->process(data), kInvalidArgument);
  EXPECT_EQ(h.plugin->sampleCounter, 9000u);  // clock taken
  EXPECT_EQ(h.stored(kGain), 0.25);           // offset-0 point applied, the later one not
  EXPECT_FALSE(h.plugin->smoothingPrimed);
}

// No setup call precedes process here, so the plug-in answers kNotInitialized rather than
// kInvalidArgument, even though the block itself is well formed.
TEST(ProcessValidation, RefusesProcessingBeforeSetup) {
  auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Input));
  ASSERT_EQ(plugin->initialize(makeHostObject<HostApplication>().get()), kResultOk);
  ProcessBlock block(kSample32, 64);
  block.addInput(2);
  block.addOutput(2);
  EXPECT_EQ(plugin->process(block.data(64)), kNotInitialized);
  plugin->terminate();
}

// --- Host clock ---

TEST(HostClock, TakesContinuousTimeOrRunsOn) {
  // After each block the counter is the block's start plus its length: 48000 + 100 = 48100.
  // Without a usable context it runs on from where it was: 48100 + 50, then + 10 for the negative
  // time, then + 10 for a context whose state is 0, giving 48170.
  ProcessHarness h(ModuleKind::Input, kSample32);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.block.setTransport(false, 48000);
  ASSERT_EQ(h.run(100), kResultOk);
  EXPECT_EQ(h.plugin->sampleCounter, 48100u);
  h.block.clearContext();
  ASSERT_EQ(h.run(50), kResultOk);
  EXPECT_EQ(h.plugin->sampleCounter, 48150u);
  h.block.setTransport(false, -5);  // negative: not taken
  ASSERT_EQ(h.run(10), kResultOk);
  EXPECT_EQ(h.plugin->sampleCounter, 48160u);
  h.block.setTransport(false, 7);
  h.block.context.state = 0;  // not valid: not taken
  ASSERT_EQ(h.run(10), kResultOk);
  EXPECT_EQ(h.plugin->sampleCounter, 48170u);
}

// --- Parameter intake ---

struct IntakeCase {
  const char* name;
  ParamID id;
  int32 offset;
  double value;
  // The NaN sentinel is read through std::isnan at the check, since NaN never compares equal.
  double expected;  // NaN: the slot keeps its value
};

// Out-of-range values are clamped into [0, 1], so 1.7 becomes 1.0 and -0.2 becomes 0.0. NaN and
// infinity are not clamped but dropped, and so is any offset outside [0, numSamples). Offset 64 in
// a 64-sample block is such a case. Slot 300, which has no registered parameter, still stores the
// value.
TEST(ParameterIntake, ClampsAndSkipsBadPoints) {
  const IntakeCase cases[] = {
      {"above one", kGain, 0, 1.7, 1.0},
      {"below zero", kGain, 10, -0.2, 0.0},
      {"NaN", kGain, 0, kNaN, kNaN},
      {"infinity", kGain, 0, kInf, kNaN},
      {"negative offset", kGain, -1, 0.3, kNaN},
      {"offset past the block", kGain, 65, 0.3, kNaN},
      {"last offset of the block", 50, 64, 0.3, kNaN},  // applies only in a 0-sample block
      {"unregistered slot", 300, 3, 0.3, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessHarness h(ModuleKind::Input, kSample64);
    h.block.addInput(2);
    h.block.addOutput(2);
    // The value is read from the fresh harness before the block, so a skipped point is checked
    // against whatever that slot starts with.
    const double before = h.stored(c.id);
    h.block.changes->add(c.id, c.offset, c.value);
    ASSERT_EQ(h.run(64), kResultOk);
    EXPECT_EQ(h.stored(c.id), std::isnan(c.expected) ? before : c.expected);
  }
}

TEST(ParameterIntake, IdsWithoutASlotChangeNothing) {
  // These ids lie outside the 512 slots. A Recorder is used so that a stray match on 601 or 602
  // would show up as a started run in previousRun.
  for (ParamID id : {600u, 601u, 602u, 700u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    // A Recorder, where 601/602 mean something when they come as sync messages.
    ProcessHarness h(ModuleKind::Recorder, kSample32);
    h.block.addInput(2);
    h.block.addOutput(2);
    std::vector<double> before;
    for (uint32 slot = 0; slot < 512; ++slot) before.push_back(h.stored(slot));
    h.block.changes->add(id, 0, 1.0).add(id, 20, 0.0);
    ASSERT_EQ(h.run(64), kResultOk);
    for (uint32 slot = 0; slot < 512; ++slot) ASSERT_EQ(h.stored(slot), before[slot]) << slot;
    EXPECT_FALSE(h.plugin->previousRun);
  }
}

// For a 0-sample block, only points at offset 0 fall inside [0, numSamples]. No kernel runs and no
// silence flags are set, and the clock takes the host's 100 and adds nothing.
TEST(ParameterIntake, ZeroSampleBlockAppliesOffsetZeroAndRunsNoKernel) {
  ProcessHarness h(ModuleKind::Input, kSample32);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.block.setTransport(false, 100);
  h.block.changes->add(kGain, 0, 0.5).add(20, 1, 0.5);
  ASSERT_EQ(h.run(0), kResultOk);
  EXPECT_EQ(h.stored(kGain), 0.5);
  EXPECT_EQ(h.stored(20), 0.0);  // offset 1 is past a 0-sample block
  EXPECT_FALSE(h.plugin->smoothingPrimed);
  EXPECT_EQ(h.plugin->sampleCounter, 100u);
  EXPECT_EQ(h.block.outputBus(0).silenceFlags, 0u);
}

// A null queue pointer from the host is passed over, and the queue after it is still read.
TEST(ParameterIntake, NullQueuesAreSkipped) {
  ProcessHarness h(ModuleKind::Input, kSample32);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.block.changes->addNullQueue();
  h.block.changes->add(kGain, 5, 0.25);
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_EQ(h.stored(kGain), 0.25);
}

// The 4096-point bound is shared by queue points and sync events. Queues are visited before
// events, so a full slot-10 queue leaves no room for the slot-11 point or the sync start. The
// defaults, play/record 0 and follow 1, stay.
TEST(ParameterIntake, KeepsTheFirst4096PointsInVisitingOrder) {
  ProcessHarness h(ModuleKind::Recorder, kSample32);
  h.block.addInput(2);
  h.block.addOutput(2);
  // Queue for slot 10 fills the array by itself; what comes after it is dropped.
  for (int32 i = 0; i < 4096; ++i) h.block.changes->add(10, i % 64, 0.25);
  h.block.changes->add(11, 0, 0.5);
  h.block.inputEvents->addSysEx(0, kStart);
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_EQ(h.stored(10), 0.25);
  EXPECT_EQ(h.stored(11), 0.0);
  EXPECT_EQ(h.stored(kPlayRecord), 0.0);  // the sync start did not fit
  EXPECT_EQ(h.stored(kFollowTransport), 1.0);

  // One point less: the sync message is the 4096th and is taken.
  h.block.changes->clear();
  for (int32 i = 0; i < 4095; ++i) h.block.changes->add(10, i % 64, 0.25);
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_EQ(h.stored(kPlayRecord), 1.0);
  EXPECT_EQ(h.stored(kFollowTransport), 0.0);
}

// Points of one queue at one offset share a record; the table that finds it is never cleared
// between queues, only when its marks run out.
TEST(ParameterIntake, QueueMarksWrapToAClearedTable) {
  auto work = std::make_unique<plugins::AudioWork>();
  work->allocate(16, 1);
  work->queueMark = std::numeric_limits<std::uint32_t>::max() - 1;
  const std::uint32_t last = work->nextQueueMark();
  EXPECT_EQ(last, std::numeric_limits<std::uint32_t>::max());
  work->offsetMarks[3] = last;
  work->offsetMarks[16] = last - 5;
  const std::uint32_t wrapped = work->nextQueueMark();
  EXPECT_NE(wrapped, 0u);
  for (std::uint32_t mark : work->offsetMarks) EXPECT_NE(mark, wrapped);
}

// The gain point at offset 40 is visited before the one at offset 0, with a slot-99 queue in
// between. Points are applied in offset order, so gain 1.0 (above 0 dB) rules samples 0 to 39 and
// 0.0 takes over at 40, which is why the stored value ends at 0.0.
TEST(ParameterIntake, SortsByOffsetAcrossQueues) {
  ProcessHarness h(ModuleKind::Input, kSample64);
  h.block.addInput(1);
  h.block.addOutput(1);
  h.block.fillInputs(1.0);
  ASSERT_EQ(h.run(8), kResultOk);  // primes at 0 dB
  // Two queues for the same slot, the later offset visited first.
  h.block.changes->add(kGain, 40, 0.0);
  h.block.changes->add(99, 0, 0.5);
  h.block.changes->add(kGain, 0, 1.0);
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_EQ(h.stored(kGain), 0.0);  // the offset-40 value is the last applied
  EXPECT_GT(h.block.out(0, 0, 39), 1.0);
  EXPECT_LT(h.block.out(0, 0, 40), h.block.out(0, 0, 39));
}

// A queue's points in any order act as its last value per offset, in offset order: each row's
// block must come out bit for bit as the same block fed that reduced, rising queue. The rows take
// the intake through rising runs, repeats, a fall back, and repeats of offsets from before it.
TEST(ParameterIntake, AQueueInAnyOrderActsAsItsLastValuePerOffset) {
  struct Point {
    int32 offset;
    double value;
  };
  // For example, row two, {30, 0.1}, {10, 0.8}, {30, 0.6}, reduces to {10, 0.8}, {30, 0.6}. Row
  // six keeps 0.1 for offset 0, because that is the last value seen there.
  const std::vector<std::vector<Point>> rows = {
      {{0, 0.2}, {5, 0.9}, {5, 0.4}, {20, 0.7}},
      {{30, 0.1}, {10, 0.8}, {30, 0.6}},
      {{10, 0.3}, {40, 0.9}, {10, 0.5}, {60, 0.2}, {40, 0.1}, {40, 0.95}},
      {{7, 0.4}, {7, 0.5}, {3, 0.9}, {7, 0.6}, {3, 0.2}, {50, 0.7}, {50, 0.8}},
      {{63, 0.3}, {62, 0.4}, {61, 0.5}, {62, 0.9}},
      {{0, 0.5}, {0, 0.6}, {1, 0.7}, {0, 0.1}},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The reduction keeps the last value per offset in first-seen position and then sorts by
    // offset, producing the queue that the row is expected to act like.
    std::vector<Point> reduced;
    for (const Point& point : rows[r]) {
      auto same = std::find_if(reduced.begin(), reduced.end(), [&](const Point& p) { return p.offset == point.offset; });
      if (same != reduced.end()) {
        same->value = point.value;
      } else {
        reduced.push_back(point);
      }
    }
    std::sort(reduced.begin(), reduced.end(), [](const Point& a, const Point& b) { return a.offset < b.offset; });
    // Each render uses a fresh harness primed by an 8-sample run. It then compares all 64 output
    // samples and the gain stored at the end, so both the audio and the final slot must match.
    const auto render = [](const std::vector<Point>& queue) {
      ProcessHarness h(ModuleKind::Input, kSample64);
      h.block.addInput(1);
      h.block.addOutput(1);
      h.block.fillInputs(1.0);
      EXPECT_EQ(h.run(8), kResultOk);
      h.block.changes->add(99, 0, 0.5);  // another queue in between keeps the marks busy
      for (const Point& point : queue) h.block.changes->add(kGain, point.offset, point.value);
      EXPECT_EQ(h.run(64), kResultOk);
      std::vector<double> out;
      for (int32 i = 0; i < 64; ++i) out.push_back(h.block.out(0, 0, i));
      out.push_back(h.stored(kGain));
      return out;
    };
    EXPECT_EQ(render(rows[r]), render(reduced)) << "row " << r;
  }
}

// Host objects that count how often the plug-in asks for their sizes and which points it reads.
class CountingQueue : public HostObject<IParamValueQueue> {
 public:
  // This queue reports a fixed number of points, each at offset index % 64 with value 0.25, and
  // records how many times its size was asked and the highest index read.
  CountingQueue(ParamID id, int32 points) : id_(id), points_(points) {}
  ParamID PLUGIN_API getParameterId() override { return id_; }
  int32 PLUGIN_API getPointCount() override {
    ++countCalls;
    return points_;
  }
  tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
    if (index < 0 || index >= points_) return kInvalidArgument;
    highestRead = std::max(highestRead, index);
    sampleOffset = index % 64;
    value = 0.25;
    return kResultOk;
  }
  // Writing into the queue is refused; the plug-in only reads input queues.
  tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

  int countCalls = 0;
  int32 highestRead = -1;

 private:
  ParamID id_;
  int32 points_;
};

class CountingChanges : public HostObject<IParameterChanges> {
 public:
  explicit CountingChanges(const std::vector<int32>& sizes) {
    for (std::size_t q = 0; q < sizes.size(); ++q) {
      // Queue q carries parameter id 10 + q, so every queue targets a slot of its own.
      queues.push_back(makeHostObject<CountingQueue>(static_cast<ParamID>(10 + q), sizes[q]));
    }
  }
  int32 PLUGIN_API getParameterCount() override {
    ++countCalls;
    return static_cast<int32>(queues.size());
  }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
    return index >= 0 && index < static_cast<int32>(queues.size()) ? queues[static_cast<std::size_t>(index)].get()
                                                                  : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

  std::vector<IPtr<CountingQueue>> queues;
  int countCalls = 0;
};

class CountingEvents : public HostObject<IEventList> {
 public:
  // Every event is a data event with zeroed data at offset index % 64. These events still use up
  // room under the bound whether or not they are taken.
  explicit CountingEvents(int32 events) : events_(events) {}
  int32 PLUGIN_API getEventCount() override {
    ++countCalls;
    return events_;
  }
  tresult PLUGIN_API getEvent(int32 index, Event& e) override {
    if (index < 0 || index >= events_) return kInvalidArgument;
    e = Event{};
    e.type = Event::kDataEvent;
    e.sampleOffset = index % 64;
    return kResultOk;
  }
  tresult PLUGIN_API addEvent(Event&) override { return kResultFalse; }

  int countCalls = 0;

 private:
  int32 events_;
};

// The host's calls are part of the cost of a point: each size is asked once per block, and the
// bound of 4096 points still holds, across queues and events alike.
TEST(ParameterIntake, AsksEachSizeOnce) {
  struct CountCase {
    const char* name;
    std::vector<int32> queueSizes;
    int32 events;
    std::vector<int32> highestRead;  // per queue; -1 none read
  };
  // With {5000, 2}, the first queue alone fills the bound (indices 0 to 4095), so the second queue
  // is never read. With {4000, 200}, the first queue gives 4000 points and the second gives
  // indices 0 to 95, which is 96 more and makes 4096.
  const CountCase cases[] = {
      {"no queue", {}, 0, {}},
      {"small queues", {1, 3, 0, 64}, 5, {0, 2, -1, 63}},
      {"a queue over the bound", {5000, 2}, 3, {4095, -1}},
      {"the bound reached across queues", {4000, 200}, 1, {3999, 95}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessHarness h(ModuleKind::Recorder, kSample32);
    h.block.addInput(2);
    h.block.addOutput(2);
    auto changes = makeHostObject<CountingChanges>(c.queueSizes);
    auto events = makeHostObject<CountingEvents>(c.events);
    ProcessData& data = h.block.data(64);
    data.inputParameterChanges = changes.get();
    data.inputEvents = events.get();
    ASSERT_EQ(h.plugin->process(data), kResultOk);
    // The list sizes are each asked exactly once, even when the bound is already reached before
    // the events are visited.
    EXPECT_EQ(changes->countCalls, 1);
    EXPECT_EQ(events->countCalls, 1);
    for (std::size_t q = 0; q < c.queueSizes.size(); ++q) {
      SCOPED_TRACE(q);
      const CountingQueue& queue = *changes->queues[q];
      // A queue left unvisited once the bound is reached is not asked at all.
      EXPECT_EQ(queue.countCalls, c.highestRead[q] >= 0 || c.queueSizes[q] == 0 ? 1 : 0);
      EXPECT_EQ(queue.highestRead, c.highestRead[q]);
    }
  }
}

// --- Sync intake ---

struct SyncCase {
  const char* name;
  ModuleKind kind;
  std::vector<std::uint8_t> bytes;
  int32 offset;
  bool taken;
  // Defaults to a 64-sample block. Only the empty-block case overrides it.
  int32 numSamples = 64;
};

TEST(SyncIntake, RecorderTakesOnlyExactMessages) {
  // The start and stop messages differ only in their sixth byte. Any change in that byte, in the
  // length, in the first two bytes or in the end byte makes a message refused. Offsets must lie in
  // [0, numSamples), so 63 is taken, 64 is not, and offset 0 in an empty block is not either.
  const SyncCase cases[] = {
      {"start", ModuleKind::Recorder, kStart, 10, true},
      {"start at offset 0", ModuleKind::Recorder, kStart, 0, true},
      {"start at the last sample", ModuleKind::Recorder, kStart, 63, true},
      {"start at numSamples", ModuleKind::Recorder, kStart, 64, false},
      // A 0-sample block applies its offset-0 points; a sync event there is still past the block.
      {"start at numSamples of an empty block", ModuleKind::Recorder, kStart, 0, false, 0},
      {"negative offset", ModuleKind::Recorder, kStart, -1, false},
      {"command 3", ModuleKind::Recorder, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x03, 0xF7}, 10, false},
      {"command 0", ModuleKind::Recorder, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x00, 0xF7}, 10, false},
      {"8 bytes", ModuleKind::Recorder, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF7, 0x00}, 10, false},
      {"6 bytes", ModuleKind::Recorder, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01}, 10, false},
      {"other manufacturer", ModuleKind::Recorder, {0xF0, 0x7E, 0x56, 0x53, 0x53, 0x01, 0xF7}, 10, false},
      {"no end byte", ModuleKind::Recorder, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x01, 0xF0}, 10, false},
      {"Summing ignores it", ModuleKind::Summing, kStart, 10, false},
      {"Player ignores it", ModuleKind::Player, kStart, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessHarness h(c.kind, kSample32);
    h.block.addInput(2);
    h.block.addOutput(2);
    // The message is put on bus 3 to show that the bus index plays no part in whether it is taken.
    h.block.inputEvents->addSysEx(c.offset, c.bytes, /*busIndex=*/3);  // bus index is not looked at
    ASSERT_EQ(h.run(c.numSamples), kResultOk);
    EXPECT_EQ(h.stored(kPlayRecord), c.taken ? 1.0 : 0.0);
    EXPECT_EQ(h.stored(kFollowTransport), c.taken ? 0.0 : 1.0);
    // A taken start switches follow-transport off and play/record on, and begins a run. The
    // second, empty block shows that this state persists and is not replayed.
    EXPECT_EQ(h.plugin->previousRun, c.taken);
    // Nothing is left over for the next block either.
    h.block.inputEvents->clear();
    ASSERT_EQ(h.run(64), kResultOk);
    EXPECT_EQ(h.stored(kPlayRecord), c.taken ? 1.0 : 0.0);
    EXPECT_EQ(h.plugin->previousRun, c.taken);
  }
}

TEST(SyncIntake, OtherEventTypesAndSysExDataTypesAreIgnored) {
  ProcessHarness h(ModuleKind::Recorder, kSample32);
  h.block.addInput(2);
  h.block.addOutput(2);
  // A note event, a data event of another data type and a sysEx with null bytes must all be passed
  // over without starting a run.
  Event note{};
  note.type = Event::kNoteOnEvent;
  note.sampleOffset = 3;
  h.block.inputEvents->addEvent(note);
  Event wrongData{};
  wrongData.type = Event::kDataEvent;
  wrongData.data.type = 1;
  wrongData.data.size = 7;
  wrongData.data.bytes = kStart.data();
  wrongData.sampleOffset = 3;
  h.block.inputEvents->addEvent(wrongData);
  Event nullBytes = wrongData;
  nullBytes.data.type = DataEvent::kMidiSysEx;
  nullBytes.data.bytes = nullptr;
  // This event is pushed directly onto the list rather than going through addEvent, so the null
  // byte pointer reaches the plug-in exactly as built.
  h.block.inputEvents->events.push_back(nullBytes);
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_EQ(h.stored(kPlayRecord), 0.0);
  EXPECT_FALSE(h.plugin->previousRun);
}

// The first block follows a playing transport, so a run is under way. A stop at offset 20 then
// turns both follow-transport and play/record off and clears previousRun, so that a later slice
// does not see a falling edge from the old run.
TEST(SyncIntake, StopSwitchesToManualAndForgetsTheRunState) {
  ProcessHarness h(ModuleKind::Recorder, kSample64);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.block.setTransport(true, 0);  // following the transport, which plays
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_TRUE(h.plugin->previousRun);
  h.block.inputEvents->addSysEx(20, kStop);
  ASSERT_EQ(h.run(64), kResultOk);
  EXPECT_EQ(h.stored(kFollowTransport), 0.0);
  EXPECT_EQ(h.stored(kPlayRecord), 0.0);
  EXPECT_FALSE(h.plugin->previousRun);  // no falling edge left for the next slice to see
}

}  // namespace
}  // namespace varnolith::testing
