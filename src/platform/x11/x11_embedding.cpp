#include "platform/x11/x11_embedding.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

#include "platform/constants.h"
#include "platform/headless/headless_state.h"
#include "platform/x11/desktop_chooser.h"
#include "platform/x11/file_chooser.h"
#include "vst3/string16.h"

namespace varnolith::platform::x11 {

namespace {

using namespace Steinberg;
namespace headless = platform::headless;

constexpr Linux::TimerInterval kTickMs = 25;
// XEmbed: the version this client speaks and its "mapped" flag.
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;

constexpr Time kDoubleClickMs = 500;

// The Win32 key flags of an X event's modifier state.
WPARAM modifierKeys(unsigned state) noexcept {
  return ((state & ShiftMask) ? kMkShift : 0) | ((state & ControlMask) ? kMkControl : 0);
}

// Catches the X errors of one connection while alive (a parent the host already destroyed, say)
// and hands every other connection's errors to whoever handled them before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    trapped_ = display;
    errors_ = 0;
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    trapped_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed() {
    XSync(display_, False);
    return errors_ != 0;
  }

 private:
  static int handle(Display* display, XErrorEvent* event) {
    if (display == trapped_) {
      ++errors_;
      return 0;
    }
    return previous_ ? previous_(display, event) : 0;
  }
  Display* display_;
  static inline Display* trapped_ = nullptr;
  static inline int errors_ = 0;
  static inline XErrorHandler previous_ = nullptr;
};

// One clock for every embedding: the headless timers advance by real time, however many
// editors tick.
std::chrono::steady_clock::time_point lastAdvance = std::chrono::steady_clock::now();

void advanceClock() {
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastAdvance).count();
  if (elapsed <= 0) return;
  lastAdvance = now;
  headless::instance().advanceTime(static_cast<UINT>(std::min<long long>(elapsed, 1000)));
}

}  // namespace

class Embedding final : public Linux::IEventHandler, public Linux::ITimerHandler, public headless::DialogProvider {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (!obj) return kInvalidArgument;
    if (Steinberg::iidEqual(iid, Linux::IEventHandler::iid.bytes) || Steinberg::iidEqual(iid, FUnknown::iid.bytes)) {
      *obj = static_cast<Linux::IEventHandler*>(this);
    } else if (Steinberg::iidEqual(iid, Linux::ITimerHandler::iid.bytes)) {
      *obj = static_cast<Linux::ITimerHandler*>(this);
    } else {
      *obj = nullptr;
      return kNoInterface;
    }
    addRef();
    return kResultOk;
  }
  uint32 PLUGIN_API addRef() override { return ++references_; }
  uint32 PLUGIN_API release() override {
    const uint32 left = --references_;
    if (left == 0) delete this;
    return left;
  }

  bool open(unsigned long parent, Linux::IRunLoop* runLoop, int width, int height);
  void close() noexcept;
  void resize(int width, int height);
  HWND host() const noexcept { return host_; }

  void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override;
  void PLUGIN_API onTimer() override;

  BOOL fileDialog(HWND owner, OPENFILENAMEW& ofn, bool save) override;
  int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;

 private:
  ~Embedding() { close(); }
  HWND editorWindow();
  void readEvents();
  void service(bool force);
  void present(bool force);
  void serviceChooser();
  void finishDialog(WPARAM result, const std::u16string& path);

  std::atomic<uint32> references_{1};
  Display* display_ = nullptr;
  ::Window parent_ = 0;
  ::Window window_ = 0;
  GC gc_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  IPtr<Linux::IRunLoop> runLoop_;
  bool handlerRegistered_ = false;
  bool timerRegistered_ = false;
  HWND host_ = nullptr;
  int presentedPaint_ = -1;
  // The last first press of the left button, to make its second a double click as Win32 does.
  Time lastPressTime_ = 0;
  int lastPressX_ = 0;
  int lastPressY_ = 0;
  bool pressPending_ = false;
  std::vector<std::uint32_t> pixels_;
  DesktopChooser chooser_;
  HWND chooserOwner_ = nullptr;
  bool failurePending_ = false;     // no chooser started: told on the next tick
  std::u16string chooserFailures_;  // the lParam of an "unavailable" answer
  // An ended chooser's answer not yet handed over (memory ran out on the way): the next tick
  // tries again. Running: none.
  DesktopChooser::Outcome answer_ = DesktopChooser::Outcome::Running;
  std::string answerPath_;
  std::list<FileChooser> notices_;  // message boxes shown by the chooser program
};

