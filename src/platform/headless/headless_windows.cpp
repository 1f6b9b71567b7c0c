// Headless window tree: modules, classes, windows and their data, the host stand-in windows.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/constants.h"
#include "platform/headless/headless_state.h"
#include "vst3/string16.h"

// Fontconfig keeps a few allocations of its configuration for the life of the process, which the
// leak checker of sanitizer builds would otherwise report at exit.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // Each line of the returned text names one library whose leaked allocations the leak checker
  // ignores; the sanitizer runtime reads this hook once, at start-up.
  return "leak:libfontconfig.so\n";
}
#endif
// Pango loads the font configuration on a thread of its own and hands it over through GLib's
// futex-based locks, which the race detector cannot see.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  // One race suppression per line, covering fontconfig, GLib and the two Pango libraries that
  // Pango's loader thread touches.
  return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n";
}
#endif

namespace varnolith::platform {

// On this build the shared accessor returns the headless singleton, so editor code that calls
// windowSystem() and tests that call instance() work on the same object.
WindowSystem& windowSystem() { return headless::instance(); }

}  // namespace varnolith::platform

namespace varnolith::platform::headless {

namespace {

// These are the error values GetLastError reports for a failed module lookup, a WS_CHILD window
// without a live parent, and an unknown class name.
constexpr DWORD kErrorModuleNotFound = 126;
constexpr DWORD kErrorTlwWithWsChild = 1406;
constexpr DWORD kErrorCannotFindWndClass = 1407;
// The name of the global class that createHostWindow registers.
constexpr char16_t kHostClassName[] = u"VarnolithHeadlessHost";
// The module handle of the host windows' class: an address that lies in no loaded module's header.
const char kHostModuleTag = 0;

// This counter hands out simulated thread ids. It starts at 0 and is incremented before use, so
// the first thread gets 1 and 0 can mean "not yet assigned".
std::atomic<DWORD> threadCounter{0};
// Each thread's simulated id, assigned lazily by currentThreadId.
thread_local DWORD threadId = 0;
// The last error is kept per thread, as GetLastError needs; setLastError and setThreadLastError
// write only the calling thread's copy.
thread_local DWORD lastError = 0;

// Host windows have no behaviour of their own, so every message goes to the singleton's default
// handling.
LRESULT hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return instance().DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// The first call on a thread takes the next counter value. For example, the first thread to call
// gets 1 and the second gets 2. Ids are never handed out again.
DWORD currentThreadId() {
  if (threadId == 0) threadId = ++threadCounter;
  return threadId;
}

void setLastError(DWORD error) { lastError = error; }

HeadlessWindowSystem& instance() {
  // Never destroyed: views released during static destruction may still reach it.
  static HeadlessWindowSystem* const system = new HeadlessWindowSystem();
  return *system;
}

// --- Internal helpers on the state ---

namespace {

using State = HeadlessWindowSystem::State;

// The lookup makes two passes. An exact (name, instance) match wins over a global class with the
// same name, which is only the fallback. For example, a local "X" of module B is found for B even
// when A registered a global "X". Callers hold s.mutex.
const ClassEntry* findClass(State& s, const std::u16string& name, HINSTANCE instance) {
  for (const ClassEntry& entry : s.classes) {
    if (entry.name == name && entry.wc.hInstance == instance) return &entry;
  }
  for (const ClassEntry& entry : s.classes) {
    if (entry.name == name && (entry.wc.style & kCsGlobalClass)) return &entry;
  }
  return nullptr;
}

// Destruction order: mark the window, send WM_DESTROY, destroy its children, drop any capture on
// it, send WM_NCDESTROY, then free its surface and entry. The mutex is never held across callProc,
// because window procedures call back into the system.
void destroyTree(State& s, HWND window) {
  {
    std::lock_guard lock(s.mutex);
    Window* w = s.findWindow(window);
    // The destroying flag makes a repeat call, or one made from inside WM_DESTROY, return at once
    // instead of sending the messages twice.
    if (!w || w->destroying) return;
    w->destroying = true;
  }
  callProc(s, window, kWmDestroy, 0, 0);
  // The children are collected as (handle, owner thread) pairs under the lock. The recursion below
  // then runs without it, since it erases entries from s.windows.
  std::vector<std::pair<HWND, DWORD>> children;
  {
    std::lock_guard lock(s.mutex);
    for (auto& [handle, w] : s.windows) {
      if (w.parent == window) children.emplace_back(reinterpret_cast<HWND>(handle), w.thread);
    }
  }
  for (auto [child, owner] : children) {
    // A child owned by another thread is destroyed by that thread through runOn, so its procedure
    // only ever runs on the thread that created it.
    if (owner == currentThreadId()) {
      destroyTree(s, child);
    } else {
      runOn(s, owner, [&s, child = child] {
        destroyTree(s, child);
        return LRESULT{0};
      });
    }
  }
  {
    std::lock_guard lock(s.mutex);
    // Capture entries of every thread that point at this window are erased, so captureWindow never
    // reports a destroyed handle.
    for (auto it = s.capture.begin(); it != s.capture.end();) {
      it = it->second == window ? s.capture.erase(it) : std::next(it);
    }
  }
  // WM_NCDESTROY is the last message the procedure sees; after it the handle is gone and IsWindow
  // returns 0.
  callProc(s, window, kWmNcDestroy, 0, 0);
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(reinterpret_cast<std::uintptr_t>(window));
  if (it != s.windows.end()) {
    cairo_surface_destroy(it->second.surface);
    s.windows.erase(it);
  }
  // Any dialog provider registered for this window as a top-level is dropped with it.
  s.dialogProviders.erase(window);
}

}  // namespace

// The four stock objects are created first and flagged stock, so drawingObjectCount leaves them
// out: a white brush, a black pen, a "System" font of height -13 and a bitmap.
HeadlessWindowSystem::HeadlessWindowSystem() : state_(std::make_unique<State>()) {
  State& s = *state_;
  DrawingObject brush{ObjectKind::Brush, true, rgb(255, 255, 255)};
  DrawingObject pen{ObjectKind::Pen, true, rgb(0, 0, 0)};
  DrawingObject font{ObjectKind::Font, true};
  font.height = -13;
  font.face = u"System";
  DrawingObject bitmap{ObjectKind::Bitmap, true};
  s.stockBrush = s.addObject(brush);
  s.stockPen = s.addObject(pen);
  s.stockFont = s.addObject(font);
  s.stockBitmap = s.addObject(bitmap);
  // One Pango font map serves all text layout; the destructor releases it.
  s.fontMap = pango_cairo_font_map_new();
}

// The destructor frees every window surface, bitmap surface and cached layout. The object that
// instance() returns is never destroyed, so this runs only for systems constructed directly.
HeadlessWindowSystem::~HeadlessWindowSystem() {
  for (auto& [handle, w] : state_->windows) cairo_surface_destroy(w.surface);
  for (auto& [handle, o] : state_->objects) {
    if (o.surface) cairo_surface_destroy(o.surface);
  }
  for (auto& [key, layout] : state_->layouts) g_object_unref(layout);
  g_object_unref(state_->fontMap);
}

// --- Modules and classes ---

BOOL HeadlessWindowSystem::GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  // The null check on `module` runs first, so it is reported even while a fault is injected.
  if (!module) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  *module = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    // An injected lookup fault fails the call before any real lookup happens.
    if (state_->faults.moduleLookupFails) {
      setLastError(kErrorModuleNotFound);
      return 0;
    }
  }
  // Only lookups by address are supported. `moduleName` is taken as an address inside a module,
  // dladdr finds the shared object holding it, and that object's load base becomes the HMODULE.
  if (!(flags & kGetModuleHandleExFlagFromAddress)) {  // lookups by name are not simulated
    setLastError(kErrorModuleNotFound);
    return 0;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(moduleName), &info) == 0 || !info.dli_fbase) {
    setLastError(kErrorModuleNotFound);
    return 0;
  }
  *module = static_cast<HMODULE>(info.dli_fbase);
  return 1;
}

