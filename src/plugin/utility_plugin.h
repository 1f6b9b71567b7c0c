// UtilityPlugin: the VST 3 plug-in class of all eight module kinds, over the format-free module.
#pragma once

#include <cstdint>

#include "engine/module.h"
#include "vst3/single_component_effect.h"

namespace varnolith::plugins {

using Steinberg::FIDString;
using Steinberg::FUnknown;
using Steinberg::IBStream;
using Steinberg::IPlugView;
using Steinberg::TBool;
using Steinberg::tresult;
using Steinberg::uint32;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::ProcessData;
using Steinberg::Vst::ProcessSetup;
using Steinberg::Vst::SpeakerArrangement;

// Threads as in Module; every method here is one the host calls, turned into the module's terms.
class UtilityPlugin : public Steinberg::Vst::SingleComponentEffect, public Module {
 public:
  // [main-thread] Sets the defaults of every field; only the factory creates plug-ins.
  explicit UtilityPlugin(ModuleKind kind);
  ~UtilityPlugin() override;

  // IPluginBase
  // [main-thread] Base initialize, then the kind's buses, then its parameters.
  tresult PLUGIN_API initialize(FUnknown* context) override;

  // IComponent
  // [main-thread] Activation arms a Recorder take; deactivation stops player and recorder. Blocks
  // while a recorder writer finishes; never call on the audio thread.
  tresult PLUGIN_API setActive(TBool state) override;

  // IAudioProcessor
  // [main-thread] Accepts arrangements within the kind's limits; refused while processing.
  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) override;
  // [main-thread] The arrangement of one audio bus.
  tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, int32 index,
                                       SpeakerArrangement& arr) override;
  // [main-thread] 32-bit and 64-bit float samples.
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
  // [main-thread] Checks and stores rate and block size and allocates the scratch storage; only
  // while not processing.
  tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
  // [main-thread] Starts or stops processing; stopping stops player and recorder capture.
  tresult PLUGIN_API setProcessing(TBool state) override;
  // [audio-thread] Processes one block sample-accurately. Never allocates, frees, locks, waits
  // or does I/O.
  tresult PLUGIN_API process(ProcessData& data) override;

  // IEditController
  // [main-thread] Reads the state document as IComponent::setState does, except that the bytes
  // setState has just applied (also an unrewound stream at its end) are accepted without being
  // applied again. Never call on the audio thread.
  tresult PLUGIN_API setComponentState(IBStream* state) override;
  // [main-thread] The parameter store's value (0.0 for IDs of 512 or more).
  ParamValue PLUGIN_API getParamNormalized(ParamID id) override;
  // [main-thread] Stores the value, then updates the registered parameter object.
  tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override;
  // [main-thread] The editor view for "editor", else null.
  IPlugView* PLUGIN_API createView(FIDString name) override;

  // [main-thread] One complete user edit: beginEdit, store, parameter object, performEdit, endEdit.
  void editParameter(ParamID id, ParamValue value);
  // [main-thread] The parts of editParameter for a gesture that spans several events: the host's
  // beginEdit; store, parameter object and performEdit; the host's endEdit.
  void beginUserEdit(ParamID id);
  void performUserEdit(ParamID id, ParamValue value);
  void endUserEdit(ParamID id);

  // IComponent
  // [main-thread] The base's activation, mirrored into the module's bus table.
  tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                                 TBool state) override;

 protected:
  // [main-thread] IComponent::setState: reads one length-prefixed document and applies all of it
  // or nothing (a Player cancels a file load the editor started, then loads the document's file on
  // this thread before it returns), also while processing, without a lock on the audio path; never
  // throws. Decodes a WAV file or waits for a take to end; never call on the audio thread.
  tresult readState(IBStream* state) override;
  // [main-thread] IComponent::getState: writes the length-prefixed document; changes nothing and
  // never throws. Allocates; never call on the audio thread.
  tresult writeState(IBStream* state) override;

 private:
  void createBuses();
  // [main-thread] setState (echoCheck false) and setComponentState (true).
  tresult readDocument(IBStream* state, bool echoCheck);
  // [main-thread] A restored value reaches the registered parameter object the host reads.
  void parameterRestored(std::uint32_t id, double value) noexcept override;
};

}  // namespace varnolith::plugins
