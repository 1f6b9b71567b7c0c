// ModuleLoader for tests: the tools' own loader (hosting/module_loader.h).
#pragma once

#include "hosting/module_loader.h"

namespace varnolith::testing {

using hosting::ModuleLoader;

}  // namespace varnolith::testing
