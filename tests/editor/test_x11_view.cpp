// The view's Linux side without an X server: the run loop it needs, and file dialogs that answer
// later (as the desktop chooser does) through kWmFileDialogDone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor_fixture.h"
#include "support/wav_file.h"
#include "vst3/iplugview.h"
#include "vst3/irunloop.h"
#include "vst3/string16.h"

namespace varnolith::testing {
namespace {

using namespace platform;

// A run loop that counts what is registered with it.
class CountingRunLoop : public HostObject<Steinberg::Linux::IRunLoop> {
 public:
  // Each registration, of an event handler or a timer, adds one to `live` and each unregistration
  // takes one away, so `live` is back at zero only when every registration has been undone.
  tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor) override {
    ++live;
    return Steinberg::kResultOk;
  }
  tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler*) override {
    --live;
    return Steinberg::kResultOk;
  }
  tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval) override {
    ++live;
    return Steinberg::kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler*) override {
    --live;
    return Steinberg::kResultOk;
  }
  // Registrations still held. It goes negative if more handlers or timers are unregistered than
  // were registered.
  int live = 0;
};

class FrameWithRunLoop : public HostObject<Steinberg::IPlugFrame> {
 public:
  // Hands out the counting run loop for IRunLoop and adds a reference for the caller, since the
  // caller releases what queryInterface returns. Every other interface goes to the base class.
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (obj && Steinberg::iidEqual(iid, Steinberg::Linux::IRunLoop::iid.bytes)) {
      loop->addRef();
      *obj = static_cast<Steinberg::Linux::IRunLoop*>(loop.get());
      return Steinberg::kResultOk;
    }
    return HostObject<Steinberg::IPlugFrame>::queryInterface(iid, obj);
  }
  // Refuses every resize, so no view size is ever accepted through this frame.
  tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override { return Steinberg::kResultFalse; }
  Steinberg::IPtr<CountingRunLoop> loop = makeHostObject<CountingRunLoop>();
};

using X11View = HeadlessTest;

