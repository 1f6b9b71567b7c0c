// FLAC through libFLAC's stream decoder, fed from our own reader: STREAMINFO is checked against the
// limits before anything is allocated, then every frame is interleaved into the output as it comes.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "player/decode_steps.h"

#if VARNOLITH_HAVE_FLAC
#include <FLAC/stream_decoder.h>
#endif

namespace varnolith::plugins {

#if VARNOLITH_HAVE_FLAC
namespace {

// The output grows by at least this many samples at a time.
constexpr std::size_t kGrowthSamples = 1 << 16;
// Real music rarely compresses below one byte per two samples; silence does, and then grows.
constexpr std::uint64_t kSamplesPerFileByte = 8;

struct Decoding {
  SequentialReader& reader;
  DecodeProgress* progress;
  std::uint64_t maxSamples;  // the decoded limit, in samples
  std::uint64_t bytesRead = 0;
  bool atEnd = false;  // the file has no more bytes
  bool haveInfo = false;
  unsigned channels = 0;
  unsigned bits = 0;
  unsigned rate = 0;
  std::uint64_t totalSamples = 0;  // 0: the stream does not say
  SampleVector samples;
  std::string refusal;        // the first reason to stop, from a callback
  std::exception_ptr thrown;  // an exception met in a callback, which must not cross libFLAC
  bool cancelled = false;
};

FLAC__StreamDecoderReadStatus onRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                     void* data) {
  auto& d = *static_cast<Decoding*>(data);
  const std::size_t got = *bytes ? d.reader.readSome(buffer, *bytes) : 0;
  *bytes = got;
  d.bytesRead += got;
  d.atEnd = got == 0;
  return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
  auto& d = *static_cast<Decoding*>(data);
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  const auto& info = metadata->data.stream_info;
  d.haveInfo = true;
  d.channels = info.channels;
  d.bits = info.bits_per_sample;
  d.rate = info.sample_rate;
  d.totalSamples = info.total_samples * info.channels;
}

const char* errorText(FLAC__StreamDecoderErrorStatus status) {
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "Corrupt FLAC file: lost sync";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "Corrupt FLAC file: bad frame header";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "Corrupt FLAC file: frame checksum mismatch";
    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "Unsupported FLAC: unparseable stream";
    default: return "Corrupt FLAC file";
  }
}

void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto& d = *static_cast<Decoding*>(data);
  // A frame cut short by the end of the file is a truncated file rather than a damaged one.
  if (d.refusal.empty()) d.refusal = d.atEnd ? "Truncated FLAC file" : errorText(status);
}

FLAC__StreamDecoderWriteStatus onWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* data) {
  auto& d = *static_cast<Decoding*>(data);
  if (!d.refusal.empty()) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  if (frame->header.channels != d.channels || frame->header.bits_per_sample != d.bits) {
    d.refusal = "Invalid FLAC: a frame differs from the stream's format";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const std::size_t frames = frame->header.blocksize;
  const std::size_t count = frames * d.channels;
  const std::size_t used = d.samples.size();
  if (d.totalSamples != 0 && used + count > d.totalSamples) {
    d.refusal = "Invalid FLAC: more samples than its header declares";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  if (used + count > d.maxSamples) {
    d.refusal = "Decoded FLAC exceeds preload limit";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  try {
    if (used + count > d.samples.capacity()) {
      // Grow geometrically, never past the stream's own length or the limit.
      const std::uint64_t wanted = std::max<std::uint64_t>({d.samples.capacity() * 2, used + count, kGrowthSamples});
      d.samples.reserve(static_cast<std::size_t>(std::min(wanted, d.totalSamples ? d.totalSamples : d.maxSamples)));
    }
    d.samples.resize(used + count);
  } catch (...) {
    d.thrown = std::current_exception();
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const float scale = d.bits == 16 ? 0x1p-15f : 0x1p-23f;
  float* out = d.samples.data() + used;
  for (unsigned c = 0; c < d.channels; ++c) {
    const FLAC__int32* in = buffer[c];
    for (std::size_t i = 0; i < frames; ++i) out[i * d.channels + c] = static_cast<float>(in[i]) * scale;
  }
  if (d.progress != nullptr) {
    d.progress->bytesDone.store(d.bytesRead, std::memory_order_relaxed);
    if (d.progress->cancelRequested.load(std::memory_order_relaxed)) {
      d.cancelled = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder* decoder) const noexcept { FLAC__stream_decoder_delete(decoder); }
};

// After a libFLAC call: what a callback met goes out now, on our side of the C code.
void raise(const Decoding& d) {
  if (d.thrown) std::rethrow_exception(d.thrown);
  if (d.cancelled) throw DecodeCancelled();
  if (!d.refusal.empty()) failDecode(d.refusal.c_str());
}

}  // namespace

DecodedAudio decodeFlacStream(SequentialReader& reader, std::uint64_t fileSize, std::uint64_t limit,
                              DecodeControl& control) {
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
  if (!decoder) throw std::bad_alloc();
  Decoding d{reader, control.progress(), limit / 4};
  d.bytesRead = reader.position();
  control.begin(fileSize);
  if (FLAC__stream_decoder_init_stream(decoder.get(), onRead, nullptr, nullptr, nullptr, nullptr, onWrite, onMetadata,
                                       onError, &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    throw std::bad_alloc();  // the only way a plain stream's set-up fails
  }

  const bool metadataRead = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
  raise(d);
  if (!metadataRead || !d.haveInfo) failDecode("Invalid FLAC: no stream information");
  if (d.bits != 16 && d.bits != 24) failDecode(("Unsupported FLAC: " + std::to_string(d.bits) + "-bit").c_str());
  if (d.channels < 1 || d.channels > 64) {
    failDecode(("Unsupported FLAC: " + std::to_string(d.channels) + " channels").c_str());
  }
  if (d.rate < 8000 || d.rate > 384000) {
    failDecode(("Unsupported FLAC sample rate: " + std::to_string(d.rate) + " Hz").c_str());
  }
  if (d.totalSamples > d.maxSamples) failDecode("Decoded FLAC exceeds preload limit");
  control.checkCancel();
  // The stream's own length, unless that is far more than a file of this size can hold: a header
  // may lie, and the output then grows as frames really come.
  d.samples.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(d.totalSamples, std::max<std::uint64_t>(fileSize * kSamplesPerFileByte, kGrowthSamples))));

  const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
  raise(d);
  if (!decoded || FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM) {
    failDecode("Corrupt FLAC file");
  }
  if (d.totalSamples != 0 && d.samples.size() != d.totalSamples) failDecode("Truncated FLAC file");
  FLAC__stream_decoder_finish(decoder.get());

  DecodedAudio result;
  result.channelCount = d.channels;
  result.sampleRate = d.rate;
  result.samples = std::move(d.samples);
  return result;
}

#else

DecodedAudio decodeFlacStream(SequentialReader&, std::uint64_t, std::uint64_t, DecodeControl&) {
  failDecode("FLAC is not available in this build");
}

#endif

}  // namespace varnolith::plugins
