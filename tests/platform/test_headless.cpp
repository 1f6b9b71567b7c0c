// The headless window system: classes, windows and their threads, messages, timers, capture,
// painting objects, message boxes and file dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/constants.h"
#include "platform/headless/headless_window_system.h"

namespace varnolith::platform::headless {
namespace {

// One record per call into recordingProc. The thread lets tests tell which thread ran the
// procedure.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
};
std::vector<Seen> seen;  // written on the window threads only while the test thread waits

// This is the window procedure of TestClass, and it records every message. On kWmNcCreate it
// stores lpCreateParams as user data, so a test can read the creation parameter back. It answers
// kWmApp with twice wParam, so a sent message's result is checkable: 21 comes back as 42.
// Everything else goes to DefWindowProcW, whose paint handling validates the window.
LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& system = instance();
  seen.push_back({message, wParam, lParam, system.GetCurrentThreadId()});
  if (message == kWmNcCreate) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    system.SetWindowLongPtrW(window, kGwlpUserData, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == kWmApp) return static_cast<LRESULT>(wParam * 2);
  return system.DefWindowProcW(window, message, wParam, lParam);
}

// Only the distinct addresses of these two objects matter: each address is used as a module
// handle, giving two modules for the same class name.
const char moduleA = 0;
const char moduleB = 0;
HINSTANCE instanceA() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&moduleA)); }
HINSTANCE instanceB() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&moduleB)); }

// Every test uses the one object instance() returns. SetUp therefore resets it and clears seen,
// and TearDown checks that the test destroyed its windows and deleted its drawing objects.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    system.reset();
    seen.clear();
    WNDCLASSW wc;
    wc.lpfnWndProc = recordingProc;
    wc.hInstance = instanceA();
    wc.lpszClassName = u"TestClass";
    // Each test starts with exactly TestClass of module A. TearDown unregisters it, so a test that
    // registers more classes must remove them itself.
    ASSERT_NE(system.RegisterClassW(&wc), 0);
  }
  void TearDown() override {
    // Pumping first delivers anything still queued before the class is unregistered and the counts
    // are checked.
    system.pump();
    EXPECT_TRUE(system.UnregisterClassW(u"TestClass", instanceA()));
    EXPECT_EQ(system.windowCount(), 0u);
    EXPECT_EQ(system.drawingObjectCount(), 0u);
    system.reset();
  }
  // A parent makes the window a child (kWsChild). The fixed 50 × 40 size is what the mouse, paint
  // and pixel tests rely on.
  HWND create(HWND parent = nullptr, void* param = nullptr) {
    return system.CreateWindowExW(0, u"TestClass", u"t", parent ? kWsChild : 0, 0, 0, 50, 40, parent, nullptr,
                                  instanceA(), param);
  }
  std::vector<UINT> messages() const {
    std::vector<UINT> result;
    for (const Seen& s : seen) result.push_back(s.message);
    return result;
  }

  HeadlessWindowSystem& system = instance();
};