bool Embedding::open(unsigned long parent, Linux::IRunLoop* runLoop, int width, int height) {
  if (!runLoop || parent == 0) return false;
  display_ = XOpenDisplay(nullptr);
  if (!display_) return false;
  const int screen = DefaultScreen(display_);
  visual_ = DefaultVisual(display_, screen);
  depth_ = DefaultDepth(display_, screen);
  // The panel's pixels are 0x00RRGGBB words; other visuals are not worth a conversion today.
  if (depth_ != 24 || visual_->red_mask != 0xFF0000 || visual_->green_mask != 0xFF00 || visual_->blue_mask != 0xFF) {
    return false;
  }
  {
    ErrorTrap trap(display_);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, parent, &attributes) || trap.failed()) return false;
    XSetWindowAttributes set{};
    set.colormap = DefaultColormap(display_, screen);
    set.border_pixel = 0;
    set.background_pixmap = None;
    set.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            depth_, InputOutput, visual_, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &set);
    if (trap.failed()) window_ = 0;
    if (!window_) return false;
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    // An XEmbed client: embedders read this as soon as they see the child appear, before they
    // map it or send it anything.
    const Atom info = XInternAtom(display_, "_XEMBED_INFO", False);
    const long infoValue[2] = {kXEmbedVersion, kXEmbedMapped};
    XChangeProperty(display_, window_, info, info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(infoValue), 2);
    // Mapped by us too: hosts that only reparent never map a child of theirs.
    XMapWindow(display_, window_);
    if (trap.failed()) return false;
  }
  parent_ = parent;
  auto& system = headless::instance();
  host_ = system.createHostWindow(width, height);
  if (!host_) return false;
  system.setDialogProvider(host_, this);
  runLoop_ = runLoop;
  handlerRegistered_ = runLoop->registerEventHandler(this, ConnectionNumber(display_)) == kResultOk;
  timerRegistered_ = handlerRegistered_ && runLoop->registerTimer(this, kTickMs) == kResultOk;
  return timerRegistered_;
}

void Embedding::close() noexcept {
  if (runLoop_) {
    if (handlerRegistered_) runLoop_->unregisterEventHandler(this);
    if (timerRegistered_) runLoop_->unregisterTimer(this);
    handlerRegistered_ = timerRegistered_ = false;
    runLoop_.reset();
  }
  chooser_.cancel();
  chooserOwner_ = nullptr;
  failurePending_ = false;
  answer_ = DesktopChooser::Outcome::Running;
  notices_.clear();
  if (host_) {
    auto& system = headless::instance();
    system.setDialogProvider(host_, nullptr);
    system.DestroyWindow(host_);
    host_ = nullptr;
  }
  if (display_) {
    {
      ErrorTrap trap(display_);
      if (gc_) XFreeGC(display_, gc_);
      if (window_) XDestroyWindow(display_, window_);
    }
    XCloseDisplay(display_);
  }
  gc_ = nullptr;
  window_ = 0;
  display_ = nullptr;
}

HWND Embedding::editorWindow() {
  if (!host_) return nullptr;
  const std::vector<HWND> children = headless::instance().children(host_);
  return children.empty() ? nullptr : children.front();
}

