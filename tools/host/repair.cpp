/*
 * Registers a `repair` subcommand whose callback runs repairTake on the given WAV and ends parsing
 * with its result.
 */
#include "repair.h"

#include <iostream>
#include <memory>

namespace varnolith::host {

void addRepairCommand(CLI::App& app) {
  // Shared ownership keeps the bound string alive after this function returns. CLI11 writes the
  // parsed value into it, and the callback later reads it.
  auto file = std::make_shared<std::string>();
  auto* command = app.add_subcommand("repair", "Mend a take whose header disagrees with its length (a killed host)");
  command->add_option("take", *file, "The take's WAV file")->required()->check(CLI::ExistingFile);
  // Throwing CLI::Success or CLI::RuntimeError(1) stops parsing, so nothing registered after this
  // subcommand runs.
  command->final_callback([file] {
    if (repairTake(*file, std::cout, std::cerr) != 0) throw CLI::RuntimeError(1);
    throw CLI::Success();
  });
}

}  // namespace varnolith::host
