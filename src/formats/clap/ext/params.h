// clap.params: the parameter list, values and texts, flushing outside processing, host requests.
#pragma once

#include "formats/clap/events.h"
#include "formats/clap/host.h"
#include "formats/clap/plugin.h"
#include "formats/clap/string-sizes.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

enum {
  CLAP_PARAM_IS_STEPPED = 1 << 0,  // whole numbers only
  CLAP_PARAM_IS_PERIODIC = 1 << 1,
  CLAP_PARAM_IS_HIDDEN = 1 << 2,
  CLAP_PARAM_IS_READONLY = 1 << 3,
  CLAP_PARAM_IS_BYPASS = 1 << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
  CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
  CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
  CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
  CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
  CLAP_PARAM_IS_MODULATABLE = 1 << 10,
  CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
  CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
  CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
  CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
  CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,  // a change must go through process or flush
  CLAP_PARAM_IS_ENUM = 1 << 16,           // stepped values that name choices
};
using clap_param_info_flags = uint32_t;

struct clap_param_info {
  clap_id id;  // stable across instances and sessions
  clap_param_info_flags flags;
  void* cookie;  // echoed back in this parameter's events; may be null
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];  // "/"-separated group path, may be empty
  double min_value;
  double max_value;
  double default_value;
};
using clap_param_info_t = clap_param_info;

struct clap_plugin_params {
  // [main-thread] Number of parameters.
  uint32_t(VARNOLITH_CLAP_ABI* count)(const clap_plugin_t* plugin);
  // [main-thread] Fills `param_info` for the parameter at `param_index`; false if there is none.
  bool(VARNOLITH_CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index,
                                     clap_param_info_t* param_info);
  // [main-thread] The parameter's current plain value; false for an unknown id.
  bool(VARNOLITH_CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  // [main-thread] Writes the zero-terminated text of `value` into `out_buffer`; false on failure.
  bool(VARNOLITH_CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                                          char* out_buffer, uint32_t out_buffer_capacity);
  // [main-thread] Reads a value from text; false if it does not parse.
  bool(VARNOLITH_CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id,
                                          const char* param_value_text, double* out_value);
  // [audio-thread] while active, else [main-thread]: takes parameter events without audio; never
  // during process. Must not allocate, lock or wait while active.
  void(VARNOLITH_CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                                  const clap_output_events_t* out);
};
using clap_plugin_params_t = clap_plugin_params;

enum {
  CLAP_PARAM_RESCAN_VALUES = 1 << 0,
  CLAP_PARAM_RESCAN_TEXT = 1 << 1,
  CLAP_PARAM_RESCAN_INFO = 1 << 2,
  CLAP_PARAM_RESCAN_ALL = 1 << 3,  // only while inactive
};
using clap_param_rescan_flags = uint32_t;

enum {
  CLAP_PARAM_CLEAR_ALL = 1 << 0,
  CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
  CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
using clap_param_clear_flags = uint32_t;

struct clap_host_params {
  // [main-thread] Tells the host what about the parameters changed.
  void(VARNOLITH_CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
  // [main-thread] Asks the host to drop references (automation, modulation) to a parameter.
  void(VARNOLITH_CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
  // [any-thread] Asks for a flush or process call soon; never blocks. Not from process.
  void(VARNOLITH_CLAP_ABI* request_flush)(const clap_host_t* host);
};
using clap_host_params_t = clap_host_params;

}  // namespace varnolith::clap
