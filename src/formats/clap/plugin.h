// A CLAP plug-in instance (`clap_plugin`) and its static description (`clap_plugin_descriptor`).
#pragma once

#include "formats/clap/process.h"
#include "formats/clap/version.h"

namespace varnolith::clap {

struct clap_plugin_descriptor {
  clap_version_t clap_version;
  // Unique, reverse-domain identifier; required. The others may be null or empty.
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  // Null-terminated list of feature strings (see plugin-features.h).
  const char* const* features;
};
using clap_plugin_descriptor_t = clap_plugin_descriptor;

struct clap_plugin {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;  // the plug-in's own
  // [main-thread] Second half of construction, once the host has the pointer; false destroys it.
  bool(VARNOLITH_CLAP_ABI* init)(const clap_plugin* plugin);
  // [main-thread] Frees the instance; it must be deactivated. Never called twice.
  void(VARNOLITH_CLAP_ABI* destroy)(const clap_plugin* plugin);
  // [main-thread] Fixes rate and block bounds and allocates all that processing needs; false
  // leaves the plug-in inactive.
  bool(VARNOLITH_CLAP_ABI* activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                                     uint32_t max_frames_count);
  // [main-thread] Undoes activate; frees what it allocated.
  void(VARNOLITH_CLAP_ABI* deactivate)(const clap_plugin* plugin);
  // [audio-thread] Before the first process of a run; must not allocate, lock or wait.
  bool(VARNOLITH_CLAP_ABI* start_processing)(const clap_plugin* plugin);
  // [audio-thread] After the last process of a run; must not allocate, lock or wait.
  void(VARNOLITH_CLAP_ABI* stop_processing)(const clap_plugin* plugin);
  // [audio-thread] Clears buffers, voices and envelopes while active; must not allocate or lock.
  void(VARNOLITH_CLAP_ABI* reset)(const clap_plugin* plugin);
  // [audio-thread] Renders one block; must not allocate, free, lock, wait or do I/O.
  clap_process_status(VARNOLITH_CLAP_ABI* process)(const clap_plugin* plugin, const clap_process_t* process);
  // [any-thread] The extension record for `id`, or null; never creates anything.
  const void*(VARNOLITH_CLAP_ABI* get_extension)(const clap_plugin* plugin, const char* id);
  // [main-thread] Answers an earlier host->request_callback.
  void(VARNOLITH_CLAP_ABI* on_main_thread)(const clap_plugin* plugin);
};
using clap_plugin_t = clap_plugin;

}  // namespace varnolith::clap