// A registration counts as a duplicate when the name matches and either the instance is the same
// or the existing class is global. A new global class may therefore share a name with another
// instance's local class.
ATOM HeadlessWindowSystem::RegisterClassW(const WNDCLASSW* wc) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.faults.registerClassFails) {
    setLastError(kErrorNotEnoughMemory);
    return 0;
  }
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  const std::u16string name(wc->lpszClassName);
  for (const ClassEntry& entry : s.classes) {
    if (entry.name == name && (entry.wc.hInstance == wc->hInstance || (entry.wc.style & kCsGlobalClass))) {
      setLastError(kErrorClassAlreadyExists);
      return 0;
    }
  }
  ClassEntry entry{name, *wc};
  // The name lives in entry.name, and the pointers into the caller's memory are cleared so the
  // entry keeps nothing that could dangle.
  entry.wc.lpszClassName = nullptr;
  entry.wc.lpszMenuName = nullptr;
  s.classes.push_back(entry);
  // The atom is 0xC000 plus the list size after the push, so the first class gets 0xC001.
  return static_cast<ATOM>(0xC000 + s.classes.size());
}

// Lookup goes through findClass, so a global class is found for any instance.
BOOL HeadlessWindowSystem::GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
  std::lock_guard lock(state_->mutex);
  const ClassEntry* entry = className ? findClass(*state_, className, instance) : nullptr;
  // A null output record is also reported as a class that does not exist.
  if (!entry || !wc) {
    setLastError(kErrorClassDoesNotExist);
    return 0;
  }
  *wc = entry->wc;
  // The stored name pointer was cleared at registration, so the caller's own string is handed
  // back.
  wc->lpszClassName = className;
  return 1;
}

