// The editor's input on the real window system: drags with mouse capture, wheel notches closed by
// the timer, Ctrl-click to the default, double clicks, and the message box and save dialog that
// run modally on the window's thread.
#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "params/parameter_ids.h"
#include "win32_editor_fixture.h"

namespace {

using namespace varnolith::win32_editor_test;

TEST_F(Win32Editor, MouseMessagesEditParametersThroughTheHost) {
  using Call = varnolith::testing::RecordingComponentHandler::Call;
  {
    SCOPED_TRACE("INPUT gain slider");
    EditorHost host(ModuleKind::Input);
    ASSERT_EQ(host.attach(), kResultOk);
    const double start = host.plugin->parameters.readParameter(vp::kGain);
    host.send(WM_LBUTTONDOWN, MK_LBUTTON, 798, 400);  // on the cap: the value does not jump
    EXPECT_EQ(GetCapture(), host.editor()) << "the drag holds the mouse";
    EXPECT_NEAR(host.plugin->parameters.readParameter(vp::kGain), start, 1e-12);
    // The move to y 420 does not matter. Only the x distance from the press point changes the
    // gain.
    host.send(WM_MOUSEMOVE, MK_LBUTTON, 798 - 86, 420);
    host.send(WM_MOUSEMOVE, 0, 100, 420);  // no button: not a drag
    host.send(WM_LBUTTONUP, 0, 798 - 86, 420);
    EXPECT_EQ(GetCapture(), nullptr);
    // 863 px span the whole normalized range, so 86 px left is a change of 86/863 ≈ 0.0997.
    const double expected = start - 86.0 / 863.0;
    EXPECT_NEAR(host.plugin->parameters.readParameter(vp::kGain), expected, 1e-9);
    // The handler must see the drag as one gesture: Begin first, and End for kGain last.
    ASSERT_FALSE(host.handler->calls.empty());
    EXPECT_EQ(host.handler->calls.front().call, Call::Begin);
    EXPECT_EQ(host.handler->calls.back().call, Call::End);
    EXPECT_EQ(host.handler->calls.back().id, vp::kGain);
    // The cap follows on the next paint.
    Capture capture;
    host.printInto(capture);
    // If start is 15/17, then expected × 863 ≈ 761.5 − 86 = 675.5, which truncates to 675. The cap
    // is then centred at 37 + 675 = 712, and x 704 is sampled on its shading.
    const int cap = 37 + static_cast<int>(std::trunc(expected * 863));
    EXPECT_EQ(capture.at(cap - 8, 380), (Rgb{197, 208, 211}));
    EXPECT_EQ(capture.at(790, 401), (Rgb{6, 12, 17})) << "the old place shows the track again";
  }
  {
    SCOPED_TRACE("FADER BANK mute and fader");
    EditorHost host(ModuleKind::FaderBank);
    ASSERT_EQ(host.attach(), kResultOk);
    // A press and release on the first strip's mute button with no movement sets it to 1.0.
    host.send(WM_LBUTTONDOWN, MK_LBUTTON, 60, 220);
    host.send(WM_LBUTTONUP, 0, 60, 220);
    EXPECT_EQ(host.plugin->parameters.readParameter(vp::kFaderMuteBase), 1.0);
    const double start = host.plugin->parameters.readParameter(vp::kFaderGainBase);
    // The fader is vertical. Dragging 50 px down, from y 280 to 330, lowers the first strip's gain
    // by 50/187, so 187 px cover its range.
    host.send(WM_LBUTTONDOWN, MK_LBUTTON, 75, 280);
    host.send(WM_MOUSEMOVE, MK_LBUTTON, 75, 330);
    host.send(WM_LBUTTONUP, 0, 75, 330);
    EXPECT_NEAR(host.plugin->parameters.readParameter(vp::kFaderGainBase), start - 50.0 / 187.0, 1e-9);
    Capture capture;
    host.printInto(capture);
    EXPECT_EQ(capture.at(42, 228), (Rgb{169, 131, 81})) << "the mute button lights up";
  }
}

TEST_F(Win32Editor, WheelNotchesAreOneGestureClosedByTheTimer) {
  using Call = varnolith::testing::RecordingComponentHandler::Call;
  EditorHost host(ModuleKind::Input);
  ASSERT_EQ(host.attach(), kResultOk);
  const double start = host.plugin->parameters.readParameter(vp::kGain);
  // Whatever was recorded before is dropped, so the indices below count from the first wheel
  // message.
  host.handler->calls.clear();
  // The wheel acts where the pointer last moved; its own lParam holds screen coordinates.
  host.send(WM_MOUSEMOVE, 0, 400, 400);
  // WHEEL_DELTA is 120, so 60 is half a notch. Only the two halves together record a value, one
  // notch of 1/102.
  SendMessageW(host.editor(), WM_MOUSEWHEEL, MAKEWPARAM(0, 60), MAKELPARAM(0, 0));  // half a notch
  SendMessageW(host.editor(), WM_MOUSEWHEEL, MAKEWPARAM(0, 60), MAKELPARAM(0, 0));
  // With Shift, a notch is a tenth as large: one notch down takes the gain from start + 1/102 to
  // start + 0.9/102. Three messages give one Begin and no End yet.
  SendMessageW(host.editor(), WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(0, 0));
  const auto& calls = host.handler->calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].call, Call::Begin);
  EXPECT_NEAR(calls[1].value, start + 1.0 / 102.0, 1e-12);
  EXPECT_NEAR(calls[2].value, start + 0.9 / 102.0, 1e-12);
  // The wheel sends no End itself; a pause closes the gesture through the editor's timer. Messages
  // are dispatched for up to 1.5 s until the fourth call appears.
  const DWORD until = GetTickCount() + 1500;
  MSG msg;
  while (calls.size() < 4 && GetTickCount() < until) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
  ASSERT_EQ(calls.size(), 4u) << "the pause closes the gesture";
  EXPECT_EQ(calls[3].call, Call::End);
  EXPECT_EQ(calls[3].id, vp::kGain);

  // Ctrl-click on the dB readout: back to the default in one edit, no drag.
  host.send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 470, 470);
  host.send(WM_LBUTTONUP, 0, 470, 470);
  EXPECT_EQ(GetCapture(), nullptr);
  // The Ctrl-click is its own Begin, value and End, with no capture taken. The default it sets is
  // 15/17 of the range.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[4].call, Call::Begin);
  EXPECT_NEAR(calls[5].value, 15.0 / 17.0, 1e-12);
  EXPECT_EQ(calls[6].call, Call::End);
  // CS_DBLCLKS on the class is what makes Windows deliver WM_LBUTTONDBLCLK instead of a second
  // button-down.
  EXPECT_TRUE(GetClassLongPtrW(host.editor(), GCL_STYLE) & CS_DBLCLKS) << "a double click arrives as such";
}

