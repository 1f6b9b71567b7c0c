// The file interface and the Recorder's take handling on activation and deactivation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "support/process_block.h"
#include "support/wav_file.h"

namespace varnolith::testing {
namespace {

namespace fs = std::filesystem;
using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::ModuleKind;
using plugins::UtilityPlugin;

// A fresh folder for each instance, named by process id and a count of instances, emptied when
// made; removal on destruction passes an error code so it never throws.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("varnolith-file-interface-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Joins a file name onto the folder.
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  // Raised by each construction, so two folders made in one process never collide.
  static inline int counter_ = 0;
  fs::path path_;
};

// A Recorder initialized without a host context and set up for real-time 32-bit blocks of up to
// 256 frames at the given rate.
IPtr<UtilityPlugin> makeRecorder(double rate = 48000.0) {
  auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Recorder));
  EXPECT_EQ(plugin->initialize(nullptr), kResultOk);
  ProcessSetup setup{kRealtime, kSample32, 256, rate};
  EXPECT_EQ(plugin->setupProcessing(setup), kResultOk);
  return plugin;
}

// The data chunk's size field of a take (the last field before its samples).
std::uint32_t dataBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The field holding the size of the data chunk is the last four bytes of the take's header.
  in.seekg(plugins::kTakeHeaderBytes - 4);
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  // Little-endian; the top byte is widened to 32 bits before the 24-bit shift so a set high bit is
  // not shifted into the sign of an int.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Captures `frames` frames into the armed take directly, as a transport start would.
void recordFrames(UtilityPlugin& plugin, std::uint32_t frames) {
  // Both channels read the same buffer of 0.25.
  std::vector<float> ones(frames, 0.25f);
  const float* in[2] = {ones.data(), ones.data()};
  // Starting at offset 0 and capturing at offset 0 writes every frame, without running process.
  plugin.recorder.startCapture(0);
  plugin.recorder.capture(in, 2, frames, 0);
}

