// Decoding throughput of decodeAudioFile against two baselines measured in the same run:
// libsndfile reading the same file into floats, and a plain fread of the whole file (the I/O floor).
// Each format's test file (~100 MB of audio) is generated once into a temp dir: WAV directly, AIFF
// and FLAC written by libsndfile from the WAV of the same samples. After the runs a table of
// throughput ratios against both baselines is printed. All three write a freshly allocated buffer,
// so its first-touch page faults are part of each; the decoder takes its faults in batches, so the
// raw read (one fault per page) is a plain copy to compare with rather than a floor.
// The "load" row is the whole path a user waits for when choosing a file in the PLAYER: the
// loader's worker opens, reads and decodes a float WAV of BENCH_LOAD_MIB MiB (default 400), the
// result is installed, the audio thread takes it over and the file before it is freed. Its
// baseline is read() of the same bytes into fresh memory, which is freed again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/audio_file_decoder.h"
#include "plugin/utility_plugin.h"

namespace {

namespace fs = std::filesystem;
using varnolith::plugins::decodeAudioFile;
using varnolith::plugins::kPreloadLimitBytes;

constexpr std::uint64_t kTargetBytes = 100'000'000;

struct Format {
  const char* name;
  std::uint16_t tag;
  std::uint16_t bits;
  int container;  // 0: the WAV itself, else the libsndfile format it is rewritten in
};
constexpr Format kFormats[] = {{"pcm16", 1, 16, 0},
                               {"pcm24", 1, 24, 0},
                               {"float32", 3, 32, 0},
                               {"aiff16", 1, 16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                               {"aiff24", 1, 24, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                               {"flac16", 1, 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                               {"flac24", 1, 24, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}};
constexpr std::uint16_t kChannels = 2;
constexpr Format kLoadFormat = {"load", 3, 32, 0};

void put(std::FILE* f, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), f);
}

// Noise-like content so that no conversion path meets only zeros.
void writeWav(const fs::path& path, const Format& format, std::uint64_t targetBytes = kTargetBytes) {
  const std::uint32_t align = kChannels * format.bits / 8;
  const std::uint64_t dataBytes = targetBytes / align * align;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path.string());
  std::fwrite("RIFF", 1, 4, f);
  put(f, 36 + dataBytes, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put(f, 16, 4);
  put(f, format.tag, 2);
  put(f, kChannels, 2);
  put(f, 48000, 4);
  put(f, 48000 * align, 4);
  put(f, align, 2);
  put(f, format.bits, 2);
  std::fwrite("data", 1, 4, f);
  put(f, dataBytes, 4);
  std::vector<std::uint8_t> block(1 << 20);
  std::uint32_t state = 12345;
  for (std::uint64_t written = 0; written < dataBytes;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), dataBytes - written));
    if (format.tag == 3) {
      for (std::size_t i = 0; i + 4 <= n; i += 4) {
        state = state * 1664525u + 1013904223u;
        const float v = static_cast<float>(static_cast<std::int32_t>(state)) * 0x1p-31f;
        std::memcpy(&block[i], &v, 4);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        block[i] = static_cast<std::uint8_t>(state >> 24);
      }
    }
    std::fwrite(block.data(), 1, n, f);
    written += n;
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path.string());
}

fs::path fileFor(const Format& format) {
  static const fs::path dir = fs::temp_directory_path() / ("varnolith-bench-player-" + std::to_string(::getpid()));
  return dir / (std::string(format.name) + (format.container ? ".bin" : ".wav"));
}

