/*
 * Chains a PLAYER into a RECORDER the way a DAW graph would, then checks the recorded take against
 * the played file. The file is either given or written as a test signal. Both modules are
 * configured and activated, and the new take is found by comparing the folder before and after the
 * RECORDER's activation. Each block runs the PLAYER first and hands its audio, plus a synthetic
 * tail, and its events to the RECORDER. The take is then read back and compared sample for sample
 * with the played file. Success needs a full match and a sync start at sample 0.
 */
#include "session.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>


#include "hosted_plugin.h"
#include "progress.h"
#include "hosting/process_block.h"
#include "hosting/wav_file.h"

namespace varnolith::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two seconds of a stereo chord with a fade, so a take is easy to recognise.
std::vector<float> testSignal(std::uint32_t rate, std::uint32_t& frames) {
  // Always two seconds, stereo, interleaved left/right. `frames` returns the frame count to the
  // caller.
  frames = rate * 2;
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The fade lasts 0.05 s at each end, since t × 20 reaches 1 at t = 0.05. The left channel is
    // 220 Hz and the right 330 Hz, both at 0.25 amplitude.
    const double envelope = std::min(1.0, std::min(t * 20.0, (2.0 - t) * 20.0));
    samples[2 * i] = static_cast<float>(0.25 * envelope * std::sin(2 * kPi * 220.0 * t));
    samples[2 * i + 1] = static_cast<float>(0.25 * envelope * std::sin(2 * kPi * 330.0 * t));
  }
  return samples;
}

// A looser test than render's: only the size, the first byte and the command byte are checked.
bool isSync(const Event& e, int command) {
  return e.type == Event::kDataEvent && e.data.size == 7 && e.data.bytes && e.data.bytes[0] == 0xF0 &&
         e.data.bytes[5] == command;
}

// The files in a folder, to see which take an activation created: the RECORDER's state keeps the
// destination the user chose, not the numbered take in effect.
std::set<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> files;
  std::error_code ec;
  // An empty parent path means the current folder. A folder that cannot be listed gives an empty
  // set, because the error code leaves the iterator at its end.
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    files.insert(entry.path());
  }
  return files;
}

}  // namespace

