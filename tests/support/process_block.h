// ProcessBlock for tests: the tools' own (hosting/process_block.h).
#pragma once

#include "hosting/process_block.h"
#include "support/host_objects.h"

namespace varnolith::testing {

using hosting::ProcessBlock;

}  // namespace varnolith::testing
