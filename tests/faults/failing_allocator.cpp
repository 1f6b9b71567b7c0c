/*
 * Replaces the global operator new and delete forms and, in glibc builds without ASan or TSan,
 * also malloc, calloc, realloc, aligned_alloc and free, so that allocations on an armed thread are
 * counted and the chosen ones fail. failAllocation resets the count and arms the calling thread,
 * shouldFail counts each armed allocation and decides its fate, and memoryIsBack disarms. Each
 * allocation is counted once: in malloc and its kin when the C allocator is replaced, in operator
 * new otherwise or when newOnly is set. All state is thread-local, so allocations on other threads
 * are never counted or failed.
 */
#include "faults/failing_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Plain thread-local words: reading them must not allocate.
thread_local bool armed = false;
thread_local bool persistent = false;
// Set by the first injected failure and cleared only by the next failAllocation, so it can still
// be read after memoryIsBack.
thread_local bool failed = false;
thread_local bool newOnly = false;  // malloc and its kin neither count nor fail
// Armed allocations since the last failAllocation; only shouldFail increments it.
thread_local long counted = 0;
thread_local long failAt = 0;

// Counts one allocation; true when this one is to fail.
inline bool shouldFail() noexcept {
  // An unarmed thread does not count at all, so allocations made between passes never shift the
  // numbering.
  if (!armed) return false;
  ++counted;
  // With failAt 3 and not persistent, counts 1 and 2 succeed, 3 fails and 4 onward succeed again.
  // With persistent, 3, 4, 5 and so on all fail. With failAt 0, a single failure is never met,
  // because the count is at least 1 here, while persistent fails every allocation.
  if (counted == failAt || (persistent && counted > failAt)) {
    failed = true;
    return true;
  }
  return false;
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
extern "C" {
// glibc's own allocator entry points, so the replacements below reach real memory without calling
// themselves again.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// With newOnly these functions neither count nor fail. Code that reaches C libraries then never
// sees a null from malloc.
void* malloc(std::size_t size) { return (!newOnly && shouldFail()) ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) { return (!newOnly && shouldFail()) ? nullptr : __libc_calloc(count, size); }
void* realloc(void* p, std::size_t size) { return (!newOnly && shouldFail()) ? nullptr : __libc_realloc(p, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return (!newOnly && shouldFail()) ? nullptr : __libc_memalign(alignment, size);
}
// Freeing never counts, so releasing memory during a pass does not move the failure point.
void free(void* p) { __libc_free(p); }
}
const bool varnolith::testing::kFailsMalloc = true;
// The C++ functions below fail through malloc; counting them as well would count twice, unless
// malloc does not count.
#define VARNOLITH_NEW_FAILS() (newOnly && shouldFail())
#else
const bool varnolith::testing::kFailsMalloc = false;
#define VARNOLITH_NEW_FAILS() shouldFail()
#endif

namespace {

void* allocateOrThrow(std::size_t size) {
  // In the glibc build the macro is false unless newOnly is set. The count and any failure then
  // happen inside the replaced std::malloc, which returns null, and both paths end in bad_alloc.
  if (!VARNOLITH_NEW_FAILS()) {
    // A zero-byte new still asks for one byte, so it returns a distinct non-null pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  const auto alignment = static_cast<std::size_t>(align);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc expects. For example, 40
  // bytes at alignment 32 become 64, and 0 bytes become one alignment unit.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (!VARNOLITH_NEW_FAILS()) {
    if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
  }
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
// The nothrow forms turn an injected bad_alloc into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
// Every form frees with std::free, because every new form above allocates through malloc or
// aligned_alloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace varnolith::testing {

// The counter and flag are reset before arming, so each pass numbers its allocations from 1.
void failAllocation(long n, bool failLater, bool onlyNew) noexcept {
  counted = 0;
  newOnly = onlyNew;
  failAt = n;
  persistent = failLater;
  failed = false;
  armed = true;
}

// Only disarms: counted and failed are kept for inspection after the step.
void memoryIsBack() noexcept { armed = false; }
bool allocationArmed() noexcept { return armed; }
bool allocationFailed() noexcept { return failed; }

}  // namespace varnolith::testing
