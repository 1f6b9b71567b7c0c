// ParameterStore: the normalized value of every parameter ID, shared lock-free by all threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "params/parameter_ids.h"

namespace varnolith::plugins {

class ParameterStore {
 public:
  // Every slot 0.0, then the defaults of the registered parameters (the same for every kind).
  ParameterStore() noexcept;
  ParameterStore(const ParameterStore&) = delete;
  ParameterStore& operator=(const ParameterStore&) = delete;

  // [any-thread] One atomic load; 0.0 for an ID of 512 or more. Never allocates or locks.
  double readParameter(std::uint32_t id) const noexcept {
    return id < kParameterSlots ? slots_[id].load(std::memory_order_acquire) : 0.0;
  }
  // [any-thread] Clamps to 0..1 and stores atomically; ignores IDs of 512 or more and non-finite
  // values. Never allocates or locks.
  void storeParameter(std::uint32_t id, double value) noexcept {
    // Each slot is a value of its own: no other memory is published with it, so a release store
    // is enough (and, unlike a sequentially consistent one, costs no locked instruction per point).
    if (id >= kParameterSlots || !std::isfinite(value)) return;
    slots_[id].store(std::clamp(value, 0.0, 1.0), std::memory_order_release);
  }

 private:
  std::atomic<double> slots_[kParameterSlots];
};

}  // namespace varnolith::plugins