TEST_F(Headless, ClassesAreRegisteredByNameAndModule) {
  WNDCLASSW wc;
  wc.lpfnWndProc = recordingProc;
  wc.hInstance = instanceA();
  wc.lpszClassName = u"TestClass";
  // The same name for the same module is refused with 0, and the reason is left in GetLastError.
  EXPECT_EQ(system.RegisterClassW(&wc), 0);
  EXPECT_EQ(system.GetLastError(), kErrorClassAlreadyExists);
  wc.hInstance = instanceB();  // the same name for another module is another class
  EXPECT_NE(system.RegisterClassW(&wc), 0);
  WNDCLASSW info;
  ASSERT_TRUE(system.GetClassInfoW(instanceB(), u"TestClass", &info));
  EXPECT_EQ(info.hInstance, instanceB());
  EXPECT_EQ(info.lpfnWndProc, &recordingProc);
  EXPECT_TRUE(system.UnregisterClassW(u"TestClass", instanceB()));
  EXPECT_FALSE(system.GetClassInfoW(instanceB(), u"TestClass", &info));
  EXPECT_EQ(system.GetLastError(), kErrorClassDoesNotExist);

  // A global class blocks the name for every module and is found from any of them.
  wc.style = kCsGlobalClass;
  wc.lpszClassName = u"Shared";
  ASSERT_NE(system.RegisterClassW(&wc), 0);
  wc.hInstance = instanceA();
  EXPECT_EQ(system.RegisterClassW(&wc), 0);
  EXPECT_EQ(system.GetLastError(), kErrorClassAlreadyExists);
  ASSERT_TRUE(system.GetClassInfoW(instanceA(), u"Shared", &info));
  // Looked up from module A, the global class still reports module B, the module that registered
  // it.
  EXPECT_EQ(info.hInstance, instanceB());
  // Only the registering module can unregister a global class.
  EXPECT_FALSE(system.UnregisterClassW(u"Shared", instanceA()));
  EXPECT_TRUE(system.UnregisterClassW(u"Shared", instanceB()));

  // A class with windows cannot go; an injected failure refuses as well.
  HWND window = create();
  EXPECT_FALSE(system.UnregisterClassW(u"TestClass", instanceA()));
  EXPECT_EQ(system.GetLastError(), kErrorClassHasWindows);
  system.DestroyWindow(window);
  // The fourth fault flag makes an otherwise valid unregister fail. setFaults({}) clears all
  // faults so TearDown's unregister succeeds.
  system.setFaults({false, false, false, true});
  EXPECT_FALSE(system.UnregisterClassW(u"TestClass", instanceA()));
  system.setFaults({});
}

TEST_F(Headless, ModuleOfAnAddress) {
  HMODULE module = nullptr;
  // This resolves the module that contains recordingProc's address. The first fault flag makes the
  // same lookup fail, and module is set to nullptr rather than left as it was.
  ASSERT_TRUE(system.GetModuleHandleExW(kGetModuleHandleExFlagFromAddress,
                                        reinterpret_cast<LPCWSTR>(&recordingProc), &module));
  EXPECT_NE(module, nullptr);
  system.setFaults({true, false, false, false});
  EXPECT_FALSE(system.GetModuleHandleExW(kGetModuleHandleExFlagFromAddress,
                                         reinterpret_cast<LPCWSTR>(&recordingProc), &module));
  EXPECT_EQ(module, nullptr);
}

TEST_F(Headless, CreationDeliversTheParameterAndDestructionTakesTheChildren) {
  int marker = 0;
  HWND parent = create(nullptr, &marker);
  ASSERT_NE(parent, nullptr);
  // kWmNcCreate arrives before kWmCreate. Because recordingProc stores lpCreateParams on
  // kWmNcCreate, user data holds &marker right after creation.
  EXPECT_EQ(messages(), (std::vector<UINT>{kWmNcCreate, kWmCreate}));
  EXPECT_EQ(system.GetWindowLongPtrW(parent, kGwlpUserData), reinterpret_cast<LONG_PTR>(&marker));
  HWND child = create(parent);
  EXPECT_EQ(system.children(parent), std::vector<HWND>{child});
  EXPECT_EQ(create(reinterpret_cast<HWND>(0x10)), nullptr);  // a child needs a parent that exists
  seen.clear();
  EXPECT_TRUE(system.DestroyWindow(parent));
  // Destroying the parent takes the child with it: both windows get kWmDestroy before either gets
  // kWmNcDestroy.
  EXPECT_EQ(messages(), (std::vector<UINT>{kWmDestroy, kWmDestroy, kWmNcDestroy, kWmNcDestroy}));
  EXPECT_FALSE(system.IsWindow(parent));
  EXPECT_FALSE(system.IsWindow(child));
  // A destroyed window's user data reads 0, and destroying it again fails with
  // kErrorInvalidWindowHandle.
  EXPECT_EQ(system.GetWindowLongPtrW(parent, kGwlpUserData), 0);
  EXPECT_FALSE(system.DestroyWindow(parent));
  EXPECT_EQ(system.GetLastError(), kErrorInvalidWindowHandle);
}

