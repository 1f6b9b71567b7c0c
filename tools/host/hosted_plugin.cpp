/*
 * Wraps one plug-in instance for the host commands: open loads the bundle, creates the first
 * audio-effect class and queries its processor and controller, then initializes it with a host
 * context. The state helpers treat the component state as a 4-byte little-endian length prefix
 * followed by a JSON document text. Readers strip the prefix, and writers add it back before
 * handing the bytes to both component and controller. Bus helpers query and set audio bus
 * arrangements and activation. close undoes open in reverse, so open and close may repeat on one
 * object.
 */
#include "hosted_plugin.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "vst3/string16.h"

namespace varnolith::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

HostedPlugin::~HostedPlugin() { close(); }

bool HostedPlugin::open(const std::string& bundle, std::string& error) {
  // Releases any earlier instance, so calling open twice does not leak the first library or
  // component.
  close();
  if (!loader_.load(bundle, error)) return false;
  IPluginFactory* factory = loader_.factory();
  for (int32 i = 0; i < factory->countClasses(); ++i) {
    PClassInfo info{};
    if (factory->getClassInfo(i, &info) != kResultOk) continue;
    if (std::string(info.category) != kVstAudioEffectClass) continue;
    void* obj = nullptr;
    // A failed instance of the first matching class aborts the open; no later class is tried.
    if (factory->createInstance(info.cid, IComponent::iid.bytes, &obj) != kResultOk || !obj) {
      error = "'" + bundle + "': createInstance failed";
      return false;
    }
    component_ = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
    className_ = info.name;
    break;
  }
  if (!component_) {
    error = "'" + bundle + "' registers no audio module class";
    return false;
  }
  processor_ = queryInterfacePtr<IAudioProcessor>(component_.get());
  controller_ = queryInterfacePtr<IEditController>(component_.get());
  // A component that was created but lacks either interface stays held with initialized_ false, so
  // close releases it without calling terminate.
  if (!processor_ || !controller_) {
    error = "'" + bundle + "': the component answers no audio processor or edit controller";
    return false;
  }
  hostContext_ = hosting::makeHostObject<hosting::HostApplication>();
  if (component_->initialize(hostContext_.get()) != kResultOk) {
    error = "'" + bundle + "': initialize failed";
    return false;
  }
  initialized_ = true;
  return true;
}

void HostedPlugin::close() {
  // terminate is only owed after initialize succeeded.
  if (initialized_ && component_) component_->terminate();
  initialized_ = false;
  controller_.reset();
  processor_.reset();
  component_.reset();
  hostContext_.reset();
  // The library is unloaded last because releasing the interfaces above still runs code inside it.
  loader_.unload();
}

bool HostedPlugin::findParameter(const std::string& key, ParamID& id) const {
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  // Only an all-digit key counts as an ID, and it is returned without checking that such a
  // parameter exists; "12x" or "-3" fall through to the title search.
  if (ec == std::errc() && ptr == key.data() + key.size()) {
    id = value;
    return true;
  }
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  const std::string wanted = lower(key);
  for (int32 i = 0; i < controller_->getParameterCount(); ++i) {
    ParameterInfo info{};
    if (controller_->getParameterInfo(i, info) != kResultOk) continue;
    // The first parameter whose title matches wins when several share a title.
    if (lower(utf16ToUtf8(info.title)) == wanted) {
      id = info.id;
      return true;
    }
  }
  return false;
}

std::string HostedPlugin::stateText() {
  auto stream = hosting::makeHostObject<hosting::MemoryStream>();
  // A failed save or a stream shorter than the prefix yields an empty string, which the callers
  // treat as having no document.
  if (component_->getState(stream.get()) != kResultOk || stream->data.size() < 4) return {};
  return std::string(stream->data.begin() + 4, stream->data.end());
}

namespace {

nlohmann::json parseDocument(const std::string& text) {
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  // Invalid JSON and non-object JSON both become an empty object, so the lookups below return
  // their defaults instead of throwing.
  return document.is_discarded() || !document.is_object() ? nlohmann::json::object() : document;
}

}  // namespace

int HostedPlugin::stateKind() {
  const nlohmann::json document = parseDocument(stateText());
  // A "kind" that is missing, fractional or a string reads as 0.
  return document.contains("kind") && document["kind"].is_number_integer() ? document["kind"].get<int>() : 0;
}

std::string HostedPlugin::statePath() {
  const nlohmann::json document = parseDocument(stateText());
  return document.contains("path") && document["path"].is_string() ? document["path"].get<std::string>() : "";
}

