// Writes a handful of small valid files (one per encoding and layout family of WAV, RF64, AIFF,
// AIFF-C and, where libFLAC is linked, FLAC) as the seed corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if VARNOLITH_HAVE_FLAC
#include <FLAC/stream_encoder.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian writer: the low byte comes first. For example, put(out, 0x1234, 2) appends 0x34
// then 0x12.
void put(Bytes& out, std::uint64_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void putId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Builds a whole RIFF/WAVE file in memory. The RIFF size is patched in once the length is known.
Bytes wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, int frames,
          bool extensible, bool listFirst) {
  // Bytes per frame. For 2 channels at 16 bits this is 4.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * (bits / 8));
  Bytes out;
  putId(out, "RIFF");
  // Placeholder RIFF size, overwritten at the end with out.size() - 8.
  put(out, 0, 4);
  putId(out, "WAVE");
  if (listFirst) {
    putId(out, "LIST");
    // The declared size is 5, but 6 bytes follow: the trailing zero pads the odd-length chunk to
    // an even boundary.
    put(out, 5, 4);
    out.insert(out.end(), {'I', 'N', 'F', 'O', 'x', 0});
  }
  putId(out, "fmt ");
  // 40 = 16 + 2 for the extension size field + 22 bytes of extension.
  put(out, extensible ? 40 : 16, 4);
  // An extensible header carries 0xFFFE here and moves the real tag into the subformat.
  put(out, extensible ? 0xFFFE : tag, 2);
  put(out, channels, 2);
  put(out, rate, 4);
  // Byte rate = rate * align, computed in 64 bits before being written as 4 bytes. For 44100 Hz
  // stereo 16-bit this is 176400.
  put(out, std::uint64_t{rate} * align, 4);
  put(out, align, 2);
  put(out, bits, 2);
  if (extensible) {
    // The extension is 22 bytes: valid bits (2), a 4-byte mask (one value for mono, another for
    // every wider layout), and a 16-byte subformat. That subformat starts with the tag and ends
    // with the 14 fixed bytes.
    put(out, 22, 2);
    put(out, bits, 2);
    put(out, channels == 1 ? 4 : 3, 4);
    put(out, tag, 2);
    const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail, tail + 14);
  }
  putId(out, "data");
  const int bytes = frames * align;
  put(out, static_cast<std::uint64_t>(bytes), 4);
  // Deterministic filler, so every run writes identical seeds.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  const std::uint64_t riff = out.size() - 8;
  // Back-patches the RIFF size: the whole file minus the 8-byte "RIFF" + size header.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

