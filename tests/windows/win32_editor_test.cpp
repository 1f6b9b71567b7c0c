// The editor on the real window system: a child window in a host window, painted by GDI and torn
// down from another thread, text that fits at every scale, and screenshots of two panels as PNG
// files. The mouse, the wheel and the dialogs are in win32_editor_input_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "editor/dc_canvas.h"
#include "editor/paint_panel.h"
#include "editor/scaled_canvas.h"
#include "platform/win32/win32_window_system.h"
#include "platform/window_system.h"
#include "params/parameter_ids.h"
#include "vst3/iplugviewcontentscalesupport.h"
#include "win32_editor_fixture.h"

namespace {

using namespace varnolith::win32_editor_test;

TEST_F(Win32Editor, AttachesAFixedSizeChildWindowThatRepaintsOnItsTimer) {
  EditorHost host(ModuleKind::Input);
  ASSERT_TRUE(host.initialized && host.view);
  // HWND is the only platform type the view accepts.
  EXPECT_EQ(host.view->isPlatformTypeSupported("HWND"), kResultTrue);
  EXPECT_EQ(host.view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
  // A null parent is refused.
  EXPECT_EQ(host.view->attached(nullptr, kPlatformTypeHWND), kResultFalse);
  ASSERT_EQ(host.attach(), kResultOk);
  EXPECT_EQ(host.attach(), kResultFalse) << "a second attach while attached";

  const HWND child = host.editor();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), host.parent);
  EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_CHILD);
  RECT client{};
  GetClientRect(child, &client);
  EXPECT_EQ(client.right - client.left, kWidth);
  EXPECT_EQ(client.bottom - client.top, kHeight);
  wchar_t title[32] = {};
  GetWindowTextW(child, title, 32);
  EXPECT_STREQ(title, L"VARNOLITH");
  EXPECT_TRUE(editorClassRegistered());
  // The attach counts one user of the editor class, and TearDown requires the count to be back at
  // 0.
  EXPECT_EQ(vp::editorClassUserCount(), 1);

  // Timer 1 every 100 ms; each tick invalidates the whole window, which WM_PAINT validates again.
  // The meters' timer, 30 times a second, invalidates their rectangle alone (INPUT: a row at
  // x 540..930, y 196..358).
  int ticks = 0;
  int meterTicks = 0;
  bool invalidatedByTick = true;
  bool meterTicksInvalidateMeters = true;
  bool validatedByPaint = true;
  // For 650 ms every message is dispatched, but the child's timer messages are handled by hand.
  // The window is validated first, so the update region afterwards holds only what the timer
  // handler invalidated, and UpdateWindow then paints at once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(650);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The meters' timer is tested first, so the branch below sees only the repaint timer and may
      // expect its id.
      if (msg.hwnd == child && msg.message == WM_TIMER && msg.wParam == vp::kMeterTimerId) {
        ++meterTicks;
        ValidateRect(child, nullptr);
        DispatchMessageW(&msg);
        RECT update{};
        meterTicksInvalidateMeters = meterTicksInvalidateMeters && GetUpdateRect(child, &update, FALSE) &&
                                     update.left == 540 && update.top == 196 && update.right == 930 &&
                                     update.bottom == 358;
        // Painting now leaves the window validated before the next tick.
        UpdateWindow(child);
        continue;
      }
      if (msg.hwnd == child && msg.message == WM_TIMER) {
        EXPECT_EQ(msg.wParam, vp::kRepaintTimerId);
        ++ticks;
        ValidateRect(child, nullptr);
        DispatchMessageW(&msg);
        RECT update{};
        invalidatedByTick = invalidatedByTick && GetUpdateRect(child, &update, FALSE) &&
                            update.right - update.left == kWidth && update.bottom - update.top == kHeight;
        UpdateWindow(child);
        // After the synchronous paint, no update region may remain.
        validatedByPaint = validatedByPaint && !GetUpdateRect(child, nullptr, FALSE);
        continue;
      }
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  // One tick every 100 ms gives about six in 650 ms; 3 to 8 allows for timer slack.
  EXPECT_GE(ticks, 3);
  EXPECT_LE(ticks, 8);
  EXPECT_TRUE(invalidatedByTick) << "a tick invalidates all 960 x 580 pixels";
  // At 30 a second, about 19 ticks fit in 650 ms; 8 is a loose lower bound.
  EXPECT_GE(meterTicks, 8);
  EXPECT_TRUE(meterTicksInvalidateMeters) << "a meters' tick invalidates their rectangle only";
  EXPECT_TRUE(validatedByPaint) << "WM_PAINT validates the window again";

  // Removing destroys the child. As the only view, it also unregisters the class.
  EXPECT_EQ(host.view->removed(), kResultOk);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(host.editor(), nullptr);
  EXPECT_FALSE(editorClassRegistered()) << "the last view unregisters the class";
}

