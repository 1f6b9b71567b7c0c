// View: the editor's IPlugView, its child window and the window procedure.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "editor/dc_canvas.h"
#include "editor/editor_class.h"
#include "editor/file_command.h"
#include "editor/interaction.h"
#include "editor/layout.h"
#include "editor/meters.h"
#include "editor/paint_panel.h"
#include "editor/palette.h"
#include "editor/readouts.h"
#include "editor/scaled_canvas.h"
#include "platform/constants.h"
#include "platform/free_space.h"
#include "platform/window_system.h"
#include "plugin/editor_factory.h"
#include "plugin/utility_plugin.h"
#include "vst3/iplugviewcontentscalesupport.h"
#include "vst3/ivstcontextmenu.h"
#include "vst3/plugin_view.h"
#if !defined(_WIN32)
#include "platform/x11/x11_embedding.h"
#include "vst3/irunloop.h"
#endif

namespace varnolith::plugins {

namespace {

using namespace platform;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

// The only process-wide state of the editor: the class registration shared by all views.
std::mutex editorClassLock;
std::int32_t editorClassUsers = 0;

constexpr Steinberg::ViewRect kViewRect{0, 0, layout::kPanelWidth, layout::kPanelHeight};
// Content scale factors a host may set: 50 % to 500 %, the range of desktop scaling settings.
constexpr double kSmallestScale = 0.5;
constexpr double kLargestScale = 5.0;

LRESULT editorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the class, or accepts one that already exists for this module with this procedure.
// Caller holds editorClassLock.
bool registerEditorClass(WindowSystem& system, HINSTANCE module) {
  WNDCLASSW wc;
  wc.style = kCsDblClks;  // the second press of a double click arrives as WM_LBUTTONDBLCLK
  wc.lpfnWndProc = editorWindowProc;
  wc.hInstance = module;
  wc.hCursor = system.LoadCursorW(nullptr, kIdcArrow);
  wc.lpszClassName = kEditorClassName;
  if (system.RegisterClassW(&wc) != 0) return true;
  if (system.GetLastError() != kErrorClassAlreadyExists) return false;
  WNDCLASSW existing;
  return system.GetClassInfoW(module, kEditorClassName, &existing) && existing.hInstance == module &&
         existing.lpfnWndProc == editorWindowProc;
}

class View final : public Steinberg::CPluginView, public Steinberg::IPlugViewContentScaleSupport {
 public:
  explicit View(UtilityPlugin& owner) : CPluginView(&kViewRect), plugin(&owner), system(windowSystem()) {}
  ~View() override;

  // [any-thread] IPlugView, IPlugViewContentScaleSupport and FUnknown.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return CPluginView::addRef(); }
  Steinberg::uint32 PLUGIN_API release() override { return CPluginView::release(); }
  // [main-thread] Wants the view at 960 × 580 times the factor, drawn at that scale; kInvalidArgument
  // outside 0.5 .. 5 and for a non-finite factor. Before the host has read the size (getSize,
  // attached) the size simply changes. After that the host's window was made from the old size:
  // once attached with a frame, the view asks IPlugFrame::resizeView while getSize still answers
  // the old size, and takes the new one when the host calls onSize.
  Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;
  // [main-thread] The size the host last agreed to.
  Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
  // [main-thread] Takes the host's size (nothing for null): the window follows and the panel is
  // drawn at the content scale when the size is the one wanted, else at the scale that fits it.
  Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
  // [main-thread] Keeps the frame; an open view whose wanted size is still pending asks it.
  Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;

  // [main-thread] kResultTrue for the system's own type: "X11EmbedWindowID" on Linux, "HWND" on
  // Windows. (attached also takes "HWND" on Linux: the headless window system's, for tests and
  // snapshots.)
  Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
  // [main-thread] Registers the class (once per process) and creates the child window and its
  // timer; kResultFalse leaves no window, timer or registration behind. An X11 parent is served
  // through the run loop of the frame (or host context): none, and attached fails.
  Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
  // [main-thread, or any thread while the window's thread pumps messages] Destroys the window on
  // its own thread and releases the registration. Always tears down what it can, so that a later
  // attached works; kResultFalse when the window refused to go (it is cut loose from the view) or
  // the class could not be unregistered.
  Steinberg::tresult PLUGIN_API removed() override;