// Only an exact (name, instance) pair unregisters a class, with no global fallback. It is refused
// while any window of that class and instance still exists.
BOOL HeadlessWindowSystem::UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.faults.unregisterClassFails) {
    setLastError(kErrorAccessDenied);
    return 0;
  }
  const std::u16string name = toString(className);
  auto it = std::find_if(s.classes.begin(), s.classes.end(),
                         [&](const ClassEntry& e) { return e.name == name && e.wc.hInstance == instance; });
  if (it == s.classes.end()) {
    setLastError(kErrorClassDoesNotExist);
    return 0;
  }
  for (const auto& [handle, w] : s.windows) {
    if (w.className == name && w.classInstance == instance) {
      setLastError(kErrorClassHasWindows);
      return 0;
    }
  }
  s.classes.erase(it);
  return 1;
}

// This reads the calling thread's copy only.
DWORD HeadlessWindowSystem::GetLastError() { return lastError; }

void HeadlessWindowSystem::setThreadLastError(DWORD error) { lastError = error; }

// Only the system arrow (null instance, kIdcArrow compared by pointer) loads. Its handle is the
// address of a static byte, so every call returns the same value.
HCURSOR HeadlessWindowSystem::LoadCursorW(HINSTANCE instance, LPCWSTR cursorName) {
  if (instance != nullptr || cursorName != kIdcArrow) return nullptr;
  static const char arrowCursor = 0;
  return reinterpret_cast<HCURSOR>(const_cast<char*>(&arrowCursor));
}

// --- Windows ---

