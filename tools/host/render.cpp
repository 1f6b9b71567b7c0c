/*
 * Runs one module offline from start to finish. It opens the bundle, restores any state and the
 * module's file path, and picks an input source: a WAV, a generated sine, or nothing. It then sets
 * bus channels and parameters and processes totalFrames in blocks of at most blockSize, reporting
 * sync events and tracking the output peak. Channel setup and bus activation come before
 * setupProcessing and setActive(1). State is saved only after deactivation, and the interleaved
 * outputs are written last as one float WAV. Usage errors return 2, other failures 1, and success
 * 0.
 */
#include "render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "hosted_plugin.h"
#include "progress.h"
#include "hosting/process_block.h"
#include "hosting/wav_file.h"
#include "player/audio_file_decoder.h"

namespace varnolith::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// True only for a data event of exactly seven bytes that starts with the fixed five-byte prefix,
// carries `command` in byte 5 and ends with 0xF7. Render uses command 1 for start and 2 for stop.
bool isSyncMessage(const Event& e, int command) {
  static const std::uint8_t prefix[] = {0xF0, 0x7D, 0x56, 0x53, 0x53};
  return e.type == Event::kDataEvent && e.data.size == 7 && e.data.bytes &&
         std::equal(std::begin(prefix), std::end(prefix), e.data.bytes) && e.data.bytes[5] == command &&
         e.data.bytes[6] == 0xF7;
}

// Value of stateKind() that identifies the PLAYER. It only switches on the decoder's extra
// explanations in the error and warning messages.
constexpr int kPlayerKind = 5;

// Why the PLAYER's decoder refuses a file, in its own words; "" when it reads.
std::string decoderRefusal(const std::string& path) {
  // Decodes the whole file under the PLAYER's preload limit only to learn whether it throws. The
  // decoded audio is discarded, so a file that reads costs one full decode.
  try {
    (void)plugins::decodeAudioFile(path, plugins::kPreloadLimitBytes);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace

// Channel 0 is 440 Hz, channel 1 550 Hz, channel 2 660 Hz. For example, frame 24000 at 48000 Hz on
// channel 0 gives cycles = fmod(220, 1) = 0, so the sample is 0.
float generatedSample(std::uint64_t frame, int channel, double sampleRate) {
  const double hz = 440.0 + 110.0 * channel;
  // The phase from the frame's position within one period's worth of cycles keeps hours of signal
  // exact in double.
  const double cycles = std::fmod(static_cast<double>(frame) * hz / sampleRate, 1.0);
  return static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * cycles));
}

