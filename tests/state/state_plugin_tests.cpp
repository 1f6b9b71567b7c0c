// getState / setState / setComponentState on real plug-in objects: the stream framing, the
// all-or-nothing application and the Player's file load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "editor/status_text.h"
#include "params/state_document.h"
#include "params/state_text.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "support/process_block.h"
#include "vst3/string16.h"

namespace varnolith::plugins {
namespace {

using Steinberg::IPtr;
using Steinberg::kInvalidArgument;
using Steinberg::kNotImplemented;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::Vst::IComponent;
using Steinberg::Vst::IEditController;
using varnolith::testing::composeText;
using varnolith::testing::defaultParametersText;
using varnolith::testing::jsonString;
using varnolith::testing::makeHostObject;
using varnolith::testing::MemoryStream;
using varnolith::testing::parametersText;

// Deleter for plug-ins built by makePlugin. It calls terminate before release because release may
// destroy the object, so each initialize is paired with a terminate even when an assertion ends
// the test early.
struct PluginRelease {
  void operator()(UtilityPlugin* plugin) const {
    plugin->terminate();
    plugin->release();
  }
};
using PluginPtr = std::unique_ptr<UtilityPlugin, PluginRelease>;

// The plug-in is initialized with no host context. EXPECT_EQ is used rather than ASSERT_EQ because
// gtest's fatal assertions can only appear in functions returning void.
PluginPtr makePlugin(ModuleKind kind) {
  PluginPtr plugin(new UtilityPlugin(kind));
  EXPECT_EQ(plugin->initialize(nullptr), kResultOk);
  return plugin;
}

// Builds a state stream: a 4-byte little-endian length, then the text. The length defaults to the
// text size, and tests can override it to disagree with the text. For example, 300 bytes of text
// gives the prefix 0x2C 0x01 0x00 0x00. A length of -1 becomes 0xFFFFFFFF after the unsigned cast,
// so four 0xFF bytes are written.
std::vector<char> framed(const std::string& text, std::optional<std::int32_t> length = std::nullopt) {
  const auto l = static_cast<std::uint32_t>(length.value_or(static_cast<std::int32_t>(text.size())));
  std::vector<char> bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(l >> (8 * i)));
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// UtilityPlugin carries both IComponent::setState and IEditController::setState. The cast picks
// the component's reader, which applies the document; the controller's version returns
// kNotImplemented.
tresult setState(UtilityPlugin& plugin, IBStream* stream) { return static_cast<IComponent&>(plugin).setState(stream); }
// The controller's entry point for the component state. The refusal and missing-file tests drive
// it alongside setState.
tresult setComponentState(UtilityPlugin& plugin, IBStream* stream) {
  return static_cast<IEditController&>(plugin).setComponentState(stream);
}

// Frames the whole text with its true length and applies it through the component entry point,
// returning that call's result unchanged.
tresult load(UtilityPlugin& plugin, const std::string& text) {
  auto stream = makeHostObject<MemoryStream>(framed(text));
  return setState(plugin, stream.get());
}

// getState into a fresh stream; the text after a checked length prefix.
std::string save(UtilityPlugin& plugin) {
  auto stream = makeHostObject<MemoryStream>();
  EXPECT_EQ(static_cast<IComponent&>(plugin).getState(stream.get()), kResultOk);
  const std::vector<char>& bytes = stream->data;
  if (bytes.size() < 4) {
    ADD_FAILURE() << "no length prefix";
    return {};
  }
  std::uint32_t length = 0;
  // Decodes the little-endian prefix. Each byte goes through unsigned char first, so bytes of 0x80
  // and above are not sign-extended into the higher bits.
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  // The prefix must count exactly the text bytes written after it, no more and no less.
  EXPECT_EQ(length, bytes.size() - 4);
  return std::string(bytes.begin() + 4, bytes.end());
}

// path::u8string yields char8_t units. Copying them into std::string gives UTF-8 text that
// jsonString and the string comparisons accept.
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Everything a state document may change.
struct Snapshot {
  // Slot values are kept as raw bit patterns, so the defaulted == tells apart values that compare
  // equal as doubles, such as 0.0 and -0.0.
  std::array<std::uint64_t, kParameterSlots> slots{};
  // Left empty for ids where getParameterObject returns null, so the comparison also notices an
  // object appearing or vanishing.
  std::array<std::optional<std::uint64_t>, kParameterSlots> objects{};
  std::u16string path;
  // Compared by pointer identity, so newly installed audio counts as a change even when its frame
  // count matches.
  const DecodedAudio* audio = nullptr;
  std::uint64_t frames = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(UtilityPlugin& plugin) {
  Snapshot s;
  for (std::uint32_t id = 0; id < kParameterSlots; ++id) {
    s.slots[id] = std::bit_cast<std::uint64_t>(plugin.parameters.readParameter(id));
    if (auto* object = plugin.getParameterObject(id)) s.objects[id] = std::bit_cast<std::uint64_t>(object->getNormalized());
  }
  s.path = plugin.modulePath;
  s.audio = plugin.player.latest.load();
  s.frames = plugin.player.frameCount.load();
  return s;
}

// The 0-based entry `index` of the "parameters" array, as written.
std::string arrayEntry(const std::string& text, std::size_t index) {
  // The 14 skips the characters of "parameters":[ itself. Each further step moves past one comma,
  // so this relies on entries that contain no commas. For index 0, the result is the text between
  // [ and the first , or ].
  std::size_t begin = text.find("\"parameters\":[") + 14;
  for (std::size_t i = 0; i < index; ++i) begin = text.find(',', begin) + 1;
  return text.substr(begin, text.find_first_of(",]", begin) - begin);
}

// A scratch folder with small mono 16-bit WAV files.
class StateFiles : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so concurrent test processes and
  // different tests never share a folder. remove_all first clears anything left by an earlier
  // crashed run.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("varnolith_state_") + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a 44-byte header and then the samples. For 480 frames, dataBytes is 960 and the RIFF
  // size field is 36 + 960 = 996. The byte rate is 8000 × 2 = 16000 and the block align is 2, as
  // one 16-bit channel needs. The name goes through u8path, so non-ASCII UTF-8 names map to the
  // right file.
  std::filesystem::path writeWav(const std::string& name, std::uint32_t frames) {
    const std::filesystem::path path = dir_ / std::filesystem::u8path(name);
    const std::uint32_t rate = 8000;
    const std::uint32_t dataBytes = frames * 2;
    std::string bytes;
    auto u32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [&](std::uint16_t v) {
      bytes += static_cast<char>(v);
      bytes += static_cast<char>(v >> 8);
    };
    bytes += "RIFF";
    u32(36 + dataBytes);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    bytes += "data";
    u32(dataBytes);
    // i * 300 wraps modulo 65536 when cast. Only the frame count matters to these tests, not the
    // sample values.
    for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(i * 300));
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(StateFiles, FreshPlayerSavesTheExactDocumentAndItLoadsBack) {
  PluginPtr player = makePlugin(ModuleKind::Player);
  player->modulePath = u"C:\\Audio\\loop.wav";  // as chosen on Windows; getState loads nothing
  auto stream = makeHostObject<MemoryStream>();
  ASSERT_EQ(static_cast<IComponent&>(*player).getState(stream.get()), kResultOk);
  // Keys appear in alphabetical order. The Windows path is written with forward slashes, and kind
  // 5 is what a Player saves.
  const std::string expected =
      "{\"kind\":5,\"parameters\":" + defaultParametersText() + ",\"path\":\"C:/Audio/loop.wav\",\"schema\":1}";
  EXPECT_EQ(stream->data, framed(expected));

  // The same document naming a real file here: a new Player loads it and takes everything over.
  const std::filesystem::path wav = writeWav("loop.wav", 480);
  PluginPtr restored = makePlugin(ModuleKind::Player);
  // Moves the slot away from the default document's value, so the 1.0 checked after loading proves
  // the load wrote it.
  restored->parameters.storeParameter(kFollowTransport, 0.0);
  const std::string local = "{\"kind\":5,\"parameters\":" + defaultParametersText() +
                            ",\"path\":" + jsonString(utf8(wav)) + ",\"schema\":1}";
  ASSERT_EQ(load(*restored, local), kResultOk);
  EXPECT_EQ(restored->player.frameCount.load(), 480u);
  EXPECT_EQ(restored->modulePath, wav.u16string());
  EXPECT_EQ(restored->parameters.readParameter(kFollowTransport), 1.0);
  EXPECT_EQ(restored->getParameterObject(kFollowTransport)->getNormalized(), 1.0);
}

TEST_F(StateFiles, RoundTripRestoresEverySlotBitForBitInEveryKind) {
  const std::filesystem::path wav = writeWav("round trip.wav", 100);
  // A fixed seed keeps the random slot values, and so any failing document, the same on every run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Covers the kinds numbered 1 to 8, each with its own source and target plug-in.
  for (std::int32_t k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    const auto kind = static_cast<ModuleKind>(k);
    PluginPtr source = makePlugin(kind);
    for (std::uint32_t id = 0; id < kParameterSlots; ++id) source->setParamNormalized(id, unit(random));
    // A play or record request is never saved. The document holds 0 for this slot, and the target
    // restores 0.
    source->setParamNormalized(kPlayRecord, 1.0);  // playing or recording right now
    // Only a Player opens its file on load, so it gets a real WAV. Other kinds store the path as
    // given.
    source->modulePath = kind == ModuleKind::Player ? wav.u16string() : u"C:\\Takes\\take.wav";

    const std::string text = save(*source);
    EXPECT_EQ(arrayEntry(text, kPlayRecord), "0");
    PluginPtr target = makePlugin(kind);
    ASSERT_EQ(load(*target, text), kResultOk) << text;

    for (std::uint32_t id = 0; id < kParameterSlots; ++id) {
      // Every other slot must come back with exactly the bits the source holds.
      const double expected = id == kPlayRecord ? 0.0 : source->parameters.readParameter(id);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(target->parameters.readParameter(id)),
                std::bit_cast<std::uint64_t>(expected))
          << "slot " << id;
      if (auto* object = target->getParameterObject(id)) { EXPECT_EQ(object->getNormalized(), expected) << id; }
    }
    std::u16string expectedPath = source->modulePath;
    // The document writes separators as forward slashes, so the restored path has them too.
    std::replace(expectedPath.begin(), expectedPath.end(), u'\\', u'/');
    EXPECT_EQ(target->modulePath, expectedPath);
    if (kind == ModuleKind::Player) { EXPECT_EQ(target->player.frameCount.load(), 100u); }
    // Saving the restored module gives the same document again.
    EXPECT_EQ(save(*target), text);
  }
}

// One malformed or unloadable input, applied to a loaded Player through both entry points.
struct Refusal {
  const char* name;
  std::function<IPtr<MemoryStream>()> stream;  // null stream when it returns null
  // Set only for the length-prefix cases. A position of 4 means the reader stopped after the
  // prefix and read none of the text.
  std::optional<std::size_t> position;         // where reading must have stopped, when it matters
};

// Every refusal leaves store, parameter objects, path and loaded audio as they were, through both
// entry points. The base document is valid and would change all of them (the last check shows it).
TEST_F(StateFiles, EveryRefusalChangesNothing) {
  // Different frame counts, 200 and 300, make it visible which file's audio is installed.
  const std::filesystem::path loaded = writeWav("loaded.wav", 200);
  const std::filesystem::path other = writeWav("other.wav", 300);
  const std::string otherPath = jsonString(utf8(other));
  const std::string params = parametersText(kParameterSlots, "0.25");
  const std::string valid = composeText("5", params, otherPath, "1");
  // kMaxPathUnits 'x' characters plus the folder prefix take the path past the limit on its own.
  const std::string longPath = jsonString(utf8(dir_) + "/" + std::string(kMaxPathUnits, 'x') + ".wav");

  // Each case holds a factory rather than a stream, so every entry point gets a new stream read
  // from position 0.
  auto text = [](std::string t) { return [t] { return makeHostObject<MemoryStream>(framed(t)); }; };
  auto bytes = [](std::vector<char> b) { return [b] { return makeHostObject<MemoryStream>(b); }; };
  std::string padded = valid;
  // The padding is trailing spaces, which JSON allows, so the length is the only reason for this
  // refusal.
  padded.resize(static_cast<std::size_t>(kMaxStateBytes) + 1, ' ');
  // The prefix claims one byte more than the stream holds.
  std::vector<char> shortText = framed(valid);
  shortText.pop_back();

  const std::vector<Refusal> cases = {
      {"null stream", [] { return IPtr<MemoryStream>(); }, {}},
      {"empty stream", bytes({}), {}},
      {"three-byte prefix", bytes({1, 0, 0}), {}},
      {"length 0", bytes(framed(valid, 0)), 4},
      {"length -1", bytes(framed(valid, -1)), 4},
      {"length 1048577 of a valid padded document", bytes(framed(padded)), 4},
      {"text one byte short", bytes(shortText), {}},
      {"schema 2", text(composeText("5", params, otherPath, "2")), {}},
      {"other kind", text(composeText("6", params, otherPath, "1")), {}},
      {"511 entries", text(composeText("5", parametersText(511, "0.25"), otherPath, "1")), {}},
      {"513 entries", text(composeText("5", parametersText(513, "0.25"), otherPath, "1")), {}},
      {"entry 1.0000001", text(composeText("5", parametersText(512, "0.25", 511, "1.0000001"), otherPath, "1")), {}},
      {"entry -0.5", text(composeText("5", parametersText(512, "0.25", 1, "-0.5"), otherPath, "1")), {}},
      {"entry \"0.5\"", text(composeText("5", parametersText(512, "0.25", 2, "\"0.5\""), otherPath, "1")), {}},
      {"entry true", text(composeText("5", parametersText(512, "0.25", 2, "true"), otherPath, "1")), {}},
      {"comment", text(valid + " /* saved */"), {}},
      {"trailing comma", text(composeText("5", params, otherPath, "1,")), {}},
      {"second value", text(valid + valid), {}},
      {"top-level array", text("[" + valid + "]"), {}},
      {"invalid UTF-8 in path", text(composeText("5", params, "\"" + utf8(dir_) + "/\xc3(.wav\"", "1")), {}},
      {"path over 32767 units", text(composeText("5", params, longPath, "1")), {}},
      {"path to a missing file", text(composeText("5", params, jsonString(utf8(dir_ / "missing.wav")), "1")), {}},
      {"path to a file that is not WAV",
       text(composeText("5", params, jsonString(utf8(dir_)), "1")), {}},
  };

  using Entry = tresult (*)(UtilityPlugin&, IBStream*);
  const std::pair<const char*, Entry> entries[] = {{"setState", &setState}, {"setComponentState", &setComponentState}};
  for (const auto& [entryName, entry] : entries) {
    SCOPED_TRACE(entryName);
    PluginPtr player = makePlugin(ModuleKind::Player);
    // The base state uses 0.75 and loaded.wav, so the valid document, with 0.25 and other.wav,
    // would change every snapshot field.
    ASSERT_EQ(load(*player, composeText("5", parametersText(512, "0.75"), jsonString(utf8(loaded)), "1")), kResultOk);
    ASSERT_EQ(player->player.frameCount.load(), 200u);
    const Snapshot before = snapshot(*player);

    for (const Refusal& c : cases) {
      // In the null-stream case stream.get() is null. That case has no position, so the stream is
      // never dereferenced.
      IPtr<MemoryStream> stream = c.stream();
      EXPECT_EQ(entry(*player, stream.get()), kResultFalse) << c.name;
      // The whole store, every parameter object, the path and the audio pointer must all be
      // untouched.
      EXPECT_TRUE(snapshot(*player) == before) << c.name;
      if (c.position) { EXPECT_EQ(stream->position, *c.position) << c.name; }
    }

    // The base document itself is accepted and changes every part of the state.
    auto stream = makeHostObject<MemoryStream>(framed(valid));
    // Checked after all refusals, so the same plug-in shows that nothing earlier blocked a valid
    // load.
    EXPECT_EQ(entry(*player, stream.get()), kResultOk);
    EXPECT_EQ(player->player.frameCount.load(), 300u);
    EXPECT_EQ(player->modulePath, other.u16string());
    EXPECT_EQ(player->parameters.readParameter(kGain), 0.25);
    EXPECT_EQ(player->getParameterObject(kFollowTransport)->getNormalized(), 0.25);
  }
}

TEST_F(StateFiles, DocumentWithoutPathKeepsTheAudioAndClearsThePath) {
  const std::filesystem::path wav = writeWav("kept.wav", 64);
  PluginPtr player = makePlugin(ModuleKind::Player);
  // Loads a real file first, so the next document's lack of a path can be seen keeping the audio.
  ASSERT_EQ(load(*player, composeText("5", parametersText(512), jsonString(utf8(wav)), "1")), kResultOk);
  // Kept to check later that the same decoded audio object is still installed, not a reload.
  const DecodedAudio* audio = player->player.latest.load();

  // Integer entries 0 and 1, and entry 3 asking to play: accepted, but nothing starts playing.
  ASSERT_EQ(load(*player, composeText("5", parametersText(512, "1", 200, "0"), std::nullopt, "1")), kResultOk);
  // A document without a path key empties the path while keeping the audio.
  EXPECT_TRUE(player->modulePath.empty());
  EXPECT_EQ(player->player.latest.load(), audio);
  EXPECT_EQ(player->player.frameCount.load(), 64u);
  EXPECT_EQ(player->parameters.readParameter(kFollowTransport), 1.0);
  EXPECT_EQ(player->parameters.readParameter(200), 0.0);
  // Entry 3 asked to play, but play/record is restored as 0 in both the store and the parameter
  // object.
  EXPECT_EQ(player->parameters.readParameter(kPlayRecord), 0.0);
  EXPECT_EQ(player->getParameterObject(kPlayRecord)->getNormalized(), 0.0);
}

// A session opened where the PLAYER's file is not (another machine, a drive not mounted): a PLAYER
// without audio keeps the parameters and the path, plays silence, saves the path unchanged and
// loads the file once it is chosen or restored again. Malformed documents are still refused whole.
TEST_F(StateFiles, PlayerWithoutAudioKeepsTheMissingFilesPathAndLoadsItLater) {
  // Neither the "away" folder nor the file exists yet.
  const std::filesystem::path missing = dir_ / "away" / "loop.wav";
  const std::string document = composeText("5", parametersText(kParameterSlots, "0.25"), jsonString(utf8(missing)), "1");
  const std::string other = composeText("5", parametersText(kParameterSlots, "0.5"), jsonString(utf8(dir_ / "gone.wav")), "1");

  // The loop runs the same session twice, once per way the file is brought back.
  for (const char* reloadBy : {"restoring the state again", "choosing the file"}) {
    SCOPED_TRACE(reloadBy);
    PluginPtr player = makePlugin(ModuleKind::Player);

    // Refused whole as before: a malformed document, and a path that exists but is no WAV file.
    const Snapshot fresh = snapshot(*player);
    // Schema 2 is refused even though the named file is merely missing.
    EXPECT_EQ(load(*player, composeText("5", parametersText(kParameterSlots, "0.25"), jsonString(utf8(missing)), "2")),
              kResultFalse);
    EXPECT_EQ(load(*player, composeText("5", parametersText(511, "0.25"), jsonString(utf8(missing)), "1")), kResultFalse);
    // The folder exists, so this is "present but not WAV", which is refused rather than treated as
    // missing.
    EXPECT_EQ(load(*player, composeText("5", parametersText(kParameterSlots, "0.25"), jsonString(utf8(dir_)), "1")),
              kResultFalse);
    EXPECT_TRUE(snapshot(*player) == fresh);
    // Refusals leave the missing-file flag clear.
    EXPECT_FALSE(player->playerFileMissing);

    // Another missing file first, then the session's own: each is kept, with its parameters.
    ASSERT_EQ(load(*player, other), kResultOk);
    EXPECT_EQ(player->modulePath, (dir_ / "gone.wav").u16string());
    ASSERT_EQ(load(*player, document), kResultOk);
    auto echo = makeHostObject<MemoryStream>(framed(document));
    // The controller's entry point accepts the same missing-file document and leaves the same
    // state.
    EXPECT_EQ(setComponentState(*player, echo.get()), kResultOk);
    EXPECT_EQ(player->modulePath, missing.u16string());
    EXPECT_TRUE(player->playerFileMissing);
    EXPECT_EQ(player->parameters.readParameter(kGain), 0.25);
    ASSERT_NE(player->getParameterObject(kFollowTransport), nullptr);
    EXPECT_EQ(player->getParameterObject(kFollowTransport)->getNormalized(), 0.25);
    EXPECT_EQ(player->player.frameCount.load(), 0u);
    // No audio is a decoded object with zero channels, not a null pointer.
    EXPECT_EQ(player->player.latest.load()->channelCount, 0u);
    std::string savedPath = utf8(missing);
    std::replace(savedPath.begin(), savedPath.end(), '\\', '/');  // saved with forward slashes
    EXPECT_NE(save(*player).find("\"path\":" + jsonString(savedPath) + ","), std::string::npos)
        << "the next save must still name the file";
    EXPECT_EQ(composeStatusText(*player), "loop.wav | File not found");

    // The transport plays: silence, and nothing starts.
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 256, 48000.0};
    ASSERT_EQ(player->setupProcessing(setup), kResultOk);
    ASSERT_EQ(player->setActive(true), kResultOk);
    ASSERT_EQ(player->setProcessing(true), kResultOk);
    varnolith::testing::ProcessBlock block(Steinberg::Vst::kSample32, 256);
    block.addOutput(2);
    // Outputs are prefilled with 0.5, so the zeros checked below must have been written by the
    // plug-in.
    block.fillOutputs(0.5);
    for (int b = 0; b < 2; ++b) {
      // The transport runs, and the second block starts 256 samples later.
      block.setTransport(true, 256 * b);
      ASSERT_EQ(player->process(block.data(256)), kResultOk);
      for (int32 i = 0; i < 256; ++i) ASSERT_EQ(block.out(0, 0, i), 0.0) << i;
    }
    EXPECT_FALSE(player->player.playing.load());
    player->setProcessing(false);
    ASSERT_EQ(player->setActive(false), kResultOk);

    // The file turns up.
    std::filesystem::create_directories(missing.parent_path());
    std::filesystem::copy_file(writeWav("source.wav", 120), missing);
    if (std::string(reloadBy) == "choosing the file") {
      std::string error;
      ASSERT_TRUE(player->setModuleFile(missing.u16string(), error)) << error;
      // finishFileLoad(true) hands the decoded file over and reports whether it was installed.
      ASSERT_EQ(player->finishFileLoad(true).outcome, plugins::FileLoadReport::Outcome::Installed);
    } else {
      ASSERT_EQ(load(*player, document), kResultOk);
    }
    EXPECT_EQ(player->player.frameCount.load(), 120u);
    EXPECT_FALSE(player->playerFileMissing);
    EXPECT_EQ(player->modulePath, missing.u16string());

    // Now that it plays a file, a document naming a missing one is refused whole.
    const Snapshot loaded = snapshot(*player);
    // Once audio is loaded, a missing file is a refusal again, and the state stays as it was.
    EXPECT_EQ(load(*player, other), kResultFalse);
    EXPECT_TRUE(snapshot(*player) == loaded);
    EXPECT_FALSE(player->playerFileMissing);
    // dir_ is shared by both loop passes, so the file must be gone again before the second pass
    // starts.
    std::filesystem::remove_all(missing.parent_path());
  }
}

// The same session, where the user then chooses a file that does not load: the session's file is
// still the one missing, saved and named as such, and nothing plays.
TEST_F(StateFiles, PlayerWithoutAudioKeepsTheMissingFileWhenTheChosenFileFails) {
  const std::filesystem::path missing = dir_ / "away" / "loop.wav";
  PluginPtr player = makePlugin(ModuleKind::Player);
  // Starts from the missing-file session: a path is kept but there is no audio.
  ASSERT_EQ(load(*player, composeText("5", defaultParametersText(), jsonString(utf8(missing)), "1")), kResultOk);

  // A WAV file without channels: its header reads, its decode fails.
  std::filesystem::path corrupt = writeWav("corrupt.wav", 64);
  {
    // In the header writeWav builds, byte 22 holds the channel count. Writing zeros there gives a
    // file whose header parses and whose decode fails. The block closes the stream before the
    // load.
    std::fstream file(corrupt, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(22);
    file.write("\0\0", 2);
  }
  // The choice starts a load; its failure arrives with the hand-over.
  std::string error;
  // Choosing the file only starts the load. The outcome is known when finishFileLoad hands over
  // the result.
  ASSERT_TRUE(player->setModuleFile(corrupt.u16string(), error)) << error;
  const plugins::FileLoadReport report = player->finishFileLoad(true);
  EXPECT_EQ(report.outcome, plugins::FileLoadReport::Outcome::Failed);
  EXPECT_NE(report.error, "");

  // The failed choice leaves the status naming the session's missing file.
  EXPECT_EQ(composeStatusText(*player), "loop.wav | File not found");
  std::string savedPath = utf8(missing);
  std::replace(savedPath.begin(), savedPath.end(), '\\', '/');
  const std::string saved = save(*player);
  // The failure message prints the saved text from "path" onward. min guards against npos when the
  // key is absent.
  EXPECT_NE(saved.find("\"path\":" + jsonString(savedPath) + ","), std::string::npos)
      << saved.substr(std::min(saved.find("\"path\""), saved.size()));

  Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 256, 48000.0};
  ASSERT_EQ(player->setupProcessing(setup), kResultOk);
  ASSERT_EQ(player->setActive(true), kResultOk);
  ASSERT_EQ(player->setProcessing(true), kResultOk);
  varnolith::testing::ProcessBlock block(Steinberg::Vst::kSample32, 256);
  block.addOutput(2);
  for (int b = 0; b < 2; ++b) {
    // Both channels are refilled before every block, so each block's zeros are freshly written.
    block.fillOutputs(0.5);
    block.setTransport(true, 256 * b);
    ASSERT_EQ(player->process(block.data(256)), kResultOk);
    for (int32 c = 0; c < 2; ++c) {
      for (int32 i = 0; i < 256; ++i) ASSERT_EQ(block.out(0, c, i), 0.0) << "block " << b << " channel " << c;
    }
  }
  player->setProcessing(false);
  ASSERT_EQ(player->setActive(false), kResultOk);
}

TEST(StatePlugin, PathsAreKeptAsReadAndWrittenWithForwardSlashes) {
  struct Case {
    ModuleKind kind;
    std::string jsonPath;
    std::u16string stored;
    std::string written;
  };
  // JSON escapes the backslashes, so the stored path has single backslashes. The second case mixes
  // both separators with multi-byte UTF-8, including a four-byte sequence that UTF-16 holds as a
  // surrogate pair. The literals are split because a \x escape would otherwise absorb the
  // following hex digit e.
  const Case cases[] = {
      {ModuleKind::Recorder, "\"C:\\\\Takes\\\\night.wav\"", u"C:\\Takes\\night.wav", "\"C:/Takes/night.wav\""},
      {ModuleKind::Input, "\"D:\\\\Gr\xc3\xb6\xc3\x9f" "e\\\\\xe9\x9f\xb3/\xf0\x9f\x8e\xb5.wav\"",
       u"D:\\Gr\u00f6\u00dfe\\\u97f3/\U0001F3B5.wav", "\"D:/Gr\xc3\xb6\xc3\x9f" "e/\xe9\x9f\xb3/\xf0\x9f\x8e\xb5.wav\""},
  };
  for (const Case& c : cases) {
    PluginPtr plugin = makePlugin(c.kind);
    // The document's kind field is the enum's number written as decimal text.
    const std::string kind = std::to_string(static_cast<int>(c.kind));
    ASSERT_EQ(load(*plugin, composeText(kind, parametersText(512), c.jsonPath, "1")), kResultOk) << c.jsonPath;
    EXPECT_EQ(plugin->modulePath, c.stored);
    EXPECT_NE(save(*plugin).find("\"path\":" + c.written + ","), std::string::npos) << c.written;
  }
}

// 0xDBFF is a high surrogate with no low surrogate after it. It is saved as the UTF-8 bytes of
// U+FFFD, so the document stays valid, and it loads back as U+FFFD with forward slashes.
TEST(StatePlugin, UnpairedSurrogateInThePathStillSavesAReadableDocument) {
  PluginPtr plugin = makePlugin(ModuleKind::Output);
  plugin->modulePath = u"C:\\a";
  plugin->modulePath += static_cast<char16_t>(0xDBFF);
  plugin->modulePath += u".wav";
  const std::string text = save(*plugin);
  EXPECT_NE(text.find("\"path\":\"C:/a\xef\xbf\xbd.wav\""), std::string::npos) << text;

  PluginPtr restored = makePlugin(ModuleKind::Output);
  ASSERT_EQ(load(*restored, text), kResultOk);
  EXPECT_EQ(restored->modulePath, u"C:/a\ufffd.wav");
}

TEST(StatePlugin, ReadsExactlyTheFramedBytesAndAcceptsTheLargestLength) {
  PluginPtr plugin = makePlugin(ModuleKind::Summing);
  std::string text = composeText("3", parametersText(512, "0.125"), "\"\"", "1");
  // The text is padded with newlines to exactly kMaxStateBytes, the largest length the reader
  // accepts.
  text.resize(static_cast<std::size_t>(kMaxStateBytes), '\n');
  std::vector<char> bytes = framed(text);
  bytes.insert(bytes.end(), {'t', 'r', 'a', 'i', 'l'});  // whatever follows belongs to the host
  auto stream = makeHostObject<MemoryStream>(bytes);
  ASSERT_EQ(setState(*plugin, stream.get()), kResultOk);
  // The reader consumes the prefix and exactly the framed bytes. The five trailing bytes stay
  // unread for the host.
  EXPECT_EQ(stream->position, 4u + static_cast<std::size_t>(kMaxStateBytes));
  EXPECT_EQ(plugin->parameters.readParameter(kActiveStrips), 0.125);
  EXPECT_EQ(plugin->getParameterObject(kActiveStrips)->getNormalized(), 0.125);
}

TEST(StatePlugin, GetStateReportsEveryFailedOrShortWrite) {
  PluginPtr plugin = makePlugin(ModuleKind::FaderBank);
  // A null stream is an argument error, reported before any write.
  EXPECT_EQ(static_cast<IComponent&>(*plugin).getState(nullptr), kInvalidArgument);
  struct Case {
    const char* name;
    std::int64_t failAfter;
    std::int64_t shortLimit;
  };
  // Each case sets one of the two failure modes and leaves the other at -1. Failures come at byte
  // 0 (the prefix), byte 4 (the start of the text) and byte 1000. Short writes are limited to 3
  // bytes (inside the prefix) or 100 bytes (inside the text).
  const Case cases[] = {
      {"prefix fails", 0, -1},
      {"text fails at once", 4, -1},
      {"text fails part way", 1000, -1},
      {"prefix short", -1, 3},
      {"text short", -1, 100},
  };
  for (const Case& c : cases) {
    auto stream = makeHostObject<MemoryStream>();
    stream->failWritesAfter = c.failAfter;
    stream->shortWriteLimit = c.shortLimit;
    EXPECT_EQ(static_cast<IComponent&>(*plugin).getState(stream.get()), kResultFalse) << c.name;
  }
}

TEST(StatePlugin, ControllerSideKeepsNoStateOfItsOwn) {
  PluginPtr plugin = makePlugin(ModuleKind::Input);
  auto* controller = static_cast<IEditController*>(plugin.get());
  auto stream = makeHostObject<MemoryStream>(framed(composeText("1", parametersText(512), "\"\"", "1")));
  // The controller's own state calls read nothing and change nothing. The gain stays at its 15/17
  // default for an Input.
  EXPECT_EQ(controller->setState(stream.get()), kNotImplemented);
  EXPECT_EQ(stream->position, 0u);
  EXPECT_EQ(plugin->parameters.readParameter(kGain), 15.0 / 17.0);
  auto out = makeHostObject<MemoryStream>();
  EXPECT_EQ(controller->getState(out.get()), kNotImplemented);
  EXPECT_TRUE(out->data.empty());
  // The component state reaches the controller through setComponentState, with the same reader.
  EXPECT_EQ(controller->setComponentState(stream.get()), kResultOk);
  EXPECT_EQ(plugin->parameters.readParameter(kGain), 0.5);
}

}  // namespace
}  // namespace varnolith::plugins
