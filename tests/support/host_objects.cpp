/*
 * Implements the test doubles the header declares. Each handler call appends one entry to calls,
 * in arrival order. The stream's write checks its two fault limits before passing the rest to the
 * plain memory stream.
 */
#include "support/host_objects.h"

#include <algorithm>

namespace varnolith::testing {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API RecordingComponentHandler::beginEdit(ParamID id) {
  calls.push_back({Call::Begin, id, 0.0});
  return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit(ParamID id, ParamValue value) {
  calls.push_back({Call::Perform, id, value});
  return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit(ParamID id) {
  calls.push_back({Call::End, id, 0.0});
  return kResultOk;
}

// Restart has no parameter, so id is 0 and the flags travel in value.
tresult PLUGIN_API RecordingComponentHandler::restartComponent(int32 flags) {
  calls.push_back({Call::Restart, 0, static_cast<double>(flags)});
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten) *numBytesWritten = 0;
  if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
  // A write that would cross the limit fails whole, with nothing written: with failWritesAfter 10
  // and 8 bytes in, a 4-byte write would end at 12 and returns kResultFalse.
  if (failWritesAfter >= 0 && static_cast<std::int64_t>(position) + numBytes > failWritesAfter) return kResultFalse;
  int32 n = numBytes;
  if (shortWriteLimit >= 0) n = static_cast<int32>(std::min<std::int64_t>(n, shortWriteLimit));
  return hosting::MemoryStream::write(buffer, n, numBytesWritten);
}

}  // namespace varnolith::testing