struct PixelCase {
  const char* what;
  int x, y;
  Rgb colour;
};

TEST_F(Win32Editor, PaintsThePanelThroughPrintClient) {
  struct PanelCase {
    ModuleKind kind;
    const char* file;
    std::vector<PixelCase> pixels;
  };
  // Each panel gives sample pixels with their expected colours, and the PNG name its screenshot is
  // written under.
  const PanelCase panels[] = {
      {ModuleKind::Input, "win32-input.png",
       {{"background", 945, 300, {18, 30, 36}},
        {"header band", 940, 20, {33, 49, 57}},
        {"header rule", 940, 87, {76, 97, 103}},
        {"gain track", 100, 401, {6, 12, 17}},
        // 0 dB: the cap is centred at x = 37 + trunc(15/17 x 863) = 798; row 5 of its shading.
        {"gain cap", 790, 380, {197, 208, 211}}}},
      {ModuleKind::FaderBank, "win32-fader-bank.png",
       {{"background", 945, 300, {18, 30, 36}},
        {"header band", 940, 20, {33, 49, 57}},
        {"strip face", 40, 300, {33, 47, 55}},
        {"mute button face", 42, 228, {48, 64, 72}},
        {"face of the fewer-strips button", 655, 110, {48, 64, 72}},
        // Fader 1 at 0 dB: the cap is centred at y = 258 + 22 and starts at 258; row 5 of its shading.
        {"fader cap", 75, 263, {197, 208, 211}},
        {"fader track below the cap", 77, 400, {5, 12, 17}}}},
  };
  for (const PanelCase& panel : panels) {
    SCOPED_TRACE(panel.file);
    EditorHost host(panel.kind);
    ASSERT_EQ(host.attach(), kResultOk);
    Capture capture;
    ASSERT_TRUE(capture.valid());
    host.printInto(capture);
    for (const PixelCase& p : panel.pixels) EXPECT_EQ(capture.at(p.x, p.y), p.colour) << p.what;
    // The capture starts filled with 0x00FF00FF, read as Rgb{255,0,255}. All 960 × 580 = 556,800
    // pixels must differ from it.
    EXPECT_EQ(capture.countOther(0, 0, kWidth, kHeight, Rgb{255, 0, 255}), kWidth * kHeight)
        << "every pixel is painted";
    // The title in Segoe UI (or its substitute): text pixels inside the title box on the band.
    EXPECT_GT(capture.countOther(26, 13, 820, 46, Rgb{33, 49, 57}), 500) << "the title text was drawn";
    // Screenshots go next to the test program. A failed write fails only this expectation.
    const fs::path png = programDirectory() / panel.file;
    EXPECT_TRUE(capture.writePng(png)) << png;
  }
}

