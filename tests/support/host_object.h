// HostObject for tests: the tools' own base of host-side objects (hosting/host_object.h).
#pragma once

#include "hosting/host_object.h"

namespace varnolith::testing {

using hosting::HostObject;
using hosting::makeHostObject;

}  // namespace varnolith::testing
