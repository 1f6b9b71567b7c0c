/*
 * Adapts the host's VST 3 calls to the format-free Module. Each override checks the host's
 * arguments, lets the SingleComponentEffect base do its own bookkeeping, and then copies any
 * accepted result into the module's tables: bus activation, channel counts and the parameter
 * store. initialize must run first, because it creates the kind's buses and its parameter objects.
 * State reads and writes wrap the host's IBStream in small adapters for the module, and resultOf
 * maps the module's Outcome codes back to tresult. A parameter edit reaches the module's store
 * before the parameter object, so the two agree.
 */
#include "plugin/utility_plugin.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "plugin/vst3_parameters.h"
#include "params/parameter_ids.h"
#include "plugin/editor_factory.h"
#include "vst3/string16.h"

namespace varnolith::plugins {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Maps each Outcome to a host code. The final return covers a value outside the listed
// enumerators, which would otherwise fall out of the switch.
tresult resultOf(Outcome outcome) noexcept {
  switch (outcome) {
    case Outcome::Ok: return kResultOk;
    case Outcome::Refused: return kResultFalse;
    case Outcome::InvalidArgument: return kInvalidArgument;
    case Outcome::NotInitialized: return kNotInitialized;
    case Outcome::OutOfMemory: return kOutOfMemory;
  }
  return kResultFalse;
}

// Any direction other than kInput, including out-of-range values, is treated as the output side.
BusSide sideOf(BusDirection dir) noexcept { return dir == kInput ? BusSide::Input : BusSide::Output; }

// The host's stream, as the module reads and writes its state.
class StreamInput final : public StateInput {
 public:
  explicit StreamInput(IBStream* stream) : stream_(stream) {}
  bool read(void* data, int32 size, int32& got) override {
    // got is cleared first, so a stream that fails without setting the count reports zero bytes. A
    // short read still returns true, and the module is left to compare got with size.
    got = 0;
    return stream_->read(data, size, &got) == kResultOk;
  }

 private:
  IBStream* stream_;
};

class StreamOutput final : public StateOutput {
 public:
  explicit StreamOutput(IBStream* stream) : stream_(stream) {}
  // Exactly `size` bytes or nothing: a stream that reports any other count has failed.
  bool write(const void* data, int32 size) override {
    int32 written = 0;
    return stream_->write(const_cast<void*>(data), size, &written) == kResultOk && written == size;
  }

 private:
  IBStream* stream_;
};

}  // namespace

UtilityPlugin::UtilityPlugin(ModuleKind moduleKind) : Module(moduleKind) {
  // Asks the host to fill in continuous time and transport state, which process copies into the
  // module's Transport.
  processContextRequirements |=
      IProcessContextRequirements::kNeedContinousTimeSamples | IProcessContextRequirements::kNeedTransportState;
}

UtilityPlugin::~UtilityPlugin() = default;

tresult PLUGIN_API UtilityPlugin::initialize(FUnknown* context) {
  const tresult result = SingleComponentEffect::initialize(context);
  if (result != kResultOk) return result;
  // Bus and parameter creation can allocate. On bad_alloc the base is terminated again, so a
  // failed initialize leaves nothing half set up. Other exceptions are not caught here.
  try {
    createBuses();
    registerParameters(static_cast<int32>(kind), controllerParameters);
  } catch (const std::bad_alloc&) {
    SingleComponentEffect::terminate();
    return kOutOfMemory;
  }
  return kResultOk;
}

