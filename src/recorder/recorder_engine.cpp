#include "recorder/recorder_engine.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <stdexcept>
#include <system_error>

#include "params/portable_math.h"

namespace varnolith::plugins {
namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct HeaderFormat {
  std::uint32_t channels;
  std::uint32_t rate;
  std::uint64_t riffLimit;
};

// Rewrites the header in place; the position is left at the end of the data it states.
bool writeHeader(RecorderFile& file, const HeaderFormat& format, const TakeStamp& stamp, std::uint64_t dataBytes) {
  const auto header = takeHeader(format.channels, format.rate, dataBytes, stamp, format.riffLimit);
  if (!file.seek(0) || file.write(header.data(), header.size()) != header.size()) return false;
  return dataBytes == 0 || file.seek(header.size() + dataBytes);
}

// A reference no other take shares: the moment of arming and a random word.
void stampReference(TakeStamp& stamp) {
  std::uint64_t word = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  try {
    std::random_device random;
    word ^= std::uint64_t{random()} << 32 | random();
  } catch (...) {
    // Without a random source the moment alone still tells takes apart.
  }
  std::snprintf(stamp.reference, sizeof stamp.reference, "VARNOLITH%016" PRIX64, word);
}

// Local date and time of `when`, as the broadcast extension writes them.
void stampTime(TakeStamp& stamp, std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  if (::localtime_s(&local, &t) != 0) return;
#else
  if (::localtime_r(&t, &local) == nullptr) return;
#endif
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (local.tm_year + 1900) % 10000, local.tm_mon + 1, local.tm_mday);
  std::memcpy(stamp.date, text, sizeof stamp.date);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  std::memcpy(stamp.time, text, sizeof stamp.time);
}

void noteFailure(RecorderEngine& engine, const RecorderFile& file) {
  if (engine.failError.load() != 0) return;  // the first error is the one to report
  engine.failSystemCode.store(file.lastSystemCode());
  engine.failError.store(file.lastError() != 0 ? file.lastError() : EIO);
}

}  // namespace

std::uint64_t ringSamplesFor(std::uint32_t channelCount, std::uint32_t sampleRate) noexcept {
  const std::uint64_t second = std::uint64_t{channelCount} * sampleRate;
  return std::bit_ceil(std::max(kRingSamples, second));
}