HWND HeadlessWindowSystem::CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                           int x, int y, int width, int height, HWND parent, HMENU menu,
                                           HINSTANCE instance, void* param) {
  // The class is looked up and the window entry and surface are inserted under the lock.
  // WM_NCCREATE and WM_CREATE are then sent without it, because the procedure may call back in.
  State& s = *state_;
  HWND window = nullptr;
  {
    std::lock_guard lock(s.mutex);
    if (s.faults.createWindowFails) {
      setLastError(kErrorNotEnoughMemory);
      return nullptr;
    }
    const ClassEntry* entry = className ? findClass(s, className, instance) : nullptr;
    if (!entry) {
      setLastError(kErrorCannotFindWndClass);
      return nullptr;
    }
    // WS_CHILD requires a live parent; a window without WS_CHILD is accepted with any parent
    // value.
    if ((style & kWsChild) && !s.findWindow(parent)) {
      setLastError(kErrorTlwWithWsChild);
      return nullptr;
    }
    Window w;
    w.className = entry->name;
    w.classInstance = entry->wc.hInstance;
    w.proc = entry->wc.lpfnWndProc;
    w.parent = parent;
    w.thread = currentThreadId();
    w.width = width;
    w.height = height;
    w.style = style;
    // A visible window starts fully invalid and marked for erase, so the next pump sends it
    // WM_PAINT.
    if ((style & kWsVisible) != 0) w.invalidate(nullptr);  // a window that is shown starts invalid
    w.erase = w.invalid;
    // The surface is at least 1×1; a 0×0 window gets a 1×1 RGB24 surface.
    w.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
    const std::uintptr_t handle = s.allocateHandle();
    // If the insert throws, the surface is freed before the exception passes on, so nothing leaks.
    try {
      s.windows.emplace(handle, w);
    } catch (...) {
      cairo_surface_destroy(w.surface);
      throw;
    }
    window = reinterpret_cast<HWND>(handle);
  }
  // The fields follow the CREATESTRUCTW order: height comes before width and y before x.
  CREATESTRUCTW create{param,  instance, menu,   parent, height,     width,
                       y,      x,        static_cast<std::int32_t>(style), windowName, className, exStyle};
  // When WM_NCCREATE returns 0, creation fails with WM_NCDESTROY only and no WM_DESTROY. When
  // WM_CREATE returns -1, the full destroyTree runs, so both messages arrive.
  if (callProc(s, window, kWmNcCreate, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
    callProc(s, window, kWmNcDestroy, 0, 0);
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(reinterpret_cast<std::uintptr_t>(window));
    cairo_surface_destroy(it->second.surface);
    s.windows.erase(it);
    return nullptr;
  }
  if (callProc(s, window, kWmCreate, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    destroyTree(s, window);
    return nullptr;
  }
  return window;
}

// Only the owning thread may destroy a window, and not while refuseDestroy is set. The tree is
// then destroyed outside the lock.
BOOL HeadlessWindowSystem::DestroyWindow(HWND window) {
  {
    std::lock_guard lock(state_->mutex);
    Window* w = state_->findWindow(window);
    if (!w) {
      setLastError(kErrorInvalidWindowHandle);
      return 0;
    }
    if (w->thread != currentThreadId() || w->refuseDestroy) {
      setLastError(kErrorAccessDenied);
      return 0;
    }
  }
  destroyTree(*state_, window);
  return 1;
}

BOOL HeadlessWindowSystem::IsWindow(HWND window) {
  std::lock_guard lock(state_->mutex);
  return state_->findWindow(window) ? 1 : 0;
}

// Only the size is applied; position and z-order are ignored. The owning thread is required, and
// an unchanged size returns 1 without touching the surface.
BOOL HeadlessWindowSystem::SetWindowPos(HWND window, HWND, int, int, int width, int height, UINT flags) {
  constexpr UINT kSwpNoSize = 0x0001;
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w || w->thread != currentThreadId()) return 0;
  if ((flags & kSwpNoSize) || (width == w->width && height == w->height)) return 1;
  // A new surface of the new size keeps what the old one showed, as a window's pixels do.
  cairo_surface_t* resized = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  cairo_t* cr = cairo_create(resized);
  cairo_set_source_surface(cr, w->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Contexts still drawing into the old surface, such as an open BeginPaint, are pointed at the
  // new one before the old surface is freed.
  for (auto& [handle, context] : state_->contexts) {
    if (context.target == w->surface) context.target = resized;
  }
  cairo_surface_destroy(w->surface);
  w->surface = resized;
  w->width = width;
  w->height = height;
  // After a resize the whole window needs painting again.
  w->invalidate(nullptr);
  return 1;
}

// Only the user-data slot exists. Another index sets "invalid parameter", an unknown window sets
// "invalid window handle", and success returns the previous value.
LONG_PTR HeadlessWindowSystem::SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w || index != kGwlpUserData) {
    setLastError(w ? kErrorInvalidParameter : kErrorInvalidWindowHandle);
    return 0;
  }
  return std::exchange(w->userData, value);
}

