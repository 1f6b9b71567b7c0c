// clap.thread-check: the host says whether the calling thread is its main or its audio thread.
#pragma once

#include "formats/clap/host.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

struct clap_host_thread_check {
  // [any-thread] Whether the caller runs on the host's main thread; never blocks.
  bool(VARNOLITH_CLAP_ABI* is_main_thread)(const clap_host_t* host);
  // [any-thread] Whether the caller runs on one of the host's audio threads; never blocks.
  bool(VARNOLITH_CLAP_ABI* is_audio_thread)(const clap_host_t* host);
};
using clap_host_thread_check_t = clap_host_thread_check;

}  // namespace varnolith::clap
