// Byte streams a host lends for saving and loading state.
#pragma once

#include "formats/clap/abi.h"

namespace varnolith::clap {

struct clap_istream {
  void* ctx;  // the host's
  // [main-thread] Reads up to `size` bytes; returns the count read, 0 at the end, -1 on error.
  // May return fewer than asked without being at the end.
  int64_t(VARNOLITH_CLAP_ABI* read)(const clap_istream* stream, void* buffer, uint64_t size);
};
using clap_istream_t = clap_istream;

struct clap_ostream {
  void* ctx;  // the host's
  // [main-thread] Writes up to `size` bytes; returns the count written or -1 on error. May write
  // fewer than asked: the caller loops.
  int64_t(VARNOLITH_CLAP_ABI* write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};
using clap_ostream_t = clap_ostream;

}  // namespace varnolith::clap
