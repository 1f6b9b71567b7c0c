// Reading a take as other programs do: libsndfile (linked where the build found it) and ffmpeg /
// ffprobe (run as child processes where they are installed). Each returns nothing when the reader
// is not there, so a test can skip with a message instead of failing.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef VARNOLITH_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace varnolith::plugins::testing {

struct ForeignRead {
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::vector<float> samples;  // interleaved
  std::string error;           // why the reader refused the file; empty when it read it
};

// libsndfile: format, then every sample as float.
inline std::optional<ForeignRead> readWithSndfile(const std::filesystem::path& path) {
#ifdef VARNOLITH_HAVE_SNDFILE
  ForeignRead read;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  if (file == nullptr) {
    read.error = sf_strerror(nullptr);
    return read;
  }
  read.channels = static_cast<std::uint32_t>(info.channels);
  read.rate = static_cast<std::uint32_t>(info.samplerate);
  read.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t got = sf_readf_float(file, read.samples.data(), info.frames);
  read.samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
  sf_close(file);
  return read;
#else
  (void)path;
  return std::nullopt;
#endif
}

// Standard output of a shell command, or nothing when it could not run or failed.
inline std::optional<std::string> commandOutput(const std::string& command) {
#ifdef _WIN32
  (void)command;
  return std::nullopt;
#else
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return text;
#endif
}

inline bool haveTool(const std::string& name) {
  return commandOutput("command -v " + name + " >/dev/null 2>&1 && echo yes").value_or("") == "yes\n";
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// ffprobe's view of the first stream and the format tags, as key=value lines.
inline std::optional<std::string> ffprobeEntries(const std::filesystem::path& path) {
  if (!haveTool("ffprobe")) return std::nullopt;
  return commandOutput("ffprobe -v error -show_entries stream=channels,sample_rate,codec_name,duration_ts "
                       "-show_entries format_tags -of default=noprint_wrappers=1 " +
                       quoted(path) + " 2>&1")
      .value_or("ffprobe failed");
}

// ffmpeg decoding the take to raw 32-bit floats: every sample as it reads them.
inline std::optional<std::vector<float>> decodeWithFfmpeg(const std::filesystem::path& path) {
  if (!haveTool("ffmpeg")) return std::nullopt;
  const auto raw = commandOutput("ffmpeg -v error -i " + quoted(path) + " -f f32le -c:a pcm_f32le - 2>/dev/null");
  std::vector<float> samples;
  if (!raw) return samples;
  samples.resize(raw->size() / 4);
  std::memcpy(samples.data(), raw->data(), samples.size() * 4);
  return samples;
}

// The value of `key=` in ffprobe's lines; empty when absent.
inline std::string entry(const std::string& lines, const std::string& key) {
  const std::string marker = key + "=";
  std::size_t at = lines.rfind("\n" + marker);
  if (at != std::string::npos) {
    ++at;
  } else if (lines.compare(0, marker.size(), marker) == 0) {
    at = 0;
  } else {
    return {};
  }
  const std::size_t end = lines.find('\n', at);
  return lines.substr(at + marker.size(), end == std::string::npos ? std::string::npos : end - at - marker.size());
}

}  // namespace varnolith::plugins::testing
