// clap.latency: the delay the plug-in adds, in samples, and telling the host it changed.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency {
  // [main-thread] The latency in samples; only while active.
  uint32_t(VARNOLITH_CLAP_ABI* get)(const clap_plugin_t* plugin);
};
using clap_plugin_latency_t = clap_plugin_latency;

struct clap_host_latency {
  // [main-thread] The latency changed; only while inactive or activating.
  void(VARNOLITH_CLAP_ABI* changed)(const clap_host_t* host);
};
using clap_host_latency_t = clap_host_latency;

}  // namespace varnolith::clap
