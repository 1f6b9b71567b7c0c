// The host as a CLAP plug-in sees it (`clap_host`): identity, extensions and requests.
#pragma once

#include "formats/clap/version.h"

namespace varnolith::clap {

struct clap_host {
  clap_version_t clap_version;
  void* host_data;  // the host's own
  const char* name;  // required; the others may be null
  const char* vendor;
  const char* url;
  const char* version;
  // [any-thread] The host's extension record for `extension_id`, or null. Plug-ins ask in init
  // or later, never in the factory's create_plugin.
  const void*(VARNOLITH_CLAP_ABI* get_extension)(const clap_host* host, const char* extension_id);
  // [any-thread] Asks for deactivate and activate again; returns at once.
  void(VARNOLITH_CLAP_ABI* request_restart)(const clap_host* host);
  // [any-thread] Asks the host to activate and process; returns at once.
  void(VARNOLITH_CLAP_ABI* request_process)(const clap_host* host);
  // [any-thread] Asks for a later plugin->on_main_thread; returns at once.
  void(VARNOLITH_CLAP_ABI* request_callback)(const clap_host* host);
};
using clap_host_t = clap_host;

}  // namespace varnolith::clap
