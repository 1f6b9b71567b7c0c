// clap.audio-ports: the plug-in's audio inputs and outputs, and the host's rescan request.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/id.h"
#include "formats/clap/plugin.h"
#include "formats/clap/string-sizes.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

enum {
  CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,  // at most one main port per direction
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
  // Use only with SUPPORTS_64BITS: every such port gets the same sample size.
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

struct clap_audio_port_info {
  clap_id id;  // stable across instances and sessions
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;  // CLAP_PORT_MONO, CLAP_PORT_STEREO, ... or null
  clap_id in_place_pair;  // the other direction's port that may share its buffer, or CLAP_INVALID_ID
};
using clap_audio_port_info_t = clap_audio_port_info;

struct clap_plugin_audio_ports {
  // [main-thread] Number of ports in one direction.
  uint32_t(VARNOLITH_CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  // [main-thread] Fills `info` for the port at `index`; false if there is none.
  bool(VARNOLITH_CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                                clap_audio_port_info_t* info);
};
using clap_plugin_audio_ports_t = clap_plugin_audio_ports;

enum {
  CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,  // allowed while active
  CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
  CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
  CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
  CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
  CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

struct clap_host_audio_ports {
  // [main-thread] Whether the host can take a rescan with `flag`.
  bool(VARNOLITH_CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
  // [main-thread] Tells the host the ports changed as `flags` say; all but NAMES need inactive.
  void(VARNOLITH_CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
};
using clap_host_audio_ports_t = clap_host_audio_ports;

}  // namespace varnolith::clap
