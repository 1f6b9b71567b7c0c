/*
 * Runs a plug-in's editor the way a Linux DAW does, for the `editor` subcommand. addEditorCommand
 * parses the options and collects clicks, drags, wheel turns, right clicks and waits as steps in
 * command-line order, then editorCommand opens the bundle, makes an X window sized by the view and
 * lends the view a Frame that also hands out the host's RunLoop. It can attach and remove the
 * editor in cycles, start an AudioThread, then attaches once more, embeds it through XEmbed and
 * replays synthetic mouse events, each followed by a slice of the run loop. EditPrinter is shared:
 * the UI thread appends edits under its mutex and the audio thread drains them each block. The
 * lines written to `out` are what tests match.
 */
#include "editor_host.h"

#include <CLI/CLI.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "hosted_plugin.h"
#include "hosting/process_block.h"
#include "vst3/iplugview.h"
#include "vst3/iplugviewcontentscalesupport.h"
#include "vst3/irunloop.h"

// The editors' text library (Pango over fontconfig) keeps its font configuration for the life of
// the process; the leak checker of sanitizer builds asks the executable, not the bundles.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
// Pango hands the font configuration over from its loading thread through GLib's futex-based
// locks, which the race detector cannot see.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n";
}
#endif

namespace varnolith::host {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

namespace {


// The host's run loop: poll on the registered descriptors, timers by the steady clock. Like the
// SDK's own host it walks a table while calling its handlers, where an unregistration breaks the
// walk; this one notes such a call instead of breaking, and the command fails on it.
class RunLoop : public hosting::HostObject<Linux::IRunLoop> {
 public:
  // The same handler may be registered more than once, with one entry per descriptor; a null
  // handler or a negative descriptor is refused.
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
    if (!handler || fd < 0) return kInvalidArgument;
    handlers_.push_back({handler, fd});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
    // The misuse is only noted; the entry is still erased, and runUntil stays valid because it
    // walks a copy of the table.
    if (walkingHandlers_) misuse_ = "an event handler was unregistered from inside an event handler's callback";
    const auto before = handlers_.size();
    std::erase_if(handlers_, [handler](const Handler& h) { return h.handler == handler; });
    // Every entry of this handler goes, whatever its descriptor; kResultFalse tells that none was
    // registered.
    return handlers_.size() == before ? kResultFalse : kResultOk;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
    // A zero interval is refused: such a timer would be due on every pass of the loop.
    if (!handler || milliseconds == 0) return kInvalidArgument;
    const auto interval = std::chrono::milliseconds(milliseconds);
    // The first call falls one interval after registration, not at once.
    timers_.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
    if (walkingTimers_) misuse_ = "a timer was unregistered from inside a timer's callback";
    const auto before = timers_.size();
    std::erase_if(timers_, [handler](const Timer& t) { return t.handler == handler; });
    return timers_.size() == before ? kResultFalse : kResultOk;
  }

