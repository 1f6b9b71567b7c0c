// Host-side objects for tests: those the tools ship (hosting/host_objects.h,
// hosting/context_menu.h) under the tests' names, a memory stream whose writes can fail or fall
// short, and a component handler that records every call.
#pragma once

#include <cstdint>
#include <vector>

#include "hosting/context_menu.h"
#include "hosting/host_objects.h"
#include "support/host_object.h"

namespace varnolith::testing {

using hosting::EventList;
using hosting::HostApplication;
using hosting::ParameterChanges;
using hosting::ParamValueQueue;
using Steinberg::int32;
using Steinberg::tresult;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

using hosting::ContextMenus;

// Records every begin/perform/end/restart call in order, and the context menus asked of it
// (menuCalls).
class RecordingComponentHandler : public hosting::ComponentHandler {
 public:
  enum class Call { Begin, Perform, End, Restart };
  struct Entry {
    Call call;
    ParamID id;
    ParamValue value;
    bool operator==(const Entry&) const = default;
  };

  tresult PLUGIN_API beginEdit(ParamID id) override;
  tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override;
  tresult PLUGIN_API endEdit(ParamID id) override;
  tresult PLUGIN_API restartComponent(int32 flags) override;

  std::vector<Entry> calls;
};

// A growable byte stream; writes can be made to fail or fall short.
class MemoryStream : public hosting::MemoryStream {
 public:
  using hosting::MemoryStream::MemoryStream;

  // [main-thread] As the plain stream, within the limits below.
  tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;

  // Writes fail (kResultFalse) once this many bytes were written; -1 never.
  std::int64_t failWritesAfter = -1;
  // Writes accept at most this many bytes per call (a short write); -1 unlimited.
  std::int64_t shortWriteLimit = -1;
};

}  // namespace varnolith::testing
