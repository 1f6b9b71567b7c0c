/*
 * Implements a plug-in whose processor and edit controller are one object: queryInterface answers
 * the component, processor, controller, unit and connection interfaces from the same instance.
 * Four BusLists hold the audio and event inputs and outputs, which the add helpers fill and
 * terminate empties. The host's bus queries reach these lists by media type and direction through
 * getBusList. Parameter calls go to controllerParameters, and getParamValueByString first reads
 * the text as a number itself, so a value the parameter's own parsing rejects or leaves unclamped
 * still ends up normalized within 0 to 1.
 */
#include "vst3/single_component_effect.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace Steinberg::Vst {

namespace {

enum class NumberText { None, NonFinite, InRange, OutOfRange };

// How a value string reads as a number, the way the parameters' own parsing reads it (leading
// blanks and a '+' skipped, ASCII only): not at all, as the name of a non-finite value ("nan",
// "inf"), as a double, or as a decimal number beyond a double's range, given as the largest number
// of its sign (or as zero when it is below the smallest magnitude).
NumberText readNumberText(const TChar* text, double& number) noexcept {
  // Reads at most 128 characters, the size of a String128, and copies at most 127 of them, which
  // leaves room in the buffer.
  char buffer[128];
  std::size_t n = 0;
  std::size_t i = 0;
  auto blank = [](TChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  while (i < 128 && text[i] != 0 && blank(text[i])) ++i;
  // std::from_chars accepts neither leading whitespace nor a '+' sign, so both are skipped here.
  if (i < 128 && text[i] == u'+') ++i;
  // Copying stops at the terminator or at the first non-ASCII character; from_chars then parses
  // only the ASCII prefix.
  for (; i < 128 && text[i] != 0 && text[i] < 0x80 && n + 1 < sizeof buffer; ++i) {
    buffer[n++] = static_cast<char>(text[i]);
  }
  const auto result = std::from_chars(buffer, buffer + n, number);
  // A parse that consumed nothing, such as "abc", is not a number at all.
  if (result.ptr == buffer) return NumberText::None;
  if (result.ec == std::errc()) return std::isfinite(number) ? NumberText::InRange : NumberText::NonFinite;
  if (result.ec != std::errc::result_out_of_range) return NumberText::None;
  // 127 characters of mantissa can neither overflow nor underflow on their own, so the exponent's
  // sign tells which way the number left the range.
  const char* exponent =
      std::find_if(static_cast<const char*>(buffer), result.ptr, [](char c) { return c == 'e' || c == 'E'; });
  // If there is no exponent, find_if returns result.ptr and tiny is false. Example: "1e-400" has
  // '-' after 'e', so tiny is true and number becomes 0.0. "-1e400" gives -DBL_MAX.
  const bool tiny = exponent + 1 < result.ptr && exponent[1] == '-';
  number = tiny ? 0.0 : buffer[0] == '-' ? -DBL_MAX : DBL_MAX;
  return NumberText::OutOfRange;
}

}  // namespace

SingleComponentEffect::SingleComponentEffect() = default;

SingleComponentEffect::~SingleComponentEffect() = default;

// Via picks IComponent's base for IPluginBase and FObject's for FUnknown, so each of these IDs
// yields one fixed subobject pointer.
tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (answerInterface<IComponent>(this, iid, obj) ||
      answerInterface<IPluginBase, IComponent>(this, iid, obj) ||
      answerInterface<IAudioProcessor>(this, iid, obj) ||
      answerInterface<IProcessContextRequirements>(this, iid, obj) ||
      answerInterface<IEditController>(this, iid, obj) || answerInterface<IEditController2>(this, iid, obj) ||
      answerInterface<IUnitInfo>(this, iid, obj) || answerInterface<IConnectionPoint>(this, iid, obj) ||
      answerInterface<FUnknown, FObject>(this, iid, obj)) {
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context) {
  // A second initialize would register buses and parameters twice, also after a null context.
  if (initialized) return kResultFalse;
  initialized = true;
  hostContext = context;
  return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::terminate() {
  // Parameters and buses are emptied first; after this, getParameterCount and getBusCount report
  // nothing.
  controllerParameters.removeAll();
  removeAllBusses();
  if (peerConnection) {
    // peerConnection is moved out before the call, so a disconnect(this) coming back from the peer
    // finds no peer and returns kResultFalse instead of resetting the pointer in use.
    IPtr<IConnectionPoint> peer = std::move(peerConnection);
    peer->disconnect(this);
  }
  // Hosts unload the library after terminate; nothing of theirs may stay referenced.
  componentHandler.reset();
  hostContext.reset();
  // Clearing the flag lets a later initialize run again.
  initialized = false;
  return kResultOk;
}

// Any other media type or direction gives null, which getBusCount turns into 0 and the other bus
// calls into kInvalidArgument.
BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir) noexcept {
  if (type == kAudio) return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
  if (type == kEvent) return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
  return nullptr;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
  const BusList* list = getBusList(type, dir);
  return list ? list->size() : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  // A negative index is rejected before the list lookup, so size() never compares against it.
  if (index < 0) return kInvalidArgument;
  const BusList* list = getBusList(type, dir);
  if (!list || index >= list->size()) return kInvalidArgument;
  // Bus::getInfo fills only the name, type, flags and channel count, so media type and direction
  // come from the call's own arguments.
  bus.mediaType = type;
  bus.direction = dir;
  return list->at(index)->getInfo(bus) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  if (index < 0) return kInvalidArgument;
  BusList* list = getBusList(type, dir);
  if (!list || index >= list->size()) return kInvalidArgument;
  // Any nonzero TBool enables the bus, and the bus list updates its active mask along with it.
  list->setActive(index, state != 0);
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                            SpeakerArrangement* outputs, int32 numOuts) {
  // The checks run in this order: negative counts are invalid, more arrangements than buses give
  // kResultFalse, and a null array with a positive count is invalid.
  if (numIns < 0 || numOuts < 0) return kInvalidArgument;
  if (numIns > audioInputs.size() || numOuts > audioOutputs.size()) return kResultFalse;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
  // Fewer arrangements than buses change only the first ones. Example: with 2 input buses and
  // numIns 1, only bus 0 gets inputs[0] and bus 1 keeps its arrangement.
  for (int32 i = 0; i < numIns; ++i) {
    // The add helpers put only AudioBus objects into the audio lists, which is what this cast
    // relies on.
    if (auto* bus = static_cast<AudioBus*>(audioInputs.at(i))) bus->setArrangement(inputs[i]);
  }
  for (int32 i = 0; i < numOuts; ++i) {
    if (auto* bus = static_cast<AudioBus*>(audioOutputs.at(i))) bus->setArrangement(outputs[i]);
  }
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  // Any direction other than kInput reads the output list.
  const BusList& list = dir == kInput ? audioInputs : audioOutputs;
  if (index < 0 || index >= list.size()) return kInvalidArgument;
  arr = static_cast<const AudioBus*>(list.at(index))->getArrangement();
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
  // Only 32-bit samples are accepted; kSample64 gives kResultFalse.
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
  // A rejected setup leaves the previously stored processSetup in place.
  if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
  processSetup = setup;
  return kResultOk;
}

int32 PLUGIN_API SingleComponentEffect::getParameterCount() { return controllerParameters.getParameterCount(); }

tresult PLUGIN_API SingleComponentEffect::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  // An index outside the parameter list gives null and therefore kResultFalse.
  const Parameter* parameter = controllerParameters.getParameterByIndex(paramIndex);
  if (!parameter) return kResultFalse;
  info = parameter->getInfo();
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                               String128 string) {
  const Parameter* parameter = getParameterObject(id);
  if (!parameter || !string) return kResultFalse;
  parameter->toString(valueNormalized, string);
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getParamValueByString(ParamID id, TChar* string,
                                                               ParamValue& valueNormalized) {
  const Parameter* parameter = getParameterObject(id);
  if (!parameter || !string) return kResultFalse;
  double number = 0.0;
  ParamValue value = 0.0;
  // NaN and infinity texts are refused outright, since no parameter maps them to a normalized
  // value.
  switch (readNumberText(string, number)) {
    case NumberText::None:
    case NumberText::NonFinite: return kResultFalse;
    // A number the parameter's own parsing cannot hold (beyond a double, or a count beyond 64
    // bits) still is a number: it maps, and clamps, like any other.
    case NumberText::OutOfRange: value = parameter->toNormalized(number); break;
    case NumberText::InRange:
      // The parameter's own parsing is tried first. If it rejects text that still reads as a
      // number, the number read here is mapped through toNormalized.
      if (!parameter->fromString(string, value)) value = parameter->toNormalized(number);
      break;
  }
  // The parameter's own parsing does not clamp every number (a toggle or a step count takes it
  // as it is); the host gets a normalized value or nothing.
  if (!std::isfinite(value)) return kResultFalse;
  // Example: 1.7 becomes 1.0 and -0.2 becomes 0.0. "1e-400" has already been read as 0.0.
  valueNormalized = std::clamp(value, 0.0, 1.0);
  return kResultTrue;
}

ParamValue PLUGIN_API SingleComponentEffect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  const Parameter* parameter = getParameterObject(id);
  // An unknown ID passes the value through unchanged, and so does plainParamToNormalized below.
  return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue PLUGIN_API SingleComponentEffect::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  const Parameter* parameter = getParameterObject(id);
  return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue PLUGIN_API SingleComponentEffect::getParamNormalized(ParamID id) {
  const Parameter* parameter = getParameterObject(id);
  // An unknown ID reads as 0.0 rather than failing.
  return parameter ? parameter->getNormalized() : 0.0;
}

tresult PLUGIN_API SingleComponentEffect::setParamNormalized(ParamID id, ParamValue value) {
  Parameter* parameter = getParameterObject(id);
  if (!parameter) return kResultFalse;
  // Only the parameter's stored value changes here; the component handler is not called.
  parameter->setNormalized(value);
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setComponentHandler(IComponentHandler* handler) {
  // Assigning null drops the held handler, and terminate also resets it.
  componentHandler = handler;
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setKnobMode(KnobMode mode) {
  hostKnobMode = mode;
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::selectUnit(UnitID unitId) {
  selectedUnit = unitId;
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::connect(IConnectionPoint* other) {
  if (!other) return kInvalidArgument;
  // Only one peer is kept, so a second connect is refused until the first one disconnects.
  if (peerConnection) return kResultFalse;
  peerConnection = other;
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::disconnect(IConnectionPoint* other) {
  // Only the connected peer can disconnect; any other pointer, or null, gets kResultFalse.
  if (peerConnection && other == peerConnection.get()) {
    peerConnection.reset();
    return kResultTrue;
  }
  return kResultFalse;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags) {
  // The returned pointer stays owned by the list and becomes invalid once removeAllBusses runs.
  return static_cast<AudioBus*>(audioInputs.append(std::make_unique<AudioBus>(name, type, flags, arr)));
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type,
                                                int32 flags) {
  return static_cast<AudioBus*>(audioOutputs.append(std::make_unique<AudioBus>(name, type, flags, arr)));
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags) {
  return static_cast<EventBus*>(eventInputs.append(std::make_unique<EventBus>(name, type, flags, channels)));
}

EventBus* SingleComponentEffect::addEventOutput(const TChar* name, int32 channels, BusType type, int32 flags) {
  return static_cast<EventBus*>(eventOutputs.append(std::make_unique<EventBus>(name, type, flags, channels)));
}

// Clearing each list also zeroes its active mask, so the audio thread sees no active buses.
void SingleComponentEffect::removeAllBusses() noexcept {
  audioInputs.clear();
  audioOutputs.clear();
  eventInputs.clear();
  eventOutputs.clear();
}

}  // namespace Steinberg::Vst
