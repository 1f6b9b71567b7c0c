// A global allocator that fails chosen allocations made on the calling thread: the test executable
// that links failing_allocator.cpp replaces operator new (and, outside the sanitizer builds,
// malloc and its kin) for itself and for every library it loads.
#pragma once

namespace varnolith::testing {

// Whether the C allocator is replaced too (not in sanitizer builds, which own malloc).
extern const bool kFailsMalloc;

// [main-thread] From now on the `n`-th allocation on this thread (1-based) fails; with
// `persistent` every later one fails too, until memoryIsBack. With `newOnly` only operator new
// counts and fails, as in the sanitizer builds: for code that reaches C libraries (Xlib, GLib)
// which end the process when malloc fails.
void failAllocation(long n, bool persistent, bool newOnly = false) noexcept;
// [main-thread] Stops failing and counting on this thread.
void memoryIsBack() noexcept;
// [main-thread] True while this thread is armed.
bool allocationArmed() noexcept;
// [main-thread] True once an armed allocation on this thread has failed.
bool allocationFailed() noexcept;

}  // namespace varnolith::testing
