// clap.tail: how long the output goes on after the input fell silent, in samples.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

struct clap_plugin_tail {
  // [main-thread] and [audio-thread] The tail in samples (INT32_MAX or more: endless); only while
  // active. Must not allocate or lock.
  uint32_t(VARNOLITH_CLAP_ABI* get)(const clap_plugin_t* plugin);
};
using clap_plugin_tail_t = clap_plugin_tail;

struct clap_host_tail {
  // [audio-thread] The tail changed; the host asks again. Never blocks.
  void(VARNOLITH_CLAP_ABI* changed)(const clap_host_t* host);
};
using clap_host_tail_t = clap_host_tail;

}  // namespace varnolith::clap