  // Dispatches descriptors and timers until `until`; the host's own connection is drained too.
  void runUntil(Clock::time_point until, Display* hostDisplay) {
    // A do-while makes at least one pass even when `until` has already passed, so
    // runUntil(Clock::now()) dispatches once whatever is ready.
    do {
      auto wake = until;
      // poll sleeps no longer than the earliest timer or the deadline.
      for (const Timer& t : timers_) wake = std::min(wake, t.due);
      std::vector<pollfd> fds;
      // A copy, so registrations and unregistrations made by callbacks cannot invalidate this
      // walk; fds[i] matches polled[i], and the host's own connection is appended last.
      std::vector<Handler> polled = handlers_;
      for (const Handler& h : polled) fds.push_back({h.fd, POLLIN, 0});
      fds.push_back({ConnectionNumber(hostDisplay), POLLIN, 0});
      // A timer already overdue gives a negative wait, say -3 ms, which is clamped to 0 because a
      // negative timeout would make poll block without end.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
      ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
      for (std::size_t i = 0; i < polled.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // A callback may have unregistered it meanwhile.
        const bool still = std::any_of(handlers_.begin(), handlers_.end(), [&](const Handler& h) {
          return h.handler == polled[i].handler && h.fd == polled[i].fd;
        });
        walkingHandlers_ = true;
        if (still) polled[i].handler->onFDIsSet(polled[i].fd);
        walkingHandlers_ = false;
      }
      // The host's events are read and dropped so that its connection does not stay readable and
      // make every later poll return at once.
      while (XPending(hostDisplay) > 0) {
        XEvent event;
        XNextEvent(hostDisplay, &event);
      }
      const auto now = Clock::now();
      std::vector<Linux::ITimerHandler*> due;
      // Due timers are gathered before any runs; each is rescheduled from now rather than from its
      // old due time, so one 16 ms timer that is 40 ms late fires once, next at now + 16 ms, not
      // three times to catch up.
      for (Timer& t : timers_) {
        if (t.due > now) continue;
        due.push_back(t.handler);
        t.due = now + t.interval;
      }
      for (Linux::ITimerHandler* handler : due) {
        // A timer that an earlier timer's callback unregistered in this pass is not called.
        const bool still = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
        walkingTimers_ = true;
        if (still) handler->onTimer();
        walkingTimers_ = false;
      }
    } while (Clock::now() < until);
  }
  // The cycles report prints this sum, so registrations an editor left behind after removed show
  // up.
  std::size_t registrations() const { return handlers_.size() + timers_.size(); }
  // What broke the walk of a table, empty when nothing did.
  const std::string& misuse() const { return misuse_; }

 private:
  struct Handler {
    Linux::IEventHandler* handler;
    Linux::FileDescriptor fd;
  };
  struct Timer {
    Linux::ITimerHandler* handler;
    std::chrono::milliseconds interval;
    Clock::time_point due;
  };
  std::vector<Handler> handlers_;
  std::vector<Timer> timers_;
  bool walkingHandlers_ = false;
  bool walkingTimers_ = false;
  std::string misuse_;
};

// The frame lent to the view; it also answers the run loop, as Linux hosts do.
class Frame : public hosting::HostObject<IPlugFrame> {
 public:
  Frame(IPtr<RunLoop> loop, std::ostream& out) : loop_(std::move(loop)), out_(out) {}
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    // The frame answers IRunLoop with the host's loop and adds a reference, since the caller
    // releases what queryInterface hands out.
    if (obj && iidEqual(iid, Linux::IRunLoop::iid.bytes)) {
      loop_->addRef();
      *obj = static_cast<Linux::IRunLoop*>(loop_.get());
      return kResultOk;
    }
    return HostObject<IPlugFrame>::queryInterface(iid, obj);
  }
  // As the SDK's host: a size getSize already answers needs nothing; otherwise the window is
  // resized and the view told through onSize.
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override {
    // Before setWindow there is no window to resize, so the call is refused.
    if (!view || !size || !display_) return kInvalidArgument;
    ViewRect current;
    if (view->getSize(&current) != kResultTrue) return kInternalError;
    // A request for the size the view already has changes nothing and succeeds.
    if (current.getWidth() == size->getWidth() && current.getHeight() == size->getHeight()) return kResultTrue;
    out_ << "resizeView " << size->getWidth() << " " << size->getHeight() << std::endl;
    XResizeWindow(display_, window_, static_cast<unsigned>(size->getWidth()), static_cast<unsigned>(size->getHeight()));
    // The server applies the new size before onSize, so the view lays out in a window that already
    // has it.
    XSync(display_, False);
    return view->onSize(size);
  }
  void setWindow(Display* display, ::Window window) {
    display_ = display;
    window_ = window;
  }

 private:
  IPtr<RunLoop> loop_;
  std::ostream& out_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
};