void Embedding::resize(int width, int height) {
  if (host_) {
    headless::instance().SetWindowPos(host_, nullptr, 0, 0, width, height, kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
  }
  if (display_ && window_) {
    ErrorTrap trap(display_);
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  presentedPaint_ = -1;  // the next tick shows the repainted window whole
}

void PLUGIN_API Embedding::onFDIsSet(Linux::FileDescriptor) {
  if (!display_) return;
  // A host's context menu may run the loop and close the editor before its popup returns.
  const IPtr<Embedding> keep(this);
  // Nothing thrown may reach the host's run loop; the next call starts afresh.
  try {
    readEvents();
  } catch (...) {
  }
}

void PLUGIN_API Embedding::onTimer() {
  if (!display_) return;
  const IPtr<Embedding> keep(this);
  try {
    if (failurePending_) {
      Steinberg::utf8ToUtf16(chooser_.failures(), chooserFailures_);  // may throw: told next tick
      failurePending_ = false;
      finishDialog(kFileDialogUnavailable, chooserFailures_);
    } else if (chooser_.running() || answer_ != DesktopChooser::Outcome::Running) {
      serviceChooser();
    }
    for (auto it = notices_.begin(); it != notices_.end();) {
      std::string ignored;
      it = it->poll(ignored) == FileChooser::Outcome::Running ? std::next(it) : notices_.erase(it);
    }
    readEvents();
  } catch (...) {
  }
}

void Embedding::readEvents() {
  auto& system = headless::instance();
  bool exposed = false;
  while (display_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    const HWND editor = editorWindow();
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0 && editor) {
          system.InvalidateRect(editor, nullptr, 0);
          exposed = true;
        }
        break;
      case ButtonPress:
        if (event.xbutton.button == Button1 && editor) {
          // Win32's double-click rule: the second press within 500 ms and 4 pixels of the first.
          const XButtonEvent& b = event.xbutton;
          const bool second = pressPending_ && b.time - lastPressTime_ <= kDoubleClickMs &&
                              std::abs(b.x - lastPressX_) <= 2 && std::abs(b.y - lastPressY_) <= 2;
          pressPending_ = !second;
          lastPressTime_ = b.time;
          lastPressX_ = b.x;
          lastPressY_ = b.y;
          system.postMouse(editor, second ? kWmLButtonDblClk : kWmLButtonDown, b.x, b.y, kMkLButton | modifierKeys(b.state));
        } else if (event.xbutton.button == Button3 && editor) {
          // The right button: the host's context menu. A left press after it starts anew.
          pressPending_ = false;
          system.postMouse(editor, kWmRButtonDown, event.xbutton.x, event.xbutton.y,
                           kMkRButton | modifierKeys(event.xbutton.state));
        } else if ((event.xbutton.button == Button4 || event.xbutton.button == Button5) && editor) {
          // One notch per press, up for button 4. The editor takes the wheel's position from the
          // last move, as on Win32, so the position is moved there first.
          const WPARAM keys = modifierKeys(event.xbutton.state);
          system.postMouse(editor, kWmMouseMove, event.xbutton.x, event.xbutton.y, keys);
          system.postMouse(editor, kWmMouseWheel, event.xbutton.x, event.xbutton.y,
                           makeWheelParam(event.xbutton.button == Button4 ? kWheelDelta : -kWheelDelta, keys));
        }
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1 && editor) {
          system.postMouse(editor, kWmLButtonUp, event.xbutton.x, event.xbutton.y, 0);
        } else if (event.xbutton.button == Button3 && editor) {
          system.postMouse(editor, kWmRButtonUp, event.xbutton.x, event.xbutton.y, 0);
        }
        break;
      case MotionNotify:
        if (editor) {
          system.postMouse(editor, kWmMouseMove, event.xmotion.x, event.xmotion.y,
                           ((event.xmotion.state & Button1Mask) ? kMkLButton : 0) | modifierKeys(event.xmotion.state));
        }
        break;
      case LeaveNotify:
        // Outside every control: closes an open wheel gesture. Not while a drag holds the mouse.
        if (editor && !(event.xcrossing.state & Button1Mask)) {
          system.PostMessageW(editor, kWmMouseMove, 0, makePointParam(-1, -1));
        }
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == window_) window_ = 0;  // the host destroyed its window
        break;
      case ClientMessage:
        // The embedder's XEmbed notices (embedded, activation, focus in and out, modality) ask
        // nothing of a panel that takes no keys; messages of later versions are ignored too, as
        // the protocol says.
        break;
      default:
        break;
    }
  }
  service(exposed);
}

void Embedding::service(bool force) {
  advanceClock();
  headless::instance().pump();
  present(force);
}

void Embedding::present(bool force) {
  auto& system = headless::instance();
  const HWND editor = editorWindow();
  if (!editor || !window_ || !display_) return;
  const int paints = system.paintCount(editor);
  if (paints == presentedPaint_ && !force) return;
  int width = 0;
  int height = 0;
  if (!system.copyPixels(editor, pixels_, width, height)) return;
  presentedPaint_ = paints;
  XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels_.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, width * 4);
  if (!image) return;
  image->byte_order = LSBFirst;  // the words are in this machine's order; Xlib swaps for the server
  {
    ErrorTrap trap(display_);
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  image->data = nullptr;  // the pixels are ours
  XDestroyImage(image);
}

