// The state document in the host's stream: a 4-byte little-endian length, then the JSON text. Every
// format carries the same bytes, so a state saved by one restores in another.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/module.h"
#include "params/parameter_ids.h"
#include "params/state_document.h"

namespace varnolith::plugins {

namespace {

constexpr int32 kPrefixBytes = 4;

void encodeLength(std::uint32_t length, unsigned char out[kPrefixBytes]) noexcept {
  for (int i = 0; i < kPrefixBytes; ++i) out[i] = static_cast<unsigned char>(length >> (8 * i));
}

std::int32_t decodeLength(const unsigned char in[kPrefixBytes]) noexcept {
  std::uint32_t length = 0;
  for (int i = 0; i < kPrefixBytes; ++i) length |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return static_cast<std::int32_t>(length);
}

// Exactly `size` bytes or nothing: a stream that reports any other count has failed.
bool readExactly(StateInput& stream, void* data, int32 size) {
  int32 got = 0;
  return stream.read(data, size, got) && got == size;
}

}  // namespace

Outcome Module::readState(StateInput& state, bool echoCheck) {
  // Hosts may hand the bytes the module has just read a second time (a VST 3 controller after its
  // component); the echo is good for that one call only.
  std::string echo;
  echo.swap(componentEcho);
  try {
    unsigned char prefix[kPrefixBytes] = {};
    int32 got = 0;
    if (!state.read(prefix, kPrefixBytes, got) || got != kPrefixBytes) {
      // The stream just read, not rewound: this module already holds that state.
      return echoCheck && got == 0 && !echo.empty() ? Outcome::Ok : Outcome::Refused;
    }
    const std::int32_t length = decodeLength(prefix);
    if (length < 1 || length > kMaxStateBytes) return Outcome::Refused;

    std::string text(static_cast<std::size_t>(length), '\0');
    if (!readExactly(state, text.data(), length)) return Outcome::Refused;
    if (echoCheck && text == echo) return Outcome::Ok;  // applied once already

    StateReadResult read = readStateDocument(text, static_cast<std::int32_t>(kind));
    if (!read.accepted()) return Outcome::Refused;
    StateDocument& document = read.document;

    // The only step that can still fail; it installs the audio only once the file has decoded,
    // and the audio thread takes it over at its next slice. A PLAYER that has no audio yet keeps
    // a path whose file is not there (another machine, a drive not mounted): the session must not
    // forget which file it was. One that plays a file keeps it and refuses the document.
    // The restored session decides the file: a load the editor started must not land on top of
    // it. The restore itself loads on this thread before it returns, so that a host exporting
    // right after opening the session hears the file from its first sample.
    if (kind == ModuleKind::Player) cancelFileLoad();
    bool fileMissing = false;
    if (kind == ModuleKind::Player && !document.path.empty()) {
      const std::filesystem::path file(document.path);
      std::error_code ec;
      const bool noAudioYet = player.latest.load()->channelCount == 0;
      if (noAudioYet && !std::filesystem::exists(file, ec)) {
        fileMissing = true;
      } else {
        installPlayerAudio(fileLoader.decodeHere(file, kPreloadLimitBytes));
      }
    }

    // From here on nothing fails, so the document is applied completely.
    if (kind == ModuleKind::Recorder) {
      restoreDestination(document.path);
    } else {
      modulePath.swap(document.path);
    }
    playerFileMissing = fileMissing;
    // Atomic slots: the audio thread picks the values up at its next slice.
    for (std::uint32_t id = 0; id < kParameterSlots; ++id) {
      const double value = id == kPlayRecord ? 0.0 : document.values[id];
      parameters.storeParameter(id, value);
      parameterRestored(id, value);
    }
    if (!echoCheck) componentEcho.swap(text);
    return Outcome::Ok;
  } catch (...) {
    return Outcome::Refused;
  }
}

void Module::restoreDestination(std::u16string& path) noexcept {
  try {
    auto slashed = [](std::u16string p) {
      std::replace(p.begin(), p.end(), u'\\', u'/');
      return p;
    };
    // The destination in effect already: the take goes on, whatever it is doing.
    if (slashed(path) == slashed(modulePath)) return;
    // A take of the old destination never goes on under the new name: it ends here, and an
    // active or armed recorder arms the restored one at once, as activation would.
    const bool armNow = active || recorder.ready.load() || recorder.recording.load();
    recorder.requestStop();
    recorder.finish();
    if (armNow && !path.empty()) prepareTakeOf(path);
  } catch (...) {
    // Not armed (a failed creation shows in the status line); the path is kept for the next
    // activation.
  }
  // The last take is finished and no longer the module's file: the status line must not show the
  // restored name as a finalized take. No writer runs now, so nothing else writes the flag.
  if (!recorder.ready.load() && !recorder.writerThread.joinable()) recorder.fileCreated.store(false);
  modulePath.swap(path);
}

Outcome Module::writeState(StateOutput& state) {
  try {
    StateValues values{};
    for (std::uint32_t id = 0; id < kParameterSlots; ++id) values[id] = parameters.readParameter(id);
    std::string text = buildStateDocument(static_cast<std::int32_t>(kind), values, modulePath);
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32>::max())) return Outcome::Refused;

    const auto length = static_cast<int32>(text.size());
    unsigned char prefix[kPrefixBytes];
    encodeLength(static_cast<std::uint32_t>(length), prefix);
    if (!state.write(prefix, kPrefixBytes)) return Outcome::Refused;
    if (!state.write(text.data(), length)) return Outcome::Refused;
    return Outcome::Ok;
  } catch (...) {
    return Outcome::Refused;
  }
}

}  // namespace varnolith::plugins
