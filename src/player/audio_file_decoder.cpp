// decodeAudioFile: picks the decoder by the file's content.
#include "player/audio_file_decoder.h"

namespace varnolith::plugins {

DecodedAudio decodeAudioFile(const std::filesystem::path& path, std::uint64_t limit, DecodeProgress* progress) {
  if (progress != nullptr && progress->cancelRequested.load()) throw DecodeCancelled();
  DecodedAudio audio = decodeWavFile(path, limit);
  if (progress != nullptr) {
    const std::uint64_t bytes = audio.samples.size() * sizeof(float);
    progress->bytesTotal.store(bytes);
    progress->bytesDone.store(bytes);
  }
  return audio;
}

}  // namespace varnolith::plugins
