// Fails allocations inside the callbacks a Linux host's run loop makes into the editor's X11
// embedding (onFDIsSet, onTimer) while a file chooser starts or hands its answer over: a stub
// zenity on PATH, no session bus (so no portal), an Xvfb of the test's own. Nothing may be thrown
// back into the run loop, and once memory is back the embedding must still work: a chooser run
// hands its path to the PLAYER, and the view closes leaving nothing behind.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_class.h"
#include "faults/allocation_sweep.h"
#include "faults/failing_allocator.h"
#include "platform/headless/headless_window_system.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "support/wav_file.h"
#include "vst3/iplugview.h"
#include "vst3/irunloop.h"
#include "x11/xvfb.h"

// Full stacks through Cairo, so that lsan.supp can name the window-system call of a known leak.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using plugins::ModuleKind;
using plugins::UtilityPlugin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The host's run loop: keeps what is registered; the test makes the calls itself.
class RecordingRunLoop : public hosting::HostObject<Linux::IRunLoop> {
 public:
  tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor descriptor) override {
    events = handler;
    fd = descriptor;
    return kResultOk;
  }
  tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
    if (handler != events) return kResultFalse;
    events = nullptr;
    return kResultOk;
  }
  tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override {
    timer = handler;
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
    if (handler != timer) return kResultFalse;
    timer = nullptr;
    return kResultOk;
  }
  Linux::IEventHandler* events = nullptr;
  Linux::FileDescriptor fd = -1;
  Linux::ITimerHandler* timer = nullptr;
};

class Frame : public hosting::HostObject<IPlugFrame> {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (obj && iidEqual(iid, Linux::IRunLoop::iid.bytes)) {
      loop->addRef();
      *obj = static_cast<Linux::IRunLoop*>(loop.get());
      return kResultOk;
    }
    return hosting::HostObject<IPlugFrame>::queryInterface(iid, obj);
  }
  tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultFalse; }
  IPtr<RecordingRunLoop> loop = hosting::makeHostObject<RecordingRunLoop>();
};

// What an armed callback did: whether an injected failure was met and whether anything was thrown.
struct Armed {
  bool met = false;
  bool threw = false;
};

