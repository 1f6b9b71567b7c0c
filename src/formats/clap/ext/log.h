// clap.log: the plug-in reports to the host's log, with a severity.
#pragma once

#include "formats/clap/host.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

enum {
  CLAP_LOG_DEBUG = 0,
  CLAP_LOG_INFO = 1,
  CLAP_LOG_WARNING = 2,
  CLAP_LOG_ERROR = 3,
  CLAP_LOG_FATAL = 4,
  // The other side broke the rules: the host (reported by the plug-in) or the plug-in.
  CLAP_LOG_HOST_MISBEHAVING = 5,
  CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
using clap_log_severity = int32_t;

struct clap_host_log {
  // [any-thread] Logs one zero-terminated message; the host copies it.
  void(VARNOLITH_CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
};
using clap_host_log_t = clap_host_log;

}  // namespace varnolith::clap
