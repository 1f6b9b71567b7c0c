// The view's lifecycle: creation, attach refusals, the shared class registration, removal from
// any thread, release, and the periodic repaint.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "editor/editor_fixture.h"
#include "params/parameter_ids.h"
#include "vst3/plugin_view.h"

namespace varnolith::testing {
namespace {

using enum plugins::ParamId;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
namespace headless = platform::headless;
using plugins::kEditorClassName;

// Exercises the editor view from creation to release against the headless window system. The tests
// cover which names and platform types it accepts, and the child window, repaint timer and window
// class it creates on attach. They also check what each refused or partly failing attach and
// remove leaves behind. Attached views share the window class through a user count: the first
// registers it and the last unregisters it, and a class this module already registered with this
// procedure is adopted. Removal and the last release may come from another thread, in which case
// the test pumps this thread's messages until the worker reports done.
platform::HINSTANCE editorModule() {
  platform::HMODULE module = nullptr;
  headless::instance().GetModuleHandleExW(
      platform::kGetModuleHandleExFlagFromAddress | platform::kGetModuleHandleExFlagUnchangedRefcount,
      reinterpret_cast<platform::LPCWSTR>(plugins::editorWindowProcedure()), &module);
  return module;
}

// A procedure other than the editor's, used to register a same-named class that the editor must
// not adopt.
platform::LRESULT otherProcedure(HWND window, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
  return headless::instance().DefWindowProcW(window, message, w, l);
}

class ViewLifecycle : public HeadlessTest {
 protected:
  // Looks for the class under the module that holds the editor's procedure, the instance the
  // editor registers with.
  bool classRegistered() { return system.classRegistered(kEditorClassName, editorModule()); }
};

// The name must match "editor" exactly, and each call returns a new view.
TEST_F(ViewLifecycle, CreateViewAnswersOnlyTheEditorName) {
  PluginUnderTest plugin(ModuleKind::Input);
  for (const char* name : {"Editor", "", "editor ", "editorx", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(plugin->createView(name), nullptr) << (name ? name : "null");
  }
  Steinberg::IPlugView* first = plugin->createView("editor");
  Steinberg::IPlugView* second = plugin->createView("editor");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The rectangle is filled with other values first, so the check shows getSize overwrites all
  // four fields.
  Steinberg::ViewRect rect{1, 2, 3, 4};
  EXPECT_EQ(first->getSize(&rect), kResultOk);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 960);
  EXPECT_EQ(rect.bottom, 580);
  EXPECT_EQ(first->getSize(nullptr), Steinberg::kInvalidArgument);
  // Only this system's own type: a Linux host asking for "HWND" must not be told yes.
  EXPECT_EQ(first->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
  for (const char* type : {"HWND", "NSView", "x11embedwindowid", "hwnd", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(first->isPlatformTypeSupported(type), kResultFalse) << (type ? type : "null");
  }
  // The editor takes no keys, wheel or focus and refuses resizing, yet onSize below still records
  // the size it is given.
  EXPECT_EQ(first->canResize(), kResultFalse);
  EXPECT_EQ(first->onWheel(1.0f), kResultFalse);
  EXPECT_EQ(first->onKeyDown(u'a', 0, 0), kResultFalse);
  EXPECT_EQ(first->onKeyUp(u'a', 0, 0), kResultFalse);
  EXPECT_EQ(first->onFocus(1), kResultFalse);
  Steinberg::ViewRect wanted{0, 0, 100, 100};
  EXPECT_EQ(first->checkSizeConstraint(&wanted), kResultFalse);
  EXPECT_EQ(first->onSize(&wanted), kResultOk);
  EXPECT_EQ(first->onSize(nullptr), kResultOk);
  // After onSize the reported width follows the rectangle given, 100 here.
  EXPECT_EQ(first->getSize(&rect), kResultOk);
  EXPECT_EQ(rect.right, 100);
  // Each view holds its only reference here, so release returns zero.
  EXPECT_EQ(first->release(), 0u);
  EXPECT_EQ(second->release(), 0u);
}

// A single attach should create exactly one child window and raise the class user count to one.
TEST_F(ViewLifecycle, AttachedCreatesTheChildWindowItsTimerAndOneRegistration) {
  PluginUnderTest plugin(ModuleKind::Summing);
  AttachedEditor editor(*plugin);
  const HWND window = editor.window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(system.children(editor.host).size(), 1u);
  // The window belongs to the attaching thread. Later tests rely on this when removal from another
  // thread must be carried out here.
  EXPECT_EQ(system.GetWindowThreadProcessId(window, nullptr), system.GetCurrentThreadId());
  // The user data links the window to its view; later tests check it is cleared when they are cut
  // apart.
  EXPECT_NE(system.GetWindowLongPtrW(window, platform::kGwlpUserData), 0);
  // The repaint timer runs every 100 ms.
  EXPECT_EQ(system.timerInterval(window, plugins::kRepaintTimerId), 100u);
  EXPECT_EQ(plugins::editorClassUserCount(), 1);
  EXPECT_TRUE(classRegistered());
  platform::WNDCLASSW wc;
  ASSERT_TRUE(system.GetClassInfoW(editorModule(), kEditorClassName, &wc));
  EXPECT_EQ(wc.style, platform::kCsDblClks);  // double clicks reset faders; elsewhere a press again
  EXPECT_EQ(wc.lpfnWndProc, plugins::editorWindowProcedure());
  EXPECT_EQ(wc.hCursor, system.LoadCursorW(nullptr, platform::kIdcArrow));
  // The view reports the host it was attached to as its system window.
  EXPECT_EQ(static_cast<Steinberg::CPluginView*>(editor.view)->getSystemWindow(), editor.host);
  // The first paint went through the off-screen bitmap onto the window.
  EXPECT_GE(system.paintCount(window), 1);
  // These three pixels sample the painted background, so the first paint reached the window.
  EXPECT_EQ(system.pixel(window, 5, 570), platform::rgb(18, 30, 36));
  EXPECT_EQ(system.pixel(window, 5, 5), platform::rgb(33, 49, 57));
  EXPECT_EQ(system.pixel(window, 5, 87), platform::rgb(76, 97, 103));
}

// Every refusal must leave no child window and a user count of zero. Where the setup allows it,
// the same view can then attach normally.
TEST_F(ViewLifecycle, RefusedAttachLeavesNothingBehind) {
  enum class Setup { None, Faults, ForeignModuleClass, OtherProcedureClass };
  const struct {
    const char* name;
    Setup setup;
    // The fault flags, in order, fail the module lookup, the class registration, the window
    // creation and the class unregistration.
    headless::Faults faults;
    bool destroyedParent;
    bool nullParent;
    const char* type;
  } cases[] = {
      {"null parent", Setup::None, {}, false, true, "HWND"},
      {"destroyed parent", Setup::None, {}, true, false, "HWND"},
      {"null type", Setup::None, {}, false, false, nullptr},
      {"other type", Setup::None, {}, false, false, "X11EmbedWindowID"},
      {"module lookup fails", Setup::Faults, {true, false, false, false}, false, false, "HWND"},
      {"registration fails", Setup::Faults, {false, true, false, false}, false, false, "HWND"},
      {"window creation fails", Setup::Faults, {false, false, true, false}, false, false, "HWND"},
      {"window creation and unregistration fail", Setup::Faults, {false, false, true, true}, false, false, "HWND"},
      {"class of another module", Setup::ForeignModuleClass, {}, false, false, "HWND"},
      {"class with another procedure", Setup::OtherProcedureClass, {}, false, false, "HWND"},
  };
  // The address of this byte serves only as an instance handle that is not this module.
  static const char foreignModule = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUnderTest plugin(ModuleKind::Output);
    HWND host = system.createHostWindow(960, 580);
    HWND parent = c.nullParent ? nullptr : host;
    HWND gone = nullptr;
    if (c.destroyedParent) {
      gone = system.createHostWindow(100, 100);
      system.DestroyWindow(gone);
      parent = gone;
    }
    // A class under the editor's name, registered in advance so that the view must refuse to use
    // it.
    platform::WNDCLASSW squatter;
    squatter.lpszClassName = kEditorClassName;
    if (c.setup == Setup::ForeignModuleClass) {
      squatter.style = platform::kCsGlobalClass;
      squatter.lpfnWndProc = plugins::editorWindowProcedure();
      squatter.hInstance = reinterpret_cast<platform::HINSTANCE>(const_cast<char*>(&foreignModule));
      ASSERT_NE(system.RegisterClassW(&squatter), 0);
    } else if (c.setup == Setup::OtherProcedureClass) {
      squatter.lpfnWndProc = otherProcedure;
      squatter.hInstance = editorModule();
      ASSERT_NE(system.RegisterClassW(&squatter), 0);
    }
    // The faults apply only to the attach below and are cleared right after it.
    system.setFaults(c.faults);

    Steinberg::IPlugView* view = plugin->createView("editor");
    EXPECT_EQ(view->attached(parent, c.type), kResultFalse);
    system.setFaults({});
    EXPECT_TRUE(system.children(host).empty());
    // A refused attach gives back any count it took.
    EXPECT_EQ(plugins::editorClassUserCount(), 0);
    EXPECT_EQ(static_cast<Steinberg::CPluginView*>(view)->getSystemWindow(), nullptr);
    if (c.setup == Setup::None || c.setup == Setup::Faults) {
      // The next attempt starts from scratch and succeeds; a class left behind by a failed
      // unregistration is taken over.
      EXPECT_EQ(view->attached(host, "HWND"), kResultOk);
      EXPECT_EQ(system.children(host).size(), 1u);
      EXPECT_EQ(view->removed(), kResultOk);
    }
    // The pre-registered classes are neither adopted nor removed by the view, so the test
    // unregisters them itself to keep later cases clean.
    if (c.setup == Setup::None || c.setup == Setup::Faults) {
      EXPECT_FALSE(classRegistered());
    } else {
      EXPECT_TRUE(system.UnregisterClassW(kEditorClassName, squatter.hInstance));
    }
    view->release();
    system.DestroyWindow(host);
  }
}

// An already attached view refuses both another host and its own host again.
TEST_F(ViewLifecycle, SecondAttachIsRefusedAndKeepsTheFirstWindow) {
  PluginUnderTest plugin(ModuleKind::Input);
  AttachedEditor editor(*plugin);
  const HWND first = editor.window();
  HWND otherHost = system.createHostWindow(960, 580);
  EXPECT_EQ(editor.view->attached(otherHost, "HWND"), kResultFalse);
  EXPECT_EQ(editor.view->attached(editor.host, "HWND"), kResultFalse);
  EXPECT_EQ(editor.window(), first);
  EXPECT_TRUE(system.children(otherHost).empty());
  // The refused attaches took no extra class users.
  EXPECT_EQ(plugins::editorClassUserCount(), 1);
  system.DestroyWindow(otherHost);
}

// A class this module registered earlier with the editor's procedure is used as if the view had
// registered it, and the view unregisters it when done.
TEST_F(ViewLifecycle, AClassLeftByThisModuleWithThisProcedureIsAdopted) {
  platform::WNDCLASSW leftover;
  leftover.lpszClassName = kEditorClassName;
  leftover.lpfnWndProc = plugins::editorWindowProcedure();
  leftover.hInstance = editorModule();
  ASSERT_NE(system.RegisterClassW(&leftover), 0);
  PluginUnderTest plugin(ModuleKind::Input);
  {
    AttachedEditor editor(*plugin);
    EXPECT_NE(editor.window(), nullptr);
    EXPECT_EQ(plugins::editorClassUserCount(), 1);
  }
  // The adopted class is unregistered when its last user goes away.
  EXPECT_FALSE(classRegistered());
}

// Two views share the class; only the last removal unregisters it.
TEST_F(ViewLifecycle, TwoViewsShareOneClassRegistration) {
  PluginUnderTest first(ModuleKind::Input);
  PluginUnderTest second(ModuleKind::Output);
  auto a = std::make_unique<AttachedEditor>(*first);
  auto b = std::make_unique<AttachedEditor>(*second);
  EXPECT_EQ(plugins::editorClassUserCount(), 2);
  EXPECT_TRUE(classRegistered());
  a.reset();
  EXPECT_EQ(plugins::editorClassUserCount(), 1);
  EXPECT_TRUE(classRegistered());
  EXPECT_NE(b->window(), nullptr);
  b.reset();
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  EXPECT_FALSE(classRegistered());
}

// The view is attached here, so its window belongs to this thread.
TEST_F(ViewLifecycle, RemovedOnAForeignThreadDestroysTheWindowOnItsOwnThread) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  HWND host = system.createHostWindow(960, 580);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  // A window can only be destroyed by its own thread here, so success means the message went
  // through this thread's pump.
  std::atomic<bool> done{false};
  Steinberg::tresult result = kResultFalse;
  std::thread other([&] {
    result = view->removed();
    done = true;
  });
  // While the worker waits inside removed, this thread pumps messages, which lets the destroy
  // request run on the window's thread. The timeout keeps a hang from blocking the suite.
  EXPECT_TRUE(system.pumpUntil([&] { return done.load(); }, std::chrono::seconds(10)));
  other.join();
  EXPECT_EQ(result, kResultOk);
  EXPECT_TRUE(system.children(host).empty());
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  EXPECT_FALSE(classRegistered());

  // And the last release on a foreign thread does the same.
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  done = false;
  // Releasing the view's last reference from another thread must tear the window down the same way
  // removed does.
  std::thread releaser([&] {
    view->release();
    done = true;
  });
  EXPECT_TRUE(system.pumpUntil([&] { return done.load(); }, std::chrono::seconds(10)));
  releaser.join();
  EXPECT_TRUE(system.children(host).empty());
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  system.DestroyWindow(host);
}

// Destroying the host takes the editor window along, but the class user is given back only by
// removed.
TEST_F(ViewLifecycle, ParentDestroyedBeforeRemoved) {
  PluginUnderTest plugin(ModuleKind::Player);
  HWND host = system.createHostWindow(960, 580);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  const HWND window = system.children(host).front();
  system.DestroyWindow(host);
  EXPECT_FALSE(system.IsWindow(window));
  EXPECT_EQ(plugins::editorClassUserCount(), 1);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  EXPECT_FALSE(classRegistered());
  // A second removed finds nothing attached and still succeeds.
  EXPECT_EQ(view->removed(), kResultOk);  // nothing left to do
  view->release();
}

// Records what the window system looked like when the plug-in went away.
struct Observed {
  // Set by the plug-in's destructor.
  bool destroyed = false;
  // The number of windows still alive when the plug-in was destroyed.
  std::size_t windows = 0;
  // Minus one means the destructor has not run yet.
  std::int32_t classUsers = -1;
};
// Global, because the destructor has no other way to reach the test.
Observed observed;

class ObservedPlugin final : public UtilityPlugin {
 public:
  using UtilityPlugin::UtilityPlugin;
  // Samples the window system at the moment the plug-in is destroyed, so the test can tell what
  // was torn down before it.
  ~ObservedPlugin() override {
    observed.destroyed = true;
    observed.windows = headless::instance().windowCount();
    observed.classUsers = plugins::editorClassUserCount();
  }
};

// The view holds a plug-in reference, so releasing the view destroys the window and gives back the
// class before the plug-in goes.
TEST_F(ViewLifecycle, LastReleaseDestroysWindowThenRegistrationThenPlugin) {
  observed = {};
  auto* plugin = new ObservedPlugin(ModuleKind::Output);
  ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
  HWND host = system.createHostWindow(960, 580);
  Steinberg::IPlugView* view = plugin->createView("editor");
  // One reference is the test's own and one was taken by createView.
  EXPECT_EQ(plugin->getRefCount(), 2u);
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  plugin->terminate();
  plugin->release();  // the view now holds the last reference
  EXPECT_FALSE(observed.destroyed);
  // The window still paints from the plug-in it holds.
  system.advanceTime(100);
  system.reset();
  system.pump();
  EXPECT_FALSE(system.drawnTexts().empty());

  view->release();
  EXPECT_TRUE(observed.destroyed);
  // Only the host remained, so the editor window was destroyed before the plug-in.
  EXPECT_EQ(observed.windows, 1u);  // only the host window was left
  EXPECT_EQ(observed.classUsers, 0);
  EXPECT_FALSE(classRegistered());
  system.DestroyWindow(host);
}

// Nine strips make two pages; "›" moves to the second page before the window is removed.
TEST_F(ViewLifecycle, ReattachCreatesAFreshWindowAndKeepsTheFaderPage) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  plugin->parameters.storeParameter(kActiveStrips, 8.0 / 63.0);
  AttachedEditor editor(*plugin);
  const HWND first = editor.window();
  editor.press(100, 540);  // "›"
  ASSERT_EQ(editor.view->removed(), kResultOk);
  EXPECT_EQ(editor.window(), nullptr);
  ASSERT_EQ(editor.view->attached(editor.host, "HWND"), kResultOk);
  // The new attach creates a fresh window, while the page chosen before removal still shows.
  EXPECT_NE(editor.window(), first);
  EXPECT_FALSE(system.IsWindow(first));
  std::vector<std::u16string> names;
  for (const auto& text : editor.paintedTexts()) {
    if (text.starts_with(u"FADER ")) names.push_back(text);
  }
  EXPECT_EQ(names, std::vector<std::u16string>{u"FADER 9"});
}

// A host-side change does not trigger a repaint by itself; only the 100 ms timer redraws the whole
// panel.
TEST_F(ViewLifecycle, HostParameterChangeShowsWithinOneTimerPeriod) {
  PluginUnderTest plugin(ModuleKind::Output);
  AttachedEditor editor(*plugin);
  const HWND window = editor.window();
  system.pump();
  const int paints = system.paintCount(window);
  system.reset();
  // Gain 1 is expected to read "12.0 dB" once painted.
  ASSERT_EQ(plugin->setParamNormalized(kGain, 1.0), kResultOk);
  system.pump();
  EXPECT_EQ(system.paintCount(window), paints);  // the plug-in notifies nobody
  // The meters repaint their own rectangles in between; the whole panel comes at 100 ms.
  system.advanceTime(99);
  system.pump();
  auto texts = system.drawnTexts();
  EXPECT_EQ(std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == u"12.0 dB"; }), texts.end());
  // The 100th millisecond fires the timer and the full repaint shows the new value.
  system.advanceTime(1);
  system.pump();
  EXPECT_GT(system.paintCount(window), paints);
  texts = system.drawnTexts();
  EXPECT_NE(std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == u"12.0 dB"; }), texts.end());
}

