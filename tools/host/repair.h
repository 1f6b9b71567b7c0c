// `repair`: mends a take whose header disagrees with its length (a host killed mid-take).
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <string>

#include "take_repair.h"

namespace varnolith::host {

// [main-thread] Registers the `repair` subcommand; it runs during parsing and ends it with its exit
// status.
void addRepairCommand(CLI::App& app);

}  // namespace varnolith::host
