// CLAP's fixed-point musical and real times: value = time * factor (31 fractional bits).
#pragma once

#include "formats/clap/abi.h"

namespace varnolith::clap {

using clap_beattime = int64_t;
using clap_sectime = int64_t;

inline constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t{1} << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = int64_t{1} << 31;

}  // namespace varnolith::clap