// Finds the modal dialog that a thread shows (message box or file dialog), answers it from this
// helper thread while the window's thread sits in the dialog's own message loop.
class DialogAnswerer {
 public:
  using Answer = std::function<void(HWND dialog)>;
  // The worker starts during construction and polls every 20 ms for up to 20 s. The destructor
  // joins it, so if no dialog appears, leaving scope waits out the rest of that time.
  DialogAnswerer(DWORD windowThread, Answer answer)
      : worker_([this, windowThread, answer] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (std::chrono::steady_clock::now() < end) {
            HWND dialog = nullptr;
            // Visits the top-level windows of the window's thread and stops at the first visible
            // one whose class is the dialog class "#32770". A class name is read into 16
            // characters.
            EnumThreadWindows(
                windowThread,
                [](HWND window, LPARAM found) -> BOOL {
                  wchar_t cls[16] = {};
                  GetClassNameW(window, cls, 16);
                  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
                  *reinterpret_cast<HWND*>(found) = window;
                  return FALSE;
                },
                reinterpret_cast<LPARAM>(&dialog));
            if (dialog) {
              wchar_t caption[256] = {};
              GetWindowTextW(dialog, caption, 256);
              this->caption = caption;
              // The text of every non-empty Static child is kept, so a test can search the message
              // box's text among them.
              EnumChildWindows(
                  dialog,
                  [](HWND child, LPARAM self) -> BOOL {
                    wchar_t cls[16] = {};
                    GetClassNameW(child, cls, 16);
                    wchar_t text[512] = {};
                    GetWindowTextW(child, text, 512);
                    if (std::wstring(cls) == L"Static" && text[0]) reinterpret_cast<DialogAnswerer*>(self)->texts.push_back(text);
                    return TRUE;
                  },
                  reinterpret_cast<LPARAM>(this));
              // The answer runs on this worker thread. The window's thread sits in the dialog's
              // modal loop, which picks up a posted message.
              answer(dialog);
              // `found` is stored only after `caption` and `texts` are filled, so a reader that
              // loads it as true also sees them.
              found = true;
              return;
            }
            Sleep(20);
          }
        }) {}
  ~DialogAnswerer() { worker_.join(); }

  std::atomic<bool> found{false};
  std::wstring caption;
  std::vector<std::wstring> texts;

 private:
  // Declared after `found`, `caption` and `texts`, so it is constructed last and its lambda never
  // touches a member that does not exist yet.
  std::thread worker_;
};