TEST_F(Win32Editor, WmPaintShowsThePanelAndLeavesNoGdiObjectsBehind) {
  EditorHost host(ModuleKind::FaderBank);
  ASSERT_EQ(host.attach(), kResultOk);
  const HWND child = host.editor();
  Capture printed;
  host.printInto(printed);

  // Every paint creates and deletes hundreds of brushes, pens and fonts, plus a bitmap and a memory
  // DC for WM_PAINT. Whatever a paint left behind would take room in the process's GDI handle
  // table, so the room left must be the same before and after a hundred paints.
  InvalidateRect(child, nullptr, FALSE);
  UpdateWindow(child);
  const std::size_t roomBefore = gdiHandleRoom();
  // Each round paints through WM_PAINT and again through WM_PRINTCLIENT, so both paths are
  // covered.
  for (int i = 0; i < 100; ++i) {
    InvalidateRect(child, nullptr, FALSE);
    UpdateWindow(child);
    host.printInto(printed);
  }
  EXPECT_EQ(gdiHandleRoom(), roomBefore) << "GDI objects were left behind";
  // The equality means something only if there was room to begin with.
  EXPECT_GT(roomBefore, 1000u);

  Capture shown;
  HDC windowDc = GetDC(child);
  ASSERT_NE(windowDc, nullptr);
  // Copies the child's pixels from its window DC into a second capture. They are compared with the
  // WM_PRINTCLIENT result pixel by pixel.
  EXPECT_TRUE(BitBlt(shown.dc(), 0, 0, kWidth, kHeight, windowDc, 0, 0, SRCCOPY));
  ReleaseDC(child, windowDc);
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) differing += shown.at(x, y) == printed.at(x, y) ? 0 : 1;
  }
  EXPECT_EQ(differing, 0) << "the window shows what WM_PRINTCLIENT paints; first pixel " << shown.at(40, 300);
}

TEST_F(Win32Editor, RemovedFromAnotherThreadDestroysTheWindowOnItsOwnThread) {
  EditorHost host(ModuleKind::Output);
  ASSERT_EQ(host.attach(), kResultOk);
  const HWND child = host.editor();
  ASSERT_NE(child, nullptr);

  std::atomic<bool> done{false};
  tresult result = kInternalError;
  DWORD callerThread = 0;
  // `result` and `callerThread` are plain variables written on the foreign thread and read only
  // after join; `done` is atomic because the pump polls it meanwhile.
  std::thread foreign([&] {
    callerThread = GetCurrentThreadId();
    result = host.view->removed();
    done = true;
  });
  // The window's thread keeps handling messages, so the foreign thread's SendMessageW returns.
  pumpMessages(std::chrono::seconds(10), &done);
  foreign.join();
  EXPECT_TRUE(done.load());
  // Proves that removed ran on a thread other than the window's.
  EXPECT_NE(callerThread, GetCurrentThreadId());
  EXPECT_EQ(result, kResultOk);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(vp::editorClassUserCount(), 0);
  EXPECT_FALSE(editorClassRegistered());
}

// The class is registered once and counted: each attach adds a user and each removed takes one
// away. Only the last removal unregisters it.
TEST_F(Win32Editor, TwoViewsShareOneClassRegistration) {
  EditorHost first(ModuleKind::Input);
  EditorHost second(ModuleKind::FaderBank);
  ASSERT_EQ(first.attach(), kResultOk);
  ASSERT_EQ(second.attach(), kResultOk);
  EXPECT_EQ(vp::editorClassUserCount(), 2);
  const HWND secondWindow = second.editor();

  ASSERT_EQ(first.view->removed(), kResultOk);
  EXPECT_EQ(vp::editorClassUserCount(), 1);
  EXPECT_TRUE(editorClassRegistered()) << "the other view still uses the class";
  EXPECT_TRUE(IsWindow(secondWindow));
  Capture capture;
  second.printInto(capture);
  EXPECT_EQ(capture.at(40, 300), (Rgb{33, 47, 55})) << "the remaining view still paints";

  ASSERT_EQ(second.view->removed(), kResultOk);
  EXPECT_EQ(vp::editorClassUserCount(), 0);
  EXPECT_FALSE(editorClassRegistered());
  // A later attach registers the class again.
  ASSERT_EQ(first.attach(), kResultOk);
  EXPECT_TRUE(editorClassRegistered());
  EXPECT_EQ(first.view->removed(), kResultOk);
}