// Each message is sent synchronously, so the needsPaint checks see its effect at once.
TEST_F(ViewLifecycle, WindowProcedureMessages) {
  PluginUnderTest plugin(ModuleKind::Distributor);
  AttachedEditor editor(*plugin);
  const HWND window = editor.window();
  system.pump();
  // Background erasing is answered as handled, with 1.
  EXPECT_EQ(system.SendMessageW(window, platform::kWmEraseBkgnd, 0, 0), 1);
  EXPECT_EQ(system.SendMessageW(window, platform::kWmTimer, 7, 0), 0);  // any timer repaints
  EXPECT_TRUE(system.needsPaint(window));
  system.pump();
  system.SendMessageW(window, platform::kWmMouseMove, 0, platform::makePointParam(100, 100));
  // A move without the left button does not invalidate the window.
  EXPECT_FALSE(system.needsPaint(window));  // moves without the button are ignored
  system.SendMessageW(window, platform::kWmMouseMove, platform::kMkLButton, platform::makePointParam(100, 100));
  EXPECT_TRUE(system.needsPaint(window));  // with the button: repaint even without a drag
  system.pump();
  EXPECT_FALSE(system.needsPaint(window));

  // WM_PRINTCLIENT paints straight into the given context.
  platform::HDC memory = system.CreateCompatibleDC(nullptr);
  platform::HBITMAP bitmap = system.CreateCompatibleBitmap(memory, 960, 580);
  platform::HGDIOBJ previous = system.SelectObject(memory, bitmap);
  system.reset();
  EXPECT_EQ(system.SendMessageW(window, platform::kWmPrintClient, reinterpret_cast<platform::WPARAM>(memory), 0), 0);
  const auto texts = system.drawnTexts();
  ASSERT_FALSE(texts.empty());
  // The panel draws its title first.
  EXPECT_EQ(texts.front().text, u"VARNOLITH DISTRIBUTOR");
  // Restores the original bitmap before deleting it and the context.
  system.SelectObject(memory, previous);
  system.DeleteObject(bitmap);
  system.DeleteDC(memory);
}

