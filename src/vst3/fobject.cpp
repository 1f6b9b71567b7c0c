/*
 * Implements FObject's shared atomic reference count: it starts at 1, addRef and tryAddRef raise
 * it, and release deletes the object when it drops to zero.
 */
#include "vst3/fobject.h"

namespace Steinberg {

tresult PLUGIN_API FObject::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (answerInterface<FUnknown>(this, iid, obj)) return kResultOk;
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API FObject::addRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

bool FObject::tryAddRef() noexcept {
  uint32 count = refCount_.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads count, so a concurrent release down to 0 ends the
  // loop instead of reviving the object.
  while (count != 0) {
    if (refCount_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

uint32 PLUGIN_API FObject::release() {
  const uint32 left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace Steinberg