// The WAV's samples rewritten by libsndfile in the format's container, as integers (no rounding).
void rewrite(const fs::path& wav, const fs::path& path, int container) {
  SF_INFO in{};
  SNDFILE* source = sf_open(wav.c_str(), SFM_READ, &in);
  if (source == nullptr) throw std::runtime_error("cannot read " + wav.string());
  SF_INFO out{};
  out.samplerate = in.samplerate;
  out.channels = in.channels;
  out.format = container;
  SNDFILE* target = sf_open(path.c_str(), SFM_WRITE, &out);
  if (target == nullptr) throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
  std::vector<int> block(1 << 16);
  for (sf_count_t n; (n = sf_read_int(source, block.data(), static_cast<sf_count_t>(block.size()))) > 0;) {
    sf_write_int(target, block.data(), n);
  }
  sf_close(source);
  if (sf_close(target) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The load file lives in memory when it can, like a file the page cache holds.
fs::path loadFile() {
  static const fs::path path = [] {
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    const fs::path dir = fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
    return dir / ("varnolith-bench-load-" + std::to_string(::getpid()) + ".wav");
  }();
  return path;
}

std::uint64_t loadBytes() {
  const char* mib = std::getenv("BENCH_LOAD_MIB");
  const long value = mib ? std::atol(mib) : 400;
  if (value < 1 || value > 500) throw std::runtime_error("BENCH_LOAD_MIB must be 1..500");
  return static_cast<std::uint64_t>(value) << 20;
}

// A row's file, written when its first benchmark runs: a filtered run writes only what it reads.
// Empty (and the benchmark skipped) when it cannot be written.
fs::path prepared(benchmark::State& state, const Format& format) {
  static std::map<const Format*, fs::path> written;
  if (const auto found = written.find(&format); found != written.end()) return found->second;
  try {
    fs::path path;
    if (&format == &kLoadFormat) {
      path = loadFile();
      writeWav(path, format, loadBytes());
    } else if (format.container) {
      path = fileFor(format);
      const fs::path wav = fs::path(path).replace_extension(".wav");
      writeWav(wav, format);
      rewrite(wav, path, format.container);
      fs::remove(wav);
    } else {
      path = fileFor(format);
      writeWav(path, format);
    }
    return written[&format] = path;
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return {};
  }
}

using varnolith::plugins::FileLoadReport;
using varnolith::plugins::ModuleKind;
using varnolith::plugins::UtilityPlugin;

// One load as the editor makes it, waited for here instead of polled by its timer.
bool loadInto(UtilityPlugin& plugin, const std::u16string& path) {
  std::string error;
  if (!plugin.setModuleFile(path, error)) return false;
  if (plugin.finishFileLoad(true).outcome != FileLoadReport::Outcome::Installed) return false;
  // The audio thread's next slice takes the file over and retires the one before, which the next
  // install frees.
  plugin.player.render(nullptr, 0, 0, 48000.0, 0);
  return true;
}

void BM_Load(benchmark::State& state, const Format* format) {
  const fs::path path = prepared(state, *format);
  if (path.empty()) return;
  auto plugin = Steinberg::IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Player));
  if (plugin->initialize(nullptr) != Steinberg::kResultOk) {
    state.SkipWithError("initialize failed");
    return;
  }
  const std::u16string file = path.u16string();
  // A file plays already, so that every timed load frees one.
  if (!loadInto(*plugin, file)) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    if (!loadInto(*plugin, file)) {
      state.SkipWithError("load failed");
      break;
    }
  }
  plugin->terminate();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void BM_Ours(benchmark::State& state, const Format* format) {
  const fs::path path = prepared(state, *format);
  if (path.empty()) return;
  for (auto _ : state) {
    auto audio = decodeAudioFile(path, kPreloadLimitBytes);
    benchmark::DoNotOptimize(audio.samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void BM_Sndfile(benchmark::State& state, const Format* format) {
  const fs::path path = prepared(state, *format);
  if (path.empty()) return;
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
      state.SkipWithError("sf_open failed");
      break;
    }
    // Same output as ours: a freshly allocated vector of interleaved floats.
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void BM_RawRead(benchmark::State& state, const Format* format) {
  const fs::path path = prepared(state, *format);
  if (path.empty()) return;
  const auto size = static_cast<std::size_t>(fs::file_size(path));
  for (auto _ : state) {
    // Fresh buffer each time, like the decoder's output.
    std::unique_ptr<char[]> bytes(new char[size]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t got = 0;
    while (fd >= 0 && got < size) {
      const ssize_t n = ::read(fd, bytes.get() + got, size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (got != size) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(bytes.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Prints the console output (only the aggregates when repetitions are requested) and keeps every
// repetition's real and CPU time per iteration. With random interleaving the repetitions of ours and
// of the baselines run in one shuffled order, so a drift in machine load hits all of them alike; a
// ratio is then the ratio of the two medians, shown with the spread of each side's repetitions
// ((highest - lowest) / median), and one whose spread on either side is wider than the limit is
// marked as not to be trusted.
std::vector<const Format*> rows() {
  std::vector<const Format*> all;
  for (const Format& format : kFormats) all.push_back(&format);
  all.push_back(&kLoadFormat);
  return all;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(double maxSpread) : maxSpread_(maxSpread) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || runs.size() == 1) shown.push_back(run);
      if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
      Samples& samples = samples_[run.run_name.function_name];
      samples.real.push_back(run.GetAdjustedRealTime());
      samples.cpu.push_back(run.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(shown.empty() ? runs : shown);
  }

  // Real time is what a user waits for; CPU time is shown too because it is steadier on a shared
  // machine (the files sit in the page cache, so waiting for the disk is not part of either).
  void printRatios() const {
    std::printf("\nThroughput ratios, ours vs baseline (> 1: ours is faster): ratio of medians, then the\n"
                "spread of ours and of the baseline over their repetitions:\n");
    std::printf("%-9s %-8s %26s %26s\n", "format", "baseline", "real time", "CPU time");
    int wide = 0;
    std::string loadLine;
    for (const Format* row : rows()) {
      const Format& format = *row;
      const std::string suffix = "/" + std::string(format.name);
      const std::string mine = &format == &kLoadFormat ? "BM_Load" : "BM_Ours";
      for (const char* baseline : {"BM_Sndfile", "BM_RawRead"}) {
        const auto ours = samples_.find(mine + suffix);
        const auto base = samples_.find(baseline + suffix);
        if (ours == samples_.end() || base == samples_.end()) continue;
        const Summary oursReal = summarize(ours->second.real), baseReal = summarize(base->second.real);
        const Summary oursCpu = summarize(ours->second.cpu), baseCpu = summarize(base->second.cpu);
        // The load decodes on the loader's worker: the waiting thread's CPU time says nothing.
        const bool load = &format == &kLoadFormat;
        const bool tooWide =
            std::max({oursReal.spread, baseReal.spread, load ? 0.0 : oursCpu.spread, load ? 0.0 : baseCpu.spread}) >
            maxSpread_;
        wide += tooWide;
        if (load) {
          char line[160];
          std::snprintf(line, sizeof line,
                        "load: %.0f ms against the raw read's %.0f ms (medians of real time): %.2f x its time\n",
                        oursReal.median, baseReal.median, oursReal.median / baseReal.median);
          loadLine = line;
        }
        char cpu[64];
        if (load) {
          std::snprintf(cpu, sizeof cpu, "%26s", "(on the worker)");
        } else {
          std::snprintf(cpu, sizeof cpu, "%9.2fx (%4.0f%%, %4.0f%%)", baseCpu.median / oursCpu.median,
                        100 * oursCpu.spread, 100 * baseCpu.spread);
        }
        std::printf("%-9s %-8s %6.2fx (%4.0f%%, %4.0f%%) %s  n=%zu%s\n", format.name, baseline + 3,
                    baseReal.median / oursReal.median, 100 * oursReal.spread, 100 * baseReal.spread, cpu,
                    ours->second.real.size(), tooWide ? "  <- spread too wide to trust" : "");
      }
    }
    std::fputs(loadLine.c_str(), stdout);
    if (wide > 0) {
      std::printf("%d ratio(s) with a spread over %.0f%%: the machine was busy; run again when it is idle or\n"
                  "with more repetitions.\n",
                  wide, maxSpread_ * 100);
    }
  }

 private:
  struct Samples {
    std::vector<double> real, cpu;
  };
  struct Summary {
    double median, spread;
  };
  static Summary summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, (values.back() - values.front()) / median};
  }
  double maxSpread_;
  std::map<std::string, Samples> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fileFor(kFormats[0]).parent_path();
  fs::create_directories(dir);
  int status = 0;
  try {
    for (const Format& format : kFormats) {
      const std::string suffix = std::string("/") + format.name;
      // Interleaved per format, so a drift in machine load hits all three alike.
      benchmark::RegisterBenchmark(("BM_Ours" + suffix).c_str(), BM_Ours, &format)->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark(("BM_Sndfile" + suffix).c_str(), BM_Sndfile, &format)->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark(("BM_RawRead" + suffix).c_str(), BM_RawRead, &format)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_Load/load", BM_Load, &kLoadFormat)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawRead/load", BM_RawRead, &kLoadFormat)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    const char* spread = std::getenv("BENCH_MAX_SPREAD");
    RatioReporter reporter(spread ? std::atof(spread) : 0.2);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "decode_wav_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::remove(loadFile(), ignored);
  return status;
}