// Returns the host's first child that is not known, or null if there is none.
HWND otherChild(platform::headless::HeadlessWindowSystem& system, HWND host, HWND known) {
  for (HWND child : system.children(host)) {
    if (child != known) return child;
  }
  return nullptr;
}

// A window that refuses destruction is still detached from the view: its user data and timer are
// cleared and the class count is given back. The class stays registered while the window exists.
TEST_F(ViewLifecycle, RemovedTearsDownWhatItCanWhenTheWindowRefusesToGo) {
  PluginUnderTest plugin(ModuleKind::Input);
  HWND host = system.createHostWindow(960, 580);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  const HWND window = system.children(host).front();
  system.refuseDestroy(window, true);
  // removed reports failure because the window survived.
  EXPECT_EQ(view->removed(), kResultFalse);
  EXPECT_TRUE(system.IsWindow(window));  // it would not go, but it is cut loose from the view
  EXPECT_EQ(system.GetWindowLongPtrW(window, platform::kGwlpUserData), 0);
  EXPECT_EQ(system.timerInterval(window, plugins::kRepaintTimerId), 0u);
  EXPECT_EQ(static_cast<Steinberg::CPluginView*>(view)->getSystemWindow(), nullptr);
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  EXPECT_TRUE(classRegistered());  // the surviving window keeps the class

  // The host opens the editor again: a fresh window that paints and runs its timer, in the class
  // left behind.
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  const HWND fresh = otherChild(system, host, window);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(system.timerInterval(fresh, plugins::kRepaintTimerId), 100u);
  EXPECT_EQ(plugins::editorClassUserCount(), 1);
  system.pump();
  EXPECT_GE(system.paintCount(fresh), 1);
  EXPECT_EQ(system.pixel(fresh, 5, 5), platform::rgb(33, 49, 57));

  // The same from a foreign thread, whose removed the window's own thread carries out.
  system.refuseDestroy(fresh, true);
  std::atomic<bool> done{false};
  Steinberg::tresult result = kResultOk;
  std::thread other([&] {
    result = view->removed();
    done = true;
  });
  EXPECT_TRUE(system.pumpUntil([&] { return done.load(); }, std::chrono::seconds(10)));
  other.join();
  EXPECT_EQ(result, kResultFalse);
  EXPECT_TRUE(system.IsWindow(fresh));
  EXPECT_EQ(system.GetWindowLongPtrW(fresh, platform::kGwlpUserData), 0);
  EXPECT_EQ(plugins::editorClassUserCount(), 0);

  // Once the host has taken the leftovers away, attach and remove work as ever.
  for (HWND leftover : {window, fresh}) {
    system.refuseDestroy(leftover, false);
    EXPECT_TRUE(system.DestroyWindow(leftover));
  }
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_TRUE(system.children(host).empty());
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  EXPECT_FALSE(classRegistered());
  view->release();
  system.DestroyWindow(host);
}

