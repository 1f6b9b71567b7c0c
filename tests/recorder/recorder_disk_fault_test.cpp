// Disk faults: the writer's k-th write, seek, flush, truncate or close fails the way a full disk,
// a file-size limit or a failing device fails it, or a write comes back short. For every k over a
// take the file must open with the player's decoder, hold every frame the engine reported as
// written bit for bit, and `failed` must tell whether anything went wrong.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "player/wav_decoder.h"
#include "recorder/recorder_engine.h"
#include "recorder_test_support.h"

namespace varnolith::plugins {
namespace {

using testing::TempDir;
using testing::waitFor;

enum class Mode {
  Once,   // the k-th call of the operation fails with the error, later calls work
  Full,   // from the k-th write on the disk is full: that write is cut short mid-sample and no
          // write may pass its end any more (overwriting what is there still works)
  Short,  // the k-th write accepts only part of its bytes, without an error
};

struct Fault {
  Mode mode = Mode::Once;
  FileOperation operation = FileOperation::Write;
  int k = 0;  // 0: no fault, count calls only
  int error = 0;
};

const char* name(FileOperation op) {
  switch (op) {
    case FileOperation::Write: return "write";
    case FileOperation::Seek: return "seek";
    case FileOperation::Flush: return "flush";
    case FileOperation::Truncate: return "truncate";
    case FileOperation::Close: return "close";
  }
  return "?";
}

std::string describe(const Fault& f) {
  std::ostringstream out;
  out << (f.mode == Mode::Once ? "once " : f.mode == Mode::Full ? "full " : "short ") << name(f.operation) << " #"
      << f.k << " errno " << f.error;
  return out.str();
}

class InjectedFaults : public RecorderFileFaults {
 public:
  explicit InjectedFaults(Fault fault) : fault_(fault) {}

  int before(FileOperation op, std::uint64_t position, std::size_t& bytes) noexcept override {
    const int n = ++calls_[static_cast<int>(op)];
    if (fault_.mode == Mode::Full && op == FileOperation::Write) {
      if (!limited_ && n == fault_.k) {
        limited_ = true;
        // The disk fills in the middle of a sample of this write (or at the end of the file when
        // the write only overwrites).
        limit_ = std::max(end_, position + bytes / 2 + 1);
      }
      if (limited_ && position + bytes > limit_) {
        hit_ = true;
        if (position >= limit_) return fault_.error;
        bytes = static_cast<std::size_t>(limit_ - position);
      }
      end_ = std::max(end_, position + bytes);
      return 0;
    }
    if (op == FileOperation::Write) end_ = std::max(end_, position + bytes);
    if (op != fault_.operation || n != fault_.k) return 0;
    hit_ = true;
    if (fault_.mode == Mode::Short) {
      bytes = bytes / 3 + 1;
      return 0;
    }
    return fault_.error;
  }

  int calls(FileOperation op) const { return calls_[static_cast<int>(op)]; }
  bool hit() const { return hit_; }

