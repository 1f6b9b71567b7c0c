// Module identity, buses, arrangement negotiation, setup and lifecycle of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "params/module_kind.h"
#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "vst3/ivstunits.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using varnolith::plugins::ModuleKind;
using varnolith::plugins::UtilityPlugin;
namespace vp = varnolith::plugins;

// Wraps a new plugin with adopt, so the returned pointer holds the only reference. With initialize
// true, it calls initialize with no host context and records a non-fatal failure if that does not
// return kResultOk. Passing false leaves the plugin uninitialized, so the store's defaults can be
// read before any setup.
IPtr<UtilityPlugin> makePlugin(ModuleKind kind, bool initialize = true) {
  auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind));
  if (initialize) {
    EXPECT_EQ(plugin->initialize(nullptr), kResultOk);
  }
  return plugin;
}

// Upcasts to one of the plugin's interfaces so tests call through it, as a host would; the
// processor helper below does the same for IAudioProcessor.
IComponent* component(UtilityPlugin* p) { return p; }
IAudioProcessor* processor(UtilityPlugin* p) { return p; }

// Numbers outside 1..8 (0, 9 and -3) are cast into ModuleKind and must fall back to the fader
// bank's display name, the same name as kind 7.
TEST(ModuleKinds, DisplayNames) {
  const std::pair<int, const char*> cases[] = {
      {1, "VARNOLITH INPUT"},    {2, "VARNOLITH OUTPUT"},     {3, "VARNOLITH SUMMING"},
      {4, "VARNOLITH BREAKOUT"}, {5, "VARNOLITH PLAYER"},     {6, "VARNOLITH RECORDER"},
      {7, "VARNOLITH FADER BANK"}, {8, "VARNOLITH DISTRIBUTOR"}, {0, "VARNOLITH FADER BANK"},
      {9, "VARNOLITH FADER BANK"}, {-3, "VARNOLITH FADER BANK"},
  };
  // The streamed number names the failing case, since this loop has no SCOPED_TRACE.
  for (const auto& [number, name] : cases) {
    EXPECT_STREQ(vp::moduleDisplayName(static_cast<ModuleKind>(number)), name) << number;
  }
}

// One row per kind: the audio and event bus counts the component must report. eventName is null
// for kinds without an event bus.
struct BusLayout {
  ModuleKind kind;
  int32 inputs;
  int32 outputs;
  // Input buses are always expected to have two channels, so only the output width varies by kind.
  int32 outputChannels;  // default arrangement's channel count
  int32 eventInputs;
  int32 eventOutputs;
  const char16_t* eventName;
};

const BusLayout kLayouts[] = {
    {ModuleKind::Input, 1, 1, 2, 0, 0, nullptr},
    {ModuleKind::Output, 1, 1, 2, 0, 0, nullptr},
    {ModuleKind::Summing, 64, 1, 2, 0, 0, nullptr},
    {ModuleKind::Breakout, 1, 64, 1, 0, 0, nullptr},
    {ModuleKind::Player, 0, 1, 2, 0, 1, u"Player Sync"},
    {ModuleKind::Recorder, 1, 1, 2, 1, 0, u"Recorder Sync"},
    {ModuleKind::FaderBank, 64, 64, 2, 0, 0, nullptr},
    {ModuleKind::Distributor, 1, 64, 2, 0, 0, nullptr},
};