// Prints every edit and context menu call as it arrives and queues the edits for the audio
// thread, as a DAW forwards them.
class EditPrinter : public hosting::ComponentHandler {
 public:
  explicit EditPrinter(std::ostream& out) : out_(out) {}
  tresult PLUGIN_API beginEdit(ParamID id) override {
    out_ << "beginEdit " << id << std::endl;
    return kResultOk;
  }
  // Called on the UI thread while the audio thread drains `pending`; both sides take `mutex`.
  tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
    out_ << "performEdit " << id << " " << value << std::endl;
    std::lock_guard lock(mutex);
    pending.emplace_back(id, value);
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(ParamID id) override {
    out_ << "endEdit " << id << std::endl;
    return kResultOk;
  }
  tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
  void noteMenu(const std::string& line) override { out_ << line << std::endl; }

  std::mutex mutex;
  std::vector<std::pair<ParamID, ParamValue>> pending;

 private:
  std::ostream& out_;
};

// Counts the entries of /proc/self/fd, which include the descriptor the iterator itself holds; the
// count is only compared before and after the cycles, where that one entry cancels out.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

::Window findChild(Display* display, ::Window parent) {
  ::Window root = 0;
  ::Window up = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  ::Window child = 0;
  // The first child or 0 when there is none; editorCommand takes it as the editor's window after
  // attached.
  if (XQueryTree(display, parent, &root, &up, &children, &count) && count > 0) child = children[0];
  if (children) XFree(children);
  return child;
}

unsigned childCount(Display* display, ::Window parent) {
  ::Window root = 0;
  ::Window up = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // On a failed query the count stays 0.
  XQueryTree(display, parent, &root, &up, &children, &count);
  if (children) XFree(children);
  return count;
}

// Takes the editor's window in as an XEmbed embedder does: reads its _XEMBED_INFO (printed as
// "_XEMBED_INFO version V flags F", or "no _XEMBED_INFO"), then tells it it is embedded, active
// and focused.
void embed(Display* display, ::Window embedder, ::Window client, std::ostream& out) {
  const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Two 32-bit items are read; Xlib hands format-32 property data back as an array of long, hence
  // the cast below.
  if (XGetWindowProperty(display, client, info, 0, 2, False, info, &type, &format, &items, &after, &data) == Success &&
      type == info && format == 32 && items == 2) {
    const auto* values = reinterpret_cast<const long*>(data);
    out << "_XEMBED_INFO version " << values[0] << " flags " << values[1] << std::endl;
  } else {
    out << "no _XEMBED_INFO" << std::endl;
  }
  if (data) XFree(data);
  // EMBEDDED_NOTIFY (0), WINDOW_ACTIVATE (1), FOCUS_IN (4) with FOCUS_CURRENT (0).
  for (const long message : {0L, 1L, 4L}) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = XInternAtom(display, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    // Only EMBEDDED_NOTIFY carries the embedder's window; data.l[2] stays 0 from the zeroed event,
    // which is the FOCUS_CURRENT detail FOCUS_IN needs.
    event.xclient.data.l[3] = message == 0 ? static_cast<long>(embedder) : 0;
    XSendEvent(display, client, False, NoEventMask, &event);
  }
  XFlush(display);
}

// Sends a button or motion event to the editor's window, as the server would deliver it.
void sendMouse(Display* display, ::Window target, int type, int x, int y, unsigned state,
               unsigned buttonNumber = Button1) {
  // Server-like timestamps in milliseconds, so that a double click is told by its timing.
  static const auto origin = std::chrono::steady_clock::now();
  // Counting from 1 keeps the first event's time apart from CurrentTime, which is 0.
  const auto time = static_cast<Time>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin).count() + 1);
  XEvent event{};
  if (type == MotionNotify) {
    XMotionEvent& motion = event.xmotion;
    motion.type = MotionNotify;
    motion.display = display;
    motion.window = target;
    motion.root = DefaultRootWindow(display);
    motion.x = motion.x_root = x;
    motion.y = motion.y_root = y;
    motion.state = state;
    motion.time = time;
    motion.same_screen = True;
    // The mask names the kind of event; XSendEvent delivers it to clients that selected that mask
    // on the target.
    XSendEvent(display, target, False, PointerMotionMask, &event);
  } else {
    XButtonEvent& button = event.xbutton;
    button.type = type;
    button.display = display;
    button.window = target;
    button.root = DefaultRootWindow(display);
    button.x = button.x_root = x;
    button.y = button.y_root = y;
    button.state = state;
    button.time = time;
    button.button = buttonNumber;
    button.same_screen = True;
    XSendEvent(display, target, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  }
  XFlush(display);
}

