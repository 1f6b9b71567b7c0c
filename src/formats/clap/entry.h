// The record a CLAP library exports as `clap_entry`: version, init/deinit and factory lookup.
#pragma once

#include "formats/clap/version.h"

namespace varnolith::clap {

struct clap_plugin_entry {
  clap_version_t clap_version;
  // [main-thread] Once before anything else, with the library's own path; false refuses the load.
  // Must not be slow: the host may scan many libraries.
  bool(VARNOLITH_CLAP_ABI* init)(const char* plugin_path);
  // [main-thread] Once after the last use; releases what init took. Never called without init.
  void(VARNOLITH_CLAP_ABI* deinit)(void);
  // [any-thread] The factory for `factory_id` (e.g. CLAP_PLUGIN_FACTORY_ID), or null; never creates
  // anything costly.
  const void*(VARNOLITH_CLAP_ABI* get_factory)(const char* factory_id);
};
using clap_plugin_entry_t = clap_plugin_entry;

}  // namespace varnolith::clap
