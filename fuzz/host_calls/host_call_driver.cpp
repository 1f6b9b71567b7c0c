// The host-call-order driver; see host_call_driver.h.
#include "host_call_driver.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/status_text.h"
#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "support/process_block.h"
#include "support/wav_file.h"
#include "vst3/string16.h"

namespace varnolith::fuzzing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::ModuleKind;
using plugins::UtilityPlugin;
using testing::makeHostObject;
using testing::MemoryStream;
using testing::ProcessBlock;
namespace fs = std::filesystem;

// Each module's process blocks are built for kMaxBlock + 1 frames, and process draws its frame
// count as a byte modulo kMaxBlock + 1.
constexpr int32 kMaxBlock = 256;

// The sequence's bytes; once they run out every read gives 0.
class Bytes {
 public:
  // Bytes does not own the buffer, so the caller's data must outlive it; runHostCalls keeps both
  // in one scope.
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  // Reading past the end gives 0 instead of failing, so a sequence that runs out partway through a
  // step still completes that step with zero choices.
  std::uint8_t next() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  bool flag() { return (next() & 1) != 0; }
  template <class T, std::size_t N>
  T pick(const T (&options)[N]) {
    return options[next() % N];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Thrown by check and caught only in runHostCalls, which reports `what` as the session's
// violation.
struct Violation {
  std::string what;
};

void check(bool ok, const char* what) {
  if (!ok) throw Violation{what};
}

// Backslashes become forward slashes, so that paths written with either separator compare equal.
std::u16string slashed(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  return path;
}

// A sync is a seven-byte data event whose byte 5 holds the command. process treats 1 as start and
// 2 as stop, so the sysex it injects with 0x03 at byte 5 counts as neither.
bool isSync(const Event& e, std::uint8_t command) {
  return e.type == Event::kDataEvent && e.data.size == 7 && e.data.bytes != nullptr && e.data.bytes[5] == command;
}

// One plugin with a 32-bit and a 64-bit process block, so process can switch sample width per
// call. Only the RECORDER gets a stereo input bus; both get a stereo output bus.
struct Module {
  explicit Module(ModuleKind kind)
      : plugin(IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind))), block32(kSample32, kMaxBlock + 1),
        block64(kSample64, kMaxBlock + 1) {
    for (ProcessBlock* b : {&block32, &block64}) {
      if (kind == ModuleKind::Recorder) b->addInput(2);
      b->addOutput(2);
    }
  }
  IPtr<UtilityPlugin> plugin;
  ProcessBlock block32;
  ProcessBlock block64;
};

// A four-byte little-endian length comes before the text, e.g. "{}" becomes 02 00 00 00 '{' '}'.
// withPath and checkRecorderAgrees skip those four bytes before parsing.
std::vector<char> framed(const std::string& text) {
  std::vector<char> bytes;
  const auto length = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(length >> (8 * i)));
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// The fixtures every session reads and never writes: a short and a long WAV file, one that only
// looks like WAV, and a path where nothing is.
struct Fixtures {
  // Each file is written only if absent, because the fixture folder is shared by every session and
  // process that uses the same scratch directory.
  explicit Fixtures(const fs::path& dir) {
    fs::create_directories(dir);
    good = dir / "good.wav";
    longer = dir / "long.wav";
    broken = dir / "broken.wav";
    missing = dir / "missing.wav";
    if (!fs::exists(good)) writeWav(good, 300);
    if (!fs::exists(longer)) writeWav(longer, 20000);
    if (!fs::exists(broken)) std::ofstream(broken, std::ios::binary) << "RIFF\x24\0\0\0WAVEfmt garbage";
  }
  // Writes stereo 8 kHz float audio with a ramp that repeats every 5000 samples. Writing to a
  // .part file and then renaming means readers only ever see a finished file.
  static void writeWav(const fs::path& path, std::uint32_t frames) {
    std::vector<float> samples(std::size_t{frames} * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f - 0.0001f * static_cast<float>(i % 5000);
    const fs::path temporary = path.string() + ".part";
    testing::writeFloatWav(temporary, 2, 8000, samples);
    fs::rename(temporary, path);  // other fuzzing processes may look for it meanwhile
  }
  fs::path good, longer, broken, missing;
};

class Session {
 public:
  // The copy gives recorderDestination an existing file to aim at. Each session's folder name is
  // unique within the process, so the copy meets no earlier file there.
  Session(const Fixtures& fixtures, const fs::path& folder)
      : fixtures_(fixtures), folder_(folder), player_(ModuleKind::Player), recorder_(ModuleKind::Recorder) {
    fs::create_directories(folder_);
    fs::copy_file(fixtures_.good, folder_ / "exists.wav");
  }

