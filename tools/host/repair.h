// `repair`: mends a take whose header disagrees with its length (a host killed mid-take).
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <string>

namespace varnolith::host {

// [main-thread] Sets the header sizes of a 32-bit float take to the whole frames in the file and
// cuts a trailing partial frame. Prints what it did; returns 0, or 1 with a message on `err`.
int repairTake(const std::string& path, std::ostream& out, std::ostream& err);

// [main-thread] Registers the `repair` subcommand; it runs during parsing and ends it with its exit
// status.
void addRepairCommand(CLI::App& app);

}  // namespace varnolith::host