  // [main-thread] Asks the host's component handler (IComponentHandler3) for its menu for the
  // parameter and shows it at (x, y), window pixels being the view's units; then lets go of the
  // menu. Nothing when the host has no IComponentHandler3 or answers no menu.
  void showHostMenu(Steinberg::Vst::ParamID id, int x, int y);

  Steinberg::IPtr<UtilityPlugin> plugin;
  HWND window = nullptr;
  HINSTANCE moduleHandle = nullptr;
  bool ownsClassRegistration = false;
  PanelState panel;
  WindowSystem& system;
  double contentScale = 1.0;  // the host's factor: the size wanted is the panel at this scale
  double shownScale = 1.0;    // the scale the window is drawn at, fitting rect
#if !defined(_WIN32)
  x11::Embedding* embedding = nullptr;  // the X11 child window, null on headless/Win32 parents
#endif

 private:
  Steinberg::tresult attachTo(void* parent, Steinberg::FIDString type);
  Steinberg::tresult attachWindow(HWND parentWindow, void* parent);
  void closeEmbedding() noexcept;
  // The panel at the content scale, as a view rectangle.
  Steinberg::ViewRect wantedRect() const noexcept;
  // Takes `size` as the view's: the scale to draw at, and the window (and X11 child) follow.
  void applySize(const Steinberg::ViewRect& size);
  // Asks the frame for the wanted size when the view is open and not at it.
  void askForWantedSize();
  // tearDown for a window system that threw: never throws, and leaves the view detached.
  void forceTearDown() noexcept;
  // Tears down all it can: the timer and the window (or, when the window refuses to go, its link
  // back to this view) and this view's registration. Afterwards the view is detached and may be
  // attached again; false when the window survived or the class could not be unregistered.
  bool tearDown();
  // Destroys the window if there is one; when it refuses to go its back-pointer is cleared, so
  // that it never reaches the view again. False when the window survives.
  bool destroyWindow();
  // Gives back one registration. When the class cannot be unregistered the count is dropped all
  // the same, leaving the class for the next registration to adopt; false then.
  bool releaseRegistration();
  void paintWindow(HWND target);
  // The window's size in pixels: the view's.
  int pixelWidth() const noexcept { return std::max(1, rect.right - rect.left); }
  int pixelHeight() const noexcept { return std::max(1, rect.bottom - rect.top); }
  // A window coordinate in panel units, where hit-testing works.
  int toPanel(int pixels) const noexcept { return static_cast<int>(std::floor(pixels / shownScale)); }

  // [main-thread] The meters' timer: takes the peaks, moves the ballistics on by the time since
  // the last tick, asks the RECORDER's disk once a second and repaints the meters' rectangles and
  // those of the readouts that changed only.
  void tickMeters(HWND target);
  // [main-thread] The rectangles of the meters and of the readouts waiting to be repainted, in
  // window pixels; returns how many (at most kLiveAreas).
  std::size_t livePixels(RECT* areas) const;
  static constexpr std::size_t kLiveAreas = layout::kStripsPerPage + readouts::kPendingRegions;
  // [main-thread] The view stops showing the meters: the audio thread stops measuring.
  void hideMeters() noexcept;

  // [main-thread] Deletes the kept off-screen picture, if any. Never throws.
  void releaseBackBuffer() noexcept;

