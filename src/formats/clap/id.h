// CLAP object identifiers (parameters, ports, timers, configurations) and the "none" value.
#pragma once

#include "formats/clap/abi.h"

namespace varnolith::clap {

using clap_id = uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

}  // namespace varnolith::clap