void runDiskWriter(RecorderEngine& engine, std::filesystem::path path) {
  using Clock = std::chrono::steady_clock;
  const HeaderFormat format{engine.channelCount, engine.sampleRate, engine.seams_.riffLimit};
  const std::uint32_t channels = format.channels;
  const std::uint64_t frameBytes = 4ull * channels;
  // Where and when the first frame was recorded is known only once it arrives; until then the
  // header carries zeros there.
  TakeStamp stamp;
  stampReference(stamp);

  // "Armed" means the header is in the file. A file that did not even get its header (a full or
  // failing disk) is removed again rather than left behind empty.
  RecorderFile file;
  bool created = file.create(path, engine.seams_.fileFaults);
  if (!created) noteFailure(engine, file);
  if (created && !writeHeader(file, format, stamp, 0)) {
    noteFailure(engine, file);
    file.close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    created = false;
  }
  if (!created) {
    engine.createFailed.store(true);
    engine.failed.store(true);
    engine.finalized.store(true);
    return;
  }
  engine.fileCreated.store(true);
  engine.ready.store(true);

  const std::uint64_t ringSamples = engine.ringSamples_;
  const std::uint64_t mask = engine.ringMask_;
  const std::atomic<bool>* stall = engine.seams_.stallWriter;
  const float* ring = engine.ring.get();
  std::uint64_t dataBytes = 0;    // bytes in the file after the header: what the writer counts
  std::uint64_t headerBytes = 0;  // data size the header in the file states
  bool stamped = false;           // the header carries the first frame's time
  const std::chrono::milliseconds refreshEvery(engine.seams_.headerRefreshMs);
  auto lastRefresh = Clock::now();
  bool ok = true;

  for (;;) {
    while (stall != nullptr && stall->load()) sleepMs(1);

    // About once a second the header catches up, so a take cut off by a killed host opens as is.
    // Past the 32-bit limit that is also where the take turns RF64.
    if (dataBytes != headerBytes && Clock::now() - lastRefresh >= refreshEvery) {
      lastRefresh = Clock::now();
      if (!writeHeader(file, format, stamp, dataBytes)) {
        ok = false;
        break;
      }
      headerBytes = dataBytes;
    }

    const std::uint64_t r = engine.readPosition.load(std::memory_order_acquire);
    const std::uint64_t w = engine.writePosition.load(std::memory_order_acquire);
    if (w == r) {
      // Finalize only once no capture call can still publish: stop seen first, then no capture in
      // flight, then the ring still empty.
      if (engine.stopRequested.load() && !engine.captureBusy.load() &&
          engine.writePosition.load(std::memory_order_acquire) == r) {
        break;
      }
      sleepMs(2);
      continue;
    }

    const std::uint64_t avail = w - r;
    if (!stamped) {
      // The first frame: capture published its project sample before the frame itself. Its wall
      // time is now, less what has waited in the ring since.
      stamp.timeReference = engine.takeProjectStart.load();
      const auto waited = std::chrono::microseconds(avail / channels * 1000000 / format.rate);
      stampTime(stamp, std::chrono::system_clock::now() -
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(waited));
    }
    const std::uint64_t offset = r & mask;
    const std::uint64_t run = std::min(ringSamples - offset, avail);
    const std::uint64_t whole = run - run % channels;
    // The next frame straddles the end of the ring: gathered here, written with one call.
    float straddle[64];
    const float* from = ring + offset;
    std::uint64_t count = whole;
    if (whole == 0) {
      count = std::min<std::uint64_t>(avail, channels);
      for (std::uint64_t j = 0; j < count; ++j) straddle[j] = ring[(r + j) & mask];
      from = straddle;
    }
    const std::size_t bytes = static_cast<std::size_t>(count * 4);
    const std::size_t accepted = file.write(from, bytes);
    dataBytes += accepted;
    engine.readPosition.store(r + count, std::memory_order_release);
    engine.framesWritten.store(dataBytes / frameBytes);
    if (accepted != bytes) {
      noteFailure(engine, file);
      ok = false;
      break;
    }
    if (!stamped) {
      // At once rather than at the next refresh: a take cut off early still knows where it began.
      stamped = true;
      if (!writeHeader(file, format, stamp, dataBytes)) {
        ok = false;
        break;
      }
      headerBytes = dataBytes;
    }
  }

  if (!ok) {
    noteFailure(engine, file);
    engine.failed.store(true);
    // Stop first, then clear `recording`: a start racing this sees the stop (see requestStop).
    engine.stopRequested.store(true);
    engine.recording.store(false);
    // A capture call that saw `recording` before the stop may still be writing the ring; let it
    // leave before the control side may reset the positions for a new destination.
    while (engine.captureBusy.load()) std::this_thread::yield();
  }

  // The header only ever covers whole frames, and the file ends where the header says: a short
  // write's partial frame is cut off, or, if the file cannot be cut, completed with silence.
  std::uint64_t wholeBytes = dataBytes - dataBytes % frameBytes;
  if (wholeBytes != dataBytes && !file.truncate(kTakeHeaderBytes + wholeBytes)) {
    noteFailure(engine, file);
    engine.failed.store(true);
    const float zeros[64] = {};
    const std::size_t pad = static_cast<std::size_t>(wholeBytes + frameBytes - dataBytes);
    if (file.seek(kTakeHeaderBytes + dataBytes) && file.write(zeros, pad) == pad) wholeBytes += frameBytes;
  }
  engine.framesWritten.store(wholeBytes / frameBytes);
  // The header decides whether the take opens at all, so a failed rewrite gets a second try; the
  // disk has failed all the same.
  if (!writeHeader(file, format, stamp, wholeBytes)) {
    noteFailure(engine, file);
    engine.failed.store(true);
    writeHeader(file, format, stamp, wholeBytes);
  }
  if (!file.flush()) {
    noteFailure(engine, file);
    engine.failed.store(true);
  }
  if (!file.close()) {
    noteFailure(engine, file);
    engine.failed.store(true);
  }
  // A take that received no frame holds nothing worth keeping. One that failed stays, as the
  // evidence of what went wrong. No longer armed before the file goes: "ready" promises a file.
  engine.ready.store(false);
  if (wholeBytes == 0 && !engine.failed.load()) {
    std::error_code ec;
    if (std::filesystem::remove(path, ec)) engine.takeRemoved.store(true);
  }
  engine.finalized.store(true);
}