namespace vpf = varnolith::platform;

// The real user32/gdi32 calls, with every DrawTextW also measured in the font selected for it.
class MeasuringWindowSystem final : public vpf::Win32WindowSystem {
 public:
  // One DrawTextW call: the text, its rectangle's width, the measured width and the format flags.
  struct Line {
    std::u16string text;
    int box = 0;    // the rectangle's width
    int width = 0;  // the text's width in the selected font
    vpf::UINT format = 0;
  };
  // Measures with GetTextExtentPoint32W in whatever font `dc` has selected at the call and records
  // the line. It then draws through the base class, so the picture is unchanged.
  int DrawTextW(vpf::HDC dc, vpf::LPCWSTR text, int count, vpf::RECT* rect, vpf::UINT format) override {
    vpf::SIZE extent;
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text, count, &extent));
    lines.push_back(Line{std::u16string(text, static_cast<std::size_t>(count)), rect->right - rect->left, extent.cx,
                         format});
    return Win32WindowSystem::DrawTextW(dc, text, count, rect, format);
  }
  std::vector<Line> lines;
};

// Every panel kind at scales 1, 1.5 and 2 is painted into a capture of the scaled size, for
// example 1440 × 870 at 1.5. Each single-line text must be no wider than its box.
TEST_F(Win32Editor, EveryOneLineTextFitsItsBoxInTheFontsWineHas) {
  const ModuleKind kinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,   ModuleKind::Breakout,
                              ModuleKind::Player, ModuleKind::Recorder, ModuleKind::FaderBank, ModuleKind::Distributor};
  for (double factor : {1.0, 1.5, 2.0}) {
    for (ModuleKind kind : kinds) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " at " << factor);
      auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind));
      ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
      plugin->parameters.storeParameter(vp::kActiveStrips, 7.0 / 63.0);
      plugin->parameters.storeParameter(vp::kMaximumTail, 1.0);
      Capture capture(static_cast<int>(kWidth * factor), static_cast<int>(kHeight * factor));
      ASSERT_TRUE(capture.valid());
      MeasuringWindowSystem system;
      // paintPanel draws straight onto the scaled canvas, with no window and no message loop
      // involved.
      vp::PanelState state;
      vp::DcCanvas canvas(system, reinterpret_cast<vpf::HDC>(capture.dc()));
      vp::ScaledCanvas scaled(canvas, factor);
      vp::paintPanel(*plugin.get(), state, scaled);
      int lines = 0;
      for (const auto& line : system.lines) {
        // Texts without DT_SINGLELINE are skipped. At least five single-line texts must be checked
        // per panel.
        if (!(line.format & DT_SINGLELINE)) continue;
        ++lines;
        EXPECT_LE(line.width, line.box) << std::string(line.text.begin(), line.text.end());
      }
      EXPECT_GE(lines, 5);
      // Balances the host-less initialize above.
      plugin->terminate();
    }
  }
}

TEST_F(Win32Editor, LabelsLeaveTheDeviceContextAsTheyFoundIt) {
  Capture capture;
  ASSERT_TRUE(capture.valid());
  HDC dc = capture.dc();
  // A font, OPAQUE background mode and a text colour are set first. After the labels, the DC must
  // hold all three again.
  HFONT own = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Courier New");
  HGDIOBJ before = SelectObject(dc, own);
  SetBkMode(dc, OPAQUE);
  SetTextColor(dc, RGB(1, 2, 3));
  {
    vp::DcCanvas canvas(vpf::windowSystem(), reinterpret_cast<vpf::HDC>(dc));
    // A wide box, a 30 px box too narrow for its text, and a two-row box cover the single-line,
    // centred and wrapped layouts.
    canvas.drawLabel({10, 10, 290, 40}, u"Fits", {132, 203, 191}, 14, false, vp::TextLayout::SingleLine);
    canvas.drawLabel({10, 10, 40, 40}, u"Set smaller, then clipped", {132, 203, 191}, 14, true,
                     vp::TextLayout::Centered);
    canvas.drawLabel({10, 40, 290, 90}, u"Wrapped over lines", {237, 241, 235}, 17, false, vp::TextLayout::Wrapped);
  }
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), own);
  EXPECT_GT(capture.countOther(10, 10, 290, 90, Rgb{255, 0, 255}), 20) << "the labels were drawn";
  // The original font is selected back before `own` is deleted, because a font still selected into
  // a DC must not be deleted.
  SelectObject(dc, before);
  DeleteObject(own);
}