TEST(RecorderActivation, ArmsTheStoredPathKeepsAMatchingTakeAndNumbersTakesFromTheChosenName) {
  TempDir dir;
  auto plugin = makeRecorder();
  const fs::path mix = dir / "mix.wav";
  // Set directly rather than chosen, so the activation does the arming.
  plugin->modulePath = mix.u16string();

  // Two channels come from the default arrangement and 48000 from the setup.
  ASSERT_EQ(plugin->setActive(1), kResultOk);
  EXPECT_TRUE(plugin->recorder.ready.load());
  EXPECT_EQ(plugin->recorder.channelCount, 2u);
  EXPECT_EQ(plugin->recorder.sampleRate, 48000u);
  EXPECT_EQ(plugin->armedPath, mix.u16string());
  // The take's file exists as soon as it is armed.
  EXPECT_TRUE(fs::exists(mix));

  // Unchanged channel count and rate: the armed take stays.
  ASSERT_EQ(plugin->setActive(1), kResultOk);
  EXPECT_FALSE(fs::exists(dir / "mix-take1.wav"));

  // Deactivation closes the take; empty, it is removed, so the next activation arms the same name.
  ASSERT_EQ(plugin->setActive(0), kResultOk);
  // The take is closed and its file removed, since it holds no frames.
  EXPECT_TRUE(plugin->recorder.finalized.load());
  EXPECT_FALSE(plugin->recorder.ready.load());
  EXPECT_FALSE(fs::exists(mix));
  ASSERT_EQ(plugin->setActive(1), kResultOk);
  EXPECT_EQ(plugin->armedPath, mix.u16string());

  // A take with frames stays, and the next one is numbered from the chosen name, which stays the
  // module's path.
  recordFrames(*plugin, 100);
  ASSERT_EQ(plugin->setActive(0), kResultOk);
  // 100 frames * 2 channels * 4-byte floats = 800 bytes.
  EXPECT_EQ(dataBytes(mix), 100u * 2 * 4);
  ASSERT_EQ(plugin->setActive(1), kResultOk);
  // mix.wav now holds a recording, so the next take is numbered after the chosen name.
  EXPECT_EQ(plugin->armedPath, (dir / "mix-take1.wav").u16string());
  EXPECT_EQ(plugin->modulePath, mix.u16string());
  recordFrames(*plugin, 10);

  // A different channel count re-arms at once, as the following take of the chosen name.
  ASSERT_EQ(plugin->setActive(0), kResultOk);
  // Mono for both input and output, set while inactive.
  SpeakerArrangement mono = SpeakerArr::kMono;
  ASSERT_EQ(plugin->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
  ASSERT_EQ(plugin->setActive(1), kResultOk);
  EXPECT_EQ(plugin->recorder.channelCount, 1u);
  // Numbered from mix.wav, not from mix-take1.wav, and the chosen name stays the path.
  EXPECT_EQ(plugin->armedPath, (dir / "mix-take2.wav").u16string());
  EXPECT_EQ(plugin->modulePath, mix.u16string());
  ASSERT_EQ(plugin->setActive(0), kResultOk);
  // The mono take got no frames, so deactivation removed it.
  EXPECT_FALSE(fs::exists(dir / "mix-take2.wav"));
  EXPECT_FALSE(fs::exists(dir / "mix-take1-take1.wav"));
  // The 10 frames recorded before the re-arm: 10 * 2 * 4 bytes.
  EXPECT_EQ(dataBytes(dir / "mix-take1.wav"), 10u * 2 * 4);
}

// The cast picks the component's getState; the bytes are what a host would store.
std::vector<char> saveState(UtilityPlugin& plugin) {
  auto stream = makeHostObject<MemoryStream>();
  EXPECT_EQ(static_cast<IComponent&>(plugin).getState(stream.get()), kResultOk);
  return stream->data;
}

// Skips the first four bytes of the state and reads the text between the quote after the path key
// (8 characters long) and the next quote.
std::string savedPath(UtilityPlugin& plugin) {
  const std::vector<char> bytes = saveState(plugin);
  const std::string text(bytes.begin() + 4, bytes.end());
  const auto at = text.find("\"path\":\"");
  return text.substr(at + 8, text.find('"', at + 8) - at - 8);
}

// Sorted because a directory listing has no set order.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A session closed and opened again and again: each opening restores the saved state, activates
// (arming a take), maybe records, and closes. The saved destination stays the chosen one, no empty
// take is left behind, and recordings are never overwritten.
TEST(RecorderActivation, ReopenedSessionsKeepTheChosenDestinationAndLeaveNoEmptyTakes) {
  TempDir dir;
  const fs::path dest = dir / "dest.wav";
  std::vector<char> state;
  {
    // Never activated, so the state holds only the chosen path and no take is made.
    auto first = makeRecorder();
    first->modulePath = dest.u16string();
    state = saveState(*first);
    first->terminate();
  }
  // Per opening, the frames recorded and the sorted folder contents after closing: openings with
  // no frames leave their empty take removed, while openings 4, 6 and 8 fill dest.wav,
  // dest-take1.wav and dest-take2.wav.
  const struct {
    std::uint32_t frames;  // recorded while open
    std::vector<std::string> files;  // in the folder once closed
  } opens[] = {
      {0, {}},
      {0, {}},
      {0, {}},
      {300, {"dest.wav"}},
      {0, {"dest.wav"}},
      {200, {"dest-take1.wav", "dest.wav"}},
      {0, {"dest-take1.wav", "dest.wav"}},
      {100, {"dest-take1.wav", "dest-take2.wav", "dest.wav"}},
  };
  int round = 0;
  for (const auto& open : opens) {
    SCOPED_TRACE("opening " + std::to_string(++round));
    auto plugin = makeRecorder();
    auto stream = makeHostObject<MemoryStream>(state);
    // The state is restored before activation, so the arming sees the saved destination.
    ASSERT_EQ(static_cast<IComponent&>(*plugin).setState(stream.get()), kResultOk);
    ASSERT_EQ(plugin->setActive(1), kResultOk);
    ASSERT_TRUE(plugin->recorder.ready.load());
    // Even while a numbered take is armed, the saved path stays dest.wav.
    EXPECT_EQ(savedPath(*plugin), dest.generic_string()) << "saved while armed";
    if (open.frames > 0) recordFrames(*plugin, open.frames);
    ASSERT_EQ(plugin->setActive(0), kResultOk);
    EXPECT_EQ(savedPath(*plugin), dest.generic_string());
    EXPECT_EQ(filesIn(dir / ""), open.files);
    // Each closing's state feeds the next opening.
    state = saveState(*plugin);
    plugin->terminate();
  }
  // Each frame is 2 channels * 4 bytes = 8 bytes.
  EXPECT_EQ(dataBytes(dest), 300u * 8);
  EXPECT_EQ(dataBytes(dir / "dest-take1.wav"), 200u * 8);
  EXPECT_EQ(dataBytes(dir / "dest-take2.wav"), 100u * 8);
}

TEST(RecorderActivation, AFailingPreparationRefusesActivationAndKeepsThePath) {
  TempDir dir;
  auto plugin = makeRecorder();
  // The parent folder does not exist, so the take cannot be prepared.
  const std::u16string missing = (dir / "no-such-folder" / "mix.wav").u16string();
  plugin->modulePath = missing;
  EXPECT_EQ(plugin->setActive(1), kResultFalse);
  EXPECT_EQ(plugin->modulePath, missing);
  EXPECT_TRUE(plugin->recorder.failed.load());

  // Other kinds and an empty path arm nothing.
  auto input = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Input));
  ASSERT_EQ(input->initialize(nullptr), kResultOk);
  input->modulePath = missing;
  EXPECT_EQ(input->setActive(1), kResultOk);
  // A Recorder with no path activates but arms nothing.
  auto empty = makeRecorder();
  EXPECT_EQ(empty->setActive(1), kResultOk);
  EXPECT_FALSE(empty->recorder.ready.load());
}

