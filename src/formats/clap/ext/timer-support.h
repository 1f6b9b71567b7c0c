// clap.timer-support: periodic callbacks on the host's main thread.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/id.h"
#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support {
  // [main-thread] A registered timer fired.
  void(VARNOLITH_CLAP_ABI* on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};
using clap_plugin_timer_support_t = clap_plugin_timer_support;

struct clap_host_timer_support {
  // [main-thread] Starts a timer of about `period_ms`; its id goes to `timer_id`.
  bool(VARNOLITH_CLAP_ABI* register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
  // [main-thread] Stops a timer; no callback for it follows.
  bool(VARNOLITH_CLAP_ABI* unregister_timer)(const clap_host_t* host, clap_id timer_id);
};
using clap_host_timer_support_t = clap_host_timer_support;

}  // namespace varnolith::clap