RecorderEngine::RecorderEngine() : RecorderEngine(RecorderTestSeams{}) {}

RecorderEngine::RecorderEngine(const RecorderTestSeams& seams) : seams_(seams) {}

RecorderEngine::~RecorderEngine() {
  stopRequested.store(true);
  recording.store(false);
  if (writerThread.joinable()) writerThread.join();
}

void RecorderEngine::prepareDestination(const std::filesystem::path& path, std::uint32_t channels,
                                        std::uint32_t rate) {
  if (recording.load()) throw std::runtime_error("Stop recording before choosing destination");
  if (writerThread.joinable()) finish();
  if (channels < 1 || channels > 64 || rate < 8000 || rate > 384000) {
    throw std::runtime_error("Invalid recording format");
  }

  // lstat semantics: a dangling symlink is something that exists, too.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  if (st.type() != std::filesystem::file_type::not_found) {
    if (ec) throw std::filesystem::filesystem_error("exists", path, ec);
    throw std::runtime_error("Destination exists; choose a new file");
  }

  // Sized here, never on the audio thread: no capture can reach the ring until the new writer has
  // armed. Zeroed, so its pages are in memory before the audio thread first writes them.
  const std::uint64_t samples = ringSamplesFor(channels, rate);
  if (samples != ringSamples_) {
    ring.reset();
    ringSamples_ = 0;
    ring.reset(new float[samples]());
    ringSamples_ = samples;
    ringMask_ = samples - 1;
  }

  channelCount = channels;
  sampleRate = rate;
  tailRate_.store(rate);
  readPosition.store(0);
  writePosition.store(0);
  framesWritten.store(0);
  droppedFrames.store(0);
  silentRun = 0;
  tailStartSample.store(kNoTailStart);
  failError.store(0);
  failSystemCode.store(0);
  createFailed.store(false);
  failed.store(false);
  takeRemoved.store(false);
  takeProjectStart.store(0);
  destination = path;
  stopRequested.store(false);
  finalized.store(false);
  ready.store(false);

  try {
    writerThread = std::thread(runDiskWriter, std::ref(*this), path);
  } catch (...) {
    finalized.store(true);  // no writer after all
    throw;
  }

  while (!ready.load() && !failed.load()) sleepMs(1);
  if (failed.load()) {
    writerThread.join();  // it has given up and is on its way out
    throw std::runtime_error("Cannot create " + takeFileName(path) + ": " +
                             fileErrorText(failError.load(), failSystemCode.load()));
  }
}

void RecorderEngine::requestStop() noexcept {
  // The stop first: a startCapture that still saw no stop re-checks it after raising `recording`,
  // so whichever order the two threads meet in, `recording` ends false.
  stopRequested.exchange(true);
  if (seams_.insideRequestStop != nullptr) seams_.insideRequestStop(seams_.insideRequestStopContext);
  recording.exchange(false);
}

void RecorderEngine::finish() {
  if (!writerThread.joinable()) return;
  stopRequested.store(true);
  recording.store(false);
  writerThread.join();
  // A startCapture racing the stop may have raised the flag again; it is over by now (the writer
  // saw no audio-thread call in flight after the stop), and nothing can re-raise it.
  recording.store(false);
}

void RecorderEngine::startCapture(std::uint64_t hostSample, std::uint64_t projectSample) noexcept {
  // Bracketed like capture, so the writer's end handshake also covers a start in flight.
  captureBusy.store(true);
  if (ready.load() && !stopRequested.load() && !failed.load()) {
    // Until a frame is in the ring the take has not begun: this start is where it will. A restart
    // later in the take goes on in the same file and leaves its beginning as it was.
    if (writePosition.load(std::memory_order_relaxed) == 0) {
      takeProjectStart.store(projectSample, std::memory_order_relaxed);
    }
    startSample.store(hostSample);
    tailStartSample.store(kNoTailStart);
    silentRun = 0;
    recording.store(true);
    if (stopRequested.load()) recording.store(false);  // a stop slipped in between
  }
  captureBusy.store(false);
}