// Attaching is tried twice, first with no frame and then with a frame whose run loop exists but
// whose DISPLAY names a server nobody runs. Both attempts must fail and leave no registration,
// window or editor class user behind.
TEST_F(X11View, AttachingToAnX11ParentFailsCleanlyWithoutARunLoopOrDisplay) {
  PluginUnderTest plugin(ModuleKind::Input);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_NE(view, nullptr);
  // An arbitrary window ID. Both attaches are expected to fail, so no window with this ID needs to
  // exist.
  auto* parent = reinterpret_cast<void*>(std::uintptr_t{0x200001});
  EXPECT_EQ(view->attached(parent, "X11EmbedWindowID"), Steinberg::kResultFalse) << "no frame, no run loop";

  // A run loop, but no display to talk to.
  auto frame = makeHostObject<FrameWithRunLoop>();
  view->setFrame(frame.get());
  // The value is copied into a std::string because setenv may invalidate the pointer getenv
  // returned. Afterwards DISPLAY is put back, or unset if it was absent.
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved ? saved : "";
  ::setenv("DISPLAY", ":4711", 1);
  EXPECT_EQ(view->attached(parent, "X11EmbedWindowID"), Steinberg::kResultFalse);
  if (saved) {
    ::setenv("DISPLAY", display.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  EXPECT_EQ(frame->loop->live, 0) << "nothing stays registered";
  EXPECT_EQ(system.windowCount(), 0u);
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  // removed() must still succeed after failed attaches, and the frame is cleared before the view
  // is released.
  EXPECT_EQ(view->removed(), Steinberg::kResultOk);
  view->setFrame(nullptr);
  view->release();
}

// Answers every file dialog later, as the desktop chooser does.
class LaterDialogs : public headless::DialogProvider {
 public:
  // Records who asked and for what, then returns 0 with the thread's last error set to
  // kErrorIoPending. The editor must read this as an answer still to come rather than a failure,
  // which the tests check by seeing no message box.
  BOOL fileDialog(HWND from, OPENFILENAMEW& ofn, bool isSave) override {
    ++requests;
    owner = from;
    save = isSave;
    filter.clear();
    // The filter is a run of NUL-terminated strings ended by an empty one. Each string is copied
    // with a trailing "|", so "A\0*.a\0\0" becomes "A|*.a|".
    for (const char16_t* p = ofn.lpstrFilter; p && *p; p += std::u16string(p).size() + 1) filter += std::u16string(p) + u"|";
    headless::instance().setThreadLastError(kErrorIoPending);
    return 0;
  }
  // Message boxes are only recorded and answered with kIdOk, so a test can assert that none
  // appeared.
  int messageBox(HWND, const std::string& text, const std::string&, UINT) override {
    boxes.push_back(text);
    return kIdOk;
  }
  int requests = 0;
  HWND owner = nullptr;
  bool save = false;
  std::u16string filter;
  std::vector<std::string> boxes;
};

// True if any text painted so far contains `text` anywhere inside it, not only as a whole string.
bool shows(AttachedEditor& editor, const std::u16string& text) {
  for (const auto& painted : editor.paintedTexts()) {
    if (painted.find(text) != std::u16string::npos) return true;
  }
  return false;
}

TEST_F(X11View, ADialogThatAnswersLaterHandsThePathOverWhenItArrives) {
  const auto folder = std::filesystem::temp_directory_path() / "varnolith-later-dialog";
  std::filesystem::create_directories(folder);
  const auto file = folder / "later.wav";
  // 480 mono frames at 48000 Hz, which is 10 ms of audio.
  writeFloatWav(file, 1, 48000, std::vector<float>(480, 0.25f));
  {
    PluginUnderTest plugin(ModuleKind::Player);
    AttachedEditor editor(*plugin);
    LaterDialogs dialogs;
    system.setDialogProvider(editor.host, &dialogs);
    editor.press(100, 130);  // "Open audio…"
    ASSERT_EQ(dialogs.requests, 1);
    EXPECT_EQ(dialogs.owner, editor.window());
    EXPECT_FALSE(dialogs.save);
    EXPECT_EQ(dialogs.filter, u"WAV, AIFF or FLAC audio|*.wav;*.wave;*.rf64;*.bwf;*.aif;*.aiff;*.aifc;*.flac|");
    EXPECT_TRUE(plugin->modulePath.empty()) << "nothing is taken before the answer";
    EXPECT_TRUE(dialogs.boxes.empty()) << "a pending dialog is no error";

    // `path` owns the buffer whose address travels in the LPARAM, so it stays alive while the
    // message is handled.
    const std::u16string path = file.u16string();
    system.SendMessageW(editor.window(), kWmFileDialogDone, kFileDialogChosen, reinterpret_cast<LPARAM>(path.c_str()));
    EXPECT_TRUE(plugin->modulePath.empty()) << "the path is taken with the decoded file";
    // The file decodes on a timer, and modulePath changes only once decoding is finished.
    ASSERT_TRUE(editor.finishLoadByTimer(*plugin));
    EXPECT_EQ(plugin->modulePath, path);
    EXPECT_TRUE(shows(editor, u"later.wav"));

    system.SendMessageW(editor.window(), kWmFileDialogDone, kFileDialogCancelled, 0);
    EXPECT_EQ(plugin->modulePath, path) << "a cancelled dialog changes nothing";
    system.setDialogProvider(editor.host, nullptr);
  }
  std::filesystem::remove_all(folder);
}

// A null LPARAM gives the generic notice. A reasons string is quoted in the notice, followed by a
// full stop.
TEST_F(X11View, WithoutAChooserTheStatusLineSaysSoUntilTheNextPress) {
  // The platform may say why each chooser it tried failed.
  const std::u16string failures = u"portal not running; zenity not found; kdialog not found";
  const std::pair<LPCWSTR, std::u16string> cases[] = {
      {nullptr, u"No file chooser found on this desktop: install zenity or kdialog to choose a file."},
      {failures.c_str(), u"No file chooser: portal not running; zenity not found; kdialog not found."},
  };
  for (const auto& [reasons, notice] : cases) {
    PluginUnderTest plugin(ModuleKind::Recorder);
    AttachedEditor editor(*plugin);
    LaterDialogs dialogs;
    system.setDialogProvider(editor.host, &dialogs);
    editor.press(100, 130);  // "New WAV file…"
    ASSERT_EQ(dialogs.requests, 1);
    EXPECT_TRUE(dialogs.save);
    // Posted rather than sent, so the notice appears only after pump() delivers the queued
    // message.
    system.PostMessageW(editor.window(), kWmFileDialogDone, kFileDialogUnavailable, reinterpret_cast<LPARAM>(reasons));
    system.pump();
    EXPECT_TRUE(shows(editor, notice)) << Steinberg::utf16ToUtf8(notice);
    // The next press replaces the chooser notice with the recorder's own prompt for a destination.
    editor.press(420, 133);  // "Stop"
    EXPECT_FALSE(shows(editor, u"No file chooser"));
    EXPECT_TRUE(shows(editor, u"Choose a NEW WAV destination before playback"));
    system.setDialogProvider(editor.host, nullptr);
  }
}

}  // namespace
}  // namespace varnolith::testing
