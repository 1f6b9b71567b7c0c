// clap.state: saving and loading the plug-in's state, and telling the host it changed.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/plugin.h"
#include "formats/clap/stream.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
  // [main-thread] Writes the whole state to `stream`; false on failure.
  bool(VARNOLITH_CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  // [main-thread] Replaces the state with one read from `stream`; false leaves it as it was.
  bool(VARNOLITH_CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};
using clap_plugin_state_t = clap_plugin_state;

struct clap_host_state {
  // [main-thread] The state changed and the project should be saved.
  void(VARNOLITH_CLAP_ABI* mark_dirty)(const clap_host_t* host);
};
using clap_host_state_t = clap_host_state;

}  // namespace varnolith::clap
