// clap.render: whether the host renders in real time or offline (faster or slower than real time).
#pragma once

#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";

enum {
  CLAP_RENDER_REALTIME = 0,
  CLAP_RENDER_OFFLINE = 1,
};
using clap_plugin_render_mode = int32_t;

struct clap_plugin_render {
  // [main-thread] True if the plug-in cannot render offline (it needs real-time input).
  bool(VARNOLITH_CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);
  // [main-thread] Switches the render mode; false if refused.
  bool(VARNOLITH_CLAP_ABI* set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};
using clap_plugin_render_t = clap_plugin_render;

}  // namespace varnolith::clap