TEST_F(Headless, WindowsBelongToTheThreadThatCreatedThem) {
  HWND window = nullptr;
  DWORD creator = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> created{false};
  std::thread owner([&] {
    window = create();
    creator = system.GetCurrentThreadId();
    created = true;
    // The owner must keep pumping so the SendMessageW below can run on its thread. The 20-second
    // cap ends the thread if the test thread never sets stop.
    system.pumpUntil([&] { return stop.load(); }, std::chrono::seconds(20));
    // The owner destroys the window itself because only the creating thread may, as the check at
    // kErrorAccessDenied shows.
    system.DestroyWindow(window);
  });
  while (!created) std::this_thread::yield();
  EXPECT_EQ(system.GetWindowThreadProcessId(window, nullptr), creator);
  EXPECT_NE(creator, system.GetCurrentThreadId());
  // Another thread cannot destroy it.
  EXPECT_FALSE(system.DestroyWindow(window));
  EXPECT_EQ(system.GetLastError(), kErrorAccessDenied);
  // A sent message runs on the owner and returns its result to the sender.
  seen.clear();
  // The sender blocks until the owner thread has run recordingProc, which returns 21 * 2.
  EXPECT_EQ(system.SendMessageW(window, kWmApp, 21, 0), 42);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread, creator);
  stop = true;
  // Joining after stop guarantees that the owner's DestroyWindow has run before IsWindow is
  // checked.
  owner.join();
  EXPECT_FALSE(system.IsWindow(window));
}

TEST_F(Headless, PostedMessagesWaitForThePump) {
  HWND window = create();
  seen.clear();
  EXPECT_TRUE(system.PostMessageW(window, kWmApp, 1, 2));
  EXPECT_TRUE(seen.empty());
  // pump returns the number of messages it delivered.
  EXPECT_EQ(system.pump(), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, 1u);
  EXPECT_EQ(seen[0].lParam, 2);
  // Messages for a window that went away in between are dropped.
  system.PostMessageW(window, kWmApp, 3, 4);
  system.DestroyWindow(window);
  // seen is cleared after the destroy so that only the stale posted message could show up. None
  // does.
  seen.clear();
  system.pump();
  EXPECT_TRUE(seen.empty());
}

TEST_F(Headless, TimersPostCoalescedMessages) {
  HWND window = create();
  EXPECT_EQ(system.SetTimer(window, 1, 100, nullptr), 1u);
  EXPECT_EQ(system.timerInterval(window, 1), 100u);
  seen.clear();
  // advanceTime moves the system's clock without waiting. With a 100 ms interval, the timer is not
  // due at 99 and is due at 100.
  system.advanceTime(99);
  system.pump();
  EXPECT_TRUE(seen.empty());
  system.advanceTime(1);
  // By 350 the timer has come due three times, yet the queue holds only one kWmTimer, with wParam
  // 1 as its id.
  system.advanceTime(250);  // due twice more before the pump: still one message
  system.pump();
  EXPECT_EQ(messages(), std::vector<UINT>{kWmTimer});
  EXPECT_EQ(seen[0].wParam, 1u);
  EXPECT_TRUE(system.KillTimer(window, 1));
  // The second kill fails because the timer no longer exists. The 1000 ms advance after it then
  // posts nothing.
  EXPECT_FALSE(system.KillTimer(window, 1));
  seen.clear();
  system.advanceTime(1000);
  system.pump();
  EXPECT_TRUE(seen.empty());
  system.DestroyWindow(window);
}

