// A right press on a control asks the host for its context menu (IComponentHandler3) with the
// control's parameter and pops it up at the pointer, in the view's pixels; nothing else changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "params/parameter_ids.h"
#include "vst3/iplugviewcontentscalesupport.h"

namespace varnolith::testing {
namespace {

using enum plugins::ParamId;
using Call = RecordingComponentHandler::Call;
using Lines = std::vector<std::string>;
using platform::kMkLButton;
using platform::kMkRButton;
using platform::kWmContextMenu;
using platform::kWmLButtonDown;
using platform::kWmLButtonUp;
using platform::kWmMouseMove;
using platform::kWmMouseWheel;
using platform::kWmRButtonDown;
using platform::kWmRButtonUp;

class ContextMenu : public HeadlessTest {
 protected:
  // The press carries MK_RBUTTON and the release carries no flags; OnlyTheRightPressAsks shows
  // that only the press asks the host for a menu.
  static void rightClick(AttachedEditor& editor, int x, int y) {
    editor.mouse(kWmRButtonDown, x, y, kMkRButton);
    editor.mouse(kWmRButtonUp, x, y);
  }
  // The window's pixels once repainted: the whole panel as the user sees it.
  std::vector<std::uint32_t> pixels(AttachedEditor& editor) {
    // Invalidating the whole client area and pumping makes the copy show a paint of the current
    // state, so two snapshots differ only if the panel itself changed.
    system.InvalidateRect(editor.window(), nullptr, 0);
    system.pump();
    std::vector<std::uint32_t> out;
    int width = 0;
    int height = 0;
    // Width and height are discarded: callers compare only the pixel vectors, and the test only
    // needs a failed copy to be reported.
    EXPECT_TRUE(system.copyPixels(editor.window(), out, width, height));
    return out;
  }
  // These are the three lines the recording handler notes for one shown menu: creation with the
  // id, the popup at the point, and the menu's release. The point is passed as pressed because at
  // scale 1 window pixels and panel units coincide.
  static Lines shown(ParamID id, int x, int y) {
    return {"createContextMenu " + std::to_string(id), "popup " + std::to_string(x) + " " + std::to_string(y),
            "menu released"};
  }
};

// Routing kinds: gain slider (17, 365, 924, 440), its readout (31, 448, 919, 491), count buttons
// y 222..266 at x 29..98 and 112..181. FADER BANK strip 1: mute (38, 204, 114, 235), fader
// (43, 240, 113, 463), readout (30, 463, 124, 491); strip 2 is 115 to the right; page buttons
// y 525..560. PLAYER and RECORDER: file, run, stop and transport buttons y 112..155; tail
// buttons y 421..460 at x 30..168 and 181..319.
TEST_F(ContextMenu, ARightPressOnAControlShowsTheHostsMenuForItsParameter) {
  // The id is an int64 so that -1 can mark a spot with no control, which must leave menuCalls
  // empty.
  const struct {
    const char* name;
    ModuleKind kind;
    int x, y;
    std::int64_t id;  // -1: no control, no call
    bool secondPage = false;
  } cases[] = {
      {"input gain slider", ModuleKind::Input, 400, 400, kGain},
      {"output gain slider at its left end", ModuleKind::Output, 17, 365, kGain},
      {"output gain readout", ModuleKind::Output, 600, 470, kGain},
      {"input above the slider", ModuleKind::Input, 400, 300, -1},
      {"input header", ModuleKind::Input, 400, 40, -1},
      {"summing one input fewer", ModuleKind::Summing, 50, 240, kActiveStrips},
      {"breakout one output more", ModuleKind::Breakout, 181, 266, kActiveStrips},
      {"distributor between the count buttons", ModuleKind::Distributor, 105, 240, -1},
      {"fader 1", ModuleKind::FaderBank, 80, 300, kFaderGainBase},
      {"fader 2 readout", ModuleKind::FaderBank, 220, 475, kFaderGainBase + 1},
      {"mute 1", ModuleKind::FaderBank, 60, 220, kFaderMuteBase},
      {"mute 8", ModuleKind::FaderBank, 900, 220, kFaderMuteBase + 7},
      {"strip count", ModuleKind::FaderBank, 720, 120, kActiveStrips},
      {"fader 9 on page 2", ModuleKind::FaderBank, 80, 300, kFaderGainBase + 8, true},
      {"page button", ModuleKind::FaderBank, 100, 540, -1},
      {"between strips 1 and 2", ModuleKind::FaderBank, 120, 300, -1},
      {"play", ModuleKind::Player, 250, 130, kPlayRecord},
      {"stop", ModuleKind::Player, 400, 130, kPlayRecord},
      {"follow transport", ModuleKind::Recorder, 600, 130, kFollowTransport},
      {"file button", ModuleKind::Player, 100, 130, -1},
      {"tail shorter", ModuleKind::Recorder, 100, 440, kMaximumTail},
      {"tail longer", ModuleKind::Recorder, 319, 460, kMaximumTail},
      {"player where the recorder has its tail", ModuleKind::Player, 100, 440, -1},
  };
  // Each case builds its own plug-in and editor, so a page switch or strip count from one case
  // cannot reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUnderTest plugin(c.kind);
    // The strip count is stored as 15 steps of 63. Mute 8 and fader 9 on page 2 rely on this
    // count.
    if (c.kind == ModuleKind::FaderBank) plugin->parameters.storeParameter(kActiveStrips, 15.0 / 63.0);
    AttachedEditor editor(*plugin);
    plugin.handler->view = editor.view;
    // The press at (100, 540) falls on the page buttons (y 525..560) and switches to page 2 before
    // the snapshot.
    if (c.secondPage) editor.press(100, 540);
    const auto before = pixels(editor);
    // Clearing the calls after the snapshot means any edits from the page press do not count
    // against the right click.
    plugin.handler->calls.clear();

    rightClick(editor, c.x, c.y);
    // A spot with no control must not even call createContextMenu, not merely skip the popup.
    EXPECT_EQ(plugin.handler->menuCalls, c.id < 0 ? Lines{} : shown(static_cast<ParamID>(c.id), c.x, c.y));
    EXPECT_TRUE(plugin.handler->calls.empty()) << "a right-click edits nothing";
    EXPECT_EQ(pixels(editor), before) << "nor changes the panel";
    EXPECT_EQ(system.captureWindow(), nullptr) << "nor starts a drag";
    // A count above 2 would mean the IComponentHandler3 that the plug-in queried was still held.
    EXPECT_EQ(plugin.handler->refCount(), 2u) << "the handler's IComponentHandler3 was released";
  }
}

// Hit-testing works in panel units, the menu is placed in the view's pixels: those of getSize.
TEST_F(ContextMenu, AtAContentScaleThePopupIsPlacedInWindowPixels) {
  // Each press point is the panel point times the scale. For example, 900 × 1.5 = 1350 and 400 ×
  // 1.5 = 600, and 250 × 1.25 = 312.5, which gives 313; 313 / 1.25 = 250.4 still lands on the tail
  // button.
  const struct {
    ModuleKind kind;
    float scale;
    int x, y;  // window pixels
    ParamID id;
  } cases[] = {
      {ModuleKind::Input, 1.5f, 1350, 600, kGain},  // panel (900, 400)
      {ModuleKind::FaderBank, 2.0f, 120, 440, kFaderMuteBase},  // panel (60, 220)
      {ModuleKind::Recorder, 1.25f, 313, 550, kMaximumTail},  // panel (250, 440)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    PluginUnderTest plugin(c.kind);
    // The view is created by hand rather than through AttachedEditor so that the scale can be set
    // before attached().
    Steinberg::IPlugView* view = plugin->createView("editor");
    ASSERT_EQ(Steinberg::queryInterfacePtr<Steinberg::IPlugViewContentScaleSupport>(view)->setContentScaleFactor(
                  c.scale),
              Steinberg::kResultOk);
    HWND host = system.createHostWindow(2000, 1200);
    ASSERT_EQ(view->attached(host, "HWND"), Steinberg::kResultOk);
    // The editor's window is taken as the host window's first child.
    const HWND window = system.children(host).front();
    // The press is posted, so it reaches the window only through the queue, and pump() delivers
    // it.
    system.postMouse(window, kWmRButtonDown, c.x, c.y, kMkRButton);
    system.pump();
    // The popup must receive the window pixels that were pressed, not the panel units used for
    // hit-testing.
    EXPECT_EQ(plugin.handler->menuCalls, shown(c.id, c.x, c.y));
    // The view is detached and released before the host window is destroyed.
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    view->release();
    system.DestroyWindow(host);
  }
}

// The test covers two host kinds: one without IComponentHandler3, and one whose createContextMenu
// returns null.
TEST_F(ContextMenu, AHostWithoutMenusLeavesTheRightClickWithoutEffect) {
  for (const ContextMenus menus : {ContextMenus::Unsupported, ContextMenus::Refused}) {
    const bool refused = menus == ContextMenus::Refused;
    SCOPED_TRACE(refused ? "createContextMenu answers null" : "no IComponentHandler3");
    PluginUnderTest plugin(ModuleKind::FaderBank);
    plugin.handler->contextMenus = menus;
    AttachedEditor editor(*plugin);
    const auto before = pixels(editor);
    rightClick(editor, 80, 300);
    rightClick(editor, 60, 220);
    // A refusing host is still asked once per control, for fader 1 at (80, 300) and mute 1 at (60,
    // 220). With a null menu there is no popup and no release line, and a host without the
    // interface is never asked.
    EXPECT_EQ(plugin.handler->menuCalls, refused ? (Lines{"createContextMenu 100", "createContextMenu 200"}) : Lines{});
    EXPECT_TRUE(plugin.handler->calls.empty());
    EXPECT_EQ(pixels(editor), before);
    // The reference count stays at 2 in both modes, so no failed query or null menu leaves a
    // reference behind.
    EXPECT_EQ(plugin.handler->refCount(), 2u);
  }
}

// Only the press asks: its release, and a WM_CONTEXTMENU that follows it, show no second menu.
TEST_F(ContextMenu, OnlyTheRightPressAsks) {
  PluginUnderTest plugin(ModuleKind::Input);
  AttachedEditor editor(*plugin);
  // A release and a WM_CONTEXTMENU with no right press before them must ask nothing.
  editor.mouse(kWmRButtonUp, 400, 400);
  system.SendMessageW(editor.window(), kWmContextMenu, reinterpret_cast<platform::WPARAM>(editor.window()),
                      platform::makePointParam(400, 400));
  EXPECT_TRUE(plugin.handler->menuCalls.empty());
  // After a real press, the release and the WM_CONTEXTMENU that follow must not add a second set
  // of lines.
  editor.mouse(kWmRButtonDown, 400, 400, kMkRButton);
  editor.mouse(kWmRButtonUp, 400, 400);
  system.SendMessageW(editor.window(), kWmContextMenu, reinterpret_cast<platform::WPARAM>(editor.window()),
                      platform::makePointParam(400, 400));
  EXPECT_EQ(plugin.handler->menuCalls, shown(kGain, 400, 400));
}

// Notes, for each menu call, how many edit calls came before it.
class OrderingHandler : public RecordingComponentHandler {
 public:
  // Each menu line records how many edit calls came before it, so the order of endEdit against
  // createContextMenu can be checked.
  void noteMenu(const std::string& line) override {
    RecordingComponentHandler::noteMenu(line);
    editsBefore.push_back(calls.size());
  }
  std::vector<std::size_t> editsBefore;
};

TEST_F(ContextMenu, ARightPressClosesAWheelGestureFirstAndIsIgnoredDuringADrag) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  auto handler = makeHostObject<OrderingHandler>();
  ASSERT_EQ(plugin->setComponentHandler(handler.get()), Steinberg::kResultOk);
  AttachedEditor editor(*plugin);

