// Shift-drag at a tenth of the speed; Ctrl-click and double click return a gain to its default.
#include <gtest/gtest.h>

#include <vector>

#include "editor/editor_fixture.h"
#include "params/parameter_ids.h"

namespace varnolith::testing {
namespace {

using enum plugins::ParamId;
using Call = RecordingComponentHandler::Call;
using Entry = RecordingComponentHandler::Entry;
using platform::kMkControl;
using platform::kMkLButton;
using platform::kMkShift;
using platform::kWmLButtonDblClk;
using platform::kWmLButtonDown;
using platform::kWmLButtonUp;
using platform::kWmMouseMove;

constexpr double kZeroDb = 15.0 / 17.0;  // every gain's default

std::vector<Entry> edit(ParamID id, double value) {
  return {{Call::Begin, id, 0.0}, {Call::Perform, id, value}, {Call::End, id, 0.0}};
}

using FineAndReset = HeadlessTest;

// INPUT gain slider: cap centre x = 37 + trunc(0.5 × 863) = 468 at 0.5, 863 pixels per full scale.
// FADER BANK strip 1 (X 114): cap centre y = 258 + trunc(0.5 × 187) = 351, 187 pixels per full scale.
TEST_F(FineAndReset, ShiftDragMovesAtATenthOfTheSpeedWithoutAJumpWhenShiftChanges) {
  const struct {
    const char* name;
    ModuleKind kind;
    ParamID id;
    int x, y;     // press on the cap
    int dx, dy;   // each move's step
    double perPixel;
  } cases[] = {
      {"input gain slider", ModuleKind::Input, kGain, 468, 400, 86, 0, 1.0 / 863.0},
      {"fader bank fader", ModuleKind::FaderBank, kFaderGainBase, 80, 351, 0, -40, 1.0 / 187.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int travel = c.dx != 0 ? c.dx : -c.dy;
    PluginUnderTest plugin(c.kind);
    plugin->parameters.storeParameter(kActiveStrips, 0.0);
    plugin->parameters.storeParameter(c.id, 0.5);
    AttachedEditor editor(*plugin);

    editor.mouse(kWmLButtonDown, c.x, c.y, kMkLButton | kMkShift);
    EXPECT_DOUBLE_EQ(plugin.value(c.id), 0.5) << "pressed on the cap: no jump";
    editor.mouse(kWmMouseMove, c.x + c.dx, c.y + c.dy, kMkLButton | kMkShift);
    const double fine = 0.5 + 0.1 * travel * c.perPixel;
    EXPECT_NEAR(plugin.value(c.id), fine, 1e-12);
    // Shift let go: full speed from here on, the value does not jump back to where full speed
    // from the press would have put it.
    editor.mouse(kWmMouseMove, c.x + c.dx, c.y + c.dy, kMkLButton);
    EXPECT_NEAR(plugin.value(c.id), fine, 1e-12);
    editor.mouse(kWmMouseMove, c.x + 2 * c.dx, c.y + 2 * c.dy, kMkLButton);
    const double full = fine + travel * c.perPixel;
    EXPECT_NEAR(plugin.value(c.id), full, 1e-12);
    // Shift again mid-drag.
    editor.mouse(kWmMouseMove, c.x + 3 * c.dx, c.y + 3 * c.dy, kMkLButton | kMkShift);
    EXPECT_NEAR(plugin.value(c.id), full, 1e-12);
    editor.mouse(kWmMouseMove, c.x + 4 * c.dx, c.y + 4 * c.dy, kMkLButton | kMkShift);
    EXPECT_NEAR(plugin.value(c.id), full + 0.1 * travel * c.perPixel, 1e-12);
    editor.mouse(kWmLButtonUp, c.x, c.y);

    // Without Shift the same press and first move go at full speed, as before.
    plugin->parameters.storeParameter(c.id, 0.5);
    editor.mouse(kWmLButtonDown, c.x, c.y, kMkLButton);
    editor.mouse(kWmMouseMove, c.x + c.dx, c.y + c.dy, kMkLButton);
    EXPECT_NEAR(plugin.value(c.id), 0.5 + travel * c.perPixel, 1e-12);
    editor.mouse(kWmLButtonUp, c.x, c.y);
  }
}

enum class Way { CtrlClick, DoubleClick };

void click(AttachedEditor& editor, Way way, int x, int y) {
  if (way == Way::CtrlClick) {
    editor.mouse(kWmLButtonDown, x, y, kMkLButton | kMkControl);
    editor.mouse(kWmLButtonUp, x, y);
  } else {
    // With CS_DBLCLKS the system sends the second press as WM_LBUTTONDBLCLK.
    editor.mouse(kWmLButtonDown, x, y, kMkLButton);
    editor.mouse(kWmLButtonUp, x, y);
    editor.mouse(kWmLButtonDblClk, x, y, kMkLButton);
    editor.mouse(kWmLButtonUp, x, y);
  }
}

TEST_F(FineAndReset, CtrlClickOrDoubleClickOnAFaderOrItsReadoutReturnsTheDefault) {
  const struct {
    const char* name;
    ModuleKind kind;
    ParamID id;
    int x, y;
    Way way;
    bool firstPressEdits;  // the first press of a double click on a fader starts a drag
  } cases[] = {
      {"input slider ctrl-click", ModuleKind::Input, kGain, 200, 400, Way::CtrlClick, false},
      {"input readout ctrl-click", ModuleKind::Input, kGain, 470, 470, Way::CtrlClick, false},
      {"input slider double click", ModuleKind::Input, kGain, 200, 400, Way::DoubleClick, true},
      {"input readout double click", ModuleKind::Input, kGain, 470, 470, Way::DoubleClick, false},
      {"fader ctrl-click", ModuleKind::FaderBank, kFaderGainBase + 1, 190, 300, Way::CtrlClick, false},
      {"fader readout ctrl-click", ModuleKind::FaderBank, kFaderGainBase + 1, 190, 475, Way::CtrlClick, false},
      {"fader double click", ModuleKind::FaderBank, kFaderGainBase + 1, 190, 300, Way::DoubleClick, true},
      {"fader readout double click", ModuleKind::FaderBank, kFaderGainBase + 1, 190, 475, Way::DoubleClick, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUnderTest plugin(c.kind);
    plugin->parameters.storeParameter(kActiveStrips, 1.0 / 63.0);
    plugin->parameters.storeParameter(c.id, 0.25);
    AttachedEditor editor(*plugin);
    plugin.handler->calls.clear();
    click(editor, c.way, c.x, c.y);
    auto calls = plugin.handler->calls;
    if (c.firstPressEdits) {
      ASSERT_EQ(calls.size(), 6u);
      EXPECT_EQ(calls[1].id, c.id);
      EXPECT_NE(calls[1].value, kZeroDb);
      calls.erase(calls.begin(), calls.begin() + 3);
    }
    EXPECT_EQ(calls, edit(c.id, kZeroDb)) << "one complete edit to the default";
    EXPECT_EQ(plugin.value(c.id), kZeroDb);
    EXPECT_EQ(system.captureWindow(), nullptr) << "a reset starts no drag";
    plugin.handler->calls.clear();
    editor.mouse(kWmMouseMove, c.x, c.y - 50, kMkLButton);
    EXPECT_TRUE(plugin.handler->calls.empty());
  }
}

// Mutes, counts and tails keep their presses: a double click is two presses, Ctrl changes nothing.
TEST_F(FineAndReset, ADoubleClickElsewhereIsTwoPresses) {
  const struct {
    const char* name;
    ModuleKind kind;
    ParamID id;
    double start;
    int x, y;
    Way way;
    std::vector<double> values;
  } cases[] = {
      {"mute double click", ModuleKind::FaderBank, kFaderMuteBase, 0.0, 60, 220, Way::DoubleClick, {1.0, 0.0}},
      {"mute ctrl-click", ModuleKind::FaderBank, kFaderMuteBase, 0.0, 60, 220, Way::CtrlClick, {1.0}},
      {"strip count + double click", ModuleKind::FaderBank, kActiveStrips, 1.0 / 63.0, 720, 117, Way::DoubleClick,
       {2.0 / 63.0, 3.0 / 63.0}},
      {"summing count - double click", ModuleKind::Summing, kActiveStrips, 7.0 / 63.0, 60, 240, Way::DoubleClick,
       {6.0 / 63.0, 5.0 / 63.0}},
      {"tail + double click", ModuleKind::Recorder, kMaximumTail, 30.0 / 3600.0, 250, 440, Way::DoubleClick,
       {35.0 / 3600.0, 40.0 / 3600.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUnderTest plugin(c.kind);
    if (c.id != kActiveStrips) plugin->parameters.storeParameter(kActiveStrips, 0.0);
    plugin->parameters.storeParameter(c.id, c.start);
    AttachedEditor editor(*plugin);
    plugin.handler->calls.clear();
    click(editor, c.way, c.x, c.y);
    const auto& calls = plugin.handler->calls;
    ASSERT_EQ(calls.size(), 3 * c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(calls[3 * i].call, Call::Begin);
      EXPECT_EQ(calls[3 * i + 1].id, c.id);
      EXPECT_NEAR(calls[3 * i + 1].value, c.values[i], 1e-12);
      EXPECT_EQ(calls[3 * i + 2].call, Call::End);
    }
  }
}

}  // namespace
}  // namespace varnolith::testing
