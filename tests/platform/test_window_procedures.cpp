// What the headless dispatch (and the X11 embedding, which runs on it) does with procedures that
// throw, and the bounded log of drawn texts.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/constants.h"
#include "platform/headless/headless_window_system.h"

namespace varnolith::platform::headless {
namespace {

// The message the procedure throws on; a paint throws std::bad_alloc half way, while any other
// matching message throws before default handling. SetUp and TearDown clear it so later messages
// are handled normally.
UINT throwOn = 0;  // the message the procedure throws on, 0 for none
int handled = 0;   // paints finished
int apps = 0;      // kWmApp messages handled

// Paints as the editor does (window context, memory context, bitmap, text), throwing half way
// when asked to.
LRESULT paintingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& system = instance();
  if (message == kWmPaint) {
    PAINTSTRUCT paint;
    HDC dc = system.BeginPaint(window, &paint);
    HDC memory = system.CreateCompatibleDC(dc);
    HBITMAP bitmap = system.CreateCompatibleBitmap(dc, 50, 40);
    HGDIOBJ previous = system.SelectObject(memory, bitmap);
    RECT rect{0, 0, 50, 40};
    system.DrawTextW(memory, u"level", -1, &rect, kDtSingleLine);
    // Thrown after the memory context and bitmap are created and selected but before any is freed,
    // so the test can check that the dispatch frees them.
    if (throwOn == kWmPaint) throw std::bad_alloc();
    system.SelectObject(memory, previous);
    system.DeleteObject(bitmap);
    system.DeleteDC(memory);
    system.EndPaint(window, &paint);
    ++handled;
    return 0;
  }
  if (message == throwOn) throw std::runtime_error("refused");
  if (message == kWmApp) ++apps;
  return system.DefWindowProcW(window, message, wParam, lParam);
}

// Its address gives a non-null module handle that is the same on every call, so registration,
// creation and unregistration all name one module.
const char moduleTag = 0;
HINSTANCE module() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&moduleTag)); }

class WindowProcedures : public ::testing::Test {
 protected:
  // Resets the shared system and the counters so that no test sees another's windows, drawing
  // objects or counts.
  void SetUp() override {
    system.reset();
    throwOn = 0;
    handled = 0;
    apps = 0;
    WNDCLASSW wc;
    wc.lpfnWndProc = paintingProc;
    wc.hInstance = module();
    wc.lpszClassName = u"ThrowingClass";
    ASSERT_NE(system.RegisterClassW(&wc), 0);
  }
  void TearDown() override {
    // Cleared before the last pump so pending messages are handled instead of throwing; every test
    // must destroy its window, or the count checks below fail.
    throwOn = 0;
    system.pump();
    EXPECT_TRUE(system.UnregisterClassW(u"ThrowingClass", module()));
    EXPECT_EQ(system.windowCount(), 0u);
    EXPECT_EQ(system.drawingObjectCount(), 0u);
    system.reset();
  }
  HWND create() {
    return system.CreateWindowExW(0, u"ThrowingClass", u"t", kWsVisible, 0, 0, 50, 40, nullptr, nullptr, module(),
                                  nullptr);
  }
  HeadlessWindowSystem& system = instance();
};

TEST_F(WindowProcedures, AThrowingCreationFailsCleanly) {
  // Throwing on either creation message must make CreateWindowExW return null and leave no window
  // behind.
  for (UINT message : {kWmNcCreate, kWmCreate}) {
    SCOPED_TRACE(message);
    throwOn = message;
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(system.windowCount(), 0u);
  }
}

TEST_F(WindowProcedures, APaintThatThrowsFreesWhatItOpenedAndPaintsAgainLater) {
  HWND window = create();
  ASSERT_NE(window, nullptr);
  throwOn = kWmPaint;
  system.pump();  // the first paint throws half way
  EXPECT_TRUE(system.IsWindow(window));
  EXPECT_EQ(system.drawingObjectCount(), 0u) << "the paint's contexts and bitmap are freed";
  // The throw interrupted the paint before EndPaint, so the window still needs painting.
  EXPECT_TRUE(system.needsPaint(window)) << "the window asks for another paint";
  throwOn = 0;
  system.pump();
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(system.needsPaint(window));
  EXPECT_TRUE(system.DestroyWindow(window));
}

TEST_F(WindowProcedures, AThrowingMessageDoesNotStopThePump) {
  HWND window = create();
  system.pump();
  // Cleared after the first pump so that only the posted kWmApp message is counted.
  apps = 0;
  throwOn = kWmTimer;
  system.PostMessageW(window, kWmTimer, 1, 0);
  system.PostMessageW(window, kWmApp, 0, 0);
  // A sent message whose procedure throws still returns, here with 0.
  EXPECT_EQ(system.SendMessageW(window, kWmTimer, 1, 0), 0);  // a sent one answers too
  system.pump();
  EXPECT_EQ(apps, 1) << "the message after the throwing one was handled";
  EXPECT_TRUE(system.DestroyWindow(window));
}

TEST_F(WindowProcedures, TheDrawnTextLogKeepsOnlyTheLatestPaint) {
  HWND window = create();
  // Each cycle gives one paint that draws one text, so 50 paints leave a single logged text.
  for (int i = 0; i < 50; ++i) {
    system.InvalidateRect(window, nullptr, 0);
    system.pump();
  }
  EXPECT_EQ(system.paintCount(window), 50);
  EXPECT_EQ(system.drawnTexts().size(), 1u);
  EXPECT_TRUE(system.DestroyWindow(window));
}

}  // namespace
}  // namespace varnolith::platform::headless