  // A wheel notch opens a gesture on fader 1; the right press ends it before the host is asked.
  editor.mouse(kWmMouseMove, 80, 300);
  // One notch (delta 120) opens a gesture on fader 1 and leaves it open with a begin and a
  // perform.
  editor.mouse(kWmMouseWheel, 80, 300, platform::makeWheelParam(120, 0));
  rightClick(editor, 80, 300);
  // There are three calls: begin and perform from the wheel, then the end that the right press
  // forces.
  ASSERT_EQ(handler->calls.size(), 3u);
  EXPECT_EQ(handler->calls[2].call, Call::End);
  EXPECT_EQ(handler->menuCalls, shown(kFaderGainBase, 80, 300));
  // A count of 3 at the first menu line proves the End was recorded before createContextMenu.
  EXPECT_EQ(handler->editsBefore.front(), 3u) << "endEdit came before createContextMenu";

  // During a drag of fader 1 the right button asks nothing and the drag goes on.
  handler->menuCalls.clear();
  handler->calls.clear();
  editor.mouse(kWmLButtonDown, 80, 300, kMkLButton);
  // The right press arrives with the left button still held, during the drag that the left press
  // started.
  editor.mouse(kWmRButtonDown, 80, 350, kMkLButton | kMkRButton);
  editor.mouse(kWmRButtonUp, 80, 350, kMkLButton);
  EXPECT_TRUE(handler->menuCalls.empty());
  // The call count is taken after the right button, so the later move must add edits if the drag
  // survived.
  const std::size_t edits = handler->calls.size();
  editor.mouse(kWmMouseMove, 80, 400, kMkLButton);
  EXPECT_GT(handler->calls.size(), edits) << "the drag still follows the pointer";
  editor.mouse(kWmLButtonUp, 80, 400);
  EXPECT_EQ(system.captureWindow(), nullptr);
  // After the handler is detached, a count of 1 means only the test's own reference remains.
  ASSERT_EQ(plugin->setComponentHandler(nullptr), Steinberg::kResultOk);
  EXPECT_EQ(handler->refCount(), 1u);
}