LONG_PTR HeadlessWindowSystem::GetWindowLongPtrW(HWND window, int index) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w || index != kGwlpUserData) {
    setLastError(w ? kErrorInvalidParameter : kErrorInvalidWindowHandle);
    return 0;
  }
  return w->userData;
}

// The process id is the real one; the thread id is the simulated one, and 0 stands for an unknown
// window.
DWORD HeadlessWindowSystem::GetWindowThreadProcessId(HWND window, DWORD* processId) {
  std::lock_guard lock(state_->mutex);
  Window* w = state_->findWindow(window);
  if (!w) return 0;
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w->thread;
}

DWORD HeadlessWindowSystem::GetCurrentThreadId() { return currentThreadId(); }

HWND HeadlessWindowSystem::createHostWindow(int width, int height) {
  // The class instance is the address of a private byte that lies in no module header, so it never
  // equals a base returned by GetModuleHandleExW.
  const auto module = reinterpret_cast<HINSTANCE>(const_cast<char*>(&kHostModuleTag));
  WNDCLASSW wc;
  wc.style = kCsGlobalClass;
  wc.lpfnWndProc = hostWindowProc;
  wc.hInstance = module;
  wc.lpszClassName = kHostClassName;
  // The class is global, so findClass finds it for the tag instance used below.
  RegisterClassW(&wc);  // already there after the first host window: fine
  // The host is created visible, so it starts invalid and is painted by the first pump.
  return CreateWindowExW(0, kHostClassName, u"Host", kWsOverlappedWindow | kWsVisible, 0, 0, width, height, nullptr,
                         nullptr, module, nullptr);
}

// Only direct children are returned, in map order.
std::vector<HWND> HeadlessWindowSystem::children(HWND parent) {
  std::lock_guard lock(state_->mutex);
  std::vector<HWND> result;
  for (auto& [handle, w] : state_->windows) {
    if (w.parent == parent) result.push_back(reinterpret_cast<HWND>(handle));
  }
  return result;
}

std::size_t HeadlessWindowSystem::windowCount() {
  std::lock_guard lock(state_->mutex);
  return state_->windows.size();
}

// Every live context counts, while objects count only when they are not stock.
std::size_t HeadlessWindowSystem::drawingObjectCount() {
  std::lock_guard lock(state_->mutex);
  std::size_t count = state_->contexts.size();
  for (auto& [handle, o] : state_->objects) count += o.stock ? 0 : 1;
  return count;
}

// Unlike GetClassInfoW, this checks the exact (name, instance) pair with no global fallback.
bool HeadlessWindowSystem::classRegistered(LPCWSTR className, HINSTANCE instance) {
  std::lock_guard lock(state_->mutex);
  const std::u16string name = toString(className);
  return std::any_of(state_->classes.begin(), state_->classes.end(),
                     [&](const ClassEntry& e) { return e.name == name && e.wc.hInstance == instance; });
}

void HeadlessWindowSystem::setFaults(const Faults& faults) {
  std::lock_guard lock(state_->mutex);
  state_->faults = faults;
}

// An unknown handle is ignored.
void HeadlessWindowSystem::refuseDestroy(HWND window, bool refuse) {
  std::lock_guard lock(state_->mutex);
  if (Window* w = state_->findWindow(window)) w->refuseDestroy = refuse;
}

}  // namespace varnolith::platform::headless