TEST_F(Headless, InvalidationPaintsOnThePump) {
  HWND window = create();
  EXPECT_FALSE(system.needsPaint(window));  // not shown
  // A null rectangle invalidates the whole window. The last argument is the erase flag, 0 here.
  system.InvalidateRect(window, nullptr, 0);
  EXPECT_TRUE(system.needsPaint(window));
  seen.clear();
  system.pump();
  EXPECT_EQ(messages(), std::vector<UINT>{kWmPaint});  // default handling validates
  EXPECT_FALSE(system.needsPaint(window));
  // paintCount counts the paints the window has had.
  EXPECT_EQ(system.paintCount(window), 1);
  system.InvalidateRect(window, nullptr, 1);  // with erase: WM_ERASEBKGND inside BeginPaint
  seen.clear();
  system.pump();
  EXPECT_EQ(messages(), (std::vector<UINT>{kWmPaint, kWmEraseBkgnd}));
  system.DestroyWindow(window);
}

TEST_F(Headless, CaptureRoutesTheMouseAndAnnouncesItsLoss) {
  HWND a = create();
  HWND b = create();
  seen.clear();
  // Coordinates are client-relative. 60 lies past the 50-pixel width, so nothing is posted, while
  // 49,39 is the last pixel inside.
  EXPECT_FALSE(system.postMouse(a, kWmMouseMove, 60, 10, 0));  // outside a 50 × 40 window
  EXPECT_TRUE(system.postMouse(a, kWmMouseMove, 49, 39, 0));
  system.pump();
  EXPECT_EQ(pointX(seen.back().lParam), 49);
  // SetCapture returns the previous capture window, none at first.
  EXPECT_EQ(system.SetCapture(a), nullptr);
  EXPECT_EQ(system.captureWindow(), a);
  seen.clear();
  EXPECT_TRUE(system.postMouse(a, kWmLButtonUp, -5, 900, 0));  // captured: delivered anywhere
  system.pump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(pointX(seen[0].lParam), -5);
  EXPECT_EQ(pointY(seen[0].lParam), 900);
  seen.clear();
  EXPECT_EQ(system.SetCapture(b), a);  // a loses the capture
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, kWmCaptureChanged);
  // The window losing capture (a) gets kWmCaptureChanged with the window gaining it (b) in lParam.
  EXPECT_EQ(seen[0].lParam, reinterpret_cast<LPARAM>(b));
  seen.clear();
  EXPECT_TRUE(system.ReleaseCapture());
  // Releasing sends kWmCaptureChanged to b, the holder, and leaves no capture window.
  EXPECT_EQ(messages(), std::vector<UINT>{kWmCaptureChanged});
  EXPECT_EQ(system.captureWindow(), nullptr);
  system.DestroyWindow(a);
  system.DestroyWindow(b);
}

// Double buffering: fill a bitmap in a memory context, then copy it onto the window with BitBlt
// and read the result through pixel.
TEST_F(Headless, DoubleBufferAndDrawingObjects) {
  HWND window = create();
  PAINTSTRUCT paint;
  HDC dc = system.BeginPaint(window, &paint);
  HDC memory = system.CreateCompatibleDC(dc);
  HBITMAP bitmap = system.CreateCompatibleBitmap(dc, 50, 40);
  // A fresh memory context already has a default bitmap selected. It comes back as previous and
  // must be selected again before the new bitmap can be deleted.
  HGDIOBJ previous = system.SelectObject(memory, bitmap);
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(system.SelectObject(dc, bitmap), nullptr);  // a window context takes no bitmap
  HBRUSH brush = system.CreateSolidBrush(rgb(10, 20, 30));
  RECT all{0, 0, 50, 40};
  system.FillRect(memory, &all, brush);
  EXPECT_EQ(system.pixel(window, 10, 10), 0u);  // nothing on the window yet
  EXPECT_TRUE(system.BitBlt(dc, 0, 0, 50, 40, memory, 0, 0, kSrcCopy));
  EXPECT_EQ(system.pixel(window, 10, 10), rgb(10, 20, 30));
  EXPECT_FALSE(system.DeleteObject(bitmap));  // still selected: refused
  system.SelectObject(memory, previous);
  EXPECT_TRUE(system.DeleteObject(bitmap));
  EXPECT_TRUE(system.DeleteObject(brush));
  EXPECT_TRUE(system.DeleteDC(memory));
  EXPECT_FALSE(system.DeleteDC(dc));  // the paint context ends with EndPaint
  system.EndPaint(window, &paint);
  system.DestroyWindow(window);
}