bool saveScreenshot(Display* display, ::Window window, const std::string& path) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  const int kWidth = attributes.width;
  const int kHeight = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(kWidth), static_cast<unsigned>(kHeight),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  // The XImage pixels are masked to their low 24 bits and written into cairo's RGB24 layout, whose
  // top byte is unused; the screen Xvfb starts here is 24 bits deep.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  // The surface is flushed before its memory is written directly and marked dirty afterwards, as
  // cairo requires for direct access.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < kWidth; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return ok;
}

// The audio side of the host: blocks of 480 frames at 48 kHz paced in real time, edits
// forwarded as parameter changes, the output peak kept.
class AudioThread {
 public:
  AudioThread(HostedPlugin& plugin, EditPrinter& edits) : plugin_(plugin), edits_(edits) {}
  // Order matters: buses are activated, processing is set up and the component activated before
  // setProcessing and the thread; on a failure no thread starts and stop() does nothing.
  bool start() {
    plugin_.activateAllAudioBuses();
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    if (plugin_.processor()->setupProcessing(setup) != kResultOk || plugin_.component()->setActive(1) != kResultOk) {
      return false;
    }
    plugin_.processor()->setProcessing(1);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    // Without a started thread there is nothing to stop or deactivate.
    if (!thread_.joinable()) return;
    stop_ = true;
    // The thread is joined before setProcessing(0), so process is never running while processing
    // is switched off and the component deactivated.
    thread_.join();
    plugin_.processor()->setProcessing(0);
    plugin_.component()->setActive(0);
  }
  float peak() const { return peak_.load(); }
  int failures() const { return failures_.load(); }
  int blocks() const { return blocks_.load(); }

 private:
  static constexpr int32 kBlock = 480;
  // 480 frames at 48000 Hz last 10 ms, hence the 10 ms step below; sleep_until on an absolute time
  // keeps a slow block from shifting the later ones.
  void run() {
    hosting::ProcessBlock block(kSample32, kBlock);
    for (int b = 0; b < plugin_.busCount(kInput); ++b) block.addInput(plugin_.busChannels(kInput, b));
    for (int b = 0; b < plugin_.busCount(kOutput); ++b) block.addOutput(plugin_.busChannels(kOutput, b));
    std::int64_t position = 0;
    auto next = Clock::now();
    while (!stop_) {
      block.changes->clear();
      {
        // Each edit made since the previous block enters at sample offset 0 of this one, and the
        // queue is emptied under the lock.
        std::lock_guard lock(edits_.mutex);
        for (const auto& [id, value] : edits_.pending) block.changes->add(id, 0, value);
        edits_.pending.clear();
      }
      block.outputEvents->clear();
      block.setTransport(false, position);  // the DAW stands still; the panel starts and stops
      // A failed process is counted and processing goes on; the count appears in the "output peak"
      // line.
      if (plugin_.processor()->process(block.data(kBlock)) != kResultOk) ++failures_;
      ++blocks_;
      for (int b = 0; b < plugin_.busCount(kOutput); ++b) {
        for (int c = 0; c < plugin_.busChannels(kOutput, b); ++c) {
          for (int32 i = 0; i < kBlock; ++i) {
            // Only this thread writes peak_; the atomic lets peak() read it from the host's
            // thread.
            peak_ = std::max(peak_.load(), static_cast<float>(std::fabs(block.out(b, c, i))));
          }
        }
      }
      position += kBlock;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }
  HostedPlugin& plugin_;
  EditPrinter& edits_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<float> peak_{0.0f};
  std::atomic<int> failures_{0};
  std::atomic<int> blocks_{0};
};

}  // namespace

