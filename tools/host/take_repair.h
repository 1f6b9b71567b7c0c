// repairTake: mends a take whose header disagrees with its length (a host killed mid-take).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace varnolith::host {

// [main-thread] Sets the header sizes of a take to the whole frames in the file and cuts a
// trailing partial frame. Takes with a reserved "JUNK"/"ds64" chunk in front of "fmt " become RF64
// when their RIFF size passes `riffLimit` (0xFFFFFFFF outside tests) and plain WAV again below it;
// older takes without one keep what 32 bits can state. Prints what it did; returns 0, or 1 with a
// message on `err`. Never throws for a malformed file.
int repairTake(const std::string& path, std::ostream& out, std::ostream& err,
               std::uint64_t riffLimit = 0xFFFFFFFFull);

}  // namespace varnolith::host