TEST_F(Headless, PenLinesExcludeTheirEndPoint) {
  HWND window = create();
  PAINTSTRUCT paint;
  HDC dc = system.BeginPaint(window, &paint);
  // A solid pen 2 wide. The line from x 5 to x 15 on row 10 covers x 5 to 14 and rows 9 and 10, as
  // the pixel checks below show.
  HPEN pen = system.CreatePen(kPsSolid, 2, rgb(200, 0, 0));
  HGDIOBJ previous = system.SelectObject(dc, pen);
  system.MoveToEx(dc, 5, 10, nullptr);
  system.LineTo(dc, 15, 10);
  POINT at;
  system.MoveToEx(dc, 30, 30, &at);
  // MoveToEx reports the old position, which LineTo left at its end point, 15.
  EXPECT_EQ(at.x, 15);
  system.SelectObject(dc, previous);
  system.DeleteObject(pen);
  system.EndPaint(window, &paint);
  EXPECT_EQ(system.pixel(window, 5, 10), rgb(200, 0, 0));
  EXPECT_EQ(system.pixel(window, 14, 9), rgb(200, 0, 0));  // two pixels wide: rows 9 and 10
  EXPECT_EQ(system.pixel(window, 15, 10), 0u);
  EXPECT_EQ(system.pixel(window, 5, 11), 0u);
  system.DestroyWindow(window);
}

// Measuring draws and records nothing; a wrapped text measures taller than on one line, its
// widest line within the width. The record of drawn texts keeps the latest ones only.
TEST_F(Headless, TextIsMeasuredWithoutDrawingAndItsRecordStaysBounded) {
  HWND window = create();
  PAINTSTRUCT paint;
  HDC dc = system.BeginPaint(window, &paint);
  HFONT font = system.CreateFontW(-14, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Segoe UI");
  HGDIOBJ previous = system.SelectObject(dc, font);
  const std::u16string text = u"several words that need more than one line";
  SIZE line;
  ASSERT_TRUE(system.GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &line));
  // An empty rectangle with kDtCalcRect is grown to the text's extent instead of drawn into. The
  // returned height and size match GetTextExtentPoint32W for one line.
  RECT single{10, 20, 10, 20};
  EXPECT_EQ(system.DrawTextW(dc, text.data(), -1, &single, kDtCalcRect | kDtSingleLine), line.cy);
  EXPECT_EQ(single.right - single.left, line.cx);
  EXPECT_EQ(single.bottom - single.top, line.cy);
  // At half the one-line width, word breaking needs at least two lines. The rectangle keeps its
  // width limit and gets the wrapped height.
  RECT wrapped{10, 20, 10 + line.cx / 2, 20};
  const int height = system.DrawTextW(dc, text.data(), -1, &wrapped, kDtCalcRect | kDtWordBreak);
  EXPECT_GE(height, 2 * line.cy);
  EXPECT_EQ(wrapped.bottom - wrapped.top, height);
  EXPECT_LE(wrapped.right - wrapped.left, line.cx / 2);
  EXPECT_TRUE(system.drawnTexts().empty());
  // A diagonal of blank pixels shows that measuring drew nothing.
  for (int y = 0; y < 40; ++y) EXPECT_EQ(system.pixel(window, 5 + y, y), 0u);

  // 20000 single-digit draws; the last, i = 19999, draws "9". The record must keep between 1000
  // and 8192 entries, with the newest last.
  for (int i = 0; i < 20000; ++i) {
    const std::u16string number(1, static_cast<char16_t>(u'0' + i % 10));
    RECT box{0, 0, 50, 40};
    system.DrawTextW(dc, number.data(), 1, &box, kDtSingleLine);
  }
  const auto texts = system.drawnTexts();
  EXPECT_LE(texts.size(), 8192u);
  EXPECT_GE(texts.size(), 1000u);
  EXPECT_EQ(texts.back().text, u"9") << "the latest text is kept";
  system.SelectObject(dc, previous);
  system.DeleteObject(font);
  system.EndPaint(window, &paint);
  system.DestroyWindow(window);
}

