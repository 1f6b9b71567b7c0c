// clap.posix-fd-support: the host's main loop watches file descriptors for the plug-in.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum {
  CLAP_POSIX_FD_READ = 1 << 0,
  CLAP_POSIX_FD_WRITE = 1 << 1,
  CLAP_POSIX_FD_ERROR = 1 << 2,
};
using clap_posix_fd_flags_t = uint32_t;

struct clap_plugin_posix_fd_support {
  // [main-thread] A watched descriptor is ready as `flags` say.
  void(VARNOLITH_CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
};
using clap_plugin_posix_fd_support_t = clap_plugin_posix_fd_support;

struct clap_host_posix_fd_support {
  // [main-thread] Starts watching `fd` for `flags`.
  bool(VARNOLITH_CLAP_ABI* register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  // [main-thread] Changes what a watched `fd` is watched for.
  bool(VARNOLITH_CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
  // [main-thread] Stops watching `fd`.
  bool(VARNOLITH_CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
};
using clap_host_posix_fd_support_t = clap_host_posix_fd_support;

}  // namespace varnolith::clap