TEST_F(Win32Editor, MessageBoxAndSaveDialogRunModallyOnTheWindowThread) {
  EditorHost host(ModuleKind::Recorder);
  ASSERT_EQ(host.attach(), kResultOk);
  {
    // Record without a destination: an information box, answered with OK.
    DialogAnswerer answerer(GetCurrentThreadId(), [](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); });
    // The editor lives on this thread, so the box it shows runs its modal loop inside this
    // SendMessageW until the answerer posts IDOK.
    host.send(WM_LBUTTONDOWN, MK_LBUTTON, 280, 130);
    host.send(WM_LBUTTONUP, 0, 280, 130);
    // Handles whatever the closed box and the click left queued.
    pumpMessages(std::chrono::milliseconds(50));
    EXPECT_TRUE(answerer.found.load()) << "no message box appeared";
    EXPECT_EQ(answerer.caption, L"VARNOLITH");
    bool sawText = false;
    // The box's text must begin with this sentence; more may follow.
    for (const auto& text : answerer.texts) sawText = sawText || text.find(L"Choose a new WAV destination first") == 0;
    EXPECT_TRUE(sawText);
    EXPECT_EQ(host.plugin->parameters.readParameter(vp::kPlayRecord), 0.0) << "recording did not start";
  }
  {
    // "New WAV file...": the save dialog returns a UTF-16 path, and the recorder creates that new file.
    const fs::path folder = fs::temp_directory_path() / u8"Varnolith Aufnahmen Ünï ✓";
    std::error_code ec;
    // A folder left by a previous run is removed first, so create_directories reports a new one.
    fs::remove_all(folder, ec);
    ASSERT_TRUE(fs::create_directories(folder, ec));
    const fs::path target = folder / u8"Take ♪ 1.wav";
    const std::wstring targetText = target.wstring();
    DialogAnswerer answerer(GetCurrentThreadId(), [&](HWND dialog) {
      // The full path goes into the file-name field under both edt1 and cmb13, the two control IDs
      // a common file dialog may use for it. The posted IDOK then accepts it.
      SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(targetText.c_str()));
      SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(targetText.c_str()));
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    wchar_t before[MAX_PATH] = {};
    // The working directory is read before and after the click, which spans the whole modal
    // dialog.
    GetCurrentDirectoryW(MAX_PATH, before);
    host.send(WM_LBUTTONDOWN, MK_LBUTTON, 100, 130);
    host.send(WM_LBUTTONUP, 0, 100, 130);
    wchar_t after[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_STREQ(after, before) << "the dialog leaves the current directory alone";
    pumpMessages(std::chrono::milliseconds(50));
    EXPECT_TRUE(answerer.found.load()) << "no save dialog appeared";
    EXPECT_TRUE(fs::exists(target)) << "the recorder created the chosen file";
    EXPECT_TRUE(host.plugin->recorder.ready.load());
    // modulePath must equal the chosen path exactly as UTF-16.
    EXPECT_EQ(host.plugin->modulePath, target.u16string());
    host.plugin->setActive(0);  // closes the take
    EXPECT_FALSE(fs::exists(target, ec)) << "a take that got no frame is removed when it closes";
    fs::remove_all(folder, ec);
  }
}

}  // namespace
