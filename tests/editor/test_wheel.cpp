// The mouse wheel on faders, counts and tails: steps, and one host gesture per burst of notches.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "editor/editor_fixture.h"
#include "params/gain_law.h"
#include "params/parameter_ids.h"

namespace varnolith::testing {
namespace {

using enum plugins::ParamId;
using Call = RecordingComponentHandler::Call;
using platform::kMkShift;
using platform::kWmMouseMove;
using platform::kWmMouseWheel;
using platform::makeWheelParam;

class Wheel : public HeadlessTest {
 protected:
  // The pointer goes to (x, y), then the wheel turns by each delta in turn.
  static void turn(AttachedEditor& editor, int x, int y, const std::vector<int>& deltas, bool shift = false) {
    // The pointer moves first, so each wheel message lands on the control under (x, y).
    editor.mouse(kWmMouseMove, x, y);
    for (int delta : deltas) editor.mouse(kWmMouseWheel, x, y, makeWheelParam(delta, shift ? kMkShift : 0));
  }
  void pause(platform::UINT ms) {
    // The clock advances before pumping, so timers due by then run.
    system.advanceTime(ms);
    system.pump();
  }
};

// Fader bank strip 1 (slot 0, X 114): fader region (43, 240, 113, 463), "−" (650, 101, 694, 135).
// Routing kinds: gain slider (17, 365, 924, 440), count buttons y 222..266, x 29..181.
// Recorder tail buttons y 421..460, x 30..319.
TEST_F(Wheel, NotchesStepTheControlUnderThePointerInOneGesture) {
  // The case names put 0.0 at -90 dB and 1.0 at +12 dB, a 102 dB span. So 0 dB sits at 90 / 102 =
  // 15 / 17.
  const double zeroDb = 15.0 / 17.0;
  // One decibel is 1 / 102 of the range. A shift notch moves a tenth of that.
  const double dB = 1.0 / 102.0;
  // A delta of 120 is one notch, and -240 in one message counts as two. Deltas of 60, 30 and 30
  // add up to one notch and give a single perform. Counts are (n - 1) / 63, so 7/63 up one notch
  // is 8/63. The tail is seconds / 3600: 30 s plus a notch is 35 s, and 4 s down a notch stops at
  // 1 s. A value held at its limit is still performed.
  const struct {
    const char* name;
    ModuleKind kind;
    int x, y;
    ParamID id;
    double start;
    std::vector<int> deltas;
    bool shift;
    std::vector<double> performed;
  } cases[] = {
      {"input gain up two notches", ModuleKind::Input, 400, 400, kGain, zeroDb, {120, 120}, false,
       {zeroDb + dB, zeroDb + 2 * dB}},
      {"input gain down fine", ModuleKind::Input, 400, 400, kGain, zeroDb, {-120}, true, {zeroDb - 0.1 * dB}},
      {"input gain two notches in one message", ModuleKind::Input, 400, 400, kGain, zeroDb, {-240}, false,
       {zeroDb - 2 * dB}},
      {"input gain held at +12 dB", ModuleKind::Input, 400, 400, kGain, 1.0, {120}, false, {1.0}},
      {"input gain held at -90 dB", ModuleKind::Input, 400, 400, kGain, 0.0, {-120}, false, {0.0}},
      {"fader down", ModuleKind::FaderBank, 80, 300, kFaderGainBase, zeroDb, {-120}, false, {zeroDb - dB}},
      {"fader up fine", ModuleKind::FaderBank, 80, 300, kFaderGainBase, zeroDb, {120, 120}, true,
       {zeroDb + 0.1 * dB, zeroDb + 0.2 * dB}},
      {"fader half notches add up", ModuleKind::FaderBank, 80, 300, kFaderGainBase, zeroDb, {60, 30, 30}, false,
       {zeroDb + dB}},
      {"fader bank strip count up", ModuleKind::FaderBank, 660, 120, kActiveStrips, 7.0 / 63.0, {120}, false,
       {8.0 / 63.0}},
      {"fader bank strip count held at 64", ModuleKind::FaderBank, 660, 120, kActiveStrips, 1.0, {120}, false,
       {1.0}},
      {"summing count down twice", ModuleKind::Summing, 50, 240, kActiveStrips, 7.0 / 63.0, {-120, -120}, false,
       {6.0 / 63.0, 5.0 / 63.0}},
      {"distributor count held at one", ModuleKind::Distributor, 150, 240, kActiveStrips, 0.0, {-120}, false,
       {0.0}},
      {"tail up five seconds", ModuleKind::Recorder, 100, 440, kMaximumTail, 30.0 / 3600.0, {120}, false,
       {35.0 / 3600.0}},
      {"tail down held at one second", ModuleKind::Recorder, 250, 440, kMaximumTail, 4.0 / 3600.0, {-120, -120},
       false, {1.0 / 3600.0, 1.0 / 3600.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUnderTest plugin(c.kind);
    plugin->parameters.storeParameter(c.id, c.start);
    // Gain cases on the fader bank keep a single active strip, so strip 1 is the only fader.
    if (c.kind == ModuleKind::FaderBank && c.id != kActiveStrips) plugin->parameters.storeParameter(kActiveStrips, 0.0);
    AttachedEditor editor(*plugin);
    // Calls made while attaching the editor are dropped, so only the wheel's calls are counted.
    plugin.handler->calls.clear();
    turn(editor, c.x, c.y, c.deltas, c.shift);

    const auto& calls = plugin.handler->calls;
    // Exactly one Begin opens the gesture however many notches arrive, then one Perform follows
    // per expected value.
    ASSERT_EQ(calls.size(), c.performed.size() + 1);
    EXPECT_EQ(calls[0].call, Call::Begin);
    EXPECT_EQ(calls[0].id, c.id);
    for (std::size_t i = 0; i < c.performed.size(); ++i) {
      EXPECT_EQ(calls[i + 1].call, Call::Perform);
      EXPECT_EQ(calls[i + 1].id, c.id);
      EXPECT_NEAR(calls[i + 1].value, c.performed[i], 1e-12);
    }
    EXPECT_NEAR(plugin.value(c.id), c.performed.back(), 1e-12);
    // The handler's value and the controller's normalized value must both end at the last
    // performed value.
    EXPECT_NEAR((*plugin).getParamNormalized(c.id), c.performed.back(), 1e-12);

    // The gesture stays open while the wheel turns and closes after a pause.
    pause(plugins::kWheelPauseMs - 1);
    EXPECT_EQ(calls.size(), c.performed.size() + 1);
    pause(1);
    ASSERT_EQ(calls.size(), c.performed.size() + 2);
    EXPECT_EQ(calls.back().call, Call::End);
    EXPECT_EQ(calls.back().id, c.id);
  }
}

// From 0 dB, three notches down land exactly on -3 dB. A shift notch then adds 0.1 dB, giving
// -2.9.
TEST_F(Wheel, GainStepsAreWholeDecibels) {
  PluginUnderTest plugin(ModuleKind::Output);
  plugin->parameters.storeParameter(kGain, 15.0 / 17.0);
  AttachedEditor editor(*plugin);
  turn(editor, 400, 400, {-120, -120, -120});
  EXPECT_NEAR(plugins::gainDecibels(plugin.value(kGain)), -3.0, 1e-9);
  turn(editor, 400, 400, {120}, true);
  EXPECT_NEAR(plugins::gainDecibels(plugin.value(kGain)), -2.9, 1e-9);
}

// Each way a gesture ends: exactly one endEdit for the one beginEdit, at that moment.
TEST_F(Wheel, AGestureClosesWhenThePointerLeavesOrAnotherActionStarts) {
  enum class Closer { LeaveControl, OtherFader, LeftPress, CloseEditor };
  const struct {
    const char* name;
    Closer closer;
  } cases[] = {
      {"pointer leaves the fader", Closer::LeaveControl},
      {"wheel on another fader", Closer::OtherFader},
      {"left press", Closer::LeftPress},
      {"editor closed", Closer::CloseEditor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginUnderTest plugin(ModuleKind::FaderBank);
    // 1/63 gives two strips, so a second fader exists for the other-fader case.
    plugin->parameters.storeParameter(kActiveStrips, 1.0 / 63.0);
    // The editor is optional so that one case can destroy it in the middle of the loop.
    std::optional<AttachedEditor> editor(std::in_place, *plugin);
    plugin.handler->calls.clear();
    turn(*editor, 80, 300, {120});
    editor->mouse(kWmMouseMove, 70, 350);  // still on the same fader: stays open
    // So far there is one Begin and one Perform. The move that stays on the fader adds nothing.
    ASSERT_EQ(plugin.handler->calls.size(), 2u);
    switch (c.closer) {
      case Closer::LeaveControl:
        editor->mouse(kWmMouseMove, 5, 5);
        break;
      case Closer::OtherFader:
        turn(*editor, 190, 300, {120});  // strip 2 (X 229)
        break;
      case Closer::LeftPress:
        editor->mouse(platform::kWmLButtonDown, 5, 5, platform::kMkLButton);
        editor->mouse(platform::kWmLButtonUp, 5, 5);
        break;
      case Closer::CloseEditor:
        editor.reset();
        break;
    }
    const auto& calls = plugin.handler->calls;
    ASSERT_GE(calls.size(), 3u);
    // Whatever closes the gesture, End for strip 1 is the third call.
    EXPECT_EQ(calls[2].call, Call::End);
    EXPECT_EQ(calls[2].id, kFaderGainBase);
    if (c.closer == Closer::OtherFader) {
      // End, then Begin for strip 2, then its Perform make five calls.
      ASSERT_EQ(calls.size(), 5u);
      EXPECT_EQ(calls[3].call, Call::Begin);
      EXPECT_EQ(calls[3].id, kFaderGainBase + 1);
    } else {
      EXPECT_EQ(calls.size(), 3u);
    }
    // After the pause the strip 2 gesture closes by timer, so every Begin has its End.
    pause(plugins::kWheelPauseMs);
    const std::size_t ends = static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [](const auto& e) { return e.call == Call::End; }));
    const std::size_t begins = static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [](const auto& e) { return e.call == Call::Begin; }));
    EXPECT_EQ(begins, ends);
  }
}

TEST_F(Wheel, NothingHappensAwayFromAControl) {
  const struct {
    ModuleKind kind;
    int x, y;
  } cases[] = {
      {ModuleKind::Player, 300, 440},      // the player has no tail
      {ModuleKind::Input, 50, 240},        // no count on INPUT
      {ModuleKind::FaderBank, 190, 300},   // strip 2 is not active
      {ModuleKind::Recorder, 400, 200},
  };
  {
    SCOPED_TRACE("during a drag");
    PluginUnderTest plugin(ModuleKind::Input);
    AttachedEditor editor(*plugin);
    // During a left-button drag on the gain slider, a wheel message carrying the button flag
    // reaches no handler.
    editor.mouse(platform::kWmLButtonDown, 400, 400, platform::kMkLButton);
    editor.mouse(kWmMouseMove, 400, 400, platform::kMkLButton);
    plugin.handler->calls.clear();
    editor.mouse(kWmMouseWheel, 400, 400, makeWheelParam(120, platform::kMkLButton));
    EXPECT_TRUE(plugin.handler->calls.empty());
    editor.mouse(platform::kWmLButtonUp, 400, 400);
  }
  for (const auto& c : cases) {
    // The kind is an enum class with no stream output, so it is traced as its number.
    SCOPED_TRACE(static_cast<int>(c.kind));
    PluginUnderTest plugin(c.kind);
    // 0.0 is one active strip, so strip 2 in the fader bank case is inactive.
    plugin->parameters.storeParameter(kActiveStrips, 0.0);
    AttachedEditor editor(*plugin);
    plugin.handler->calls.clear();
    turn(editor, c.x, c.y, {120, -120});
    // The pause gives any opened gesture time to end. An empty list therefore shows that no Begin
    // was sent either.
    pause(plugins::kWheelPauseMs);
    EXPECT_TRUE(plugin.handler->calls.empty());
  }
}

}  // namespace
}  // namespace varnolith::testing
