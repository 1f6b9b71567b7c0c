/*
 * Zeroes every slot, then stores the catalogue defaults as normalized values.
 */
#include "params/parameter_store.h"

#include <algorithm>
#include <cmath>

namespace varnolith::plugins {

ParameterStore::ParameterStore() noexcept {
  for (auto& slot : slots_) slot.store(0.0);
  // 1/9 × 63 rounds to 7, plus one: 8 strips.
  slots_[kActiveStrips].store(1.0 / 9.0);
  // 102 × 15/17 − 90 = 0 dB.
  slots_[kGain].store(15.0 / 17.0);
  slots_[kFollowTransport].store(1.0);
  for (std::uint32_t n = 0; n < kMaxStrips; ++n) slots_[kFaderGainBase + n].store(15.0 / 17.0);
  slots_[kTailSilenceTime].store(0.05);
  slots_[kMaximumTail].store(1.0 / 120.0);
}

}  // namespace varnolith::plugins