std::string HostedPlugin::statePathInFile(const std::string& stateFile) {
  std::ifstream file(stateFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A missing or unreadable file gives no bytes, so this returns "" rather than failing.
  if (bytes.size() < 4) return {};
  const nlohmann::json document = parseDocument(bytes.substr(4));
  return document.contains("path") && document["path"].is_string() ? document["path"].get<std::string>() : "";
}

bool HostedPlugin::applyStateBytes(std::vector<char> bytes, std::string& error) {
  auto stream = hosting::makeHostObject<hosting::MemoryStream>(std::move(bytes));
  if (component_->setState(stream.get()) != kResultOk) {
    error = "the module refused the state";
    return false;
  }
  // setState moved the position while reading, and the controller must read the same bytes from
  // the start.
  stream->position = 0;
  // Hosts hand the same state to the controller side; this module treats both alike.
  if (controller_->setComponentState(stream.get()) != kResultOk) {
    error = "the controller refused the state";
    return false;
  }
  return true;
}

bool HostedPlugin::applyStateText(const std::string& text, std::string& error) {
  std::vector<char> bytes(4 + text.size());
  const auto length = static_cast<std::uint32_t>(text.size());
  // Writes the length least significant byte first, e.g. 300 characters (0x12C) give the bytes
  // 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
  std::copy(text.begin(), text.end(), bytes.begin() + 4);
  return applyStateBytes(std::move(bytes), error);
}

bool HostedPlugin::loadStateFile(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read state file '" + path + "'";
    return false;
  }
  // The file already holds the prefix, because saveStateFile writes the component's bytes
  // unchanged.
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!applyStateBytes(std::move(bytes), error)) {
    error += " in '" + path + "'";
    return false;
  }
  return true;
}

bool HostedPlugin::saveStateFile(const std::string& path, std::string& error) {
  auto stream = hosting::makeHostObject<hosting::MemoryStream>();
  if (component_->getState(stream.get()) != kResultOk) {
    error = "the module could not save its state";
    return false;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(stream->data.data(), static_cast<std::streamsize>(stream->data.size()));
  if (!file) {
    error = "cannot write state file '" + path + "'";
    return false;
  }
  return true;
}

bool HostedPlugin::setModulePath(const std::string& path, std::string& error) {
  const std::string text = stateText();
  if (text.empty()) {
    error = "the module has no state document";
    return false;
  }
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  // Parses strictly here instead of through parseDocument, which would swap an unreadable document
  // for an empty object and so lose every other field on write-back.
  if (document.is_discarded() || !document.is_object()) {
    error = "the module's state document is not JSON";
    return false;
  }
  // Only "path" is replaced; all other keys of the document are written back as they were.
  document["path"] = path;
  if (!applyStateText(document.dump(), error)) {
    error += " (path '" + path + "')";
    return false;
  }
  return true;
}

bool HostedPlugin::setMainChannels(int inputChannels, int outputChannels) {
  auto arrangement = [](int channels) -> SpeakerArrangement {
    if (channels == 1) return SpeakerArr::kMono;
    // A channel count becomes a mask of that many low bits, e.g. 2 gives 0b11 = 3; 64 or more sets
    // every bit, since shifting a 64-bit value by 64 is undefined.
    return channels >= 64 ? ~SpeakerArrangement{0} : (SpeakerArrangement{1} << channels) - 1;
  };
  std::vector<SpeakerArrangement> ins, outs;
  for (int i = 0; i < busCount(kInput); ++i) {
    SpeakerArrangement a = 0;
    processor_->getBusArrangement(kInput, i, a);
    // A count of 0 or less keeps bus 0's current arrangement, and buses past 0 always keep theirs.
    ins.push_back(i == 0 && inputChannels > 0 ? arrangement(inputChannels) : a);
  }
  for (int i = 0; i < busCount(kOutput); ++i) {
    SpeakerArrangement a = 0;
    processor_->getBusArrangement(kOutput, i, a);
    outs.push_back(i == 0 && outputChannels > 0 ? arrangement(outputChannels) : a);
  }
  return processor_->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<int32>(ins.size()),
                                        outs.empty() ? nullptr : outs.data(),
                                        static_cast<int32>(outs.size())) == kResultOk;
}

void HostedPlugin::activateAllAudioBuses() {
  for (BusDirection dir : {kInput, kOutput}) {
    for (int i = 0; i < busCount(dir); ++i) component_->activateBus(kAudio, dir, i, 1);
  }
}

int HostedPlugin::busChannels(BusDirection dir, int index) const {
  BusInfo info{};
  // A bus the component cannot describe counts as 0 channels.
  if (component_->getBusInfo(kAudio, dir, index, info) != kResultOk) return 0;
  return info.channelCount;
}

int HostedPlugin::busCount(BusDirection dir) const { return component_->getBusCount(kAudio, dir); }

}  // namespace varnolith::host