// A menu whose popup closes the editor, as a host's "close plug-in window" item may.
class ClosingMenu : public HostObject<Steinberg::Vst::IContextMenu> {
 public:
  // The menu keeps a reference to the editor so that popup() can tear down its view.
  explicit ClosingMenu(AttachedEditor& editor) : editor_(editor) {}
  Steinberg::int32 PLUGIN_API getItemCount() override { return 0; }
  tresult PLUGIN_API getItem(Steinberg::int32, Item&, Steinberg::Vst::IContextMenuTarget**) override {
    return Steinberg::kInvalidArgument;
  }
  tresult PLUGIN_API addItem(const Item&, Steinberg::Vst::IContextMenuTarget*) override { return Steinberg::kResultOk; }
  tresult PLUGIN_API removeItem(const Item&, Steinberg::Vst::IContextMenuTarget*) override {
    return Steinberg::kResultFalse;
  }
  // popup() removes and releases the view while the plug-in is still handling the right press, so
  // the press handling must cope with the editor vanishing under it.
  tresult PLUGIN_API popup(Steinberg::UCoord, Steinberg::UCoord) override {
    EXPECT_EQ(editor_.view->removed(), Steinberg::kResultOk);
    editor_.view->release();  // the host lets go of its view at once
    editor_.view = nullptr;
    return Steinberg::kResultOk;
  }