TEST(Buses, EveryKindCreatesItsBusesWithNamesTypesFlagsAndArrangements) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(vp::moduleDisplayName(layout.kind));
    auto plugin = makePlugin(layout.kind);
    IComponent* c = component(plugin.get());
    ASSERT_EQ(c->getBusCount(kAudio, kInput), layout.inputs);
    ASSERT_EQ(c->getBusCount(kAudio, kOutput), layout.outputs);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), layout.eventInputs);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), layout.eventOutputs);
    // Every audio bus in each direction is checked. Names are numbered from 1 within their
    // direction. Bus 0 is main and default active; every later bus is auxiliary, inactive and
    // carries no flags.
    for (int32 dir : {kInput, kOutput}) {
      const int32 count = dir == kInput ? layout.inputs : layout.outputs;
      for (int32 i = 0; i < count; ++i) {
        BusInfo info{};
        ASSERT_EQ(c->getBusInfo(kAudio, dir, i, info), kResultOk);
        const std::string expectedName = (dir == kInput ? "Input " : "Output ") + std::to_string(i + 1);
        EXPECT_EQ(std::u16string(info.name), std::u16string(expectedName.begin(), expectedName.end()));
        EXPECT_EQ(info.mediaType, kAudio);
        EXPECT_EQ(info.direction, dir);
        EXPECT_EQ(info.channelCount, dir == kInput ? 2 : layout.outputChannels);
        EXPECT_EQ(info.busType, i == 0 ? kMain : kAux);
        EXPECT_EQ(info.flags, i == 0 ? uint32{BusInfo::kDefaultActive} : 0u);
        EXPECT_EQ(plugin->audioBuses(dir).at(i)->isActive(), i == 0);
        SpeakerArrangement arr = 0;
        ASSERT_EQ(processor(plugin.get())->getBusArrangement(dir, i, arr), kResultOk);
        // The arrangement follows the channel count. A one-channel output must be mono; every
        // other bus in this table, inputs included, must be stereo.
        EXPECT_EQ(arr, dir == kOutput && layout.outputChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
      }
    }
    // Each kind here has at most one event bus, so its direction is taken from whichever event
    // count is non-zero.
    if (layout.eventName) {
      BusInfo info{};
      const int32 dir = layout.eventInputs ? kInput : kOutput;
      ASSERT_EQ(c->getBusInfo(kEvent, dir, 0, info), kResultOk);
      EXPECT_EQ(std::u16string(info.name), layout.eventName);
      EXPECT_EQ(info.channelCount, 1);
      EXPECT_EQ(info.busType, kMain);
      EXPECT_EQ(info.flags, uint32{BusInfo::kDefaultActive});
    }
    // Directions 2 and -1 lie outside kInput and kOutput, and index -1 or index equal to the bus
    // count lie just outside the bus list. Each must give kInvalidArgument.
    SpeakerArrangement arr = 0;
    EXPECT_EQ(processor(plugin.get())->getBusArrangement(2, 0, arr), kInvalidArgument);
    EXPECT_EQ(processor(plugin.get())->getBusArrangement(-1, 0, arr), kInvalidArgument);
    EXPECT_EQ(processor(plugin.get())->getBusArrangement(kInput, -1, arr), kInvalidArgument);
    EXPECT_EQ(processor(plugin.get())->getBusArrangement(kOutput, layout.outputs, arr), kInvalidArgument);
  }
}

// The six lowest bits set, the same mask channels(6) builds.
constexpr SpeakerArrangement k51 = 0x3F;  // six speakers

// Builds a mask with the n lowest bits set, one speaker per bit; for example, channels(3) is 0x7.
// For n of 64 or more it returns all bits set, because shifting a 64-bit one left by 64 is
// undefined.
SpeakerArrangement channels(int n) { return n >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << n) - 1; }

struct ArrangementCase {
  const char* name;
  ModuleKind kind;
  std::vector<SpeakerArrangement> ins;
  std::vector<SpeakerArrangement> outs;
  tresult expected;
};

std::vector<SpeakerArrangement> repeat(int count, SpeakerArrangement arr) {
  return std::vector<SpeakerArrangement>(static_cast<std::size_t>(count), arr);
}

