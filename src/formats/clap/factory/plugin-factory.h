// The plug-in factory a CLAP entry hands out under CLAP_PLUGIN_FACTORY_ID.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory {
  // [any-thread] Number of plug-ins this library offers; never allocates.
  uint32_t(VARNOLITH_CLAP_ABI* get_plugin_count)(const clap_plugin_factory* factory);
  // [any-thread] The descriptor at `index`, or null; it lives as long as the entry is initialized.
  const clap_plugin_descriptor_t*(VARNOLITH_CLAP_ABI* get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                                           uint32_t index);
  // [main-thread] A new instance of `plugin_id`, or null; calls nothing on `host` but reading it.
  const clap_plugin_t*(VARNOLITH_CLAP_ABI* create_plugin)(const clap_plugin_factory* factory,
                                                          const clap_host_t* host, const char* plugin_id);
};
using clap_plugin_factory_t = clap_plugin_factory;

}  // namespace varnolith::clap
