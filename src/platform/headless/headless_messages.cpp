// Headless messages: sent and posted messages, the pump, timers, repaint and mouse capture.
#include <algorithm>
#include <cstring>

#include "platform/constants.h"
#include "platform/headless/headless_state.h"

namespace varnolith::platform::headless {

namespace {

using State = HeadlessWindowSystem::State;

// What a procedure that threw answers: creation fails cleanly, everything else counts as handled.
LRESULT resultAfterException(UINT message) noexcept {
  // WM_NCCREATE answered with 0 and WM_CREATE with -1 are the answers that refuse a window's
  // creation; every other message gets 0.
  if (message == kWmNcCreate) return 0;
  if (message == kWmCreate) return -1;
  return 0;
}

// Ends what a paint that threw left open on the window: the contexts it began (and the bitmaps it
// selected into them) are freed, and the window asks for another paint. Allocates nothing: it
// runs after a bad_alloc, with memory perhaps still short.
void recoverWindow(State& s, HWND window, std::uintptr_t firstHandle) noexcept {
  // Handles are allocated in rising order, so anything numbered above `firstHandle` was made while
  // the failed call ran; older contexts and objects are left alone.
  std::lock_guard lock(s.mutex);
  // The search restarts after each removal because removeContext and erase may invalidate the
  // iterators into `contexts` and `objects`.
  for (;;) {
    const auto open = std::find_if(s.contexts.begin(), s.contexts.end(), [&](const auto& entry) {
      return entry.first > firstHandle && entry.second.window == window;
    });
    if (open == s.contexts.end()) break;
    const HDC dc = reinterpret_cast<HDC>(open->first);
    // Copied so the four object handles are still at hand once removeContext has dropped the
    // entry.
    const Context context = open->second;
    s.removeContext(dc);
    for (HGDIOBJ object : {context.brush, context.pen, context.font, context.bitmap}) {
      auto it = s.objects.find(reinterpret_cast<std::uintptr_t>(object));
      // Skips handles that are unknown, older than the call, stock objects, or still selected into
      // some context.
      if (it == s.objects.end() || it->first <= firstHandle || it->second.stock || it->second.selectedInto) continue;
      if (it->second.surface) cairo_surface_destroy(it->second.surface);
      s.objects.erase(it);
    }
  }
  // Invalidating the whole client area makes the next pump send WM_PAINT again.
  if (Window* w = s.findWindow(window)) w->invalidate(nullptr);
}

// Runs the oldest call sent to the queue's thread, if any, with the lock released meanwhile.
bool serveSentCall(State& s, Queue& queue, std::unique_lock<std::mutex>& lock) {
  if (queue.calls.empty()) return false;
  std::shared_ptr<CrossCall> call = queue.calls.front();
  queue.calls.pop_front();
  // The sent call runs callProc, which takes `s.mutex` itself, so it must run unlocked.
  lock.unlock();
  const LRESULT result = call->run();
  lock.lock();
  call->result = result;
  call->done = true;
  // Wakes the sender waiting in runOn; the call is marked done only under the lock.
  s.changed.notify_all();
  return true;
}

}  // namespace

// The lock is dropped before the procedure runs, so it can call back into the window system.
LRESULT callProc(State& s, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  WNDPROC proc = nullptr;
  std::uintptr_t firstHandle = 0;
  {
    std::lock_guard lock(s.mutex);
    if (Window* w = s.findWindow(window)) proc = w->proc;
    // Read before the call so recoverWindow can tell which handles the call made.
    firstHandle = s.nextHandle;
  }
  if (!proc) return 0;
  // Nothing a procedure throws (bad_alloc while painting, say) may end the pump or the host.
  try {
    return proc(window, message, wParam, lParam);
  } catch (...) {
    recoverWindow(s, window, firstHandle);
    return resultAfterException(message);
  }
}

LRESULT runOn(State& s, DWORD owner, std::function<LRESULT()> run) {
  auto call = std::make_shared<CrossCall>();
  call->run = std::move(run);
  const DWORD me = currentThreadId();
  std::unique_lock lock(s.mutex);
  // `operator[]` creates the owner's queue if that thread has never pumped.
  s.queues[owner].calls.push_back(call);
  s.changed.notify_all();
  // While it waits, this thread serves calls sent to it, so two threads sending to each other both
  // make progress; `done` is rechecked after every wake.
  while (!call->done) {
    if (serveSentCall(s, s.queues[me], lock)) continue;
    s.changed.wait(lock);
  }
  return call->result;
}

LRESULT HeadlessWindowSystem::SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = *state_;
  DWORD owner = 0;
  {
    std::lock_guard lock(s.mutex);
    Window* w = s.findWindow(window);
    if (!w) {
      setLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    owner = w->thread;
  }
  // A send to the caller's own thread runs the procedure directly, with no queueing.
  if (owner == currentThreadId()) return callProc(s, window, message, wParam, lParam);
  // Capturing `s` by reference holds because runOn does not return until the call has run.
  return runOn(s, owner, [&s, window, message, wParam, lParam] { return callProc(s, window, message, wParam, lParam); });
}

LRESULT HeadlessWindowSystem::DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case kWmNcCreate:
      // Returning 1 to WM_NCCREATE lets creation continue.
      return 1;
    case kWmPaint: {
      PAINTSTRUCT paint;
      // Begin and end paint clear the window's invalid flag; without them pump would send WM_PAINT
      // on every pass.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    default:
      return 0;
  }
}