TEST_F(Headless, MessageBoxesAndDialogsFollowTheScript) {
  // With no answer queued a box answers kIdOk. queueMessageBoxAnswer sets the answer of the next
  // box only.
  EXPECT_EQ(system.MessageBoxW(nullptr, u"Wide \u00E9", u"Caption", kMbOk | kMbIconInformation), kIdOk);
  system.queueMessageBoxAnswer(2);
  EXPECT_EQ(system.MessageBoxA(nullptr, "Narrow \xC3\xA9", "Cap", kMbOk | kMbIconError), 2);
  const auto boxes = system.messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[0].wide);
  // Wide and narrow boxes alike record their text as UTF-8, so é appears as the bytes C3 A9 in
  // both.
  EXPECT_EQ(boxes[0].text, "Wide \xC3\xA9");
  EXPECT_EQ(boxes[0].type & kMbIconMask, kMbIconInformation);
  EXPECT_FALSE(boxes[1].wide);
  EXPECT_EQ(boxes[1].caption, "Cap");
  EXPECT_EQ(boxes[1].type & kMbIconMask, kMbIconError);

  // Eight UTF-16 units, all zero. The filter is a NUL-separated list of label and pattern pairs.
  std::vector<char16_t> buffer(8, 0);
  OPENFILENAMEW ofn;
  ofn.lpstrFilter = u"A\0*.a\0";
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = 8;
  // Nothing is queued, so the dialog counts as cancelled and returns false.
  EXPECT_FALSE(system.GetOpenFileNameW(&ofn));  // nothing queued: cancelled
  system.queueFileDialog({FileDialogAnswer::Kind::Choose, u"x.wav"});
  system.queueFileDialog({FileDialogAnswer::Kind::Choose, u"too-long.wav"});
  system.queueFileDialog({FileDialogAnswer::Kind::Fail, {}});
  EXPECT_TRUE(system.GetSaveFileNameW(&ofn));
  EXPECT_EQ(std::u16string(buffer.data()), u"x.wav");
  // "too-long.wav" needs 12 units plus a terminator, more than nMaxFile, so the choice is refused
  // and the buffer keeps x.wav.
  EXPECT_FALSE(system.GetSaveFileNameW(&ofn));  // does not fit in 8 units
  EXPECT_FALSE(system.GetOpenFileNameW(&ofn));
  const auto dialogs = system.fileDialogs();
  // Every call is recorded, including the cancelled, refused and failed ones, so 4 in all.
  ASSERT_EQ(dialogs.size(), 4u);
  EXPECT_FALSE(dialogs[0].save);
  EXPECT_TRUE(dialogs[1].save);
  EXPECT_EQ(dialogs[0].filter, (std::vector<std::u16string>{u"A", u"*.a"}));
  // bufferAllZero records the buffer as the call found it. The first save saw zeros, and the next
  // call saw x.wav left by it.
  EXPECT_TRUE(dialogs[1].bufferAllZero);
  EXPECT_FALSE(dialogs[2].bufferAllZero);  // still holds x.wav
}

}  // namespace
}  // namespace varnolith::platform::headless
