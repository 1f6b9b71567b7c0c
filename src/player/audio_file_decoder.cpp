// decodeAudioFile: picks the decoder by the file's first bytes, whatever its name says.
#include "player/audio_file_decoder.h"

#include <cstring>
#include <system_error>

#include "player/decode_steps.h"
#include "player/sequential_reader.h"

namespace varnolith::plugins {
namespace {

bool starts(const unsigned char* header, const char* id) { return std::memcmp(header, id, 4) == 0; }

// An ID3v2 tag's whole length from its 10-byte header (sizes are 7 bits per byte), or 0 when the
// bytes are no such header.
std::uint64_t id3Length(const unsigned char* h) {
  if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF) return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  const std::uint64_t size = (std::uint64_t{h[6]} << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
  return 10 + size + ((h[5] & 0x10) ? 10 : 0);  // a footer doubles the header
}

}  // namespace

DecodedAudio decodeAudioFile(const std::filesystem::path& path, std::uint64_t limit, DecodeProgress* progress) {
  DecodeControl control(progress);
  control.checkCancel();
  SequentialReader reader(path);
  if (!reader.isOpen()) failDecode("Cannot open audio file");

  unsigned char header[12] = {};
  const bool whole = reader.read(header, sizeof header);
  // Asked once the file is known to be of a kind we read, as decodeWavFile does.
  const auto fileSize = [&] {
    std::error_code sizeError;
    const std::uint64_t size = std::filesystem::file_size(path, sizeError);
    if (sizeError) throw std::filesystem::filesystem_error("file_size", path, sizeError);
    return size;
  };

  DecodedAudio audio;
  const bool wave = whole && starts(header + 8, "WAVE");
  if (wave && (starts(header, "RIFF") || starts(header, "RF64") || starts(header, "BW64"))) {
    audio = decodeWavStream(reader, header, fileSize(), limit, control);
  } else if (whole && (starts(header, "RIFF") || starts(header, "RIFX"))) {
    failDecode("Only RIFF WAV supported");
  } else if (whole && starts(header, "FORM") && (starts(header + 8, "AIFF") || starts(header + 8, "AIFC"))) {
    audio = decodeAiffStream(reader, header, fileSize(), limit, control);
  } else if (starts(header, "fLaC") || (whole && id3Length(header) != 0)) {
    if (!starts(header, "fLaC")) {
      // Tagged as MP3s are: only a FLAC stream after the tag is ours.
      unsigned char marker[4] = {};
      reader.seekTo(id3Length(header));
      if (!reader.read(marker, sizeof marker) || !starts(marker, "fLaC")) {
        failDecode("Unsupported file: WAV, RF64, AIFF or FLAC expected");
      }
    }
    const std::uint64_t size = fileSize();
    reader.seekTo(0);
    audio = decodeFlacStream(reader, size, limit, control);
  } else {
    failDecode("Unsupported file: WAV, RF64, AIFF or FLAC expected");
  }
  control.finish();
  return audio;
}

}  // namespace varnolith::plugins
