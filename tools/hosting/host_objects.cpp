/*
 * Implements the plain host objects a plug-in reads from or writes into during state transfer and
 * processing. MemoryStream is a byte vector with a cursor; the vector grows on write, and the
 * cursor may sit past its end. ParameterChanges owns one reference to each ParamValueQueue it
 * creates and releases them on clear or destruction. EventList keeps its own copy of each
 * data-event payload, so the events it hands back point into memory the list owns. HostApplication
 * answers a fixed name and creates nothing.
 */
#include "hosting/host_objects.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vst3/string16.h"

namespace varnolith::hosting {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
  // A seek can leave the cursor past the end; then nothing is available and the read still
  // succeeds with zero bytes. For example, position 10 on 4 bytes reads 0.
  const std::size_t available = position < data.size() ? data.size() - position : 0;
  const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(numBytes));
  if (n) std::memcpy(buffer, data.data() + position, n);
  position += n;
  if (numBytesRead) *numBytesRead = static_cast<int32>(n);
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten) *numBytesWritten = 0;
  if (numBytes < 0 || (numBytes > 0 && !buffer)) return kInvalidArgument;
  const std::size_t n = static_cast<std::size_t>(numBytes);
  // Writing past the end zero-fills the gap: position 8 on 4 bytes writing 2 gives 10 bytes, with
  // bytes 4 to 7 zero.
  if (position + n > data.size()) data.resize(position + n);
  if (n) std::memcpy(data.data() + position, buffer, n);
  position += n;
  if (numBytesWritten) *numBytesWritten = static_cast<int32>(n);
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  // Any mode other than current or end counts from the start. Targets past the end are accepted;
  // only a negative result is refused.
  if (mode == kIBSeekCur) base = static_cast<int64>(position);
  if (mode == kIBSeekEnd) base = static_cast<int64>(data.size());
  const int64 target = base + pos;
  if (target < 0) return kInvalidArgument;
  position = static_cast<std::size_t>(target);
  if (result) *result = target;
  return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
  if (!pos) return kInvalidArgument;
  *pos = static_cast<int64>(position);
  return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  // As a host's queue would: one unsigned bounds test, not a virtual call back into itself.
  if (static_cast<std::size_t>(static_cast<std::uint32_t>(index)) >= points.size()) return kInvalidArgument;
  const Point& point = points[static_cast<std::size_t>(index)];
  sampleOffset = point.offset;
  value = point.value;
  return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  // The new point's index is the count before the append. Points stay in call order and are not
  // sorted by offset.
  index = getPointCount();
  points.push_back({sampleOffset, value});
  return kResultOk;
}

ParameterChanges::~ParameterChanges() { clear(); }

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return queues_[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (std::size_t i = 0; i < queues_.size(); ++i) {
    // Null slots from addNullQueue are skipped during the search. A known ID returns its existing
    // queue and index rather than a second queue.
    if (queues_[i] && queues_[i]->getParameterId() == id) {
      index = static_cast<int32>(i);
      return queues_[i];
    }
  }
  index = static_cast<int32>(queues_.size());
  // The new queue's initial reference belongs to queues_ and is dropped in clear.
  queues_.push_back(new ParamValueQueue(id));
  return queues_.back();
}

ParameterChanges& ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
  int32 index = 0;
  IParamValueQueue* queue = addParameterData(id, index);
  int32 pointIndex = 0;
  queue->addPoint(offset, value, pointIndex);
  return *this;
}

void ParameterChanges::clear() {
  for (auto* queue : queues_) {
    if (queue) queue->release();
  }
  queues_.clear();
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e) {
  if (index < 0 || index >= getEventCount()) return kInvalidArgument;
  e = events[static_cast<std::size_t>(index)];
  return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e) {
  Event copy = e;
  // Only data events with a non-null, non-empty payload are copied. Earlier events keep valid
  // pointers when payloads grows, because moving an inner vector keeps its buffer.
  if (copy.type == Event::kDataEvent && copy.data.bytes && copy.data.size) {
    payloads.emplace_back(copy.data.bytes, copy.data.bytes + copy.data.size);
    copy.data.bytes = payloads.back().data();
  }
  events.push_back(copy);
  return kResultOk;
}

void EventList::addSysEx(int32 sampleOffset, std::vector<std::uint8_t> bytes, int32 busIndex) {
  Event e{};
  e.busIndex = busIndex;
  e.sampleOffset = sampleOffset;
  e.type = Event::kDataEvent;
  e.data.type = DataEvent::kMidiSysEx;
  e.data.size = static_cast<uint32>(bytes.size());
  // bytes lives only for this call; addEvent copies the payload before it goes away.
  e.data.bytes = bytes.data();
  addEvent(e);
}

void EventList::clear() {
  events.clear();
  payloads.clear();
}

tresult PLUGIN_API HostApplication::getName(String128 name) {
  widenInto("varnolith-host", name, 128);
  return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID, TUID, void** obj) {
  // Clears the out pointer so that a caller ignoring the result still sees null.
  if (obj) *obj = nullptr;
  return kResultFalse;
}

}  // namespace varnolith::hosting