void UtilityPlugin::createBuses() {
  String128 name{};
  // Picks mono when the kind's default channel count is 1 and stereo otherwise, so a default of 2
  // or 6 both give kStereo.
  const auto arrangementOf = [this](BusSide side) {
    return defaultChannels(kind, side) == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
  };
  // Bus 0 on each side is the main, default-active bus. Every further bus is aux and starts
  // inactive.
  for (int32 i = 0; i < audioBusCount(kind, BusSide::Input); ++i) {
    widenInto(audioBusName(BusSide::Input, i), name, 128);
    addAudioInput(name, arrangementOf(BusSide::Input), i == 0 ? kMain : kAux,
                  i == 0 ? int32{BusInfo::kDefaultActive} : 0);
  }
  for (int32 i = 0; i < audioBusCount(kind, BusSide::Output); ++i) {
    widenInto(audioBusName(BusSide::Output, i), name, 128);
    addAudioOutput(name, arrangementOf(BusSide::Output), i == 0 ? kMain : kAux,
                   i == 0 ? int32{BusInfo::kDefaultActive} : 0);
  }
  // Only kinds whose sync port sends or listens get a one-channel event bus. For any other kind,
  // the name is converted but never used.
  widenInto(syncPortName(kind), name, 128);
  if (syncPortOf(kind) == SyncPort::Sends) {
    addEventOutput(name, 1, kMain, BusInfo::kDefaultActive);
  } else if (syncPortOf(kind) == SyncPort::Listens) {
    addEventInput(name, 1, kMain, BusInfo::kDefaultActive);
  }
  // Run after registration, so the module's bus tables start out matching the buses just added.
  inputBuses.reset(kind, BusSide::Input);
  outputBuses.reset(kind, BusSide::Output);
}

tresult PLUGIN_API UtilityPlugin::setActive(TBool state) { return resultOf(Module::setActive(state != 0)); }

tresult PLUGIN_API UtilityPlugin::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  const tresult result = SingleComponentEffect::activateBus(type, dir, index, state);
  // Only a successful base activation of an audio bus reaches the module. Event-bus activation
  // changes only the base.
  if (result == kResultTrue && type == kAudio) setBusActive(sideOf(dir), index, state != 0);
  return result;
}

tresult PLUGIN_API UtilityPlugin::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                    SpeakerArrangement* outputs, int32 numOuts) {
  // Every check runs before the base is touched, so a refused arrangement leaves both the base and
  // the module unchanged.
  if (processing.load()) return kResultFalse;
  if (numIns < 0 || numOuts < 0) return kResultFalse;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;
  // The count must equal the registered bus count exactly: a host cannot add or remove buses this
  // way.
  if (numIns != audioInputs.size() || numOuts != audioOutputs.size()) return kResultFalse;
  const int32 inLimit = channelLimit(kind, BusSide::Input);
  const int32 outLimit = channelLimit(kind, BusSide::Output);
  for (int32 i = 0; i < numIns; ++i) {
    // Refuses an empty arrangement and any arrangement over the kind's limit. With a limit of 2,
    // for example, a six-channel arrangement is refused.
    if (inputs[i] == 0 || SpeakerArr::getChannelCount(inputs[i]) > inLimit) return kResultFalse;
  }
  for (int32 i = 0; i < numOuts; ++i) {
    if (outputs[i] == 0 || SpeakerArr::getChannelCount(outputs[i]) > outLimit) return kResultFalse;
  }
  if (kind == ModuleKind::FaderBank) {
    // For a FaderBank, each input's arrangement must equal the output's at the same index.
    for (int32 i = 0; i < numIns; ++i) {
      if (outputs[i] != inputs[i]) return kResultFalse;
    }
  }
  const tresult result = SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
  if (result != kResultTrue) return result;
  // Channel counts reach the module only after the base has accepted the arrangement. The one
  // buffer is reused for the outputs once the inputs have been handed over.
  int32 channels[kMaxBuses];
  for (int32 i = 0; i < numIns; ++i) channels[i] = SpeakerArr::getChannelCount(inputs[i]);
  setBusChannels(BusSide::Input, channels, numIns);
  for (int32 i = 0; i < numOuts; ++i) channels[i] = SpeakerArr::getChannelCount(outputs[i]);
  setBusChannels(BusSide::Output, channels, numOuts);
  return result;
}

tresult PLUGIN_API UtilityPlugin::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  // The unsigned compare rejects negative values and values above kOutput in one test.
  if (static_cast<uint32>(dir) > 1u) return kInvalidArgument;
  if (index < 0 || index >= audioBuses(dir).size()) return kInvalidArgument;
  return SingleComponentEffect::getBusArrangement(dir, index, arr);
}