  // The off-screen picture the panel is drawn into, kept from paint to paint at the window's size:
  // a meters-only paint redraws its rectangles in it, any other paint all of it.
  HBITMAP backBuffer = nullptr;
  int backWidth = 0;
  int backHeight = 0;
  // The back buffer holds a whole paint at the shown scale, its meters placed by this layout: a
  // meters-only paint then redraws the bars alone, the marks and faces around them being current.
  bool backBufferWhole = false;
  std::int64_t paintedMeterLayout = -1;
  bool metersShown = false;  // this view counts in the plug-in's meter views
  DWORD lastMeterTick = 0;  // the window system's clock at the meters' last tick
  bool sizeTold = false;  // the host has read the size (getSize or attached)
  bool asking = false;    // inside IPlugFrame::resizeView

  friend LRESULT editorWindowProc(HWND, UINT, WPARAM, LPARAM);
};

View::~View() {
  forceTearDown();
  plugin.reset();  // last: the plug-in outlives its view's window and registration
}

Steinberg::tresult PLUGIN_API View::queryInterface(const Steinberg::TUID iid, void** obj) {
  if (obj && Steinberg::answerInterface<IPlugViewContentScaleSupport>(this, iid, obj)) return kResultOk;
  return CPluginView::queryInterface(iid, obj);
}

Steinberg::tresult PLUGIN_API View::setContentScaleFactor(ScaleFactor factor) {
  if (!std::isfinite(factor) || factor < kSmallestScale || factor > kLargestScale) return Steinberg::kInvalidArgument;
  contentScale = factor;
  if (!sizeTold && !window) {
    applySize(wantedRect());  // no host has the old size yet
  } else {
    askForWantedSize();
  }
  return kResultOk;
}

Steinberg::tresult PLUGIN_API View::getSize(Steinberg::ViewRect* size) {
  if (size) sizeTold = true;
  return CPluginView::getSize(size);
}

Steinberg::tresult PLUGIN_API View::onSize(Steinberg::ViewRect* newSize) {
  if (newSize) applySize(*newSize);
  return kResultOk;
}

Steinberg::tresult PLUGIN_API View::setFrame(Steinberg::IPlugFrame* frame) {
  const Steinberg::tresult result = CPluginView::setFrame(frame);
  askForWantedSize();
  return result;
}

Steinberg::ViewRect View::wantedRect() const noexcept {
  return {0, 0, scaleLength(layout::kPanelWidth, contentScale), scaleLength(layout::kPanelHeight, contentScale)};
}

void View::applySize(const Steinberg::ViewRect& size) {
  rect = size;
  backBufferWhole = false;
  const Steinberg::ViewRect wanted = wantedRect();
  if (rect.getWidth() == wanted.getWidth() && rect.getHeight() == wanted.getHeight()) {
    shownScale = contentScale;
  } else {
    // A size of the host's own choosing: the whole panel at the largest scale that fits it.
    const double fit = std::min(static_cast<double>(pixelWidth()) / layout::kPanelWidth,
                                static_cast<double>(pixelHeight()) / layout::kPanelHeight);
    shownScale = std::clamp(fit, kSmallestScale, kLargestScale);
  }
  if (!window) return;
#if !defined(_WIN32)
  if (embedding) x11::resizeEmbedding(*embedding, pixelWidth(), pixelHeight());
#endif
  system.SetWindowPos(window, nullptr, 0, 0, pixelWidth(), pixelHeight(), kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
  system.InvalidateRect(window, nullptr, 0);
}

void View::askForWantedSize() {
  if (!window || asking) return;
  const Steinberg::IPtr<Steinberg::IPlugFrame> frame = plugFrame;
  Steinberg::ViewRect wanted = wantedRect();
  if (!frame || (rect.getWidth() == wanted.getWidth() && rect.getHeight() == wanted.getHeight())) return;
  // The host resizes its window and calls onSize (during this call or later); until then getSize
  // answers the old size, which is how the host tells a request from what it already has.
  asking = true;
  frame->resizeView(this, &wanted);
  asking = false;
}

Steinberg::tresult PLUGIN_API View::isPlatformTypeSupported(Steinberg::FIDString type) {
  if (!type) return kResultFalse;
#if defined(_WIN32)
  return std::strcmp(type, Steinberg::kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
#else
  return std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
#endif
}

Steinberg::tresult PLUGIN_API View::attached(void* parent, Steinberg::FIDString type) {
  try {
    return attachTo(parent, type);
  } catch (...) {
    // The window system ran out of memory part way: leave nothing behind, so a later attached works.
    forceTearDown();
    return Steinberg::kOutOfMemory;
  }
}

Steinberg::tresult View::attachTo(void* parent, Steinberg::FIDString type) {
  if (window || ownsClassRegistration || !type) return kResultFalse;
  Steinberg::tresult result = kResultFalse;
#if !defined(_WIN32)
  if (embedding) return kResultFalse;
  if (std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0) {
    auto runLoop = Steinberg::queryInterfacePtr<Steinberg::Linux::IRunLoop>(getFrame());
    if (!runLoop) runLoop = Steinberg::queryInterfacePtr<Steinberg::Linux::IRunLoop>(plugin->getHostContext());
    if (!parent || !runLoop) return kResultFalse;
    embedding = x11::openEmbedding(reinterpret_cast<std::uintptr_t>(parent), runLoop.get(), pixelWidth(),
                                   pixelHeight());
    if (!embedding) return kResultFalse;
    result = attachWindow(x11::embeddingHost(*embedding), parent);
    if (result != kResultOk) closeEmbedding();
  }
#endif
  if (std::strcmp(type, Steinberg::kPlatformTypeHWND) == 0) result = attachWindow(static_cast<HWND>(parent), parent);
  if (result != kResultOk) return result;
  // The host made its window from the size it read; a factor set since then is asked for now.
  sizeTold = true;
  askForWantedSize();
  return kResultOk;
}

void View::closeEmbedding() noexcept {
#if !defined(_WIN32)
  x11::closeEmbedding(std::exchange(embedding, nullptr));
#endif
}

Steinberg::tresult View::attachWindow(HWND parentWindow, void* parent) {
  if (!parentWindow || !system.IsWindow(parentWindow)) return kResultFalse;
  HMODULE module = nullptr;
  if (!system.GetModuleHandleExW(kGetModuleHandleExFlagFromAddress | kGetModuleHandleExFlagUnchangedRefcount,
                                 reinterpret_cast<LPCWSTR>(&editorWindowProc), &module)) {
    moduleHandle = nullptr;
    return kResultFalse;
  }
  moduleHandle = module;
  {
    std::lock_guard lock(editorClassLock);
    if (editorClassUsers == 0 && !registerEditorClass(system, moduleHandle)) {
      moduleHandle = nullptr;
      return kResultFalse;
    }
    ++editorClassUsers;
  }
  ownsClassRegistration = true;
  HWND created = system.CreateWindowExW(0, kEditorClassName, u"VARNOLITH", kWsChild | kWsVisible, 0, 0,
                                        pixelWidth(), pixelHeight(), parentWindow, nullptr, moduleHandle, this);
  if (!created) {
    releaseRegistration();
    ownsClassRegistration = false;
    moduleHandle = nullptr;
    return kResultFalse;
  }
  window = created;
  systemWindow = parent;
  system.SetTimer(window, kRepaintTimerId, kRepaintIntervalMs, nullptr);
  system.SetTimer(window, kMeterTimerId, meters::kIntervalMs, nullptr);
  if (!metersShown) plugin->meters.attachView();
  metersShown = true;
  lastMeterTick = system.GetTickCount();
  return kResultOk;
}

Steinberg::tresult PLUGIN_API View::removed() {
  try {
    return tearDown() ? kResultOk : kResultFalse;
  } catch (...) {
    forceTearDown();
    return kResultFalse;
  }
}

void View::hideMeters() noexcept {
  if (metersShown) plugin->meters.detachView();
  metersShown = false;
}

void View::tickMeters(HWND target) {
  const DWORD now = system.GetTickCount();
  const double seconds = static_cast<DWORD>(now - lastMeterTick) / 1000.0;  // unsigned: across a wrap
  lastMeterTick = now;
  updateMeters(*plugin.get(), panel, seconds);
  refreshDiskSpace(*plugin.get(), panel, now, platform::freeDiskBytes);
  if (!markReadoutChanges(*plugin.get(), panel)) {
    system.InvalidateRect(target, nullptr, 0);  // a new file's waveform, or too much at once
    return;
  }
  RECT areas[kLiveAreas];
  const std::size_t count = livePixels(areas);
  for (std::size_t i = 0; i < count; ++i) system.InvalidateRect(target, &areas[i], 0);
}

std::size_t View::livePixels(RECT* areas) const {
  Rect regions[kLiveAreas];
  std::size_t count = meterRegions(*plugin.get(), panel, regions, layout::kStripsPerPage);
  for (std::size_t i = 0; i < panel.readouts.pendingCount; ++i) regions[count++] = panel.readouts.pending[i];
  for (std::size_t i = 0; i < count; ++i) {
    // Each edge rounded as the scaled canvas rounds it: the backdrop the meters' repaint fills
    // covers exactly these pixels.
    areas[i] = RECT{scaleLength(regions[i].left, shownScale), scaleLength(regions[i].top, shownScale),
                    scaleLength(regions[i].right, shownScale), scaleLength(regions[i].bottom, shownScale)};
  }
  return count;
}

void View::forceTearDown() noexcept {
  hideMeters();
  try {
    tearDown();
  } catch (...) {
    // Detached all the same: the view forgets what the window system could not undo.
    try {
      if (window && system.IsWindow(window)) system.SetWindowLongPtrW(window, kGwlpUserData, 0);
    } catch (...) {
    }
    window = nullptr;
    systemWindow = nullptr;
    releaseBackBuffer();
    closeEmbedding();
    if (ownsClassRegistration) {
      std::lock_guard lock(editorClassLock);
      if (editorClassUsers > 0) --editorClassUsers;
    }
    ownsClassRegistration = false;
    moduleHandle = nullptr;
  }
}

void View::releaseBackBuffer() noexcept {
  if (!backBuffer) return;
  try {
    system.DeleteObject(backBuffer);
  } catch (...) {
    // The window system could not take it back: forgotten, as the rest of a failed tear-down.
  }
  backBuffer = nullptr;
}

bool View::tearDown() {
  hideMeters();
  const bool windowGone = destroyWindow();
  releaseBackBuffer();
  window = nullptr;
  systemWindow = nullptr;
  closeEmbedding();
  const bool released = !ownsClassRegistration || releaseRegistration();
  ownsClassRegistration = false;
  moduleHandle = nullptr;
  return windowGone && released;
}

bool View::destroyWindow() {
  const HWND target = window;
  if (!target || !system.IsWindow(target)) return true;
  system.KillTimer(target, kRepaintTimerId);
  system.KillTimer(target, kMeterTimerId);
  bool destroyed = false;
  if (system.GetWindowThreadProcessId(target, nullptr) == system.GetCurrentThreadId()) {
    destroyed = system.DestroyWindow(target) != 0;
    if (!destroyed) system.SetWindowLongPtrW(target, kGwlpUserData, 0);
  } else {
    destroyed = system.SendMessageW(target, kDestroyEditorMessage, 1, 0) != 0;
  }
  return destroyed || !system.IsWindow(target);
}

bool View::releaseRegistration() {
  std::lock_guard lock(editorClassLock);
  if (editorClassUsers <= 0) return true;
  if (--editorClassUsers > 0) return true;
  return system.UnregisterClassW(kEditorClassName, moduleHandle) != 0;
}

void View::showHostMenu(Steinberg::Vst::ParamID id, int x, int y) {
  // A choice in the menu may close the editor while popup runs: the view outlives the call.
  const Steinberg::IPtr<View> keep(this);
  const auto handler =
      Steinberg::queryInterfacePtr<Steinberg::Vst::IComponentHandler3>(plugin->getComponentHandler());
  if (!handler) return;
  const auto menu = Steinberg::IPtr<Steinberg::Vst::IContextMenu>::adopt(handler->createContextMenu(this, &id));
  if (menu) menu->popup(x, y);
}

void View::paintWindow(HWND target) {
  PAINTSTRUCT paint;
  HDC dc = system.BeginPaint(target, &paint);
  if (dc) {
    // Draw off screen, then copy in one blit: no flicker, and no separate background erase.
    HDC memory = system.CreateCompatibleDC(dc);
    if (backBuffer && (backWidth != pixelWidth() || backHeight != pixelHeight())) releaseBackBuffer();
    if (!backBuffer) {
      backBuffer = system.CreateCompatibleBitmap(dc, pixelWidth(), pixelHeight());
      backWidth = pixelWidth();
      backHeight = pixelHeight();
      backBufferWhole = false;
    }
    HBITMAP bitmap = backBuffer;
    if (memory && bitmap) {
      HGDIOBJ previous = system.SelectObject(memory, bitmap);
      DcCanvas canvas(system, memory);
      ScaledCanvas scaled(canvas, shownScale);
      // The meters' timer invalidates their rectangles and those of the readouts that changed,
      // 30 times a second: those are redrawn and copied by themselves. Anything else, or more,
      // repaints the whole panel (the repaint timer does so ten times a second in any case).
      RECT areas[kLiveAreas];
      const std::size_t count = livePixels(areas);
      const RECT& dirty = paint.rcPaint;
      RECT bounds{pixelWidth(), pixelHeight(), 0, 0};
      for (std::size_t i = 0; i < count; ++i) {
        bounds = RECT{std::min(bounds.left, areas[i].left), std::min(bounds.top, areas[i].top),
                      std::max(bounds.right, areas[i].right), std::max(bounds.bottom, areas[i].bottom)};
      }
      const bool liveOnly = count > 0 && dirty.left >= bounds.left && dirty.top >= bounds.top &&
                            dirty.right <= bounds.right && dirty.bottom <= bounds.bottom;
      if (liveOnly) {
        if (backBufferWhole && meterLayout(*plugin.get(), panel) == paintedMeterLayout) {
          paintMeterBars(*plugin.get(), panel, scaled);
        } else {
          paintMeterRegions(*plugin.get(), panel, scaled);
        }
        paintPendingReadouts(*plugin.get(), panel, scaled);
        for (std::size_t i = 0; i < count; ++i) {
          const RECT& a = areas[i];
          system.BitBlt(dc, a.left, a.top, a.right - a.left, a.bottom - a.top, memory, a.left, a.top, kSrcCopy);
        }
      } else {
        // A window of the host's choosing may be larger than the panel at the scale that fits it.
        canvas.fillBox({0, 0, pixelWidth(), pixelHeight()}, palette::kBackground);
        backBufferWhole = false;  // until the paint is done: one that throws leaves a part
        paintPanel(*plugin.get(), panel, scaled);
        backBufferWhole = true;
        paintedMeterLayout = meterLayout(*plugin.get(), panel);
        system.BitBlt(dc, 0, 0, pixelWidth(), pixelHeight(), memory, 0, 0, kSrcCopy);
      }
      system.SelectObject(memory, previous);
    }
    if (memory) system.DeleteDC(memory);
  }
  system.EndPaint(target, &paint);
}

LRESULT editorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowSystem& system = windowSystem();
  if (message == kWmNcCreate) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    system.SetWindowLongPtrW(window, kGwlpUserData, reinterpret_cast<LONG_PTR>(create ? create->lpCreateParams : nullptr));
    return system.DefWindowProcW(window, message, wParam, lParam);
  }
  auto* view = reinterpret_cast<View*>(system.GetWindowLongPtrW(window, kGwlpUserData));
  if (!view) return system.DefWindowProcW(window, message, wParam, lParam);
  EditorContext context{*view->plugin.get(), view->panel, system, window};
  switch (message) {
    case kWmPaint:
      view->paintWindow(window);
      return 0;
    case kWmEraseBkgnd:
      return 1;
    case kWmNcDestroy:
      endWheel(*view->plugin.get(), view->panel);
      view->hideMeters();
      view->releaseBackBuffer();
      // Closing the editor gives up a file load it may have started: no worker outlives the window
      // that would show its end.
      view->plugin->cancelFileLoad();
      if (view->window == window) view->window = nullptr;
      system.SetWindowLongPtrW(window, kGwlpUserData, 0);
      return system.DefWindowProcW(window, message, wParam, lParam);
    case kWmTimer:
      if (wParam == kWheelTimerId) {
        system.KillTimer(window, kWheelTimerId);
        endWheel(*view->plugin.get(), view->panel);
        return 0;
      }
      if (wParam == kMeterTimerId) {
        view->tickMeters(window);
        return 0;
      }
      onRepaintTick(context);
      system.InvalidateRect(window, nullptr, 0);
      return 0;
    case kWmMouseMove:
      onPointerMove(context, view->toPanel(pointX(lParam)), view->toPanel(pointY(lParam)));
      if (wParam & kMkLButton) {
        onDrag(context, view->toPanel(pointX(lParam)), view->toPanel(pointY(lParam)), (wParam & kMkShift) != 0);
      }
      return 0;
    case kWmMouseWheel:
      if (onWheel(context, view->panel.pointerX, view->panel.pointerY, wheelDelta(wParam), (wParam & kMkShift) != 0)) {
        system.SetTimer(window, kWheelTimerId, kWheelPauseMs, nullptr);
      } else {
        system.KillTimer(window, kWheelTimerId);
      }
      return 0;
    case kWmLButtonDown:
    case kWmLButtonDblClk:
      // The second press of a double click resets a fader; on anything else it is a press again.
      onMouseDown(context, view->toPanel(pointX(lParam)), view->toPanel(pointY(lParam)), (wParam & kMkShift) != 0,
                  message == kWmLButtonDblClk || (wParam & kMkControl) != 0);
      return 0;
    case kWmRButtonDown:
      // On the press, as hosts show their own menus; the hit-test works in panel units, the host
      // places the menu in the view's pixels.
      if (const std::int64_t id = onContextPress(context, view->toPanel(pointX(lParam)), view->toPanel(pointY(lParam)));
          id >= 0) {
        view->showHostMenu(static_cast<Steinberg::Vst::ParamID>(id), pointX(lParam), pointY(lParam));
      }
      return 0;
    case kWmRButtonUp:
    case kWmContextMenu:
      // Handled by the press. DefWindowProc would make them a WM_CONTEXTMENU for the host's
      // window, which then shows a second menu of its own.
      return 0;
    case kWmLButtonUp:
      endDrag(view->panel);
      system.ReleaseCapture();
      return 0;
    case kWmCaptureChanged:
      endDrag(view->panel);
      return 0;
    case kWmFileDialogDone:
      onFileDialogDone(context, wParam, reinterpret_cast<LPCWSTR>(lParam));
      return 0;
    case kWmPrintClient: {
      DcCanvas canvas(system, reinterpret_cast<HDC>(wParam));
      ScaledCanvas scaled(canvas, view->shownScale);
      paintPanel(*view->plugin.get(), view->panel, scaled);
      return 0;
    }
    case kDestroyEditorMessage:
      system.KillTimer(window, kRepaintTimerId);
      system.KillTimer(window, kMeterTimerId);
      if (system.DestroyWindow(window)) return 1;
      if (wParam == 1) system.SetWindowLongPtrW(window, kGwlpUserData, 0);
      return 0;
    default:
      return system.DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

std::int32_t editorClassUserCount() {
  std::lock_guard lock(editorClassLock);
  return editorClassUsers;
}

WNDPROC editorWindowProcedure() noexcept { return editorWindowProc; }

Steinberg::IPlugView* createEditorView(UtilityPlugin& plugin) { return new View(plugin); }

}  // namespace varnolith::plugins