// As the SDK's editor host: a size getSize already answers needs nothing; otherwise the host's
// window is resized and the view told through onSize.
class ResizingFrame : public varnolith::testing::HostObject<IPlugFrame> {
 public:
  explicit ResizingFrame(HWND parent) : parent_(parent) {}
  // getSize is read before anything changes, so sizesAtRequest shows the size the view reported
  // when it asked.
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override {
    ViewRect current;
    view->getSize(&current);
    requests.push_back(*size);
    sizesAtRequest.push_back(current);
    // A request for the size already reported is answered kResultTrue, with no resize and no
    // onSize.
    if (current.getWidth() == size->getWidth() && current.getHeight() == size->getHeight()) return kResultTrue;
    // Otherwise the host window takes the requested size, and the view's onSize result becomes the
    // answer.
    SetWindowPos(parent_, nullptr, 0, 0, size->getWidth(), size->getHeight(), SWP_NOMOVE | SWP_NOZORDER);
    return view->onSize(size);
  }
  std::vector<ViewRect> requests;
  std::vector<ViewRect> sizesAtRequest;

 private:
  HWND parent_;
};

TEST_F(Win32Editor, ContentScaleSizesTheChildWindowAndPaintsAtTheFactor) {
  EditorHost host(ModuleKind::Input);
  ASSERT_TRUE(host.initialized && host.view);
  auto scaling = queryInterfacePtr<IPlugViewContentScaleSupport>(host.view.get());
  ASSERT_TRUE(scaling);
  // At 1.5 the view reports 960 × 1.5 = 1440 by 580 × 1.5 = 870, and attaching makes the child
  // that size.
  ASSERT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
  ViewRect size;
  ASSERT_EQ(host.view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 1440);
  EXPECT_EQ(size.getHeight(), 870);
  ASSERT_EQ(host.attach(), kResultOk);
  RECT client{};
  GetClientRect(host.editor(), &client);
  EXPECT_EQ(client.right, 1440);
  EXPECT_EQ(client.bottom, 870);

  // A move to a 200 % screen while open: the view asks the frame while getSize still answers the
  // old size, the child window follows the host's onSize and paints at twice the size.
  auto frame = varnolith::testing::makeHostObject<ResizingFrame>(host.parent);
  ASSERT_EQ(host.view->setFrame(frame.get()), kResultOk);
  EXPECT_TRUE(frame->requests.empty()) << "nothing pending";
  // At 2.0 the view asks the frame for 1920 × 1160 while getSize still answers 1440 wide.
  // ResizingFrame therefore sees a change, resizes the host and calls onSize, and the child
  // follows.
  ASSERT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);
  ASSERT_EQ(frame->requests.size(), 1u);
  EXPECT_EQ(frame->requests[0].getWidth(), 1920);
  EXPECT_EQ(frame->requests[0].getHeight(), 1160);
  EXPECT_EQ(frame->sizesAtRequest[0].getWidth(), 1440);
  GetClientRect(host.editor(), &client);
  EXPECT_EQ(client.right, 1920);
  EXPECT_EQ(client.bottom, 1160);
  Capture capture(1920, 1160);
  ASSERT_TRUE(capture.valid());
  host.printInto(capture);
  EXPECT_EQ(capture.countOther(0, 0, 1920, 1160, Rgb{255, 0, 255}), 1920 * 1160) << "every pixel is painted";
  // At twice the size every panel row becomes two. The rule at y 87 becomes rows 174 and 175, with
  // the band above and the background from 176.
  EXPECT_EQ(capture.at(1900, 172), (Rgb{33, 49, 57})) << "header band";
  EXPECT_EQ(capture.at(1900, 174), (Rgb{76, 97, 103})) << "header rule, two rows";
  EXPECT_EQ(capture.at(1900, 175), (Rgb{76, 97, 103}));
  EXPECT_EQ(capture.at(1900, 176), (Rgb{18, 30, 36})) << "background";
  // Track row 401 at 1× lands at 802, inside the doubled rows.
  EXPECT_EQ(capture.at(200, 802), (Rgb{6, 12, 17})) << "gain track, rows 794 to 811";
  // The 1× title box (26,13)–(820,46) doubled covers four times the area, hence 2000 rather than
  // 500.
  EXPECT_GT(capture.countOther(52, 26, 1640, 92, Rgb{33, 49, 57}), 2000) << "the title at twice the size";
  EXPECT_TRUE(capture.writePng(programDirectory() / "win32-input-2.0x.png"));

  // Mouse positions are window pixels: the gain cap at 0 dB sits at x 1596 on this window.
  const double start = host.plugin->parameters.readParameter(vp::kGain);
  // The 0 dB cap at x 798 is at 1596 here. A drag of 172 window pixels is 86 panel pixels and
  // gives the same 86/863 change as at 1×.
  host.send(WM_LBUTTONDOWN, MK_LBUTTON, 1596, 800);
  host.send(WM_MOUSEMOVE, MK_LBUTTON, 1596 - 172, 800);
  host.send(WM_LBUTTONUP, 0, 1596 - 172, 800);
  EXPECT_NEAR(host.plugin->parameters.readParameter(vp::kGain), start - 86.0 / 863.0, 1e-9);
  // Detaches the frame before `frame`, declared after `host`, goes out of scope.
  host.view->setFrame(nullptr);
}

}  // namespace

