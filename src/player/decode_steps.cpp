#include "player/decode_steps.h"

#include <algorithm>
#include <cstdint>

#include "player/wav_decoder.h"

namespace varnolith::plugins {

void failDecode(const char* message) { throw WavError(message); }

void readAndConvert(SequentialReader& reader, wav::Coding coding, std::uint64_t bytes, SampleVector& out,
                    DecodeControl& control, const char* truncated) {
  const std::size_t bytesPerSample = wav::rawBytesPerSample(coding);
  const auto total = static_cast<std::size_t>(bytes / bytesPerSample);
  control.begin(total * bytesPerSample);
  // One allocation of the final size, left unfilled: the blocks below write every sample.
  out.clear();
  out.resize(total);
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kDecodeBlockSamples, total - done);
    float* block = out.data() + done;
    auto* raw = reinterpret_cast<unsigned char*>(block + n) - n * bytesPerSample;
    // The chunk-size test guarantees these bytes were in the file; a short read means it shrank.
    if (!reader.read(raw, n * bytesPerSample)) failDecode(truncated);
    wav::convertBlock(coding, block, n);
    done += n;
    control.advance(done * bytesPerSample);
  }
}

}  // namespace varnolith::plugins