// Big-endian counterpart of put, for AIFF's fields.
void putBe(Bytes& out, std::uint64_t value, int byteCount) {
  for (int i = byteCount - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// RF64 (or BW64): the WAV with its data size moved to a ds64 chunk. The data chunk is the last one
// the WAV builder writes.
Bytes rf64(const char* magic, const Bytes& riff) {
  const char* tag = "data";
  // Position of the last "data" id in the WAV.
  const auto data = std::find_end(riff.begin(), riff.end(), tag, tag + 4) - riff.begin();
  // Payload bytes after the data chunk's 8-byte header, which run to the end of the WAV.
  const std::uint64_t dataSize = riff.size() - static_cast<std::size_t>(data) - 8;
  Bytes out;
  putId(out, magic);
  // The 32-bit size field is filled with all ones, leaving the ds64 chunk to carry the sizes.
  put(out, 0xFFFFFFFF, 4);
  putId(out, "WAVE");
  putId(out, "ds64");
  // 28 = 8 + 8 + 8 + 4, the fields written below.
  put(out, 28, 4);
  put(out, riff.size() + 36, 8);  // RIFF size, data size, sample count, no table
  put(out, dataSize, 8);
  put(out, 0, 8);
  put(out, 0, 4);
  // Copies every chunk of the WAV, skipping its 12-byte RIFF/size/WAVE header.
  out.insert(out.end(), riff.begin() + 12, riff.end());
  // The data chunk is last, so its size field sits dataSize + 4 bytes from the end. With 24 data
  // bytes, that is out.size() - 28. It is set to all ones like the header's.
  for (int i = 0; i < 4; ++i) out[out.size() - dataSize - 4 + i] = 0xFF;
  return out;
}

// AIFF, or AIFF-C with `compression`, of `frames` frames.
Bytes aiff(const char* compression, std::uint16_t channels, std::uint16_t bits, int frames) {
  const bool aifc = compression != nullptr;
  Bytes chunks;
  putId(chunks, "COMM");
  // 18 = channels 2 + frames 4 + bits 2 + rate 10. AIFF-C adds a 4-byte compression id and a
  // 2-byte empty name, giving 24.
  putBe(chunks, aifc ? 24 : 18, 4);
  putBe(chunks, channels, 2);
  putBe(chunks, static_cast<std::uint64_t>(frames), 4);
  putBe(chunks, bits, 2);
  chunks.insert(chunks.end(), {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});  // 44100
  if (aifc) {
    putId(chunks, compression);
    chunks.insert(chunks.end(), {0, 0});  // an empty name, padded
  }
  const int bytes = frames * channels * (bits / 8);
  putId(chunks, "SSND");
  // Counts the 8 bytes of offset and block size, both written as zero next.
  putBe(chunks, static_cast<std::uint64_t>(8 + bytes), 4);
  putBe(chunks, 0, 8);
  for (int i = 0; i < bytes; ++i) chunks.push_back(static_cast<std::uint8_t>(i * 53 + 7));
  // Odd payloads get a pad byte that the chunk size does not count. For example, 7 mono 24-bit
  // frames give 21 bytes.
  if (bytes % 2) chunks.push_back(0);
  Bytes out;
  putId(out, "FORM");
  // FORM size counts the 4-byte form type plus every chunk.
  putBe(out, 4 + chunks.size(), 4);
  putId(out, aifc ? "AIFC" : "AIFF");
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

#if VARNOLITH_HAVE_FLAC
// Encoder write callback: appends each buffer to the Bytes passed as client data at init, and
// always reports success.
FLAC__StreamEncoderWriteStatus appendFlac(const FLAC__StreamEncoder*, const FLAC__byte buffer[], std::size_t bytes,
                                          std::uint32_t, std::uint32_t, void* data) {
  auto& out = *static_cast<Bytes*>(data);
  out.insert(out.end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// A short FLAC stream of a tone and some noise; empty if the encoder fails.
Bytes flac(unsigned channels, unsigned bits, unsigned frames) {
  Bytes out;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (encoder == nullptr) return out;
  FLAC__stream_encoder_set_channels(encoder, channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, 44100);
  FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
  // At 64 frames per block, 200 frames make three full blocks and one of 8 frames.
  FLAC__stream_encoder_set_blocksize(encoder, 64);
  // Seek, tell and metadata callbacks are null; &out is the client data that appendFlac writes
  // into.
  if (FLAC__stream_encoder_init_stream(encoder, appendFlac, nullptr, nullptr, nullptr, &out) ==
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::vector<FLAC__int32> samples;
    for (unsigned i = 0; i < frames * channels; ++i) {
      // The 32-bit product shifted by 33 - bits leaves bits - 1 bits, and subtracting 1 << (bits -
      // 2) centres it. At 16 bits this gives -16384..16383, half the full range.
      samples.push_back(static_cast<FLAC__int32>((i * 2654435761u) >> (33 - bits)) - (1 << (bits - 2)));
    }
    // The frame count is per channel; samples holds frames * channels interleaved values.
    FLAC__stream_encoder_process_interleaved(encoder, samples.data(), frames);
    FLAC__stream_encoder_finish(encoder);
  }
  FLAC__stream_encoder_delete(encoder);
  return out;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 for a wrong argument count, 1 for a write failure.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // The FLAC seeds exist only when libFLAC is built in.
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"pcm16_stereo.wav", wav(1, 2, 44100, 16, 8, false, false)},
      {"pcm24_mono_list.wav", wav(1, 1, 48000, 24, 5, false, true)},
      {"pcm32_stereo.wav", wav(1, 2, 96000, 32, 4, false, false)},
      {"float32_mono.wav", wav(3, 1, 8000, 32, 6, false, false)},
      {"extensible_pcm24_quad.wav", wav(1, 4, 48000, 24, 3, true, false)},
      {"extensible_float_stereo.wav", wav(3, 2, 384000, 32, 2, true, true)},
      {"empty_data.wav", wav(1, 2, 44100, 16, 0, false, false)},
      {"rf64_pcm16_stereo.wav", rf64("RF64", wav(1, 2, 44100, 16, 6, false, true))},
      {"bw64_float_mono.wav", rf64("BW64", wav(3, 1, 48000, 32, 4, false, false))},
      {"aiff_pcm16_stereo.aiff", aiff(nullptr, 2, 16, 5)},
      {"aiff_pcm24_mono.aiff", aiff(nullptr, 1, 24, 7)},
      {"aifc_sowt_stereo.aifc", aiff("sowt", 2, 16, 4)},
      {"aifc_fl32_mono.aifc", aiff("fl32", 1, 32, 3)},
      {"aifc_none_quad.aifc", aiff("NONE", 4, 32, 2)},
#if VARNOLITH_HAVE_FLAC
      {"flac16_stereo.flac", flac(2, 16, 200)},
      {"flac24_mono.flac", flac(1, 24, 130)},
#endif
  };
  for (const auto& seed : seeds) {
    std::FILE* f = std::fopen((dir / seed.name).string().c_str(), "wb");
    // Stops at the first file that cannot be opened; seeds written before it stay on disk.
    if (f == nullptr) return 1;
    const bool ok = std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) == seed.bytes.size();
    // The fclose result is checked as well, since a buffered write can fail only when the file is
    // closed.
    if (std::fclose(f) != 0 || !ok) return 1;
  }
  return 0;
}