  // One byte modulo 12 picks the step, and kKindOf folds choices 5 to 7 onto process, which is
  // therefore drawn three times as often. For example, byte 19 gives 19 % 12 = 7, so process runs
  // and steps[5] grows.
  void step(Bytes& in) {
    // Kinds in the order of kStepNames; process takes three of the twelve choices.
    constexpr std::size_t kKindOf[12] = {0, 1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 9};
    const std::uint8_t choice = in.next() % 12;
    ++steps[kKindOf[choice]];
    switch (choice) {
      case 0: forBoth(in, [&](UtilityPlugin& p) { call(p.initialize(nullptr)); }); break;
      case 1: forBoth(in, [&](UtilityPlugin& p) { call(p.terminate()); }); break;
      case 2: setup(in); break;
      case 3: {
        const bool state = in.flag();
        forBoth(in, [&](UtilityPlugin& p) { call(p.setActive(state)); });
        break;
      }
      case 4: {
        const bool state = in.flag();
        forBoth(in, [&](UtilityPlugin& p) { call(p.setProcessing(state)); });
        break;
      }
      case 5:
      case 6:
      case 7: process(in); break;
      case 8: roundTrip(in.flag() ? player_ : recorder_, in); break;
      case 9: playerFile(in); break;
      case 10: recorderDestination(in); break;
      default: controllerEdit(in); break;
    }
    // The state-based check saves state, which counts as a call, so it runs only after the step
    // that used up the last byte.
    checkRecorderAgrees(in.empty());
  }

  // The host stops and shuts both modules down; every take on disk is then complete.
  void end() {
    for (Module* m : {&player_, &recorder_}) {
      call(m->plugin->setProcessing(false));
      call(m->plugin->setActive(false));
    }
    checkRecorderAgrees(true);
    check(!recorder_.plugin->recorder.recording.load(), "the RECORDER records after deactivation");
    for (Module* m : {&player_, &recorder_}) call(m->plugin->terminate());
    for (const auto& entry : fs::directory_iterator(folder_)) {
      try {
        testing::readWavFile(entry.path());
      } catch (...) {
        check(false, "a take on disk does not load");
      }
    }
  }

  std::uint64_t calls = 0;
  std::array<std::uint64_t, kStepKinds> steps{};

 private:
  // Counts the host call; its result is judged elsewhere or not at all.
  void call(tresult) { ++calls; }

  template <class F>
  void forBoth(Bytes& in, F f) {
    const std::uint8_t which = in.next() % 3;
    if (which != 1) f(*player_.plugin);
    if (which != 0) f(*recorder_.plugin);
  }

  // One byte value in three yields symbolic size 2, which is neither 32 nor 64 bit; otherwise a
  // flag may widen kSample32 to kSample64. The braced initializer evaluates left to right, so the
  // bytes are taken in a fixed order.
  void setup(Bytes& in) {
    const double rates[] = {8000.0, 44100.0, 48000.0, 96000.0, 7999.0};
    const int32 blocks[] = {1, 16, 64, 128, 256, 0};
    ProcessSetup setup{kRealtime, in.next() % 3 == 2 ? 2 : kSample32, in.pick(blocks), in.pick(rates)};
    if (setup.symbolicSampleSize != 2 && in.flag()) setup.symbolicSampleSize = kSample64;
    forBoth(in, [&](UtilityPlugin& p) { call(p.setupProcessing(setup)); });
  }

