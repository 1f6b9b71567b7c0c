/*
 * Test helpers that bring up a plug-in, its editor view and a headless host window, and drive them
 * on the test thread. PluginUnderTest initializes the plug-in with a host object and a recording
 * handler and terminates it when destroyed. ScopedLatestAudio swaps decoded audio into the
 * player's latest slot and puts the old pointer and frame count back afterwards. HeadlessTest
 * resets the single shared headless system around each test and checks that windows and drawing
 * objects were released. AttachedEditor attaches a view to a host window and feeds it mouse
 * messages, timer ticks and paints, pumping after each so the messages are handled before the call
 * returns.
 */
#include "editor/editor_fixture.h"

#include <chrono>
#include <thread>

#include "platform/constants.h"
#include "vst3/string16.h"

namespace varnolith::testing {

PluginUnderTest::PluginUnderTest(ModuleKind kind)
    : host(makeHostObject<HostApplication>()),
      handler(makeHostObject<RecordingComponentHandler>()),
      plugin(Steinberg::IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind))) {
  // EXPECT rather than ASSERT, so a failed initialize still leaves the object built and terminate
  // runs in the destructor.
  EXPECT_EQ(plugin->initialize(host.get()), Steinberg::kResultOk);
  EXPECT_EQ(plugin->setComponentHandler(handler.get()), Steinberg::kResultOk);
}

PluginUnderTest::~PluginUnderTest() {
  if (plugin) plugin->terminate();
}

ScopedLatestAudio::ScopedLatestAudio(UtilityPlugin& plugin, plugins::DecodedAudio audio)
    : plugin_(plugin), audio_(std::move(audio)) {
  // The slot points at the member audio_, so this object must outlive every reader of latest;
  // copying is deleted for that reason.
  previous_ = plugin_.player.latest.exchange(&audio_);
  previousFrames_ = plugin_.player.frameCount.exchange(audio_.frameCount());
}

ScopedLatestAudio::~ScopedLatestAudio() {
  // The previous pointer is only put back, never freed: whoever set it still owns it.
  plugin_.player.latest.store(previous_);
  plugin_.player.frameCount.store(previousFrames_);
}

void HeadlessTest::SetUp() {
  system.reset();
  ASSERT_EQ(system.windowCount(), 0u);
  ASSERT_EQ(plugins::editorClassUserCount(), 0);
}

void HeadlessTest::TearDown() {
  // Pumping first lets pending destroy messages finish before the counts are checked.
  system.pump();
  EXPECT_EQ(system.windowCount(), 0u) << "a window outlived its test";
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  EXPECT_EQ(system.drawingObjectCount(), 0u) << "brushes, pens, fonts, bitmaps or contexts leaked";
  system.reset();
}

AttachedEditor::AttachedEditor(UtilityPlugin& plugin) {
  host = system.createHostWindow(1000, 700);
  view = plugin.createView("editor");
  EXPECT_NE(view, nullptr);
  if (view) {
    EXPECT_EQ(view->attached(host, "HWND"), Steinberg::kResultOk);
  }
  // The pump handles the creation messages the attach posted, so the child window exists when the
  // constructor returns.
  system.pump();
}

// The view is detached and released before its host window is destroyed.
AttachedEditor::~AttachedEditor() {
  if (view) {
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    view->release();
  }
  system.DestroyWindow(host);
}

// The editor's window is taken to be the host's first child.
HWND AttachedEditor::window() const {
  const auto children = platform::headless::instance().children(host);
  return children.empty() ? nullptr : children.front();
}

void AttachedEditor::mouse(platform::UINT message, int x, int y, platform::WPARAM keys) {
  // With no child window the message goes to the host, so a test can still send it.
  system.postMouse(window() ? window() : host, message, x, y, keys);
  system.pump();
}

void AttachedEditor::tick() {
  // Exactly one repaint interval passes, so the timer fires once.
  system.advanceTime(plugins::kRepaintIntervalMs);
  system.pump();
}

bool AttachedEditor::finishLoadByTimer(UtilityPlugin& plugin) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Real time is spun because the loader runs on another thread; the loop also ends at once when
  // no load is running.
  while (plugin.fileLoader.loading() && !plugin.fileLoader.finished()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  tick();
  return !plugin.fileLoader.loading();
}

std::vector<std::u16string> AttachedEditor::paintedTexts() {
  // Resetting first makes drawnTexts hold only what this paint records.
  system.reset();
  system.InvalidateRect(window(), nullptr, 0);
  system.pump();
  std::vector<std::u16string> texts;
  for (const auto& drawn : system.drawnTexts()) {
    if (drawn.window == window()) texts.push_back(drawn.text);
  }
  return texts;
}

void PrintTo(const DrawCall& call, std::ostream* os) {
  // Indexed by the enumerator's value, so this order must match DrawCall::Kind.
  static const char* const kinds[] = {"fill", "line", "label", "button", "knob"};
  *os << kinds[static_cast<int>(call.kind)] << " (" << call.rect.left << ", " << call.rect.top << ", "
      << call.rect.right << ", " << call.rect.bottom << ")";
  if (call.kind == DrawCall::Kind::Line) {
    *os << " (" << call.x1 << ", " << call.y1 << ") to (" << call.x2 << ", " << call.y2 << ") width " << call.width;
  }
  *os << " rgb(" << int(call.colour.red) << ", " << int(call.colour.green) << ", " << int(call.colour.blue) << ")";
  if (!call.text.empty()) *os << " \"" << Steinberg::utf16ToUtf8(call.text) << "\"";
  if (call.kind == DrawCall::Kind::Label) {
    *os << " " << call.height << " px" << (call.semibold ? " semibold" : "") << " layout "
        << static_cast<int>(call.layout);
  }
  if (call.active) *os << " active";
}

}  // namespace varnolith::testing