// Splits on commas and needs every part to be a whole integer and exactly `count` parts: "100,130"
// with count 2 gives {100, 130}; "100,130x" fails because stoi uses 3 of 4 characters; "100" fails
// by count; a part stoi rejects fails through the catch.
bool parseIntegers(const std::string& text, std::size_t count, std::vector<int>& values) {
  values.clear();
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    try {
      std::size_t used = 0;
      values.push_back(std::stoi(part, &used));
      if (used != part.size()) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return values.size() == count;
}

void addEditorCommand(CLI::App& app) {
  // Shared so the callback below keeps the options alive after this function returns.
  auto options = std::make_shared<EditorOptions>();
  auto* command = app.add_subcommand("editor", "Open the editor in an X11 window as a Linux DAW does, replay clicks");
  command->add_option("bundle", options->bundle, "Bundle directory or library file")->required();
  command->add_option("--screenshot", options->screenshot, "PNG of the window after the steps");
  // One string per occurrence and all occurrences kept, so repeating --click collects every X,Y in
  // order.
  auto* click = command->add_option("--click", "Click at X,Y (window pixels); repeatable, in order")
                    ->type_size(1)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* drag = command->add_option("--drag", "Drag with the left button from X1,Y1 to X2,Y2")
                   ->type_size(1)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* wheel = command->add_option("--wheel", "Turn the wheel at X,Y by N notches (up when positive)")
                    ->type_size(1)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* rightClick = command->add_option("--right-click", "Click the right button at X,Y (window pixels)")
                         ->type_size(1)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  const std::map<std::string, hosting::ContextMenus> menus{{"menu", hosting::ContextMenus::Shown},
                                                           {"null", hosting::ContextMenus::Refused},
                                                           {"none", hosting::ContextMenus::Unsupported}};
  command->add_option("--context-menu", options->contextMenus,
                      "Context menus: menu (shown and printed), null (createContextMenu answers null) or none (a "
                      "host without IComponentHandler3)")
      ->transform(CLI::CheckedTransformer(menus))
      ->option_text("menu|null|none");
  auto* wait = command->add_option("--wait", "Let the run loop run MS milliseconds")
                   ->type_size(1)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->add_option("--cycles", options->cycles, "Attach and remove the editor N times first, then report leaks")
      ->check(CLI::Range(0, 100000));
  command->add_flag("--process", options->process, "Run the audio in real time while the editor is open");
  command->add_option("--scale", options->scale, "Content scale the host sets after making its window")
      ->check(CLI::Range(0.5, 5.0));
  command->add_option("--settle", options->settleMs, "Run loop milliseconds after opening and after each step")
      ->check(CLI::Range(0, 60000));
  // parse_order lists an option once per occurrence, and next[] tells which of its results belongs
  // to that occurrence: "--click a --wait 600 --click b" gives click a, wait 600, click b.
  command->callback([command, click, drag, wait, wheel, rightClick, options] {
    // The steps in the order they were given on the command line.
    const CLI::Option* kinds[] = {click, drag, wait, wheel, rightClick};
    constexpr EditorStep::Kind kKinds[] = {EditorStep::Kind::Click, EditorStep::Kind::Drag, EditorStep::Kind::Wait,
                                           EditorStep::Kind::Wheel, EditorStep::Kind::RightClick};
    constexpr std::size_t kCounts[] = {2, 4, 1, 3, 2};
    const char* const kForms[] = {"X,Y", "X1,Y1,X2,Y2", "MS", "X,Y,N", "X,Y"};
    std::size_t next[5] = {0, 0, 0, 0, 0};
    for (CLI::Option* option : command->parse_order()) {
      const auto found = std::find(std::begin(kinds), std::end(kinds), option);
      if (found == std::end(kinds)) continue;
      const auto which = static_cast<std::size_t>(found - std::begin(kinds));
      const std::string text = option->results().at(next[which]++);
      EditorStep step;
      step.kind = kKinds[which];
      if (!parseIntegers(text, kCounts[which], step.values)) {
        throw CLI::ValidationError(option->get_name(), "'" + text + "' is not " + kForms[which]);
      }
      options->steps.push_back(step);
    }
    // Ends parsing with the command's exit code (0 included), as the other commands return theirs.
    throw CLI::RuntimeError(editorCommand(*options, std::cout, std::cerr));
  });
}

int editorCommand(const EditorOptions& options, std::ostream& out, std::ostream& err) {
  HostedPlugin plugin;
  std::string error;
  if (!plugin.open(options.bundle, error)) {
    err << "error: " << error << "\n";
    return 1;
  }
  // XOpenDisplay(nullptr) takes the display from DISPLAY.
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    err << "error: cannot open the X display (is DISPLAY set?)\n";
    return 1;
  }
  auto loop = hosting::makeHostObject<RunLoop>();
  auto frame = hosting::makeHostObject<Frame>(loop, out);
  auto edits = hosting::makeHostObject<EditPrinter>(out);
  edits->contextMenus = options.contextMenus;
  plugin.controller()->setComponentHandler(edits.get());
  // adopt takes over the reference createView returns, without adding one; the view may be null.
  IPtr<IPlugView> view = IPtr<IPlugView>::adopt(plugin.controller()->createView("editor"));
  edits->view = view.get();
  // The window is made from the size the view reports, as hosts do.
  ViewRect size{0, 0, 960, 580};
  if (view) view->getSize(&size);
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(size.getWidth()),
                          static_cast<unsigned>(size.getHeight()), 0, 0, BlackPixel(display, DefaultScreen(display)));
  XStoreName(display, window, ("varnolith-host: " + plugin.className()).c_str());
  XMapWindow(display, window);
  XSync(display, False);
  // The id `attached` gets, in the decimal a chooser's --attach takes; tests match the two.
  out << "host window " << window << std::endl;
  frame->setWindow(display, window);
  // A scaled desktop, told after the window was made (the SDK's host does the same on Windows).
  if (auto scaling = queryInterfacePtr<IPlugViewContentScaleSupport>(view.get()); scaling && options.scale > 0) {
    scaling->setContentScaleFactor(static_cast<IPlugViewContentScaleSupport::ScaleFactor>(options.scale));
  }
  int result = 0;
  // The X11 platform type takes the window id itself passed as the parent pointer.
  const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
  if (!view || view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
    err << "error: " << plugin.className() << " has no X11 editor\n";
    result = 1;
  } else {
    view->setFrame(frame.get());
    const int descriptorsBefore = openDescriptors();
    // Cycles stop at the first failure; runUntil(now) gives the editor's handlers and timers one
    // pass between attached and removed.
    for (int i = 0; i < options.cycles && result == 0; ++i) {
      if (view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
        err << "error: attached failed in cycle " << i << "\n";
        result = 1;
      }
      loop->runUntil(Clock::now(), display);
      if (view->removed() != kResultOk) result = 1;
    }
    if (options.cycles > 0) {
      out << "cycles " << options.cycles << " descriptors before " << descriptorsBefore << " after "
          << openDescriptors() << " registrations " << loop->registrations() << " child windows "
          << childCount(display, window) << std::endl;
    }
    // Made even without --process: stop() then returns at once because no thread was started.
    AudioThread audio(plugin, *edits.get());
    if (result == 0 && options.process && !audio.start()) {
      err << "error: " << plugin.className() << " would not start processing\n";
      result = 1;
    }
    if (result == 0 && view->attached(parent, kPlatformTypeX11EmbedWindowID) != kResultOk) {
      err << "error: " << plugin.className() << " refused to attach its editor\n";
      result = 1;
    }
    if (result == 0) {
      // The host window's first child is taken as the editor's window; events and XEmbed messages
      // go to it.
      const ::Window editor = findChild(display, window);
      embed(display, window, editor, out);
      // The settle time after embedding gives the editor run-loop time to draw before the first
      // step.
      loop->runUntil(Clock::now() + std::chrono::milliseconds(options.settleMs), display);
      for (const EditorStep& step : options.steps) {
        const auto& v = step.values;
        if (step.kind == EditorStep::Kind::Click) {
          sendMouse(display, editor, ButtonPress, v[0], v[1], 0);
          sendMouse(display, editor, ButtonRelease, v[0], v[1], Button1Mask);
        } else if (step.kind == EditorStep::Kind::Drag) {
          sendMouse(display, editor, ButtonPress, v[0], v[1], 0);
          constexpr int kMoves = 8;
          for (int i = 1; i <= kMoves; ++i) {
            // Eight equal steps with integer division: a drag from x 100 to 180 moves through 110,
            // 120, up to 180, with 10 ms of run loop after each.
            sendMouse(display, editor, MotionNotify, v[0] + (v[2] - v[0]) * i / kMoves,
                      v[1] + (v[3] - v[1]) * i / kMoves, Button1Mask);
            loop->runUntil(Clock::now() + std::chrono::milliseconds(10), display);
          }
          sendMouse(display, editor, ButtonRelease, v[2], v[3], Button1Mask);
        } else if (step.kind == EditorStep::Kind::RightClick) {
          sendMouse(display, editor, ButtonPress, v[0], v[1], 0, Button3);
          sendMouse(display, editor, ButtonRelease, v[0], v[1], Button3Mask, Button3);
        } else if (step.kind == EditorStep::Kind::Wheel) {
          // A wheel notch is a press and release of button 4 (up) or 5 (down).
          const unsigned number = v[2] > 0 ? Button4 : Button5;
          for (int i = 0; i < std::abs(v[2]); ++i) {
            sendMouse(display, editor, ButtonPress, v[0], v[1], 0, number);
            sendMouse(display, editor, ButtonRelease, v[0], v[1], 0, number);
          }
        }
        // A Wait step waits its own milliseconds; every other step is followed by the settle time.
        const int wait = step.kind == EditorStep::Kind::Wait ? v[0] : options.settleMs;
        loop->runUntil(Clock::now() + std::chrono::milliseconds(wait), display);
      }
      if (!options.screenshot.empty() && !saveScreenshot(display, window, options.screenshot)) {
        err << "error: cannot write " << options.screenshot << "\n";
        result = 1;
      }
      if (view->removed() != kResultOk) {
        err << "error: removed failed\n";
        result = 1;
      }
    }
    // A table walk broken by an unregistration fails the command even when every step succeeded.
    if (!loop->misuse().empty()) {
      err << "error: " << loop->misuse() << "\n";
      result = 1;
    }
    // Audio stops before the view leaves its frame; the peak line is printed only with --process.
    audio.stop();
    if (options.process) out << "output peak " << audio.peak() << " blocks " << audio.blocks() << " failed "
                             << audio.failures() << std::endl;
    view->setFrame(nullptr);
  }
  // The view and the handler are let go of first, so only the host's own reference to the handler
  // should remain below.
  view.reset();
  edits->view = nullptr;
  plugin.controller()->setComponentHandler(nullptr);
  // Every IComponentHandler3 and every menu the editor was given is released by now.
  if (edits->refCount() != 1) {
    err << "error: " << edits->refCount() - 1 << " reference(s) to the component handler not released\n";
    result = 1;
  }
  // The window outlives the view, so the editor's child window was removed before its parent is
  // destroyed.
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  plugin.close();
  return result;
}

}  // namespace varnolith::host