  // Each call draws the frame count, the sample width, and transport bits. Bit 1 toggles playback.
  // Bit 2 jumps the position by a byte times 97 samples, e.g. 3 gives 291.
  void process(Bytes& in) {
    const auto n = static_cast<int32>(in.next() % (kMaxBlock + 1));
    const bool wide = in.flag();
    const std::uint8_t transportBits = in.next();
    if (transportBits & 1) transport_ = !transport_;
    if (transportBits & 2) position_ += static_cast<std::int64_t>(in.next()) * 97;  // a locate or loop
    ProcessBlock& pb = wide ? player_.block64 : player_.block32;
    ProcessBlock& rb = wide ? recorder_.block64 : recorder_.block32;
    pb.changes->clear();
    pb.outputEvents->clear();
    rb.changes->clear();
    rb.inputEvents->clear();
    for (int k = in.next() % 4; k > 0; --k) {
      const ParamID ids[] = {plugins::kFollowTransport, plugins::kPlayRecord};
      pb.changes->add(in.pick(ids), in.next() % (n + 1), in.next() / 255.0);
    }
    for (int k = in.next() % 3; k > 0; --k) {
      // The RECORDER's run is left to the transport and the PLAYER's sync, so that the check below
      // knows what may keep it running.
      const ParamID ids[] = {plugins::kTailSilenceTime, plugins::kMaximumTail, plugins::kGain, 601};
      rb.changes->add(in.pick(ids), in.next() % (n + 1), in.next() / 255.0);
    }

    // The PLAYER runs first. Its sync events must alternate start, stop, start. If a non-empty
    // block leaves it not playing, this same call must have closed any open start.
    pb.setTransport(transport_, position_);
    const tresult played = player_.plugin->process(pb.data(n));
    call(played);
    if (played == kResultOk) {
      for (const Event& e : pb.outputEvents->events) {
        if (isSync(e, 1)) {
          check(starts_ == stops_, "a sync start while the previous one is still open");
          ++starts_;
        } else if (isSync(e, 2)) {
          check(starts_ == stops_ + 1, "a sync stop without a start");
          ++stops_;
        }
      }
      if (n > 0 && !player_.plugin->player.playing.load()) {
        check(starts_ == stops_, "playing ended and its sync stop was not sent in this call");
      }
    }

    // The host's graph: events and audio from the PLAYER to the RECORDER.
    for (Event e : pb.outputEvents->events) rb.inputEvents->addEvent(e);
    // The injected sysex carries command 3, so it never changes syncRunning_.
    if (n > 0 && in.flag()) rb.inputEvents->addSysEx(in.next() % n, {0xF0, 0x7D, 0x56, 0x53, 0x53, 0x03, 0xF7});
    // The RECORDER's input is exactly the PLAYER's output for the same n frames.
    for (int32 c = 0; c < 2; ++c) {
      for (int32 i = 0; i < n; ++i) rb.setIn(0, c, i, pb.out(0, c, i));
    }
    rb.setTransport(transport_, position_);
    const tresult recorded = recorder_.plugin->process(rb.data(n));
    call(recorded);
    // Only events inside the block count as delivered. A stable sort by offset keeps arrival order
    // at equal offsets, and the last one decides. A stop at 3 and a start at 10 leave syncRunning_
    // true.
    if (recorded == kResultOk) {
      // What the RECORDER was last told, in the order of the block's samples: a stop closes a
      // start only if that start reached it (a block it refused delivered nothing).
      std::vector<std::pair<std::int32_t, bool>> delivered;
      for (const Event& e : rb.inputEvents->events) {
        if (e.sampleOffset < n && (isSync(e, 1) || isSync(e, 2))) delivered.emplace_back(e.sampleOffset, isSync(e, 1));
      }
      std::stable_sort(delivered.begin(), delivered.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [offset, start] : delivered) syncRunning_ = start;
      const plugins::RecorderEngine& engine = recorder_.plugin->recorder;
      // A RECORDER still recording outside its tail must be following a rolling transport or under
      // an open sync start; otherwise nothing could stop it.
      if (n > 0 && engine.recording.load() && engine.tailStartSample.load() == plugins::kNoTailStart) {
        const bool follows = recorder_.plugin->parameters.readParameter(plugins::kFollowTransport) > 0.5;
        check((follows && transport_) || syncRunning_,
              "the RECORDER records on with nothing left to stop it");
      }
    }
    // Both modules saw the same position this call; it advances only after both have processed.
    position_ += n;
  }