 private:
  AttachedEditor& editor_;
};

class ClosingHandler : public RecordingComponentHandler {
 public:
  // Every call returns a new ClosingMenu built on `editor`, which must be set before the first
  // right click.
  Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu(Steinberg::IPlugView*, const ParamID*) override {
    return new ClosingMenu(*editor);
  }
  AttachedEditor* editor = nullptr;
};

TEST_F(ContextMenu, TheHostMayCloseTheEditorFromItsMenu) {
  PluginUnderTest plugin(ModuleKind::Output);
  auto handler = makeHostObject<ClosingHandler>();
  ASSERT_EQ(plugin->setComponentHandler(handler.get()), Steinberg::kResultOk);
  {
    AttachedEditor editor(*plugin);
    handler->editor = &editor;
    // The window handle is kept before the click, since the menu clears editor.view.
    const HWND window = editor.window();
    rightClick(editor, 400, 400);
    EXPECT_EQ(editor.view, nullptr);
    // Removing the view from inside popup() destroyed the editor's window.
    EXPECT_FALSE(system.IsWindow(window));
  }
  // Once the editor object is gone, no user of the editor class may remain.
  EXPECT_EQ(plugins::editorClassUserCount(), 0);
  ASSERT_EQ(plugin->setComponentHandler(nullptr), Steinberg::kResultOk);
  EXPECT_EQ(handler->refCount(), 1u);
}

}  // namespace
}  // namespace varnolith::testing