TEST(Arrangements, AcceptedAndRefusedByKindLimits) {
  // Returns a stereo list for all 64 buses with one index replaced, so the fader bank's inputs and
  // outputs can be made to differ or match at a single bus.
  auto fader = [](int index, SpeakerArrangement arr) {
    auto v = repeat(64, SpeakerArr::kStereo);
    v[static_cast<std::size_t>(index)] = arr;
    return v;
  };
  auto summingWith51 = repeat(64, SpeakerArr::kMono);
  summingWith51[5] = k51;
  // Each case probes one limit. Summing takes mixed mono and stereo inputs but is refused a
  // six-channel input or fewer than 64 inputs. Breakout is refused a stereo output. The fader bank
  // needs inputs equal to outputs. The player takes no inputs. A zero arrangement on either side
  // is refused.
  const ArrangementCase cases[] = {
      {"summing mono and stereo", ModuleKind::Summing, [] {
         auto v = repeat(64, SpeakerArr::kStereo);
         for (std::size_t i = 0; i < v.size(); i += 2) v[i] = SpeakerArr::kMono;
         return v;
       }(), {SpeakerArr::kMono}, kResultOk},
      {"summing 5.1 input", ModuleKind::Summing, summingWith51, {SpeakerArr::kStereo}, kResultFalse},
      {"summing too few inputs", ModuleKind::Summing, repeat(63, SpeakerArr::kStereo), {SpeakerArr::kStereo},
       kResultFalse},
      {"breakout stereo output", ModuleKind::Breakout, {SpeakerArr::kStereo},
       [] { auto v = repeat(64, SpeakerArr::kMono); v[3] = SpeakerArr::kStereo; return v; }(), kResultFalse},
      {"breakout 64 in, 64 mono out", ModuleKind::Breakout, {channels(64)}, repeat(64, SpeakerArr::kMono), kResultOk},
      {"fader bank mismatch", ModuleKind::FaderBank, repeat(64, SpeakerArr::kStereo),
       fader(3, SpeakerArr::kMono), kResultFalse},
      {"fader bank equal", ModuleKind::FaderBank, fader(3, SpeakerArr::kMono), fader(3, SpeakerArr::kMono), kResultOk},
      {"player without inputs", ModuleKind::Player, {}, {channels(64)}, kResultOk},
      {"player with an input", ModuleKind::Player, {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultFalse},
      {"input 64 channels", ModuleKind::Input, {channels(64)}, {channels(64)}, kResultOk},
      {"zero arrangement", ModuleKind::Input, {0}, {SpeakerArr::kStereo}, kResultFalse},
      {"output zero arrangement", ModuleKind::Output, {SpeakerArr::kStereo}, {0}, kResultFalse},
      {"distributor 3 channels in", ModuleKind::Distributor, {0x7}, repeat(64, SpeakerArr::kStereo), kResultFalse},
      {"recorder 64 in", ModuleKind::Recorder, {channels(64)}, {SpeakerArr::kMono}, kResultOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = makePlugin(c.kind);
    // These are copied because setBusArrangements takes non-const pointers. An empty input list is
    // passed as null with count zero.
    auto ins = c.ins;
    auto outs = c.outs;
    // Records every input arrangement before the call, so a refused negotiation can be shown to
    // leave each bus as it was.
    std::vector<SpeakerArrangement> before;
    for (int32 i = 0; i < plugin->audioBuses(kInput).size(); ++i) {
      SpeakerArrangement a = 0;
      processor(plugin.get())->getBusArrangement(kInput, i, a);
      before.push_back(a);
    }
    EXPECT_EQ(processor(plugin.get())->setBusArrangements(ins.empty() ? nullptr : ins.data(),
                                                          static_cast<int32>(ins.size()),
                                                          outs.data(), static_cast<int32>(outs.size())),
              c.expected);
    // After acceptance, each input bus must hold the requested arrangement; after refusal, none
    // may have changed, which catches a partial apply. For the player there are no input buses, so
    // nothing is compared.
    for (int32 i = 0; i < plugin->audioBuses(kInput).size(); ++i) {
      SpeakerArrangement a = 0;
      processor(plugin.get())->getBusArrangement(kInput, i, a);
      EXPECT_EQ(a, c.expected == kResultOk ? ins[static_cast<std::size_t>(i)] : before[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(Arrangements, RefusedWhileProcessingAndForBadCounts) {
  auto plugin = makePlugin(ModuleKind::Input);
  IAudioProcessor* p = processor(plugin.get());
  SpeakerArrangement in = SpeakerArr::kMono, out = SpeakerArr::kMono;
  // A negative count, a null array with a non-zero count, and an empty output list are each
  // refused.
  EXPECT_EQ(p->setBusArrangements(&in, -1, &out, 1), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(nullptr, 1, &out, 1), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(&in, 1, nullptr, 1), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(&in, 1, &out, 0), kResultFalse);
  // While processing is on, even a valid mono-to-mono request is refused; once processing is off,
  // the same request succeeds.
  ASSERT_EQ(p->setProcessing(1), kResultOk);
  EXPECT_EQ(p->setBusArrangements(&in, 1, &out, 1), kResultFalse);
  ASSERT_EQ(p->setProcessing(0), kResultOk);
  EXPECT_EQ(p->setBusArrangements(&in, 1, &out, 1), kResultOk);
  BusInfo info{};
  // The accepted mono output shows in the bus info as one channel.
  component(plugin.get())->getBusInfo(kAudio, kOutput, 0, info);
  EXPECT_EQ(info.channelCount, 1);
}

TEST(Setup, BoundsAndSampleSizes) {
  struct Case {
    int32 block;
    double rate;
    int32 size;
    tresult expected;
  };
  // The cases bracket each limit. Block sizes 1 and 65536 pass; 0, -5 and 65537 fail. Rates 8000
  // and 384000 pass; 7999, 384001, NaN and two fractional rates outside that range fail. Sample
  // sizes 0 and 1 pass; 2 and -1 fail.
  const Case cases[] = {
      {0, 48000, 0, kInvalidArgument},      {65537, 48000, 0, kInvalidArgument}, {-5, 48000, 0, kInvalidArgument},
      {1, 48000, 0, kResultOk},             {65536, 48000, 1, kResultOk},        {512, 7999, 0, kInvalidArgument},
      {512, 384001, 0, kInvalidArgument},   {512, 8000, 0, kResultOk},           {512, 384000, 0, kResultOk},
      {512, 1234.5678, 0, kInvalidArgument}, {512, 1234567.8, 0, kInvalidArgument},
      {512, std::nan(""), 0, kInvalidArgument}, {512, 48000, 2, kInvalidArgument}, {512, 48000, -1, kInvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.block) + " " + std::to_string(c.rate) + " " + std::to_string(c.size));
    // A fresh plugin per case lets a refused setup be compared against untouched defaults.
    auto plugin = makePlugin(ModuleKind::Summing);
    ProcessSetup setup{kRealtime, c.size, c.block, c.rate};
    EXPECT_EQ(processor(plugin.get())->setupProcessing(setup), c.expected);
    // An accepted setup allocates 64 channels times the block size; for example, a 512-frame block
    // gives 32768 elements. Channel ch starts at offset ch times the block size, and each capture
    // pointer aliases the matching scratch pointer.
    if (c.expected == kResultOk) {
      EXPECT_EQ(plugin->maxBlockSize, static_cast<uint32>(c.block));
      EXPECT_EQ(plugin->sampleRate, c.rate);
      ASSERT_EQ(plugin->scratchStorage.size(), 64u * static_cast<std::size_t>(c.block));
      for (int ch = 0; ch < 64; ++ch) {
        EXPECT_EQ(plugin->scratchChannels[ch], plugin->scratchStorage.data() + ch * c.block);
        EXPECT_EQ(plugin->captureChannels[ch], plugin->scratchChannels[ch]);
      }
    } else {
      // A refused setup keeps the values held before any setup, 512 frames and 48000 Hz, and
      // allocates nothing.
      EXPECT_EQ(plugin->maxBlockSize, 512u);
      EXPECT_EQ(plugin->sampleRate, 48000.0);
      EXPECT_TRUE(plugin->scratchStorage.empty());
    }
  }
  auto plugin = makePlugin(ModuleKind::Input);
  const std::pair<int32, tresult> sizes[] = {{0, kResultOk}, {1, kResultOk}, {2, kResultFalse}, {-1, kResultFalse}};
  // Sizes 0 and 1 are kSample32 and kSample64; any other value must be refused.
  for (const auto& [size, expected] : sizes) EXPECT_EQ(processor(plugin.get())->canProcessSampleSize(size), expected);
}

TEST(Setup, GrowingKeepsScratchContents) {
  auto plugin = makePlugin(ModuleKind::Input);
  ProcessSetup small{kRealtime, kSample32, 4, 48000.0};
  ASSERT_EQ(processor(plugin.get())->setupProcessing(small), kResultOk);
  // Index 3 falls in channel 0 under both the 4-frame and the 8-frame layout, and growing must
  // keep its value.
  plugin->scratchStorage[3] = 0.25f;
  ProcessSetup large{kRealtime, kSample32, 8, 48000.0};
  ASSERT_EQ(processor(plugin.get())->setupProcessing(large), kResultOk);
  EXPECT_EQ(plugin->scratchStorage[3], 0.25f);
  // Index 500 lies past the old 256 elements (64 times 4), so the newly grown part must read zero.
  EXPECT_EQ(plugin->scratchStorage[500], 0.0f);
}

TEST(Lifecycle, DefaultsOfTheParameterStoreAndContextRequirements) {
  auto plugin = makePlugin(ModuleKind::FaderBank, false);
  // Reads the store of an uninitialized plugin. Ids 0 to 519 default to zero, except ids 0, 1, 2,
  // 100 to 163, 400 and 401, which carry the values set below.
  for (uint32 id = 0; id < 520; ++id) {
    double expected = 0.0;
    if (id == 0) expected = 1.0 / 9.0;
    if (id == 1 || (id >= 100 && id <= 163)) expected = 15.0 / 17.0;
    if (id == 2) expected = 1.0;
    if (id == 400) expected = 0.05;
    if (id == 401) expected = 1.0 / 120.0;
    EXPECT_EQ(plugin->getParamNormalized(id), expected) << id;
  }
  auto requirements = queryInterfacePtr<IProcessContextRequirements>(component(plugin.get()));
  ASSERT_TRUE(requirements);
  // The requirement flags are compared as one raw mask.
  EXPECT_EQ(requirements->getProcessContextRequirements(), 0x402u);
}

TEST(Lifecycle, StoppingProcessingOrDeactivatingSwitchesPlayRecordOff) {
  // Both ways of stopping, setProcessing(0) and setActive(0), must switch kPlayRecord off and
  // clear previousRun. sampleCounter keeps its value on both paths.
  for (bool viaDeactivate : {false, true}) {
    auto plugin = makePlugin(ModuleKind::Player);
    ProcessSetup setup{kRealtime, kSample32, 256, 44100.0};
    ASSERT_EQ(processor(plugin.get())->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component(plugin.get())->setActive(1), kResultOk);
    ASSERT_EQ(processor(plugin.get())->setProcessing(1), kResultOk);
    EXPECT_TRUE(plugin->processing.load());
    // The state is forced by hand so the test sees which parts of it each stop path resets.
    plugin->setParamNormalized(vp::kPlayRecord, 1.0);
    plugin->previousRun = true;
    plugin->smoothingPrimed = true;
    plugin->sampleCounter = 777;
    if (viaDeactivate) {
      ASSERT_EQ(component(plugin.get())->setActive(0), kResultOk);
      EXPECT_TRUE(plugin->smoothingPrimed);  // only the end of processing resets the smoothers
    } else {
      ASSERT_EQ(processor(plugin.get())->setProcessing(0), kResultOk);
      EXPECT_FALSE(plugin->smoothingPrimed);
    }
    EXPECT_FALSE(plugin->processing.load());
    EXPECT_EQ(plugin->getParamNormalized(vp::kPlayRecord), 0.0);
    EXPECT_FALSE(plugin->previousRun);
    EXPECT_EQ(plugin->sampleCounter, 777u);
  }
}

TEST(Lifecycle, InitializeTwiceFailsAndTerminateKeepsTheStore) {
  auto plugin = makePlugin(ModuleKind::FaderBank);
  auto host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
  // makePlugin already initialized this plugin, so a second initialize fails and leaves the 129
  // parameters in place.
  EXPECT_EQ(plugin->initialize(host.get()), kResultFalse);
  EXPECT_EQ(plugin->getParameterCount(), 129);
  plugin->setParamNormalized(105, 0.25);
  // terminate drops the parameter list and the buses, yet a normalized value set before it still
  // reads back afterwards.
  EXPECT_EQ(plugin->terminate(), kResultOk);
  EXPECT_EQ(plugin->getParameterCount(), 0);
  EXPECT_EQ(component(plugin.get())->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(plugin->getParamNormalized(105), 0.25);
  // Initializing with a host context holds one extra reference to it, giving a count of 2, and
  // terminate releases it back to 1.
  EXPECT_EQ(plugin->initialize(host.get()), kResultOk);
  EXPECT_EQ(host->refCount(), 2u);
  EXPECT_EQ(plugin->terminate(), kResultOk);
  EXPECT_EQ(host->refCount(), 1u);
}

TEST(Lifecycle, OneObjectAnswersEveryInterfaceAndTheLastReleaseDestroysIt) {
  // A raw new starts the reference count at 1 with no owning pointer, so the final release below
  // is the test's own.
  auto* plugin = new UtilityPlugin(ModuleKind::Recorder);
  FUnknown* unknown = static_cast<IComponent*>(plugin);
  const UidBytes* ids[] = {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid, &IAudioProcessor::iid,
                           &IProcessContextRequirements::iid, &IEditController::iid, &IEditController2::iid,
                           &IUnitInfo::iid, &IConnectionPoint::iid};
  for (const UidBytes* id : ids) {
    void* obj = nullptr;
    ASSERT_EQ(unknown->queryInterface(id->bytes, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // Each successful query adds a reference, which is released at once so the count returns to 1
    // after the loop.
    static_cast<FUnknown*>(obj)->release();
  }
  // The pointer is seeded non-null so the test can see a failed query write null into it.
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(unknown->queryInterface(IPlugFrame::iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(plugin->getRefCount(), 1u);
  // The last release returns 0, which destroys the object.
  EXPECT_EQ(unknown->release(), 0u);
}

}  // namespace