void RecorderEngine::beginTail(std::uint64_t hostSample, double silenceSeconds, double maximumTailSeconds,
                               double thresholdDb) noexcept {
  // std::clamp passes NaN through; the comparisons below map it to the lower bound.
  auto clampTo = [](double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; };
  const double rate = static_cast<double>(tailRate_.load());
  silenceSamples.store(static_cast<std::uint64_t>(rate * clampTo(silenceSeconds, 0.01, 10.0)));
  maxTailSamples.store(static_cast<std::uint64_t>(rate * clampTo(maximumTailSeconds, 0.01, 3600.0)));
  thresholdLinear.store(static_cast<float>(portable::decibelsToFactor(clampTo(thresholdDb, -120.0, -6.0))));
  tailStartSample.store(hostSample);
}

void RecorderEngine::capture(const float* const* inputs, std::uint32_t inputCount, std::uint32_t sampleCount,
                             std::uint64_t sliceStart) noexcept {
  captureBusy.store(true);
  if (recording.load()) {
    if (stopRequested.load()) {
      recording.store(false);  // left over from a start that raced a stop
    } else {
      if (inputs == nullptr) inputCount = 0;
      const std::uint32_t channels = std::min<std::uint32_t>(channelCount, 64);
      const std::uint64_t start = startSample.load(std::memory_order_relaxed);
      const std::uint64_t tailStart = tailStartSample.load(std::memory_order_relaxed);
      const std::uint64_t silence = silenceSamples.load(std::memory_order_relaxed);
      const std::uint64_t maxTail = maxTailSamples.load(std::memory_order_relaxed);
      const float threshold = thresholdLinear.load(std::memory_order_relaxed);
      const std::uint64_t r = readPosition.load(std::memory_order_acquire);
      std::uint64_t w = writePosition.load(std::memory_order_relaxed);
      float* const dst = ring.get();
      const std::uint64_t ringSamples = ringSamples_;
      const std::uint64_t mask = ringMask_;
      std::uint64_t dropped = 0;
      bool tailEnded = false;

      // Missing or null inputs read a single zero through an index mask of 0, so the frame loop
      // has no per-sample branch on the input layout. Stack only: this runs on the audio thread.
      static constexpr float kSilence = 0.0f;
      const float* src[64];
      std::uint32_t srcMask[64];
      for (std::uint32_t c = 0; c < channels; ++c) {
        const bool present = c < inputCount && inputs[c] != nullptr;
        src[c] = present ? inputs[c] : &kSilence;
        srcMask[c] = present ? ~std::uint32_t{0} : 0;
      }
      auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };

      std::uint32_t i = 0;
      if (start > sliceStart) i = static_cast<std::uint32_t>(std::min<std::uint64_t>(start - sliceStart, sampleCount));
      for (; i < sampleCount; ++i) {
        const std::uint64_t s = sliceStart + i;
        if (s >= tailStart) {
          float peak = 0.0f;
          for (std::uint32_t c = 0; c < channels; ++c) {
            const float a = std::fabs(src[c][i & srcMask[c]]);
            if (a > peak) peak = a;  // false for NaN, so NaN never becomes the peak
          }
          silentRun = peak <= threshold ? silentRun + 1 : 0;
          if (silentRun >= silence || s - tailStart >= maxTail) {
            recording.store(false);
            tailEnded = true;
            break;
          }
        }
        if (w + channels - r > ringSamples) {
          ++dropped;
          continue;
        }
        const std::uint64_t pos = w & mask;
        if (pos + channels <= ringSamples) {
          float* out = dst + pos;
          for (std::uint32_t c = 0; c < channels; ++c) out[c] = finite(src[c][i & srcMask[c]]);
        } else {  // the frame straddles the end of the ring
          for (std::uint32_t c = 0; c < channels; ++c) dst[(w + c) & mask] = finite(src[c][i & srcMask[c]]);
        }
        w += channels;
      }

      writePosition.store(w, std::memory_order_release);
      if (dropped != 0) droppedFrames.fetch_add(dropped);
      if (tailEnded) stopRequested.store(true);
    }
  }
  captureBusy.store(false);
}

}  // namespace varnolith::plugins