// If unregistration fails, removed reports failure but still destroys the window, detaches and
// gives back the count. The still-registered class is adopted by the next attach.
TEST_F(ViewLifecycle, RemovedWhenTheClassCannotBeUnregisteredStillDetaches) {
  PluginUnderTest plugin(ModuleKind::Input);
  HWND host = system.createHostWindow(960, 580);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  system.setFaults({false, false, false, true});
  EXPECT_EQ(view->removed(), kResultFalse);
  EXPECT_TRUE(system.children(host).empty());  // the window is gone
  EXPECT_EQ(static_cast<Steinberg::CPluginView*>(view)->getSystemWindow(), nullptr);
  EXPECT_EQ(plugins::editorClassUserCount(), 0);  // the count is given back
  EXPECT_TRUE(classRegistered());                 // the class stays for the next view to adopt
  system.setFaults({});
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  EXPECT_EQ(plugins::editorClassUserCount(), 1);
  EXPECT_EQ(system.children(host).size(), 1u);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  EXPECT_FALSE(classRegistered());
  view->release();
  system.DestroyWindow(host);
}

// Releasing a view whose window survives must leave that window with default handling only.
TEST_F(ViewLifecycle, ReleasedViewWhoseWindowRefusesToGoIsNeverReachedAgain) {
  // The surviving window keeps its class registered for the rest of the process, so this runs in
  // a child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the result, and failures print their reason to stderr before exiting
  // with 1.
  EXPECT_EXIT(
      {
        auto fail = [](const char* what) {
          // Flushing with endl makes sure the reason is written before the process exits.
          std::cerr << what << std::endl;
          // Any nonzero code fails the expected exit code of 0.
          std::exit(1);
        };
        auto& hs = headless::instance();
        {
          PluginUnderTest plugin(ModuleKind::FaderBank);
          HWND host = hs.createHostWindow(960, 580);
          Steinberg::IPlugView* view = plugin->createView("editor");
          if (view->attached(host, "HWND") != kResultOk) fail("attach");
          const HWND window = hs.children(host).front();
          hs.refuseDestroy(window, true);
          view->release();
          if (!hs.IsWindow(window)) fail("the window should survive");
          if (hs.GetWindowLongPtrW(window, platform::kGwlpUserData) != 0) fail("the window still points to the view");
          if (plugins::editorClassUserCount() != 0) fail("the view's registration count should be given back");
          if (!hs.classRegistered(kEditorClassName, editorModule())) fail("the class should stay for the window");
          if (hs.timerInterval(window, plugins::kRepaintTimerId) != 0) fail("the timer should be stopped");
          // Messages now get default handling only (a use of the freed view would crash here).
          hs.postMouse(window, platform::kWmLButtonDown, 74, 300, platform::kMkLButton);
          hs.PostMessageW(window, platform::kWmTimer, 1, 0);
          hs.InvalidateRect(window, nullptr, 0);
          hs.pump();
          hs.refuseDestroy(window, false);
          hs.DestroyWindow(host);
          if (hs.IsWindow(window)) fail("the parent takes the window along");
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnolith::testing