// --- Timers, repaint and capture ---

UINT_PTR HeadlessWindowSystem::SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  // Callback timers and id 0 are refused; the error names the handle only when the window is
  // missing.
  if (!w || callback || id == 0) {
    setLastError(w ? kErrorInvalidParameter : kErrorInvalidWindowHandle);
    return 0;
  }
  // An existing id is replaced, and its elapsed time starts again from 0.
  Timer& timer = w->timers[id];
  // Intervals below 10 ms are raised to 10, so an `elapse` of 0 fires every 10 ms.
  timer.interval = std::max<UINT>(elapse, 10);
  timer.elapsed = 0;
  return id;
}

BOOL HeadlessWindowSystem::KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  // A missing window and an unknown id both report an invalid parameter.
  if (!w || w->timers.erase(id) == 0) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  return 1;
}

BOOL HeadlessWindowSystem::InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w) {
    setLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  w->invalidate(rect);
  // The erase request stays set across repeated invalidations until BeginPaint consumes it.
  w->erase = w->erase || erase != 0;
  // Wakes a pumpUntil that waits, so the repaint happens without waiting out its 5 ms.
  state_->changed.notify_all();
  return 1;
}

HDC HeadlessWindowSystem::BeginPaint(HWND window, PAINTSTRUCT* paint) {
  State& s = *state_;
  HDC dc = nullptr;
  bool erase = false;
  RECT client;
  {
    std::lock_guard lock(s.mutex);
    Window* w = s.findWindow(window);
    // A null `paint` returns before the window is validated, so it stays invalid.
    if (!w || !paint) return nullptr;
    erase = w->erase;
    // The bounds of what was invalidated, as the system's update region gives them.
    client = w->invalid ? w->dirty : RECT{0, 0, w->width, w->height};
    w->invalid = false;
    w->erase = false;
    ++w->paints;
    // The log keeps each window's latest paint only: a host repaints ten times a second for hours.
    std::erase_if(s.drawnTexts, [window](const DrawnText& text) { return text.window == window; });
    Context context;
    context.window = window;
    context.target = w->surface;
    dc = s.addContext(context);
  }
  paint->hdc = dc;
  paint->rcPaint = client;
  paint->fErase = 0;
  // WM_ERASEBKGND is sent after the lock is released; `fErase` becomes 1 when the procedure
  // answered 0, meaning it did not erase.
  if (erase) paint->fErase = callProc(s, window, kWmEraseBkgnd, reinterpret_cast<WPARAM>(dc), 0) == 0;
  return dc;
}

BOOL HeadlessWindowSystem::EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (!paint) return 0;
  std::lock_guard lock(state_->mutex);
  // The context is found by `paint->hdc` alone; the window argument is not used.
  state_->removeContext(paint->hdc);
  return 1;
}

HWND HeadlessWindowSystem::SetCapture(HWND window) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->findWindow(window)) return nullptr;
    // Capture is kept per calling thread, not per window thread.
    HWND& slot = state_->capture[currentThreadId()];
    previous = std::exchange(slot, window);
  }
  // The old holder is told after the lock is released, since SendMessageW locks and may run its
  // procedure; capturing the same window twice sends nothing.
  if (previous && previous != window) {
    SendMessageW(previous, kWmCaptureChanged, 0, reinterpret_cast<LPARAM>(window));
  }
  return previous;
}

BOOL HeadlessWindowSystem::ReleaseCapture() {
  HWND previous = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->capture.find(currentThreadId());
    if (it != state_->capture.end()) {
      previous = it->second;
      state_->capture.erase(it);
    }
  }
  // An lParam of 0 tells the old holder that no window took capture; the result is 1 even when
  // nothing was captured.
  if (previous) SendMessageW(previous, kWmCaptureChanged, 0, 0);
  return 1;
}

BOOL HeadlessWindowSystem::PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w) return 0;
  // The message joins the queue of the window's owning thread, whichever thread posts it.
  state_->queues[w->thread].posted.push_back({window, message, wParam, lParam});
  state_->changed.notify_all();
  return 1;
}

