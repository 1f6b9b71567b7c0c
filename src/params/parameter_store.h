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
  // [any-thread] Clamps to 0..1 and stores atomically, then counts the store; ignores IDs of 512 or
  // more and non-finite values. Never allocates or locks.
  void storeParameter(std::uint32_t id, double value) noexcept {
    if (storePoint(id, value)) stores_.fetch_add(1, std::memory_order_release);
  }
  // [audio-thread] The same without counting: only for a point of the process call, which the
  // gain smoothers take from the block themselves (one locked instruction fewer per point). True
  // when stored. Never allocates or locks.
  bool storePoint(std::uint32_t id, double value) noexcept {
    // Each slot is a value of its own: no other memory is published with it, so a release store
    // is enough (and, unlike a sequentially consistent one, costs no locked instruction per point).
    if (id >= kParameterSlots || !std::isfinite(value)) return false;
    slots_[id].store(std::clamp(value, 0.0, 1.0), std::memory_order_release);
    return true;
  }
  // [any-thread] How many stores storeParameter has counted: while it stands still, no value has
  // changed but by storePoint. Never allocates or locks.
  std::uint64_t countedStores() const noexcept { return stores_.load(std::memory_order_acquire); }

 private:
  std::atomic<double> slots_[kParameterSlots];
  std::atomic<std::uint64_t> stores_{0};
};

}  // namespace varnolith::plugins