  // A failed getState is a violation, because several checks build on the saved bytes.
  std::vector<char> save(UtilityPlugin& plugin) {
    auto stream = makeHostObject<MemoryStream>();
    const tresult result = static_cast<IComponent&>(plugin).getState(stream.get());
    call(result);
    check(result == kResultOk, "getState fails");
    return stream->data;
  }

  // Returns the result so each caller decides whether refusal was expected.
  tresult restore(UtilityPlugin& plugin, const std::vector<char>& bytes) {
    auto stream = makeHostObject<MemoryStream>(bytes);
    const tresult result = static_cast<IComponent&>(plugin).setState(stream.get());
    call(result);
    return result;
  }

  // A saved state restores to the same saved state, and the controller accepts the same bytes.
  void roundTrip(Module& m, Bytes& in) {
    UtilityPlugin& plugin = *m.plugin;
    const std::vector<char> saved = save(plugin);
    auto stream = makeHostObject<MemoryStream>(saved);
    const tresult restored = static_cast<IComponent&>(plugin).setState(stream.get());
    call(restored);
    check(restored == kResultOk, "a saved state does not restore");
    if (in.flag()) {
      if (in.flag()) stream = makeHostObject<MemoryStream>(saved);  // else at its end, not rewound
      const tresult echoed = plugin.setComponentState(stream.get());
      call(echoed);
      check(echoed == kResultOk, "the controller refuses the state the component took");
    }
    check(save(plugin) == saved, "a saved state restores to a different saved state");
  }

  // The state the module saves, with another path.
  std::vector<char> withPath(UtilityPlugin& plugin, const fs::path& path) {
    const std::vector<char> saved = save(plugin);
    auto document = nlohmann::json::parse(saved.begin() + 4, saved.end());
    const std::u8string text = path.u8string();
    document["path"] = std::string(text.begin(), text.end());
    return framed(document.dump());
  }

  // Indices 0 and 1 can be loaded, 2 is broken, 3 does not exist. The direct route counts its two
  // calls as one, and the path may change only when the load installs.
  void playerFile(Bytes& in) {
    UtilityPlugin& plugin = *player_.plugin;
    const fs::path* files[] = {&fixtures_.good, &fixtures_.longer, &fixtures_.broken, &fixtures_.missing};
    const std::size_t index = in.next() % 4;
    const fs::path& file = *files[index];
    const bool loadable = index < 2;
    const std::u16string before = plugin.modulePath;
    // A PLAYER without audio keeps the path of a missing file from a state (a session opened on
    // another machine); one that has audio refuses it.
    const bool keepsMissing = index == 3 && plugin.player.latest.load()->channelCount == 0;
    if (in.flag()) {
      std::string error;
      // The load runs on the loader's worker; the path follows the file once it is installed.
      const bool started = plugin.setModuleFile(file.u16string(), error);
      const bool ok = started && plugin.finishFileLoad(true).outcome == plugins::FileLoadReport::Outcome::Installed;
      ++calls;
      check(!ok || loadable, "a broken file was taken");
      check(plugin.modulePath == (ok ? file.u16string() : before), "the PLAYER's path does not follow its file");
    } else {
      const tresult result = restore(plugin, withPath(plugin, file));
      check((result == kResultOk) == (loadable || keepsMissing), "a state naming a file is taken or refused wrongly");
      check(result == kResultOk ? plugin.modulePath == file.u16string() : plugin.modulePath == before,
            "the PLAYER's path does not follow its state");
    }
  }

  // The take counter advances on every call, even when the choice replaces the name. Choice 2
  // reuses the RECORDER's own current path, and choice 3 points into a folder that does not exist.
  void recorderDestination(Bytes& in) {
    UtilityPlugin& plugin = *recorder_.plugin;
    fs::path destination = folder_ / ("take" + std::to_string(++takes_) + ".wav");
    const std::uint8_t choice = in.next() % 4;
    if (choice == 1) destination = folder_ / "exists.wav";  // refused, or a take name beside it
    if (choice == 2 && !plugin.modulePath.empty()) destination = fs::path(plugin.modulePath);
    if (choice == 3) destination = folder_ / "no such folder" / "take.wav";
    if (in.flag()) {
      std::string error;
      const bool ok = plugin.setModuleFile(destination.u16string(), error);
      ++calls;
      if (ok) check(plugin.modulePath == destination.u16string(), "the RECORDER's path does not follow its destination");
    } else {
      // By the state route, every one of the four destinations must be accepted, even the one in a
      // missing folder.
      const tresult result = restore(plugin, withPath(plugin, destination));
      check(result == kResultOk, "a valid RECORDER state is refused");
    }
  }