bool HeadlessWindowSystem::postMouse(HWND window, UINT message, int x, int y, WPARAM keys) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w) return false;
  HWND target = nullptr;
  auto captured = state_->capture.find(w->thread);
  // A live capture window gets the message wherever the point lies, with `x` and `y` unchanged;
  // otherwise only points inside the client area go to `window`.
  if (captured != state_->capture.end() && state_->findWindow(captured->second)) {
    target = captured->second;
  } else if (x >= 0 && y >= 0 && x < w->width && y < w->height) {
    target = window;
  } else {
    return false;
  }
  state_->queues[w->thread].posted.push_back({target, message, keys, makePointParam(x, y)});
  state_->changed.notify_all();
  return true;
}

int HeadlessWindowSystem::pump() {
  State& s = *state_;
  const DWORD me = currentThreadId();
  int handled = 0;
  for (;;) {
    // The lock is taken again on every pass; serving a call or dispatching a message releases it.
    std::unique_lock lock(s.mutex);
    Queue& queue = s.queues[me];
    // Sent calls are served before any posted message.
    if (serveSentCall(s, queue, lock)) {
      ++handled;
      continue;
    }
    if (!queue.posted.empty()) {
      const Posted posted = queue.posted.front();
      queue.posted.pop_front();
      Window* w = s.findWindow(posted.window);
      if (!w) continue;  // the window went away after the message was posted
      if (posted.message == kWmTimer) {
        auto timer = w->timers.find(posted.wParam);
        // `pending` is cleared before dispatch, so advanceTime can queue the next WM_TIMER while
        // this one is handled.
        if (timer != w->timers.end()) timer->second.pending = false;
      }
      lock.unlock();
      callProc(s, posted.window, posted.message, posted.wParam, posted.lParam);
      ++handled;
      continue;
    }
    break;
  }
  // Paints come only after both queues are empty, and the dirty windows are gathered under the
  // lock but painted without it.
  std::vector<HWND> dirty;
  {
    std::lock_guard lock(s.mutex);
    for (auto& [handle, w] : s.windows) {
      if (w.thread == me && w.invalid) dirty.push_back(reinterpret_cast<HWND>(handle));
    }
  }
  for (HWND window : dirty) {
    callProc(s, window, kWmPaint, 0, 0);
    ++handled;
  }
  // The count covers served calls, dispatched messages and paints.
  return handled;
}

bool HeadlessWindowSystem::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Pumps at least once even with a zero timeout, then checks `done` before the deadline.
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(state_->mutex);
    // Sleeps up to 5 ms or until a queue changes or a call completes.
    state_->changed.wait_for(lock, std::chrono::milliseconds(5));
  }
}

DWORD HeadlessWindowSystem::GetTickCount() {
  std::lock_guard lock(state_->mutex);
  // The 64-bit clock is cut to 32 bits, so the result wraps after 2^32 ms.
  return static_cast<DWORD>(state_->clock);
}

void HeadlessWindowSystem::advanceTime(UINT milliseconds) {
  std::lock_guard lock(state_->mutex);
  state_->clock += milliseconds;
  for (auto& [handle, w] : state_->windows) {
    for (auto& [id, timer] : w.timers) {
      timer.elapsed += milliseconds;
      // With interval 30 and 20 ms already elapsed, advancing 25 gives 45, which keeps 15 and
      // fires once.
      if (timer.elapsed < timer.interval) continue;
      // Advancing 100 ms on a 30 ms timer still queues a single WM_TIMER, keeping 10 ms.
      timer.elapsed %= timer.interval;
      // While a WM_TIMER is still queued, a further expiry adds no second one.
      if (timer.pending) continue;
      timer.pending = true;
      state_->queues[w.thread].posted.push_back({reinterpret_cast<HWND>(handle), kWmTimer, id, 0});
    }
  }
  state_->changed.notify_all();
}

UINT HeadlessWindowSystem::timerInterval(HWND window, UINT_PTR id) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w) return 0;
  auto it = w->timers.find(id);
  // An unknown window or timer id gives 0.
  return it == w->timers.end() ? 0 : it->second.interval;
}

bool HeadlessWindowSystem::needsPaint(HWND window) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  return w && w->invalid;
}

int HeadlessWindowSystem::paintCount(HWND window) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  return w ? w->paints : 0;
}

bool HeadlessWindowSystem::copyPixels(HWND window, std::vector<std::uint32_t>& pixels, int& width, int& height) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w) return false;
  // Pending drawing is flushed before the pixel data is read.
  cairo_surface_flush(w->surface);
  width = cairo_image_surface_get_width(w->surface);
  height = cairo_image_surface_get_height(w->surface);
  const int stride = cairo_image_surface_get_stride(w->surface);
  const unsigned char* data = cairo_image_surface_get_data(w->surface);
  // Copied row by row because the stride may be wider than `width * 4` bytes; each pixel takes
  // four bytes.
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
  }
  return true;
}

HWND HeadlessWindowSystem::captureWindow() {
  std::lock_guard lock(state_->mutex);
  auto it = state_->capture.find(currentThreadId());
  // Null when the calling thread holds no capture.
  return it == state_->capture.end() ? nullptr : it->second;
}

}  // namespace varnolith::platform::headless