TEST(FileInterface, RefusalsCarryTheirMessagesAndKeepThePath) {
  TempDir dir;
  std::string error;
  // Each of these kinds refuses with the same message and keeps an empty path.
  for (ModuleKind kind : {ModuleKind::Input, ModuleKind::Summing, ModuleKind::FaderBank}) {
    auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind));
    ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
    EXPECT_FALSE(plugin->setModuleFile(u"/tmp/x.wav", error));
    EXPECT_EQ(error, "Module has no file interface");
    EXPECT_TRUE(plugin->modulePath.empty());
  }

  auto recorder = makeRecorder();
  const fs::path existing = dir / "exists.wav";
  // The temporary stream writes one byte and closes at the end of the statement, so the file
  // exists on disk.
  std::ofstream(existing).put('x');
  EXPECT_FALSE(recorder->setModuleFile(existing.u16string(), error));
  EXPECT_EQ(error, "Destination exists; choose a new file");
  EXPECT_TRUE(recorder->modulePath.empty());
  const fs::path fresh = dir / "fresh.wav";
  // A new file is accepted and armed at once, with no activation.
  ASSERT_TRUE(recorder->setModuleFile(fresh.u16string(), error)) << error;
  EXPECT_EQ(recorder->modulePath, fresh.u16string());
  EXPECT_TRUE(recorder->recorder.ready.load());
  // Forcing the flag reaches the refusal without processing audio.
  recorder->recorder.recording.store(true);
  EXPECT_FALSE(recorder->setModuleFile((dir / "other.wav").u16string(), error));
  EXPECT_EQ(error, "Stop recording first");
  EXPECT_EQ(recorder->modulePath, fresh.u16string());
  recorder->recorder.recording.store(false);

  auto player = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Player));
  ASSERT_EQ(player->initialize(nullptr), kResultOk);
  const fs::path wav = dir / "loop.wav";
  // 200 interleaved samples in 2 channels make 100 frames.
  writeFloatWav(wav, 2, 44100, std::vector<float>(200, 0.5f));
  // The PLAYER decodes off the calling thread: the file and its path arrive with the install.
  ASSERT_TRUE(player->setModuleFile(wav.u16string(), error)) << error;
  EXPECT_EQ(player->finishFileLoad(true).outcome, plugins::FileLoadReport::Outcome::Installed);
  EXPECT_EQ(player->player.frameCount.load(), 100u);
  // Accepted at once even though the file is missing; the failure comes later, in the report.
  ASSERT_TRUE(player->setModuleFile((dir / "missing.wav").u16string(), error)) << error;
  const plugins::FileLoadReport missing = player->finishFileLoad(true);
  EXPECT_EQ(missing.outcome, plugins::FileLoadReport::Outcome::Failed);
  EXPECT_EQ(missing.error, "Cannot open audio file");
  EXPECT_EQ(missing.path, (dir / "missing.wav").u16string());
  // Forcing playback on reaches the refusal without processing.
  player->player.playing.store(true);
  EXPECT_FALSE(player->setModuleFile(wav.u16string(), error));
  EXPECT_EQ(error, "Stop file playback before replacing WAV; the DAW audio engine can stay running");
  player->player.playing.store(false);
  // Neither the failed load nor the refusal changed the path.
  EXPECT_EQ(player->modulePath, wav.u16string());
}

TEST(RecorderActivation, DeactivationDuringTheTailFinalizesAtOnce) {
  TempDir dir;
  auto plugin = makeRecorder();
  const fs::path take = dir / "tail.wav";
  plugin->modulePath = take.u16string();
  ASSERT_EQ(plugin->setActive(1), kResultOk);
  ASSERT_EQ(plugin->setProcessing(1), kResultOk);

  // A 32-bit block of 256 frames with stereo input and output, matching the setup.
  ProcessBlock block(kSample32, 256);
  block.addInput(2);
  block.addOutput(2);
  block.fillInputs(0.5);  // never silent, so only the deactivation can end the tail
  std::int64_t position = 0;
  // Each run advances the position by one block, so the transport runs continuously.
  auto run = [&](bool playing) {
    block.setTransport(playing, position);
    ASSERT_EQ(plugin->process(block.data(256)), kResultOk);
    position += 256;
  };
  // Four playing blocks, then two stopped ones: 6 * 256 frames in all.
  for (int i = 0; i < 4; ++i) run(true);
  run(false);  // falling edge: the tail starts and keeps recording
  run(false);
  EXPECT_TRUE(plugin->recorder.recording.load());
  // Processing stops first, then deactivation ends the tail and closes the take.
  ASSERT_EQ(plugin->setProcessing(0), kResultOk);
  ASSERT_EQ(plugin->setActive(0), kResultOk);
  EXPECT_FALSE(plugin->recorder.recording.load());
  EXPECT_TRUE(plugin->recorder.finalized.load());
  const std::uint64_t frames = plugin->recorder.framesWritten.load();
  EXPECT_EQ(frames, 6u * 256u);
  // Every written frame is in the file: 1536 * 2 channels * 4 bytes.
  EXPECT_EQ(dataBytes(take), frames * 2 * 4);
  const auto recorded = readWavFile(take);
  ASSERT_EQ(recorded.frameCount(), frames);
  for (float v : recorded.samples) ASSERT_EQ(v, 0.5f);
}

}  // namespace
}  // namespace varnolith::testing