  // Ids not below kTailSilenceTime go to the RECORDER, the rest to the PLAYER, so run switches are
  // only edited on the PLAYER.
  void controllerEdit(Bytes& in) {
    const ParamID ids[] = {plugins::kFollowTransport, plugins::kPlayRecord, plugins::kTailSilenceTime,
                           plugins::kMaximumTail};
    const ParamID id = in.pick(ids);
    // The RECORDER's run switches stay with the transport and the sync, as in process above.
    UtilityPlugin& plugin = id >= plugins::kTailSilenceTime ? *recorder_.plugin : *player_.plugin;
    call(plugin.setParamNormalized(id, in.next() / 255.0));
  }

  // The take in effect is the chosen destination or a numbered take of it beside it.
  static bool isTakeOf(const std::u16string& take, const std::u16string& chosen) {
    if (slashed(take) == slashed(chosen)) return true;
    const fs::path t(slashed(take)), c(slashed(chosen));
    const std::u16string name = t.filename().u16string();
    const std::u16string prefix = c.stem().u16string() + u"-take";
    return t.parent_path() == c.parent_path() && name.rfind(prefix, 0) == 0 && t.extension() == ".wav";
  }

  // The destination in effect, the state and the status line name the same file.
  void checkRecorderAgrees(bool withState) {
    UtilityPlugin& plugin = *recorder_.plugin;
    const plugins::RecorderEngine& engine = plugin.recorder;
    if (engine.ready.load() || engine.recording.load()) {
      check(isTakeOf(plugin.armedPath, plugin.modulePath),
            "the RECORDER is armed on another destination than its state names");
      // The writer may close an empty take (and remove it) meanwhile; it disarms first.
      std::error_code error;
      check(fs::exists(fs::path(plugin.armedPath), error) || !(engine.ready.load() || engine.recording.load()),
            "the armed take is not on disk");
    }
    const std::string status = plugins::composeStatusText(plugin);
    if (status.rfind("Finalized ", 0) == 0) {
      check(status == "Finalized " + plugins::displayedFileName(plugin.armedPath),
            "the status names another take than the one finalized");
    }
    if (withState) {
      const std::vector<char> saved = save(plugin);
      const auto document = nlohmann::json::parse(saved.begin() + 4, saved.end());
      std::u16string path;
      Steinberg::utf8ToUtf16(document["path"].get<std::string>(), path);
      check(path == slashed(plugin.modulePath), "the saved state names another path than the module");
    }
  }

  const Fixtures& fixtures_;
  fs::path folder_;
  Module player_;
  Module recorder_;
  bool transport_ = false;
  std::int64_t position_ = 0;
  int starts_ = 0, stops_ = 0;
  bool syncRunning_ = false;  // the last sync command the RECORDER took was a start
  int takes_ = 0;
};

}  // namespace

// Fixtures are built once per process. The atomic counter gives concurrent calls distinct folders.
// Only Violation is caught; any other exception leaves the function.
HostCallResult runHostCalls(const std::uint8_t* data, std::size_t size, const fs::path& scratch) {
  static const Fixtures fixtures(scratch / "fixtures");
  static std::atomic<std::uint64_t> sessions{0};
  const fs::path folder = scratch / ("session" + std::to_string(sessions.fetch_add(1)));
  HostCallResult result;
  {
    // The inner scope destroys both plugins before their folder is removed.
    Session session(fixtures, folder);
    Bytes in(data, size);
    try {
      while (!in.empty()) session.step(in);
      session.end();
    } catch (const Violation& v) {
      result.violation = v.what;
    }
    // Counts are copied even after a violation, so they show how far the session got.
    result.calls = session.calls;
    result.steps = session.steps;
  }
  std::error_code ignored;
  // Removal errors are ignored, so a folder that cannot be removed does not change the result.
  fs::remove_all(folder, ignored);
  return result;
}

}  // namespace varnolith::fuzzing