namespace {

// Counts the calls that threw; the test resets it before use.
int throwingCalls = 0;

varnolith::platform::LRESULT throwingProcedure(varnolith::platform::HWND window, varnolith::platform::UINT message,
                                               varnolith::platform::WPARAM wParam,
                                               varnolith::platform::LPARAM lParam) {
  // WM_APP + 1 throws std::bad_alloc out of the procedure. Every other message goes to the default
  // procedure through the window system.
  if (message == WM_APP + 1) {
    ++throwingCalls;
    throw std::bad_alloc();
  }
  return varnolith::platform::windowSystem().DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// A class registered through the window system with a throwing procedure. The test expects
// SendMessageW to return 0 after each throw and the window to stay alive.
TEST_F(Win32Editor, AProcedureThatThrowsAnswersAndItsWindowLivesOn) {
  auto& system = varnolith::platform::windowSystem();
  varnolith::platform::WNDCLASSW wc;
  wc.lpfnWndProc = throwingProcedure;
  wc.hInstance = reinterpret_cast<varnolith::platform::HINSTANCE>(GetModuleHandleW(nullptr));
  wc.lpszClassName = u"VarnolithThrowingClass";
  ASSERT_NE(system.RegisterClassW(&wc), 0);
  varnolith::platform::WNDCLASSW found;
  ASSERT_TRUE(system.GetClassInfoW(wc.hInstance, wc.lpszClassName, &found));
  // GetClassInfoW must give back the exact procedure pointer that was registered.
  EXPECT_EQ(found.lpfnWndProc, &throwingProcedure) << "the class reports the procedure it was given";
  HWND window = CreateWindowExW(0, L"VarnolithThrowingClass", L"t", 0, 0, 0, 50, 40, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  throwingCalls = 0;
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 0, 0), 0);
  EXPECT_EQ(SendMessageW(window, WM_APP + 1, 0, 0), 0) << "it still answers after a throw";
  EXPECT_EQ(throwingCalls, 2);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(window));
  // Unregistering comes after DestroyWindow, because a class that still has windows cannot be
  // unregistered.
  EXPECT_TRUE(system.UnregisterClassW(wc.lpszClassName, wc.hInstance));
}