int renderCommand(const RenderOptions& options, std::ostream& out, std::ostream& err) {
  // Checked before anything is loaded, so a bad option fails fast with usage code 2.
  if (options.blockSize < 1 || options.blockSize > 65536) {
    err << "error: --block must be between 1 and 65536\n";
    return 2;
  }
  if (options.sampleBits != 32 && options.sampleBits != 64) {
    err << "error: --bits must be 32 or 64\n";
    return 2;
  }
  HostedPlugin plugin;
  std::string error;
  if (!plugin.open(options.bundle, error)) {
    err << "error: " << error << "\n";
    return 1;
  }
  // Decided before the state is loaded, so a PLAYER whose state fails to load still gets the
  // decoder's reason appended below.
  const bool player = plugin.stateKind() == kPlayerKind;
  if (!options.stateIn.empty() && !plugin.loadStateFile(options.stateIn, error)) {
    err << "error: " << error;
    const std::string file = HostedPlugin::statePathInFile(options.stateIn);
    // Only for a PLAYER whose state file names a path does the message gain the decoder's own
    // reason. Otherwise only the loader's error is printed.
    if (const std::string why = player && !file.empty() ? decoderRefusal(file) : ""; !why.empty()) {
      err << ": the PLAYER cannot load '" << file << "': " << why;
    }
    err << "\n";
    return 1;
  }
  // Only a warning: the render goes on and the PLAYER outputs silence. It is checked only when the
  // state supplied the path and --file did not override it.
  if (player && !options.stateIn.empty() && options.file.empty()) {
    // A PLAYER opened without its file keeps the path (and saves it again) but plays nothing.
    if (const std::string file = plugin.statePath(); !file.empty()) {
      if (const std::string why = decoderRefusal(file); !why.empty()) {
        err << "warning: the PLAYER cannot load '" << file << "': " << why << "; rendering silence\n";
      }
    }
  }
  if (!options.file.empty()) {
    // The PLAYER refuses a file it cannot decode; a missing one it would only remember, so that
    // one is refused here. A file that is there is decoded once, by the PLAYER, and only a refusal
    // is decoded again for the decoder's own reason.
    std::error_code ec;
    // For the PLAYER, a path that does not exist (or whose existence check fails) skips
    // setModulePath entirely and falls through to the refusal branches.
    const bool missing = player && !std::filesystem::exists(options.file, ec);
    if (!missing && plugin.setModulePath(options.file, error)) {
      // Loaded (or handed to a module that only keeps the path).
    } else if (const std::string why = player ? decoderRefusal(options.file) : ""; !why.empty()) {
      err << "error: the PLAYER cannot load '" << options.file << "': " << why << "\n";
      return 1;
    } else {
      err << "error: " << error << "\n";
      return 1;
    }
  }

  plugins::DecodedAudio input;
  if (!options.input.empty()) {
    try {
      input = hosting::readWavFile(options.input);
    } catch (const std::exception& e) {
      err << "error: cannot read '" << options.input << "': " << e.what() << "\n";
      return 1;
    }
  }
  // Checked after the WAV has been read, so a bad --in file is reported first even when --generate
  // is also given.
  if (!options.input.empty() && options.generate > 0) {
    err << "error: give --in or --generate, not both\n";
    return 2;
  }
  // The generated channel count if --generate is set, else the WAV's channel count. It is 0 when
  // neither is given, which skips all input setup below.
  const int inputChannels = options.generate > 0 ? options.generate : static_cast<int>(input.channelCount);
  if (inputChannels > 0 && plugin.busCount(kInput) == 0) {
    err << "error: " << plugin.className() << " has no audio input for '" << options.input << "'\n";
    return 1;
  }
  // First asks for as many outputs as inputs. If the module refuses, it asks again with 0 as the
  // second count before giving up.
  if (inputChannels > 0 && !plugin.setMainChannels(inputChannels, inputChannels) &&
      !plugin.setMainChannels(inputChannels, 0)) {
    err << "error: " << plugin.className() << " refuses a " << inputChannels << "-channel input\n";
    return 1;
  }
  // Done after the channel layout is fixed and before setupProcessing, which the VST3 activation
  // order expects.
  plugin.activateAllAudioBuses();

  std::vector<std::pair<ParamID, double>> parameters;
  for (const auto& [key, value] : options.parameters) {
    ParamID id = 0;
    if (!plugin.findParameter(key, id)) {
      err << "error: " << plugin.className() << " has no parameter '" << key << "'\n";
      return 2;
    }
    // Each value reaches the controller now and is also queued for the processor on the first
    // block. Both sides therefore start from the same normalized value.
    plugin.controller()->setParamNormalized(id, value);
    parameters.emplace_back(id, value);
  }

  std::uint64_t totalFrames = 0;
  // Length is picked in priority order. A WAV input sets its own length and ignores --seconds.
  // Otherwise --seconds applies (the default -1 means unset). Otherwise --file's WAV length is
  // rescaled to the render rate.
  if (inputChannels > 0 && options.generate == 0) {
    totalFrames = input.frameCount();
  } else if (options.seconds >= 0) {
    // For example, 2.5 s at 48000 Hz rounds to 120000 frames. A value of 0 gives 0 frames, so the
    // loop below never runs.
    totalFrames = static_cast<std::uint64_t>(std::llround(options.seconds * options.sampleRate));
  } else if (!options.file.empty()) {
    try {
      const auto file = hosting::readWavFile(options.file);
      // The length is rescaled and rounded up. For example, a 44100-frame file at 44100 Hz
      // rendered at 48000 Hz gives ceil(44100 × 48000 / 44100) = 48000 frames.
      totalFrames = static_cast<std::uint64_t>(
          std::ceil(static_cast<double>(file.frameCount()) * options.sampleRate / file.sampleRate));
    } catch (const std::exception& e) {
      err << "error: cannot read '" << options.file << "': " << e.what() << "\n";
      return 1;
    }
  } else {
    err << "error: nothing to render: give --in, --file or --seconds\n";
    return 2;
  }

  const int32 sampleSize = options.sampleBits == 64 ? kSample64 : kSample32;
  // Always offline processing, so the module may take as long as it needs per block; --pace alone
  // controls the wall-clock speed.
  ProcessSetup setup{kOffline, sampleSize, options.blockSize, options.sampleRate};
  if (plugin.processor()->setupProcessing(setup) != kResultOk) {
    err << "error: " << plugin.className() << " refuses " << options.sampleRate << " Hz, block "
        << options.blockSize << ", " << options.sampleBits << "-bit samples\n";
    return 1;
  }
  if (plugin.component()->setActive(1) != kResultOk) {
    err << "error: " << plugin.className() << " could not be activated\n";
    return 1;
  }
  plugin.processor()->setProcessing(1);

  hosting::ProcessBlock block(sampleSize, options.blockSize);
  // One slot per bus, sized to that bus's channels. Only input bus 0 is filled below, and any
  // other input buses are left as ProcessBlock gives them.
  for (int b = 0; b < plugin.busCount(kInput); ++b) block.addInput(plugin.busChannels(kInput, b));
  int outputChannels = 0;
  for (int b = 0; b < plugin.busCount(kOutput); ++b) {
    outputChannels += plugin.busChannels(kOutput, b);
    block.addOutput(plugin.busChannels(kOutput, b));
  }
  // Kept only when they are written out: a long recording render would otherwise hold every
  // output sample in memory.
  std::vector<float> rendered;
  if (!options.output.empty()) {
    // Exact size: every frame pushes one float per output channel of every bus.
    rendered.reserve(static_cast<std::size_t>(totalFrames) * static_cast<std::size_t>(outputChannels));
  }
  float peak = 0.0f;
  const auto started = std::chrono::steady_clock::now();
  ProgressBar progress(err, "rendering", totalFrames);
  std::uint64_t done = 0;
  bool firstBlock = true;
  while (done < totalFrames) {
    // The last block is the remainder. For example, 1000 frames with blocks of 512 process 512 and
    // then 488.
    const int32 n = static_cast<int32>(std::min<std::uint64_t>(options.blockSize, totalFrames - done));
    if (options.pace > 0) {
      // Sleeps until `done` frames' worth of time at pace × real time has passed since the start.
      // For example, pace 2 at 48000 Hz holds the block starting at frame 96000 until 1 s after
      // `started`.
      std::this_thread::sleep_until(started + std::chrono::duration<double>(static_cast<double>(done) /
                                                                           (options.sampleRate * options.pace)));
    }
    for (int32 i = 0; i < n; ++i) {
      const std::uint64_t frame = done + static_cast<std::uint64_t>(i);
      for (int c = 0; c < inputChannels; ++c) {
        // The WAV input is interleaved, so sample c of a frame sits at frame × channelCount + c.
        block.setIn(0, c, i,
                    options.generate > 0 ? generatedSample(frame, c, options.sampleRate)
                                         : input.samples[frame * input.channelCount + c]);
      }
    }
    // Changes and output events are cleared every block, so nothing carries over from the previous
    // process call.
    block.changes->clear();
    if (firstBlock) {
      // Parameter changes are sent only in the first block, all at sample offset 0.
      for (const auto& [id, value] : parameters) block.changes->add(id, 0, value);
    }
    block.outputEvents->clear();
    // With frozenClock, every block reports position 0. Otherwise the position is the number of
    // frames already rendered.
    block.setTransport(options.transport, options.frozenClock ? 0 : static_cast<std::int64_t>(done));
    ProcessData& data = block.data(n);
    if (plugin.processor()->process(data) != kResultOk) {
      err << "error: process failed at sample " << done << "\n";
      return 1;
    }
    // Sync events are reported as absolute positions: the block start plus the event's offset
    // within the block.
    for (const Event& e : block.outputEvents->events) {
      const std::uint64_t at = done + static_cast<std::uint64_t>(e.sampleOffset);
      if (isSyncMessage(e, 1)) out << "sync start at sample " << at << "\n";
      if (isSyncMessage(e, 2)) out << "sync stop at sample " << at << "\n";
    }
    // The peak is measured over every output sample even when no WAV is written. The stored order
    // is frame, then bus, then channel, which is the interleaving writeFloatWav receives.
    for (int32 i = 0; i < n; ++i) {
      for (int b = 0; b < plugin.busCount(kOutput); ++b) {
        for (int c = 0; c < plugin.busChannels(kOutput, b); ++c) {
          const auto v = static_cast<float>(block.out(b, c, i));
          peak = std::max(peak, std::fabs(v));
          if (!options.output.empty()) rendered.push_back(v);
        }
      }
    }
    done += static_cast<std::uint64_t>(n);
    firstBlock = false;
    progress.update(done);
  }
  progress.finish();
  plugin.processor()->setProcessing(0);
  plugin.component()->setActive(0);

  // Saved after setActive(0), so the state reflects the whole render.
  if (!options.stateOut.empty() && !plugin.saveStateFile(options.stateOut, error)) {
    err << "error: " << error << "\n";
    return 1;
  }
  if (!options.output.empty()) {
    try {
      // The sample rate is cast to an integer for the header, so a fractional rate is truncated.
      hosting::writeFloatWav(options.output, static_cast<std::uint32_t>(outputChannels),
                             static_cast<std::uint32_t>(options.sampleRate), rendered);
    } catch (const std::exception& e) {
      err << "error: " << e.what() << "\n";
      return 1;
    }
  }
  // Printed only on success. It goes to `out`, while progress and errors go to `err`.
  out << plugin.className() << ": rendered " << totalFrames << " frames, " << outputChannels
      << " output channel(s), peak " << peak;
  if (!options.output.empty()) out << " -> " << options.output;
  out << "\n";
  return 0;
}

}  // namespace varnolith::host
