// Shared state of the headless window system; internal to its source files.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <condition_variable>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/headless/headless_window_system.h"

namespace varnolith::platform::headless {

struct Timer {
  UINT interval = 0;
  UINT elapsed = 0;
  bool pending = false;  // a WM_TIMER is queued and not yet handled
};

struct Window {
  std::u16string className;
  HINSTANCE classInstance = nullptr;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;
  DWORD thread = 0;
  LONG_PTR userData = 0;
  int width = 0;
  int height = 0;
  DWORD style = 0;
  bool invalid = false;
  RECT dirty{};  // the bounds of what was invalidated since the last paint, while invalid
  bool erase = false;
  bool refuseDestroy = false;
  bool destroying = false;
  int paints = 0;
  std::map<UINT_PTR, Timer> timers;
  cairo_surface_t* surface = nullptr;  // the window's pixels

  // Marks `rect` (null: the whole client area), clipped to the window, for the next paint.
  void invalidate(const RECT* rect) {
    RECT area = rect ? RECT{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, width),
                            std::min(rect->bottom, height)}
                     : RECT{0, 0, width, height};
    if (rect && (area.left >= area.right || area.top >= area.bottom)) return;
    if (invalid) {
      area = RECT{std::min(area.left, dirty.left), std::min(area.top, dirty.top), std::max(area.right, dirty.right),
                  std::max(area.bottom, dirty.bottom)};
    }
    dirty = area;
    invalid = true;
  }
};

struct ClassEntry {
  std::u16string name;
  WNDCLASSW wc;
};

// A call run on a window's thread on behalf of another thread (a sent message).
struct CrossCall {
  std::function<LRESULT()> run;
  LRESULT result = 0;
  bool done = false;
};

struct Posted {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct Queue {
  std::deque<std::shared_ptr<CrossCall>> calls;
  std::deque<Posted> posted;
};

enum class ObjectKind { Brush, Pen, Font, Bitmap };

struct DrawingObject {
  ObjectKind kind = ObjectKind::Brush;
  bool stock = false;
  COLORREF colour = 0;
  int width = 1;  // pen width
  int height = 0;  // font
  int weight = 400;
  std::u16string face;
  cairo_surface_t* surface = nullptr;  // bitmap
  HDC selectedInto = nullptr;
};

struct Context {
  HWND window = nullptr;               // owning window (window context) or the source's window
  bool memory = false;
  cairo_surface_t* target = nullptr;   // window surface or selected bitmap; null draws nothing
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
  POINT position;
  COLORREF textColour = 0;
  int bkMode = 2;  // OPAQUE
};

// What shapes a text as DrawTextW lays it out.
struct LayoutKey {
  std::u16string text;
  std::u16string face;
  int height = 0;  // as passed to CreateFontW
  int weight = 0;
  UINT flags = 0;  // the format's single-line, word-break and alignment bits that change the layout
  int width = 0;   // the wrapping width, 0 when not wrapped
  auto operator<=>(const LayoutKey&) const = default;
};

inline constexpr std::size_t kLayoutsKept = 512;
// Tests read the texts of a few paints; the embedding paints for hours.
inline constexpr std::size_t kDrawnTextsKept = 8192;

struct HeadlessWindowSystem::State {
  std::mutex mutex;
  std::uint64_t clock = 0;  // milliseconds advanceTime has moved on
  std::condition_variable changed;  // any queue received something or a call completed
  std::uintptr_t nextHandle = 0x1000;
  std::map<std::uintptr_t, Window> windows;
  std::vector<ClassEntry> classes;
  std::map<DWORD, Queue> queues;
  std::map<DWORD, HWND> capture;
  std::map<std::uintptr_t, DrawingObject> objects;
  std::map<std::uintptr_t, Context> contexts;
  HGDIOBJ stockBrush = nullptr;
  HGDIOBJ stockPen = nullptr;
  HGDIOBJ stockFont = nullptr;
  HGDIOBJ stockBitmap = nullptr;
  Faults faults;
  std::deque<int> messageBoxAnswers;
  std::vector<MessageBoxRecord> messageBoxes;
  std::deque<FileDialogAnswer> fileDialogAnswers;
  std::vector<FileDialogRecord> fileDialogs;
  std::vector<DrawnText> drawnTexts;  // the latest DrawTextW calls, at most kDrawnTextsKept
  // Layouts already shaped, by what shapes them: a panel sets the same texts many times a second
  // and shaping is most of a text's cost. Emptied when it grows past kLayoutsKept.
  std::map<LayoutKey, PangoLayout*> layouts;
  std::map<HWND, DialogProvider*> dialogProviders;  // by top-level window
  PangoFontMap* fontMap = nullptr;  // used under the mutex only

  std::uintptr_t allocateHandle() { return nextHandle += 0x10; }
  Window* findWindow(HWND window) {
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == windows.end() ? nullptr : &it->second;
  }
  Context* findContext(HDC dc) {
    auto it = contexts.find(reinterpret_cast<std::uintptr_t>(dc));
    return it == contexts.end() ? nullptr : &it->second;
  }
  DrawingObject* findObject(HGDIOBJ object) {
    auto it = objects.find(reinterpret_cast<std::uintptr_t>(object));
    return it == objects.end() ? nullptr : &it->second;
  }
  HGDIOBJ addObject(DrawingObject object) {
    const std::uintptr_t handle = allocateHandle();
    objects.emplace(handle, std::move(object));
    return reinterpret_cast<HGDIOBJ>(handle);
  }
  HDC addContext(Context context);
  void removeContext(HDC dc);
};

// [any-thread] The calling thread's identifier in the headless system (1, 2, ... in order of first use).
DWORD currentThreadId();
// [any-thread] Sets the calling thread's last error.
void setLastError(DWORD error);
inline constexpr DWORD kErrorNotEnoughMemory = 8;
inline constexpr DWORD kErrorInvalidParameter = 87;

// [any-thread] A possibly null UTF-16 string as a string.
inline std::u16string toString(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }
// [any-thread] Calls the window's procedure (none: 0) on the calling thread, without the state
// lock; whatever it throws becomes a result and the window stays usable.
LRESULT callProc(HeadlessWindowSystem::State& s, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
// [any-thread] Runs `run` on the thread `owner` and waits, serving calls sent to the caller meanwhile.
LRESULT runOn(HeadlessWindowSystem::State& s, DWORD owner, std::function<LRESULT()> run);
// [any-thread] The face that stands in for a Windows face name.
std::string substituteFace(const std::u16string& face);
// [any-thread, under State::mutex] A Pango layout of `text` in `font`, set up as DrawTextW with
// `format` lays it out in a rectangle `width` pixels wide; the caller unrefs it.
PangoLayout* createTextLayout(PangoFontMap* fontMap, const DrawingObject& font, const std::u16string& text,
                              UINT format, int width);
// [any-thread, under State::mutex] The same layout from the state's cache (made on first use);
// the state keeps it, so the caller must not unref it or keep it past the lock.
PangoLayout* cachedTextLayout(HeadlessWindowSystem::State& s, const DrawingObject& font, const std::u16string& text,
                              UINT format, int width);

}  // namespace varnolith::platform::headless
