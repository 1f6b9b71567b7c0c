// One audio port's channels for a process call: 32- or 64-bit sample pointers and their state.
#pragma once

#include "formats/clap/abi.h"

namespace varnolith::clap {

struct clap_audio_buffer {
  // One of data32/data64 is set, per the port's sample size; the other is null.
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;  // in samples
  // Bit n set: channel n holds one value throughout the block (channels past 63 are never marked).
  uint64_t constant_mask;
};
using clap_audio_buffer_t = clap_audio_buffer;

}  // namespace varnolith::clap