BOOL Embedding::fileDialog(HWND owner, OPENFILENAMEW& ofn, bool save) {
  headless::instance().setThreadLastError(kErrorIoPending);
  // One dialog at a time, as a modal one would be.
  if (chooser_.running() || failurePending_ || answer_ != DesktopChooser::Outcome::Running) {
    headless::instance().setThreadLastError(0);
    return 0;
  }
  ChooserRequest request;
  request.save = save;
  request.title = Steinberg::utf16ToUtf8(headless::toString(ofn.lpstrTitle));
  for (const char16_t* p = ofn.lpstrFilter; p && *p;) {
    const std::u16string description(p);
    p += description.size() + 1;
    const std::u16string patterns(p);
    p += patterns.size() + (*p ? 1 : 0);
    request.filters.emplace_back(Steinberg::utf16ToUtf8(description), Steinberg::utf16ToUtf8(patterns));
  }
  if (ofn.lpstrFile && ofn.nMaxFile > 0) {
    const std::u16string initial(ofn.lpstrFile, std::char_traits<char16_t>::length(ofn.lpstrFile));
    request.initialPath = Steinberg::utf16ToUtf8(initial);
  }
  request.parentWindow = parent_;
  chooserOwner_ = owner;
  // Told from the timer as any later answer is: the reasons' text then lives through the call.
  failurePending_ = chooser_.start(request) == DesktopChooser::Outcome::Unavailable;
  return 0;
}

int Embedding::messageBox(HWND, const std::string& text, const std::string& caption, UINT type) {
  const std::string program = findChooserProgram();
  const bool error = (type & kMbIconMask) == kMbIconError;
  std::vector<std::string> command;
  if (program == "zenity") {
    command = {"zenity", error ? "--error" : "--info", "--title=" + caption, "--text=" + text, "--no-markup"};
  } else if (program == "kdialog") {
    command = {"kdialog", "--title", caption, error ? "--error" : "--msgbox", text};
  }
  if (!command.empty()) {
    notices_.emplace_back();
    if (!notices_.back().start(command)) notices_.pop_back();
  }
  return kIdOk;  // the box never waits: every caller only acknowledges it
}

void Embedding::serviceChooser() {
  if (answer_ == DesktopChooser::Outcome::Running) answer_ = chooser_.poll(answerPath_);
  if (answer_ == DesktopChooser::Outcome::Running) return;
  // Kept until the owner was sent it: what throws before that is tried again on the next tick.
  std::u16string wide;
  switch (answer_) {
    case DesktopChooser::Outcome::Chosen:
      if (Steinberg::utf8ToUtf16(answerPath_, wide)) {
        finishDialog(kFileDialogChosen, wide);
      } else {
        finishDialog(kFileDialogCancelled, {});
      }
      break;
    case DesktopChooser::Outcome::Cancelled:
      finishDialog(kFileDialogCancelled, {});
      break;
    default:
      Steinberg::utf8ToUtf16(chooser_.failures(), chooserFailures_);
      finishDialog(kFileDialogUnavailable, chooserFailures_);
      break;
  }
}

void Embedding::finishDialog(WPARAM result, const std::u16string& path) {
  answer_ = DesktopChooser::Outcome::Running;
  const HWND owner = std::exchange(chooserOwner_, nullptr);
  auto& system = headless::instance();
  if (owner && system.IsWindow(owner)) {
    // The chosen path, or for an unavailable chooser why each one failed.
    system.SendMessageW(owner, kWmFileDialogDone, result,
                        result == kFileDialogCancelled ? 0 : reinterpret_cast<LPARAM>(path.c_str()));
  }
  service(false);
}

HWND embeddingHost(const Embedding& embedding) { return embedding.host(); }

Embedding* openEmbedding(unsigned long parent, Steinberg::Linux::IRunLoop* runLoop, int width, int height) {
  auto* embedding = new (std::nothrow) Embedding();
  if (!embedding) return nullptr;
  if (!embedding->open(parent, runLoop, width, height)) {
    closeEmbedding(embedding);
    return nullptr;
  }
  return embedding;
}

void resizeEmbedding(Embedding& embedding, int width, int height) { embedding.resize(width, height); }

void closeEmbedding(Embedding* embedding) noexcept {
  if (!embedding) return;
  embedding->close();
  embedding->release();
}

}  // namespace varnolith::platform::x11
