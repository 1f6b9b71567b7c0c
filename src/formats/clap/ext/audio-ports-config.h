// clap.audio-ports-config: named port layouts the user can choose between (e.g. mono, stereo).
#pragma once

#include "formats/clap/ext/audio-ports.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] = "clap.audio-ports-config-info/1";
// The name earlier hosts know the info extension by.
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT[] = "clap.audio-ports-config-info/draft-0";

struct clap_audio_ports_config {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t input_port_count;
  uint32_t output_port_count;
  bool has_main_input;
  uint32_t main_input_channel_count;
  const char* main_input_port_type;
  bool has_main_output;
  uint32_t main_output_channel_count;
  const char* main_output_port_type;
};
using clap_audio_ports_config_t = clap_audio_ports_config;

struct clap_plugin_audio_ports_config {
  // [main-thread] Number of layouts offered.
  uint32_t(VARNOLITH_CLAP_ABI* count)(const clap_plugin_t* plugin);
  // [main-thread] Fills `config` for the layout at `index`; false if there is none.
  bool(VARNOLITH_CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
  // [main-thread] Switches to a layout while inactive; false if it is unknown or refused.
  bool(VARNOLITH_CLAP_ABI* select)(const clap_plugin_t* plugin, clap_id config_id);
};
using clap_plugin_audio_ports_config_t = clap_plugin_audio_ports_config;

struct clap_plugin_audio_ports_config_info {
  // [main-thread] The selected layout's id, or CLAP_INVALID_ID.
  clap_id(VARNOLITH_CLAP_ABI* current_config)(const clap_plugin_t* plugin);
  // [main-thread] One port of a layout, as clap_plugin_audio_ports::get answers for the current one.
  bool(VARNOLITH_CLAP_ABI* get)(const clap_plugin_t* plugin, clap_id config_id, uint32_t port_index, bool is_input,
                                clap_audio_port_info_t* info);
};
using clap_plugin_audio_ports_config_info_t = clap_plugin_audio_ports_config_info;

struct clap_host_audio_ports_config {
  // [main-thread] Tells the host the list of layouts changed; only while inactive.
  void(VARNOLITH_CLAP_ABI* rescan)(const clap_host_t* host);
};
using clap_host_audio_ports_config_t = clap_host_audio_ports_config;

}  // namespace varnolith::clap