int sessionCommand(const SessionOptions& options, std::ostream& out, std::ostream& err) {
  namespace fs = std::filesystem;
  std::string error;
  std::string file = options.file;
  // Used for WAV headers and the one-second allowance below, so a fractional rate is truncated.
  const auto rate = static_cast<std::uint32_t>(options.sampleRate);
  try {
    if (file.empty()) {
      std::uint32_t frames = 0;
      // The generated signal goes in the destination's folder, under a fixed name.
      file = (fs::path(options.destination).parent_path() / "varnolith-test-signal.wav").string();
      hosting::writeFloatWav(file, 2, rate, testSignal(rate, frames));
      out << "generated test signal " << file << " (" << frames << " frames, 2 channels, " << rate << " Hz)\n";
    }
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n";
    return 1;
  }
  plugins::DecodedAudio played;
  try {
    played = hosting::readWavFile(file);
  } catch (const std::exception& e) {
    err << "error: cannot read '" << file << "': " << e.what() << "\n";
    return 1;
  }
  const int channels = static_cast<int>(played.channelCount);

  HostedPlugin player, recorder;
  if (!player.open(options.playerBundle, error) || !recorder.open(options.recorderBundle, error)) {
    err << "error: " << error << "\n";
    return 1;
  }
  if (!player.setModulePath(file, error)) {
    err << "error: PLAYER: " << error << "\n";
    return 1;
  }
  if (!recorder.setModulePath(options.destination, error)) {
    err << "error: RECORDER: " << error << "\n";
    return 1;
  }
  // The PLAYER gets no input and `channels` outputs; the RECORDER passes `channels` through.
  if (!player.setMainChannels(0, channels) || !recorder.setMainChannels(channels, channels)) {
    err << "error: the modules refuse " << channels << " channels\n";
    return 1;
  }
  // Both modules get identical realtime settings, as one graph would give them.
  ProcessSetup setup{kRealtime, kSample32, options.blockSize, options.sampleRate};
  if (player.processor()->setupProcessing(setup) != kResultOk ||
      recorder.processor()->setupProcessing(setup) != kResultOk) {
    err << "error: the modules refuse " << options.sampleRate << " Hz with blocks of " << options.blockSize << "\n";
    return 1;
  }
  if (player.component()->setActive(1) != kResultOk) {
    err << "error: the PLAYER could not be activated\n";
    return 1;
  }
  const fs::path folder = fs::path(options.destination).parent_path();
  // Listed just before the RECORDER's activation, because that activation is what creates the take
  // file.
  const std::set<fs::path> before = filesIn(folder);
  if (recorder.component()->setActive(1) != kResultOk) {
    err << "error: the RECORDER could not arm a take at '" << options.destination << "'\n";
    return 1;
  }
  std::string take;
  // Any path new since `before` counts as the take, and the last one in path order wins. If none
  // appeared, `take` stays empty and reading it back fails.
  for (const fs::path& created : filesIn(folder)) {
    if (!before.count(created)) take = created.string();
  }
  out << "RECORDER armed take " << take << "\n";
  player.processor()->setProcessing(1);
  recorder.processor()->setProcessing(1);

  hosting::ProcessBlock playerBlock(kSample32, options.blockSize);
  playerBlock.addOutput(channels);
  hosting::ProcessBlock recorderBlock(kSample32, options.blockSize);
  recorderBlock.addInput(channels);
  recorderBlock.addOutput(channels);

  const std::uint64_t fileFrames = played.frameCount();
  // For example, a 2 s file at 48000 Hz with a 1 s tail runs 96000 + 48000 + 48000 = 192000
  // frames.
  const auto tailFrames = static_cast<std::uint64_t>(options.tailSeconds * options.sampleRate);
  // After the effect tail the recorder needs its silence time (0.5 s by default) to end the take.
  const std::uint64_t totalFrames = fileFrames + tailFrames + rate;
  std::uint64_t position = 0;
  std::int64_t syncStart = -1, syncStop = -1;
  ProgressBar progress(err, "session", totalFrames);
  while (position < totalFrames) {
    const int32 n = static_cast<int32>(std::min<std::uint64_t>(options.blockSize, totalFrames - position));
    playerBlock.outputEvents->clear();
    playerBlock.setTransport(true, static_cast<std::int64_t>(position));
    if (player.processor()->process(playerBlock.data(n)) != kResultOk) {
      err << "error: PLAYER process failed\n";
      return 1;
    }
    // Route audio and sync events from the PLAYER to the RECORDER, as the DAW's graph does.
    recorderBlock.inputEvents->clear();
    // Every PLAYER event is forwarded. If several starts or stops arrive, the last one of each is
    // kept.
    for (Event e : playerBlock.outputEvents->events) {
      if (isSync(e, 1)) syncStart = static_cast<std::int64_t>(position) + e.sampleOffset;
      if (isSync(e, 2)) syncStop = static_cast<std::int64_t>(position) + e.sampleOffset;
      recorderBlock.inputEvents->addEvent(e);
    }
    for (int c = 0; c < channels; ++c) {
      for (int32 i = 0; i < n; ++i) {
        double v = playerBlock.out(0, c, i);
        const std::uint64_t s = position + static_cast<std::uint64_t>(i);
        // The tail is added only in the window right after the file's frames. The tailFrames guard
        // also keeps tailSeconds = 0 from dividing by zero below.
        if (tailFrames && s >= fileFrames && s < fileFrames + tailFrames) {
          const double t = static_cast<double>(s - fileFrames) / options.sampleRate;
          // A 440 Hz tone whose amplitude falls from 0.2 to about 0.2 × e^-6 by the end of the
          // tail.
          v += 0.2 * std::exp(-t * 6.0 / options.tailSeconds) * std::sin(2 * kPi * 440.0 * t);
        }
        recorderBlock.setIn(0, c, i, v);
      }
    }
    recorderBlock.setTransport(true, static_cast<std::int64_t>(position));
    if (recorder.processor()->process(recorderBlock.data(n)) != kResultOk) {
      err << "error: RECORDER process failed\n";
      return 1;
    }
    position += static_cast<std::uint64_t>(n);
    progress.update(position);
  }
  progress.finish();
  player.processor()->setProcessing(0);
  recorder.processor()->setProcessing(0);
  // Processing is stopped on both before either is deactivated. The RECORDER is deactivated last,
  // and only after that is the take read back.
  player.component()->setActive(0);
  recorder.component()->setActive(0);  // the writer finalizes the take

  out << "PLAYER sync start at sample " << syncStart << ", sync stop at sample " << syncStop << "\n";
  plugins::DecodedAudio recorded;
  try {
    recorded = hosting::readWavFile(take);
  } catch (const std::exception& e) {
    err << "error: cannot read the take '" << take << "': " << e.what() << "\n";
    return 1;
  }
  const std::uint64_t recordedFrames = recorded.frameCount();
  std::uint64_t mismatches = 0;
  // Only the first min(recorded, played) frames are compared, over all channels, and only when the
  // channel counts agree.
  const std::uint64_t compared = std::min(recordedFrames, fileFrames) * played.channelCount;
  if (recorded.channelCount == played.channelCount) {
    for (std::uint64_t i = 0; i < compared; ++i) mismatches += recorded.samples[i] != played.samples[i];
  }
  out << "take " << take << ": " << recordedFrames << " frames (" << fileFrames << " played + "
      << (recordedFrames > fileFrames ? recordedFrames - fileFrames : 0) << " of tail), " << recorded.channelCount
      << " channels, " << recorded.sampleRate << " Hz\n";
  out << "played audio " << (mismatches == 0 && recordedFrames >= fileFrames ? "matches" : "DIFFERS")
      << " the take sample for sample";
  if (mismatches) out << " (" << mismatches << " samples differ)";
  out << "\n";
  // The exit code is 0 only if the played part matches, the take holds at least the played frames,
  // and the PLAYER signalled sync start at sample 0. A start that never arrived leaves syncStart
  // at -1.
  return mismatches == 0 && recordedFrames >= fileFrames && syncStart == 0 ? 0 : 1;
}

}  // namespace varnolith::host