tresult PLUGIN_API UtilityPlugin::canProcessSampleSize(int32 symbolicSampleSize) {
  // Only symbolic sizes 0 and 1 (32-bit and 64-bit) are accepted. A negative value becomes a large
  // unsigned number and is refused.
  return static_cast<uint32>(symbolicSampleSize) <= 1u ? kResultOk : kResultFalse;
}

tresult PLUGIN_API UtilityPlugin::setupProcessing(ProcessSetup& setup) {
  if (static_cast<uint32>(setup.symbolicSampleSize) > 1u) return kInvalidArgument;
  // The module is set up first. If it refuses, the base never sees the new setup, so the two keep
  // the same one.
  const tresult result = resultOf(Module::setupProcessing(setup.sampleRate, setup.maxSamplesPerBlock));
  if (result != kResultOk) return result;
  return SingleComponentEffect::setupProcessing(setup);
}

tresult PLUGIN_API UtilityPlugin::setProcessing(TBool state) {
  // Returns kResultOk whatever the module does with the change.
  Module::setProcessing(state != 0);
  return kResultOk;
}

ParamValue PLUGIN_API UtilityPlugin::getParamNormalized(ParamID id) { return parameters.readParameter(id); }

tresult PLUGIN_API UtilityPlugin::setParamNormalized(ParamID id, ParamValue value) {
  // The store is written before the lookup, so an ID with no parameter object still reaches the
  // store, yet the call returns kResultFalse. A non-finite value never reaches the object.
  parameters.storeParameter(id, value);
  Parameter* parameter = getParameterObject(id);
  if (!parameter) return kResultFalse;
  if (std::isfinite(value)) parameter->setNormalized(value);
  return kResultTrue;
}

IPlugView* PLUGIN_API UtilityPlugin::createView(FIDString name) {
  // Only the kEditor name yields a view, and a null name yields none. An exception from creating
  // the editor becomes a null view, so none crosses into the host.
  if (!name || std::strcmp(name, kEditor) != 0) return nullptr;
  try {
    return createEditorView(*this);
  } catch (...) {
    return nullptr;
  }
}

void UtilityPlugin::editParameter(ParamID id, ParamValue value) {
  beginUserEdit(id);
  performUserEdit(id, value);
  endUserEdit(id);
}

void UtilityPlugin::beginUserEdit(ParamID id) {
  // With no component handler the edit stays local: the store and the object still change, but the
  // host is not told.
  if (IComponentHandler* handler = getComponentHandler()) handler->beginEdit(id);
}

void UtilityPlugin::performUserEdit(ParamID id, ParamValue value) {
  // Follows the order of setParamNormalized: store, then parameter object, then the host's
  // performEdit with the value as given.
  parameters.storeParameter(id, value);
  if (Parameter* parameter = getParameterObject(id); parameter && std::isfinite(value)) {
    parameter->setNormalized(value);
  }
  if (IComponentHandler* handler = getComponentHandler()) handler->performEdit(id, value);
}

void UtilityPlugin::endUserEdit(ParamID id) {
  if (IComponentHandler* handler = getComponentHandler()) handler->endEdit(id);
}

void UtilityPlugin::parameterRestored(std::uint32_t id, double value) noexcept {
  // No finiteness check here, unlike the edit paths. IDs without an object are ignored.
  if (Parameter* parameter = getParameterObject(id)) parameter->setNormalized(value);
}

tresult UtilityPlugin::readState(IBStream* state) { return readDocument(state, false); }

tresult PLUGIN_API UtilityPlugin::setComponentState(IBStream* state) { return readDocument(state, true); }

tresult UtilityPlugin::readDocument(IBStream* state, bool echoCheck) {
  // A null stream is refused with kResultFalse rather than kInvalidArgument, unlike writeState.
  if (!state) {
    componentEcho.clear();  // the echo is good for the next call only
    return kResultFalse;
  }
  StreamInput input(state);
  return resultOf(Module::readState(input, echoCheck));
}

tresult UtilityPlugin::writeState(IBStream* state) {
  // A null stream is refused before any adapter is built.
  if (!state) return kInvalidArgument;
  StreamOutput output(state);
  return resultOf(Module::writeState(output));
}

}  // namespace varnolith::plugins