class X11CallbackAllocationFailure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Xvfb();
    folder = fs::temp_directory_path() / ("varnolith-x11-faults-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    wav = folder / "chosen.wav";
    writeFloatWav(wav, 1, 48000, std::vector<float>(480, 0.25f));
    // The stub notes its process id and first argument; as a chooser it answers the file. The
    // editor's message boxes (--error, --info) run it too.
    std::ofstream script(folder / "zenity");
    script << "#!/bin/sh\necho $$ \"$1\" >> " << (folder / "pids").string() << "\n"
           << "[ \"$1\" = --file-selection ] && echo '" << wav.string() << "'\nexit 0\n";
    script.close();
    fs::permissions(folder / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (folder.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    // No session bus: the portal is skipped and zenity asked.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    if (server->running()) ::setenv("DISPLAY", server->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    fs::remove_all(folder);
  }

  void SetUp() override {
    ASSERT_TRUE(server->running()) << "Xvfb is missing: run scripts/install-deps.sh";
    display = XOpenDisplay(server->display().c_str());
    ASSERT_NE(display, nullptr);
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 800, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
  }
  void TearDown() override {
    if (view) close();  // a pass that stopped on a failed assertion
    if (display) {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
    display = nullptr;
  }

  // A PLAYER with its editor embedded in `parent`.
  void open() {
    host = hosting::makeHostObject<HostApplication>();
    frame = hosting::makeHostObject<Frame>();
    plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::Player));
    ASSERT_EQ(plugin->initialize(host.get()), kResultOk);
    view = plugin->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(frame.get());
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_NE(loop().events, nullptr);
    ASSERT_NE(loop().timer, nullptr);
    ::Window root = 0;
    ::Window above = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &above, &children, &count);
    child = count == 1 ? children[0] : 0;
    if (children) XFree(children);
    ASSERT_NE(child, 0u);
    loop().timer->onTimer();
  }

  // Removes the view; nothing may stay registered, open or counted.
  void close() {
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
    EXPECT_EQ(loop().events, nullptr);
    EXPECT_EQ(loop().timer, nullptr);
    EXPECT_EQ(plugin->terminate(), kResultOk);
    plugin = nullptr;
    frame = nullptr;
    auto& system = platform::headless::instance();
    EXPECT_EQ(system.windowCount(), 0u);
    EXPECT_EQ(plugins::editorClassUserCount(), 0);
    system.reset();
  }

  RecordingRunLoop& loop() { return *frame->loop; }

  // A left click on "Open audio…", sent by the X server; true once the embedding's connection has it.
  bool click() {
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent event{};
      event.xbutton.type = type;
      event.xbutton.window = child;
      event.xbutton.root = DefaultRootWindow(display);
      event.xbutton.x = 100;
      event.xbutton.y = 130;
      event.xbutton.button = Button1;
      event.xbutton.time = clickTime += 1000;  // apart: no double click
      event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      event.xbutton.same_screen = True;
      XSendEvent(display, child, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync(display, False);
    pollfd ready{loop().fd, POLLIN, 0};
    return ::poll(&ready, 1, 2000) == 1;
  }

  // The stub choosers started so far, by process id.
  static std::vector<pid_t> stubs() {
    std::vector<pid_t> pids;
    std::ifstream in(folder / "pids");
    pid_t pid = 0;
    for (std::string mode; in >> pid >> mode;) {
      if (mode == "--file-selection") pids.push_back(pid);
    }
    return pids;
  }

  // The message boxes the editor showed so far (the stub run as --error or --info).
  static std::size_t notices() {
    std::ifstream in(folder / "pids");
    std::size_t count = 0;
    pid_t pid = 0;
    for (std::string mode; in >> pid >> mode;) count += mode != "--file-selection" ? 1 : 0;
    return count;
  }

  // Waits until every child process of this thread but Xvfb has noted itself in the stubs' file:
  // a chooser the embedding spawned is seen only once its shell ran.
  static void settle() {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
      std::ifstream children("/proc/self/task/" + std::to_string(::gettid()) + "/children");
      std::ifstream log(folder / "pids");
      const std::string noted((std::istreambuf_iterator<char>(log)), {});
      bool all = true;
      for (pid_t pid = 0; children >> pid;) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        comm >> name;
        all = all && (name == "Xvfb" || noted.find(std::to_string(pid) + " ") != std::string::npos);
      }
      if (all) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Waits until the last stub has answered and exited (a zombie until the embedding reaps it).
  static bool answered() {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
      const std::vector<pid_t> pids = stubs();
      if (!pids.empty()) {
        std::ifstream stat("/proc/" + std::to_string(pids.back()) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        if (state == "Z") return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Runs one callback with the n-th allocation (and with `persistent` every later one) failing.
  template <typename Call>
  static Armed armed(long n, bool persistent, Call call) {
    Armed result;
    // Only C++ allocations fail: Xlib and GLib end the process when malloc fails, and it is the
    // exceptions that must not reach the host.
    failAllocation(n, persistent, true);
    try {
      call();
    } catch (...) {
      result.threw = true;
    }
    result.met = allocationFailed();
    memoryIsBack();
    return result;
  }

  // With memory back, the stub already exited: a few ticks reap it and hand its path over. The
  // PLAYER decodes the path it was given on a worker; the editor's timer installs it later, so the
  // test takes the finished load over itself.
  bool handedOver() {
    for (int tick = 0; tick < 10 && plugin->modulePath != wav.u16string() && !plugin->fileLoader.loading(); ++tick) {
      loop().timer->onTimer();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (plugin->fileLoader.loading()) plugin->finishFileLoad(true);
    return plugin->modulePath == wav.u16string();
  }

  // A whole chooser run with memory available: the click starts the stub, its answer reaches the
  // PLAYER. A press the failed call left queued may start it on the first tick instead.
  void chooseAgain(const std::string& after) {
    SCOPED_TRACE(after);
    plugin->modulePath.clear();
    const std::size_t before = stubs().size();
    // As the host's loop does between two clicks: a tick tells an answer still pending.
    loop().timer->onTimer();
    settle();
    if (stubs().size() == before) {
      ASSERT_TRUE(click());
      loop().events->onFDIsSet(loop().fd);
      settle();
    }
    ASSERT_EQ(stubs().size(), before + 1) << "the click starts a chooser again";
    ASSERT_TRUE(answered());
    EXPECT_TRUE(handedOver()) << "the next chooser's path reaches the plug-in";
  }

  static inline Xvfb* server = nullptr;
  static inline fs::path folder;
  static inline fs::path wav;
  Display* display = nullptr;
  ::Window parent = 0;
  ::Window child = 0;
  IPtr<HostApplication> host;
  IPtr<Frame> frame;
  IPtr<UtilityPlugin> plugin;
  IPlugView* view = nullptr;
  Time clickTime = 0;
};

// The next allocation to fail. ctest's setting: every one to 64, then a quarter further; every
// fourth in the every-later mode. VARNOLITH_SWEEP=long: every one to 64, then a sixteenth further.
long sweepStep(long n, bool persistent) {
  if (longSweep()) return n < 64 ? 1 : n / 16;
  return n < 64 ? (persistent ? 4 : 1) : n / 4;
}

// Each pass opens the editor, starts the stub (it answers and exits), then fails the n-th
// allocation of the tick that reads the answer and hands it over; n grows (sweepStep) until a tick
// meets no failure. Once every allocation from the n-th on fails too.
TEST_F(X11CallbackAllocationFailure, TheTimerThatHandsAChoiceOverThrowsNothingAndStaysUsable) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "one thread's allocations are swept: the debug and asan presets run it, TSan only slows it";
#endif
  for (bool persistent : {false, true}) {
    long lost = 0;
    long n = 1;
    long passes = 0;
    // Every allocation of the chooser's hand-over, then ever sparser through the paint after it.
    for (;; n += sweepStep(n, persistent), ++passes) {
      SCOPED_TRACE("failing allocation " + std::to_string(n) + (persistent ? " and every later one" : ""));
      open();
      if (HasFatalFailure()) return;
      ASSERT_TRUE(click());
      const std::size_t before = stubs().size();
      loop().events->onFDIsSet(loop().fd);
      settle();
      ASSERT_EQ(stubs().size(), before + 1);
      ASSERT_TRUE(answered());
      const std::size_t noticesBefore = notices();
      const Armed tick = armed(n, persistent, [this] { loop().timer->onTimer(); });
      EXPECT_FALSE(tick.threw) << "an exception reached the host's run loop";
      if (!tick.met) {
        if (plugin->fileLoader.loading()) plugin->finishFileLoad(true);
        EXPECT_EQ(plugin->modulePath, wav.u16string());
        close();
        break;
      }
      // Later ticks hand the answer over, unless the failure met the plug-in taking it; either
      // way the next click must run a chooser to the end.
      if (!handedOver()) {
        ++lost;
        settle();
        // With only the n-th allocation failing, a choice the embedding handed over and the
        // plug-in could not take comes with a message box; one the embedding dropped does not.
        if (!persistent) {
          EXPECT_GT(notices(), noticesBefore) << "the choice was dropped without a word";
        }
      }
      chooseAgain("after the failed tick");
      close();
      if (HasFailure() || n > 5000) break;
    }
    std::printf("[ sweep    ] x11 onTimer%s, %ld choices not taken, up to allocation %ld: %ld allocations swept, "
                "%d failures reported\n",
                persistent ? " (every allocation from N on fails)" : "", lost, n - 1, passes, HasFailure() ? 1 : 0);
    EXPECT_GT(n, 1) << "the tick allocates";
  }
}

// The same for the event callback that reads the click and starts the chooser.
TEST_F(X11CallbackAllocationFailure, TheEventCallbackThatStartsAChooserThrowsNothingAndStaysUsable) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "one thread's allocations are swept: the debug and asan presets run it, TSan only slows it";
#endif
  for (bool persistent : {false, true}) {
    long n = 1;
    long passes = 0;
    for (;; n += sweepStep(n, persistent), ++passes) {
      SCOPED_TRACE("failing allocation " + std::to_string(n) + (persistent ? " and every later one" : ""));
      open();
      if (HasFatalFailure()) return;
      const std::size_t before = stubs().size();
      ASSERT_TRUE(click());
      const Armed event = armed(n, persistent, [this] { loop().events->onFDIsSet(loop().fd); });
      EXPECT_FALSE(event.threw) << "an exception reached the host's run loop";
      settle();
      if (!event.met) {
        EXPECT_EQ(stubs().size(), before + 1) << "the click started the chooser";
        ASSERT_TRUE(answered());
        EXPECT_TRUE(handedOver());
        close();
        break;
      }
      if (stubs().size() > before) {  // started before the failure: its answer still arrives
        ASSERT_TRUE(answered());
        EXPECT_TRUE(handedOver()) << "a chooser started before the failure hands its path over";
      } else {
        chooseAgain("after the failed event");
      }
      close();
      if (HasFailure() || n > 5000) break;
    }
    std::printf("[ sweep    ] x11 onFDIsSet%s, up to allocation %ld: %ld allocations swept, %d failures reported\n",
                persistent ? " (every allocation from N on fails)" : "", n - 1, passes, HasFailure() ? 1 : 0);
    EXPECT_GT(n, 1) << "the event callback allocates";
  }
}

}  // namespace
}  // namespace varnolith::testing
