// Capacities of the fixed-size text fields in CLAP records, terminating zero included.
#pragma once

namespace varnolith::clap {

enum {
  CLAP_NAME_SIZE = 256,
  CLAP_PATH_SIZE = 1024,
};

}  // namespace varnolith::clap
