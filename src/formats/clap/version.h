// CLAP version triple: the one this layer implements and the host/plug-in compatibility rule.
#pragma once

#include "formats/clap/abi.h"

namespace varnolith::clap {

struct clap_version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};
using clap_version_t = clap_version;

inline constexpr clap_version_t CLAP_VERSION = {1, 2, 10};

// [any-thread] Whether a peer speaking version `v` can be used; never fails.
constexpr bool clap_version_is_compatible(const clap_version_t v) noexcept { return v.major >= 1; }

}  // namespace varnolith::clap