 private:
  Fault fault_;
  int calls_[5] = {};
  bool hit_ = false;
  bool limited_ = false;
  std::uint64_t limit_ = 0;
  std::uint64_t end_ = 0;  // file length so far, as far as writes tell
};

float sampleAt(std::uint64_t frame, std::uint32_t channel) {
  std::uint64_t x = (frame * 64 + channel + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 31;
  auto bits = static_cast<std::uint32_t>(x);
  if ((bits & 0x7F800000u) == 0x7F800000u) bits &= 0xBFFFFFFFu;  // finite
  return std::bit_cast<float>(bits);
}

struct TakeShape {
  std::uint32_t channels;
  std::vector<std::uint32_t> chunks;  // frames per capture call; each is drained before the next
  int refreshMs;                      // header refresh interval (0: after every batch)
};

struct TakeResult {
  bool created = false;
  bool hit = false;
  bool failed = false;
  std::uint64_t reported = 0;  // framesWritten, the figure the status shows
  std::uint64_t fed = 0;
  std::map<FileOperation, int> calls;
};

// Records one take through `faults` and checks the file; returns what happened.
TakeResult recordTake(const TakeShape& shape, const Fault& fault, const std::filesystem::path& path) {
  TakeResult result;
  InjectedFaults faults(fault);
  RecorderTestSeams seams;
  seams.fileFaults = &faults;
  seams.headerRefreshMs = shape.refreshMs;
  RecorderEngine engine(seams);
  const std::uint32_t channels = shape.channels;
  try {
    engine.prepareDestination(path, channels, 48000);
    result.created = true;
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create " + path.filename().string() + ": " + std::strerror(fault.error))
        << describe(fault);
  }

  if (result.created) {
    engine.startCapture(0);
    std::vector<std::vector<float>> buffers(channels);
    std::vector<const float*> pointers(channels);
    for (std::uint32_t chunk : shape.chunks) {
      if (!engine.recording.load()) break;
      for (std::uint32_t c = 0; c < channels; ++c) {
        buffers[c].resize(chunk);
        for (std::uint32_t i = 0; i < chunk; ++i) buffers[c][i] = sampleAt(result.fed + i, c);
        pointers[c] = buffers[c].data();
      }
      engine.capture(pointers.data(), channels, chunk, result.fed);
      result.fed += chunk;
      EXPECT_TRUE(waitFor([&] {
        return engine.readPosition.load() == engine.writePosition.load() || engine.finalized.load();
      })) << "writer hangs: " << describe(fault);
    }
    EXPECT_EQ(engine.droppedFrames.load(), 0u);
    engine.requestStop();
    engine.finish();
    EXPECT_TRUE(engine.finalized.load());
    EXPECT_FALSE(engine.recording.load());
    EXPECT_FALSE(engine.ready.load());
  }
  result.failed = engine.failed.load();
  result.reported = engine.framesWritten.load();
  result.hit = faults.hit();
  for (auto op : {FileOperation::Write, FileOperation::Seek, FileOperation::Flush, FileOperation::Truncate,
                  FileOperation::Close}) {
    result.calls[op] = faults.calls(op);
  }

  if (!result.created) {
    EXPECT_FALSE(std::filesystem::exists(path)) << "a take without its header is not left behind: " << describe(fault);
    return result;
  }
  DecodedAudio audio;
  try {
    audio = decodeWavFile(path, kPreloadLimitBytes);
  } catch (const std::exception& e) {
    ADD_FAILURE() << describe(fault) << ": the take does not open: " << e.what();
    return result;
  }
  EXPECT_EQ(audio.channelCount, channels);
  const std::uint64_t frames = audio.samples.size() / channels;
  EXPECT_GE(frames, result.reported) << describe(fault);
  EXPECT_LE(frames, result.reported + 1) << "at most one frame completed with silence: " << describe(fault);
  EXPECT_EQ(std::filesystem::file_size(path), kTakeHeaderBytes + frames * channels * 4) << "the file ends where the header says";
  for (std::uint64_t f = 0; f < result.reported; ++f) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      if (std::bit_cast<std::uint32_t>(audio.samples[f * channels + c]) !=
          std::bit_cast<std::uint32_t>(sampleAt(f, c))) {
        ADD_FAILURE() << describe(fault) << ": frame " << f << " channel " << c << " differs";
        return result;
      }
    }
  }
  return result;
}

// The short setting runs in the suite; VARNOLITH_FAULT_LONG=1 (scripts/fault-harness.sh) sweeps
// longer takes with more channels, frames across the ring's end and the default refresh interval.
std::vector<TakeShape> shapes() {
  std::vector<TakeShape> list = {
      {3, {1000, 7, 480, 1, 2048, 333, 100, 64, 900, 5}, 0},
      {1, {256, 3, 1024, 77}, 0},
  };
  const char* longRun = std::getenv("VARNOLITH_FAULT_LONG");
  if (longRun != nullptr && std::string(longRun) == "1") {
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 0; i < 60; ++i) many.push_back(1 + (i * 7919u) % 4096u);
    list.push_back({5, many, 0});
    list.push_back({64, {4096, 4096, 4096, 4096, 4096, 1, 4096, 2000}, 0});
    // 3 channels: 349,525 frames fill the ring up to one sample, so later frames straddle its end.
    list.push_back({3, {200000, 149525, 1, 1, 50000, 3}, 0});
    list.push_back({2, {48000, 48000, 48000}, 1000});
  }
  return list;
}

TEST(DiskFaults, EveryFailingCallLeavesAnOpenableTakeWithEveryReportedFrame) {
  TempDir dir;
  int serial = 0;
  int takes = 0;
  for (const TakeShape& shape : shapes()) {
    // A clean take first: it counts the calls a sweep has to cover.
    const TakeResult clean = recordTake(shape, Fault{}, dir / ("clean" + std::to_string(serial++) + ".wav"));
    ASSERT_TRUE(clean.created);
    EXPECT_FALSE(clean.failed);
    std::uint64_t total = 0;
    for (auto c : shape.chunks) total += c;
    ASSERT_EQ(clean.reported, total);
    ASSERT_EQ(clean.calls.at(FileOperation::Flush), 1);
    ASSERT_EQ(clean.calls.at(FileOperation::Close), 1);
    ASSERT_EQ(clean.calls.at(FileOperation::Truncate), 0) << "a clean take is never cut";

    std::vector<Fault> plan;
    for (auto op : {FileOperation::Write, FileOperation::Seek, FileOperation::Flush, FileOperation::Close}) {
      for (int error : {ENOSPC, EIO, EFBIG}) {
        // One past the clean count too: timing may add a header refresh.
        for (int k = 1; k <= clean.calls.at(op) + 1; ++k) plan.push_back({Mode::Once, op, k, error});
      }
    }
    for (int k = 1; k <= clean.calls.at(FileOperation::Write) + 1; ++k) {
      plan.push_back({Mode::Full, FileOperation::Write, k, ENOSPC});
      plan.push_back({Mode::Full, FileOperation::Write, k, EFBIG});
      plan.push_back({Mode::Short, FileOperation::Write, k, 0});
    }

    for (const Fault& fault : plan) {
      const TakeResult r = recordTake(shape, fault, dir / ("take" + std::to_string(serial++) + ".wav"));
      ++takes;
      if (::testing::Test::HasFailure()) return;  // one clear report instead of hundreds
      if (!r.hit) continue;  // the take ended before the k-th call
      if (fault.mode == Mode::Short) {
        EXPECT_FALSE(r.failed) << "a short write is resumed: " << describe(fault);
        EXPECT_EQ(r.reported, total) << describe(fault);
      } else {
        EXPECT_TRUE(r.failed) << "the status must say the disk failed: " << describe(fault);
      }
    }
    std::printf("[ figures  ] %u channels: %d faults tried over %zu calls of a clean take\n", shape.channels,
                static_cast<int>(plan.size()),
                static_cast<std::size_t>(clean.calls.at(FileOperation::Write) + clean.calls.at(FileOperation::Seek) +
                                         clean.calls.at(FileOperation::Flush) + clean.calls.at(FileOperation::Close)));
  }
  std::printf("[ figures  ] %d faulted takes, all openable, no reported frame lost\n", takes);
}

}  // namespace
}  // namespace varnolith::plugins
