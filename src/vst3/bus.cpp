/*
 * Builds the component's bus descriptions and keeps, for each list, a 64-bit mask that mirrors the
 * active flags so the audio thread can read them all in one load. Bus holds the name, type, flags
 * and an atomic active flag, and AudioBus and EventBus add a channel count to getInfo. BusList
 * owns its buses in append order and sets or clears a mask bit whenever append or setActive
 * touches one of the first 64 buses.
 */
#include "vst3/bus.h"

#include "vst3/string16.h"

namespace Steinberg::Vst {

Bus::Bus(const TChar* name, BusType busType, int32 flags)
    : busType_(busType), flags_(flags), active_((flags & BusInfo::kDefaultActive) != 0) {
  copyString16(name, name_, 128);
}

bool Bus::getInfo(BusInfo& info) const {
  copyString16(name_, info.name, 128);
  info.busType = busType_;
  info.flags = static_cast<uint32>(flags_);
  return true;
}

AudioBus::AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arrangement)
    : Bus(name, busType, flags), arrangement_(arrangement) {}

bool AudioBus::getInfo(BusInfo& info) const {
  // Only channelCount is written here and the base call fills name, type and flags, so the two
  // sets of writes touch different fields.
  info.channelCount = SpeakerArr::getChannelCount(getArrangement());
  return Bus::getInfo(info);
}

EventBus::EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount)
    : Bus(name, busType, flags), channelCount_(channelCount) {}

bool EventBus::getInfo(BusInfo& info) const {
  info.channelCount = channelCount_;
  return Bus::getInfo(info);
}

Bus* BusList::append(std::unique_ptr<Bus> bus) {
  buses_.push_back(std::move(bus));
  const auto index = buses_.size() - 1;
  // A 64-bit mask has bits only for indices 0 to 63, and shifting by 64 or more would be
  // undefined. Later buses keep their own flag but stay out of the mask.
  if (index < 64 && buses_.back()->isActive()) {
    activeMask_.fetch_or(std::uint64_t{1} << index, std::memory_order_relaxed);
  }
  return buses_.back().get();
}

void BusList::setActive(int32 index, bool state) noexcept {
  Bus* bus = at(index);
  if (!bus) return;
  bus->setActive(state);
  // An out-of-range index was already rejected by at(), so from here on the bus exists and only
  // its mask bit can be skipped.
  if (index >= 64) return;
  const std::uint64_t bit = std::uint64_t{1} << index;
  if (state) {
    activeMask_.fetch_or(bit, std::memory_order_relaxed);
  } else {
    activeMask_.fetch_and(~bit, std::memory_order_relaxed);
  }
}

}  // namespace Steinberg::Vst
