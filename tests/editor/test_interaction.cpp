// Mouse interaction and file commands through the window's messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/editor_fixture.h"
#include "params/parameter_ids.h"
#include "support/wav_file.h"
#include "vst3/string16.h"

namespace varnolith::testing {
namespace {

using enum plugins::ParamId;
using Call = RecordingComponentHandler::Call;
using Entry = RecordingComponentHandler::Entry;
namespace headless = platform::headless;

// Drives each module's editor through mouse messages posted to its window and checks four results:
// the parameter edits reported to the component handler, the texts the editor paints, and the file
// dialogs and message boxes it opens. Each test builds a PluginUnderTest of one module kind and
// seeds its parameters through the store. It then attaches an editor to a headless host window and
// presses or drags at fixed coordinates. The recording handler's call list is compared with
// sequences built by edit and concat. File tests queue a dialog answer before the press that opens
// the dialog. For the PLAYER, the load is finished through the editor's timer before any result is
// read.
std::vector<Entry> edit(ParamID id, double value) {
  return {{Call::Begin, id, 0.0}, {Call::Perform, id, value}, {Call::End, id, 0.0}};
}

// Takes the first vector by value and appends to that copy. This expresses gestures that report
// two complete edits in a row, such as Play writing the follow flag and then the run flag.
std::vector<Entry> concat(std::vector<Entry> a, const std::vector<Entry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fixture whose press helper isolates the edits of a single gesture.
class Interaction : public HeadlessTest {
 protected:
  // Presses the left button at (x, y) and releases it there.
  void press(PluginUnderTest& plugin, AttachedEditor& editor, int x, int y) {
    // Clearing first leaves in the list only what this one press produced. Edits written while
    // seeding or attaching would otherwise show up in every comparison.
    plugin.handler->calls.clear();
    editor.press(x, y);
  }
};

// The strip count is stored as (count − 1) / 63, so 0 is one strip and 1 is sixty-four. For
// example, 7/63 is eight strips, and one button step moves the stored value by 1/63, to 6/63 or
// 8/63.
TEST_F(Interaction, CountButtonsStepWithinOneToSixtyFour) {
  const struct {
    ModuleKind kind;
    double before;
    int x, y;
    double after;  // negative: nothing is edited
  } cases[] = {
      {ModuleKind::FaderBank, 1.0, 722, 118, 1.0},             // "+" at 64 keeps 64
      {ModuleKind::FaderBank, 0.0, 672, 118, 0.0},             // "−" at one keeps one
      {ModuleKind::FaderBank, 7.0 / 63.0, 672, 118, 6.0 / 63.0},
      {ModuleKind::FaderBank, 7.0 / 63.0, 722, 118, 8.0 / 63.0},
      {ModuleKind::FaderBank, 7.0 / 63.0, 694, 118, -1},       // right edge of "−" is outside
      {ModuleKind::FaderBank, 7.0 / 63.0, 700, 101, 8.0 / 63.0},
      {ModuleKind::Summing, 7.0 / 63.0, 29, 222, 6.0 / 63.0},
      {ModuleKind::Breakout, 7.0 / 63.0, 98, 266, 6.0 / 63.0}, // inclusive ranges reach one pixel further
      {ModuleKind::Distributor, 7.0 / 63.0, 181, 266, 8.0 / 63.0},
      {ModuleKind::Distributor, 1.0, 150, 240, 1.0},
      {ModuleKind::Summing, 0.0, 60, 240, 0.0},
      {ModuleKind::Summing, 7.0 / 63.0, 105, 240, -1},         // between the two buttons
      {ModuleKind::Input, 7.0 / 63.0, 60, 240, -1},            // INPUT and OUTPUT have no count
      {ModuleKind::Output, 7.0 / 63.0, 150, 240, -1},
  };
  // Each case gets a fresh plug-in and editor, so no page, drag or stored value carries over from
  // the previous case.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " at " << c.x << ", " << c.y);
    PluginUnderTest plugin(c.kind);
    // Storing before attaching means the editor's first paint already shows the seeded count.
    plugin->parameters.storeParameter(kActiveStrips, c.before);
    AttachedEditor editor(*plugin);
    press(plugin, editor, c.x, c.y);
    // A negative after marks a press that hits no button. Besides writing no calls, such a press
    // must leave the stored value exactly as seeded.
    if (c.after < 0) {
      EXPECT_TRUE(plugin.handler->calls.empty());
      EXPECT_DOUBLE_EQ(plugin.value(kActiveStrips), c.before);
    } else {
      // A step is one complete Begin, Perform, End triple. At either limit the triple is still
      // written, with the unchanged value, as the 1.0 and 0.0 cases show.
      EXPECT_EQ(plugin.handler->calls, edit(kActiveStrips, c.after));
      EXPECT_DOUBLE_EQ(plugin.value(kActiveStrips), c.after);
    }
  }
}

// The tail is stored as seconds / 3600 and each press steps it by five seconds, clamped to one and
// 3600. For example, 30 minus gives 25, 4 minus gives 1 at the floor, and 3598 plus gives 3600 at
// the cap. The misses at y 420 and 461 bound the buttons vertically to 421 through 460.
TEST_F(Interaction, TailButtonsStepFiveSecondsWithinOneToThreeThousandSixHundred) {
  const struct {
    double seconds;
    int x, y;
    double after;  // seconds; negative: nothing is edited
  } cases[] = {
      {30, 100, 440, 25},  {4, 100, 440, 1},     {1, 100, 440, 1},       {3598, 250, 440, 3600},
      {3600, 250, 440, 3600}, {30, 168, 460, 25}, {30, 30, 421, 25},     {30, 319, 460, 35},
      {30, 175, 440, -1},  {30, 100, 461, -1},   {30, 100, 420, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds << " s at " << c.x << ", " << c.y);
    PluginUnderTest plugin(ModuleKind::Recorder);
    // Seeding in normalized form: 30 seconds is stored as 30 / 3600.
    plugin->parameters.storeParameter(kMaximumTail, c.seconds / 3600.0);
    AttachedEditor editor(*plugin);
    press(plugin, editor, c.x, c.y);
    if (c.after < 0) {
      EXPECT_TRUE(plugin.handler->calls.empty());
    } else {
      // Only the middle Perform entry carries the value. It is scaled back to seconds and compared
      // with a tolerance, because dividing by 3600 does not round-trip exactly.
      ASSERT_EQ(plugin.handler->calls.size(), 3u);
      EXPECT_EQ(plugin.handler->calls[1].id, kMaximumTail);
      EXPECT_NEAR(plugin.handler->calls[1].value * 3600.0, c.after, 1e-9);
      // The readout is read from what the editor painted after the press, so it checks the display
      // as well as the edit.
      const auto texts = editor.paintedTexts();
      const std::string seconds = std::to_string(static_cast<int>(c.after));
      const std::u16string readout = u"Maximum tail: " + std::u16string(seconds.begin(), seconds.end()) + u" s";
      EXPECT_NE(std::find(texts.begin(), texts.end(), readout), texts.end());
    }
  }
}

TEST_F(Interaction, TailReadoutStaysOnTheWholeSecondThroughManyPresses) {
  // Each press adds five seconds to a value read back from the store, so the stored seconds drift
  // a hair off the whole number (114.999... after seventeen presses from 30).
  PluginUnderTest plugin(ModuleKind::Recorder);
  // The recorder starts at 30 seconds here, the value expected is seeded with below.
  AttachedEditor editor(*plugin);
  auto readout = [](int seconds) {
    const std::string digits = std::to_string(seconds);
    return u"Maximum tail: " + std::u16string(digits.begin(), digits.end()) + u" s";
  };
  int expected = 30;
  // Sixty presses up from 30 reach 330 seconds, well below the 3600 cap, so every step really adds
  // five.
  for (int i = 0; i < 60; ++i) {
    press(plugin, editor, 250, 440);  // "Tail +"
    expected += 5;
    const auto texts = editor.paintedTexts();
    ASSERT_NE(std::find(texts.begin(), texts.end(), readout(expected)), texts.end()) << "after " << i + 1 << " presses";
  }
  // Sixty presses down return to 30, so the floor of one second is never reached and every step
  // really subtracts five.
  for (int i = 0; i < 60; ++i) {
    press(plugin, editor, 100, 440);  // "Tail −"
    expected -= 5;
    const auto texts = editor.paintedTexts();
    ASSERT_NE(std::find(texts.begin(), texts.end(), readout(expected)), texts.end()) << "after " << i + 1 << " presses down";
  }
}

// Each press goes through the press helper, so each comparison covers one button's edits only.
TEST_F(Interaction, PlayAndStopWriteTwoEditsInOrder) {
  for (ModuleKind kind : {ModuleKind::Player, ModuleKind::Recorder}) {
    SCOPED_TRACE(static_cast<int>(kind));
    PluginUnderTest plugin(kind);
    // A decoded file installed as the latest audio, together with a ready recorder, satisfies both
    // kinds' run conditions, so the Play or Record press below is not refused.
    plugins::DecodedAudio file;
    file.channelCount = 1;
    file.sampleRate = 48000;
    file.samples.assign(10, 0.1f);
    ScopedLatestAudio audio(*plugin, std::move(file));
    plugin->recorder.ready.store(true);
    AttachedEditor editor(*plugin);

    press(plugin, editor, 285, 133);  // Play / Record
    // Play turns following off before setting the run flag, so two triples arrive in that order.
    EXPECT_EQ(plugin.handler->calls, concat(edit(kFollowTransport, 0.0), edit(kPlayRecord, 1.0)));
    EXPECT_EQ(plugin.value(kPlayRecord), 1.0);
    EXPECT_TRUE(system.messageBoxes().empty());

    press(plugin, editor, 420, 133);  // Stop
    // Stop writes the same two parameters in the reverse order: the run flag first, then
    // following.
    EXPECT_EQ(plugin.handler->calls, concat(edit(kPlayRecord, 0.0), edit(kFollowTransport, 0.0)));

    press(plugin, editor, 600, 133);  // Follow DAW transport: 0 → 1
    EXPECT_EQ(plugin.handler->calls, edit(kFollowTransport, 1.0));
    // Storing 0.5 directly checks that the toggle treats anything below on as off, so the next
    // press writes 1.
    plugin->parameters.storeParameter(kFollowTransport, 0.5);
    press(plugin, editor, 600, 133);  // 0.5 counts as off
    EXPECT_EQ(plugin.handler->calls, edit(kFollowTransport, 1.0));
    // From 1 the toggle writes 0, completing the round trip.
    press(plugin, editor, 600, 133);
    EXPECT_EQ(plugin.handler->calls, edit(kFollowTransport, 0.0));
  }
}

// Only a recorder that is ready and not failed may start, and a PLAYER without a loaded file is
// refused. A refusal shows one OK box with an information icon and writes no edit.
TEST_F(Interaction, RunRefusalsShowAnInformationBox) {
  const struct {
    ModuleKind kind;
    bool loaded, ready, failed;
    const char* text;  // null: allowed
  } cases[] = {
      {ModuleKind::Player, false, false, false, "Choose an audio file first."},
      {ModuleKind::Recorder, false, false, false,
       "Choose a new WAV destination first. The recorder prepares it before recording starts."},
      {ModuleKind::Recorder, false, true, true,
       "Choose a new WAV destination first. The recorder prepares it before recording starts."},
      {ModuleKind::Recorder, false, false, true,
       "Choose a new WAV destination first. The recorder prepares it before recording starts."},
      {ModuleKind::Recorder, false, true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << c.loaded << c.ready << c.failed);
    // Clearing the recorded boxes and dialogs keeps one case's message box from being counted in
    // the next.
    system.reset();
    PluginUnderTest plugin(c.kind);
    plugin->recorder.ready.store(c.ready);
    plugin->recorder.failed.store(c.failed);
    // Following is seeded on so that a refused press can be shown to leave it untouched.
    plugin->parameters.storeParameter(kFollowTransport, 1.0);
    AttachedEditor editor(*plugin);
    press(plugin, editor, 222, 112);  // top-left corner is inside
    const auto boxes = system.messageBoxes();
    if (!c.text) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(plugin.value(kPlayRecord), 1.0);
      continue;
    }
    // Exactly one box is expected: a refusal must neither stack boxes nor silently skip the box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, editor.window());
    EXPECT_EQ(boxes[0].caption, "VARNOLITH");
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].type, platform::kMbOk | platform::kMbIconInformation);
    // A refused press writes no edits at all, not even the follow-off edit that precedes an
    // allowed start.
    EXPECT_TRUE(plugin.handler->calls.empty());
    EXPECT_EQ(plugin.value(kFollowTransport), 1.0);
    EXPECT_EQ(plugin.value(kPlayRecord), 0.0);
  }
}

// Eight strips are active so that strip three is on the first page.
TEST_F(Interaction, DoubleClickOnMuteTogglesTwice) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  plugin->parameters.storeParameter(kActiveStrips, 7.0 / 63.0);
  AttachedEditor editor(*plugin);
  // Clearing after attaching keeps only the two toggles in the list.
  plugin.handler->calls.clear();
  // Strip 3 (slot 2, X 344): mute button (268, 204, 344, 235). A double click is two presses.
  editor.mouse(platform::kWmLButtonDown, 300, 220, platform::kMkLButton);
  editor.mouse(platform::kWmLButtonUp, 300, 220);
  editor.mouse(platform::kWmLButtonDown, 300, 220, platform::kMkLButton);
  editor.mouse(platform::kWmLButtonUp, 300, 220);
  // Each down/up pair toggles strip index 2 once: 1 on the first press, back to 0 on the second.
  EXPECT_EQ(plugin.handler->calls, concat(edit(kFaderMuteBase + 2, 1.0), edit(kFaderMuteBase + 2, 0.0)));
  EXPECT_EQ(plugin.value(kFaderMuteBase + 2), 0.0);
}

// The fader scale starts at y 258, is 187 pixels long, and has value 1 at the top. The cap sits at
// 258 + trunc((1 − gain) × 187), so gain 0.5 puts it at 351. A press within 24 pixels of the cap
// keeps the value. A press farther away jumps to 1 − (y − 258) / 187, clamped to the range 0 to 1.
TEST_F(Interaction, FaderPressGrabsTheCapOrJumpsToThePointer) {
  const struct {
    double gain;
    int y;
    double startValue;
  } cases[] = {
      {0.5, 351, 0.5},                          // on the centre (258 + trunc(93.5))
      {0.5, 351 + 24, 0.5},                     // within 24 pixels
      {0.5, 351 - 24, 0.5},
      {0.5, 351 - 30, 1.0 - (321 - 258) / 187.0},  // 30 above: the value under the pointer
      {0.5, 351 + 25, 1.0 - (376 - 258) / 187.0},
      {15.0 / 17.0, 304, 15.0 / 17.0},          // cap at 280
      {0.0, 240, 1.0},                          // above the scale: limited to 1
      {1.0, 462, 0.0},                          // below the scale: limited to 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.gain << " at y " << c.y);
    PluginUnderTest plugin(ModuleKind::FaderBank);
    // 1/63 means two strips, so strip two, with parameter index 1, is on screen.
    plugin->parameters.storeParameter(kActiveStrips, 1.0 / 63.0);
    plugin->parameters.storeParameter(kFaderGainBase + 1, c.gain);
    AttachedEditor editor(*plugin);
    plugin.handler->calls.clear();
    // The press goes to x 189, which is strip two's X 229 minus 40.
    editor.mouse(platform::kWmLButtonDown, 229 - 40, c.y, platform::kMkLButton);  // strip 2 (X 229)
    // The press takes the mouse capture, so later moves and the release reach this window even
    // outside it.
    EXPECT_EQ(system.captureWindow(), editor.window());
    // Even a grab that keeps the value writes one full triple on the press.
    ASSERT_EQ(plugin.handler->calls.size(), 3u);
    EXPECT_EQ(plugin.handler->calls[1].id, kFaderGainBase + 1);
    EXPECT_NEAR(plugin.handler->calls[1].value, c.startValue, 1e-12);
    editor.mouse(platform::kWmLButtonUp, 229 - 40, c.y);
    // Releasing the button gives the capture back.
    EXPECT_EQ(system.captureWindow(), nullptr);
  }
}

// Strip one sits at X 114, and gain 0 puts its cap at 258 + 187 = 445. During a drag the value is
// the start value plus (press y − y) / 187, clamped. The overshoot to y −200 therefore does not
// accumulate: the later move to 445 − 50 reads 50/187 directly.
TEST_F(Interaction, FaderDragIsRelativeAndLimited) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  plugin->parameters.storeParameter(kActiveStrips, 0.0);
  plugin->parameters.storeParameter(kFaderGainBase, 0.0);
  AttachedEditor editor(*plugin);
  // The pointer works 40 pixels left of the strip's X, as in the press test.
  const int x = 114 - 40;
  editor.mouse(platform::kWmLButtonDown, x, 445, platform::kMkLButton);  // on the cap at 0
  EXPECT_EQ(plugin.value(kFaderGainBase), 0.0);
  editor.mouse(platform::kWmMouseMove, x, 445 - 187, platform::kMkLButton);
  EXPECT_DOUBLE_EQ(plugin.value(kFaderGainBase), 1.0);
  editor.mouse(platform::kWmMouseMove, x, -200, platform::kMkLButton);  // outside, still captured
  EXPECT_DOUBLE_EQ(plugin.value(kFaderGainBase), 1.0);
  editor.mouse(platform::kWmMouseMove, x + 500, 445 - 50, platform::kMkLButton);  // x does not matter
  EXPECT_NEAR(plugin.value(kFaderGainBase), 50.0 / 187.0, 1e-12);
  // y 900 is far below the scale, so the value clamps to 0.
  editor.mouse(platform::kWmMouseMove, x, 900, platform::kMkLButton);
  EXPECT_EQ(plugin.value(kFaderGainBase), 0.0);
  // y 400 gives 45/187, a value distinct from 0, so the check after the release can tell whether
  // stray moves changed it.
  editor.mouse(platform::kWmMouseMove, x, 400, platform::kMkLButton);
  const double before = plugin.value(kFaderGainBase);

  // Released outside the window: the capture still brings the release, which ends the drag.
  editor.mouse(platform::kWmLButtonUp, x, 700);
  EXPECT_EQ(system.captureWindow(), nullptr);
  plugin.handler->calls.clear();
  // After the release, moves with or without the button flag must not resume the drag.
  system.PostMessageW(editor.window(), platform::kWmMouseMove, 0, platform::makePointParam(x, 300));
  system.PostMessageW(editor.window(), platform::kWmMouseMove, platform::kMkLButton, platform::makePointParam(x, 300));
  system.pump();
  EXPECT_TRUE(plugin.handler->calls.empty());
  EXPECT_EQ(plugin.value(kFaderGainBase), before);
}

// Strip one's cap is at 351 for the default gain.
TEST_F(Interaction, LosingTheCaptureEndsTheDrag) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  plugin->parameters.storeParameter(kActiveStrips, 0.0);
  AttachedEditor editor(*plugin);
  editor.mouse(platform::kWmLButtonDown, 74, 300, platform::kMkLButton);
  ASSERT_EQ(system.captureWindow(), editor.window());
  // Moving the capture to the host sends WM_CAPTURECHANGED to the editor, which must end its drag
  // there.
  system.SetCapture(editor.host);  // another window takes the mouse: WM_CAPTURECHANGED
  plugin.handler->calls.clear();
  system.PostMessageW(editor.window(), platform::kWmMouseMove, platform::kMkLButton, platform::makePointParam(74, 200));
  system.pump();
  EXPECT_TRUE(plugin.handler->calls.empty());
  // Giving back the capture taken by the host leaves no capture for the next test.
  system.ReleaseCapture();
}

// The output gain slider starts at x 37 and spans 863 pixels. The press at the cap writes 0. The
// move by 431 writes 431/863. The move by 863 clamps to 1. Each of these is its own Begin,
// Perform, End triple, and the y changes do not matter.
TEST_F(Interaction, EachDragStepIsOneCompleteEdit) {
  PluginUnderTest plugin(ModuleKind::Output);
  plugin->parameters.storeParameter(kGain, 0.0);
  AttachedEditor editor(*plugin);
  plugin.handler->calls.clear();
  editor.mouse(platform::kWmLButtonDown, 37, 400, platform::kMkLButton);
  editor.mouse(platform::kWmMouseMove, 37 + 431, 400, platform::kMkLButton);
  editor.mouse(platform::kWmMouseMove, 37 + 863, 380, platform::kMkLButton);
  editor.mouse(platform::kWmLButtonUp, 37 + 863, 380);
  EXPECT_EQ(plugin.handler->calls,
            concat(concat(edit(kGain, 0.0), edit(kGain, 431.0 / 863.0)), edit(kGain, 1.0)));
}

// The cap sits at 37 + trunc(value × 863), so value 0.5 puts it at 468. Within 22 pixels the press
// grabs and keeps the value. Farther away it jumps to (x − 37) / 863, clamped, so x 445 gives
// 408/863. Value 1 puts the cap at 900, so x 923 jumps, and the result clamps back to 1.
TEST_F(Interaction, GainSliderPressAndDrag) {
  const struct {
    double value;
    int pressX;
    double startValue;
  } cases[] = {
      {0.5, 37, 0.0},                       // cap at 468: far away, the value jumps to x 37
      {0.5, 468 + 22, 0.5},                 // within 22 pixels
      {0.5, 468 - 23, (445.0 - 37) / 863},  // one pixel too far
      {0.0, 37, 0.0},
      {0.0, 17, 0.0},                       // left of the scale: limited
      {1.0, 923, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " at x " << c.pressX);
    PluginUnderTest plugin(ModuleKind::Output);
    plugin->parameters.storeParameter(kGain, c.value);
    AttachedEditor editor(*plugin);
    plugin.handler->calls.clear();
    editor.mouse(platform::kWmLButtonDown, c.pressX, 400, platform::kMkLButton);
    ASSERT_EQ(plugin.handler->calls.size(), 3u);
    EXPECT_NEAR(plugin.handler->calls[1].value, c.startValue, 1e-12);
    // A move of 863 pixels adds exactly one to the start value, clamped to 1.
    editor.mouse(platform::kWmMouseMove, c.pressX + 863, 420, platform::kMkLButton);
    EXPECT_NEAR(plugin.value(kGain), std::min(1.0, c.startValue + 1.0), 1e-12);
    // The release ends the capture wherever it happens, so the next case starts clean.
    editor.mouse(platform::kWmLButtonUp, 0, 0);
  }
  // Outside the slider region nothing starts.
  PluginUnderTest plugin(ModuleKind::Output);
  AttachedEditor editor(*plugin);
  plugin.handler->calls.clear();
  // y 441 is outside the slider, so neither the press nor the move edits anything or takes the
  // capture.
  editor.mouse(platform::kWmLButtonDown, 500, 441, platform::kMkLButton);
  editor.mouse(platform::kWmMouseMove, 600, 441, platform::kMkLButton);
  EXPECT_TRUE(plugin.handler->calls.empty());
  EXPECT_EQ(system.captureWindow(), nullptr);
}

// Collects the strip labels in paint order, which is how the tests tell which page is shown.
std::vector<std::u16string> faderNames(AttachedEditor& editor) {
  std::vector<std::u16string> names;
  for (const auto& text : editor.paintedTexts()) {
    if (text.starts_with(u"FADER ")) names.push_back(text);
  }
  return names;
}

// Pages hold eight strips, so nine strips make page 0 with strips one to eight and page 1 with
// strip nine alone.
TEST_F(Interaction, PageButtonsStayWithinThePages) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  plugin->parameters.storeParameter(kActiveStrips, 8.0 / 63.0);  // nine strips
  AttachedEditor editor(*plugin);
  // "‹" on the first page stays on the first page.
  editor.press(50, 540);  // "‹" on page 0
  EXPECT_EQ(faderNames(editor).front(), u"FADER 1");
  editor.press(100, 540);  // "›"
  EXPECT_EQ(faderNames(editor), std::vector<std::u16string>{u"FADER 9"});
  // A second point inside "›" on the last page leaves the page as it is.
  editor.press(147, 559);  // "›" on the last page
  EXPECT_EQ(faderNames(editor), std::vector<std::u16string>{u"FADER 9"});
  // Strip 9's mute is in slot 0 on this page.
  plugin.handler->calls.clear();
  // On page 1 the first slot's mute button maps to strip index 8, not 0.
  editor.press(50, 220);
  EXPECT_EQ(plugin.handler->calls, edit(kFaderMuteBase + 8, 1.0));
  editor.press(28, 525);  // "‹"
  EXPECT_EQ(faderNames(editor).size(), 8u);
  // The list still holds only the mute triple, so paging itself wrote no edit.
  EXPECT_EQ(plugin.handler->calls.size(), 3u);  // paging edits nothing
}

// --- File commands ---

std::filesystem::path scratchFile(const char* name, const char* content) {
  // Any file of this name in the temporary folder is overwritten. Binary mode writes the content
  // byte for byte.
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The PLAYER opens every kind of file its decoder reads; the RECORDER writes WAV.
TEST_F(Interaction, FileDialogsAskForTheirModulesFiles) {
  // Both the Cancel and the Fail answer must leave the module's path unchanged and show no message
  // box.
  const std::vector<std::u16string> playerFilter = {u"WAV, AIFF or FLAC audio",
                                                    u"*.wav;*.wave;*.rf64;*.bwf;*.aif;*.aiff;*.aifc;*.flac"};
  const std::vector<std::u16string> recorderFilter = {u"WAV audio", u"*.wav"};
  const struct {
    ModuleKind kind;
    headless::FileDialogAnswer::Kind answer;
    bool save;
    platform::DWORD flags;
  } cases[] = {
      {ModuleKind::Player, headless::FileDialogAnswer::Kind::Cancel, false,
       platform::kOfnExplorer | platform::kOfnPathMustExist | platform::kOfnNoChangeDir | platform::kOfnFileMustExist},
      {ModuleKind::Player, headless::FileDialogAnswer::Kind::Fail, false,
       platform::kOfnExplorer | platform::kOfnPathMustExist | platform::kOfnNoChangeDir | platform::kOfnFileMustExist},
      {ModuleKind::Recorder, headless::FileDialogAnswer::Kind::Cancel, true,
       platform::kOfnExplorer | platform::kOfnPathMustExist | platform::kOfnNoChangeDir},
      {ModuleKind::Recorder, headless::FileDialogAnswer::Kind::Fail, true,
       platform::kOfnExplorer | platform::kOfnPathMustExist | platform::kOfnNoChangeDir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    system.reset();
    PluginUnderTest plugin(c.kind);
    // A known previous path shows that neither answer replaces it.
    plugin->modulePath = u"previous.wav";
    AttachedEditor editor(*plugin);
    // The answer is queued before the press, because the press opens the dialog synchronously.
    system.queueFileDialog({c.answer, {}});
    editor.press(28, 112);
    const auto dialogs = system.fileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].save, c.save);
    EXPECT_EQ(dialogs[0].owner, editor.window());
    EXPECT_EQ(dialogs[0].filter, c.kind == ModuleKind::Player ? playerFilter : recorderFilter);
    EXPECT_EQ(dialogs[0].defaultExtension, u"wav");
    EXPECT_EQ(dialogs[0].flags, c.flags);
    // The dialog gets a zeroed buffer of 32768 characters, no title and no initial directory, so
    // it does not start from the previous path.
    EXPECT_EQ(dialogs[0].capacity, 32768u);
    EXPECT_TRUE(dialogs[0].bufferAllZero);
    EXPECT_FALSE(dialogs[0].hasTitle);
    EXPECT_FALSE(dialogs[0].hasInitialDirectory);
    EXPECT_TRUE(system.messageBoxes().empty());
    EXPECT_EQ(plugin->modulePath, u"previous.wav");
  }
}

// Reports whether the editor's latest paint drew exactly this text.
bool painted(AttachedEditor& editor, std::u16string_view text) {
  const auto texts = editor.paintedTexts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The expected text is taken from a separate reference module, so these checks follow the module's
// own wording instead of repeating it here.
TEST_F(Interaction, RefusedFilesShowTheModulesErrorText) {
  const auto notWav = scratchFile("varnolith-editor-not-a-wav.wav", "this is not RIFF data");
  const auto existing = scratchFile("varnolith-editor-existing.wav", "already here");
  const struct {
    ModuleKind kind;
    std::filesystem::path path;
    const char* caption;
  } cases[] = {
      {ModuleKind::Player, notWav, "VARNOLITH PLAYER"},
      {ModuleKind::Player, std::filesystem::temp_directory_path() / "varnolith-editor-missing.wav", "VARNOLITH PLAYER"},
      {ModuleKind::Recorder, existing, "VARNOLITH RECORDER"},  // the save dialog accepts existing names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    system.reset();
    // What the module itself says about this path. The PLAYER's decoder says it once its load has
    // ended, and the editor names the file it could not load.
    PluginUnderTest reference(c.kind);
    // Receives the module's error text through setModuleFile.
    std::string expected;
    if (c.kind == ModuleKind::Player) {
      // The PLAYER accepts the path here and reports the failure only when the load finishes.
      ASSERT_TRUE(reference->setModuleFile(c.path.u16string(), expected)) << expected;
      const plugins::FileLoadReport report = reference->finishFileLoad(true);
      ASSERT_EQ(report.outcome, plugins::FileLoadReport::Outcome::Failed);
      ASSERT_FALSE(report.error.empty());
      // The box and status line name the file and append the decoder's reason, for example "Cannot
      // load name.wav: reason".
      expected = "Cannot load " + c.path.filename().string() + ": " + report.error;
    } else {
      // The RECORDER refuses an existing destination at once and fills in the error text.
      ASSERT_FALSE(reference->setModuleFile(c.path.u16string(), expected));
      ASSERT_FALSE(expected.empty());
    }

    PluginUnderTest plugin(c.kind);
    plugin->modulePath = u"previous.wav";
    AttachedEditor editor(*plugin);
    system.queueFileDialog({headless::FileDialogAnswer::Kind::Choose, c.path.u16string()});
    // This press is expected to open the file dialog, which returns the queued path.
    editor.press(205, 154);
    if (c.kind == ModuleKind::Player) {
      // The press returns before decoding, so the PLAYER's box may appear only after the timer
      // finishes the load.
      EXPECT_TRUE(system.messageBoxes().empty()) << "the press does not wait for the decoder";
      ASSERT_TRUE(editor.finishLoadByTimer(*plugin));
    }
    const auto boxes = system.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, editor.window());
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].type, platform::kMbOk | platform::kMbIconError);
    // A refused file never replaces the path the module held before.
    EXPECT_EQ(plugin->modulePath, u"previous.wav");
    if (c.kind == ModuleKind::Player) {
      std::u16string line;
      // The painted texts are UTF-16, so the expected UTF-8 text is converted before searching for
      // it.
      ASSERT_TRUE(Steinberg::utf8ToUtf16(expected, line));
      EXPECT_TRUE(painted(editor, line)) << "the status line names the file and the reason";
    }
  }
  // The scratch files are removed after all cases, since several cases read them.
  std::filesystem::remove(notWav);
  std::filesystem::remove(existing);
}

TEST_F(Interaction, PlayerOpensAFileAndKeepsItWhenTheNextOneFails) {
  const auto folder = std::filesystem::temp_directory_path() / "varnolith-editor-open";
  std::filesystem::create_directories(folder);
  const auto good = folder / "loop.wav";
  // A file of 1000 stereo frames at 44100 Hz, whose details are checked in the status texts below.
  writePcm16Wav(good, 2, 44100, std::vector<float>(2 * 1000, 0.25f));
  const auto bad = scratchFile("varnolith-editor-open-bad.wav", "RIFF but not really");

  PluginUnderTest plugin(ModuleKind::Player);
  AttachedEditor editor(*plugin);
  system.queueFileDialog({headless::FileDialogAnswer::Kind::Choose, good.u16string()});
  editor.press(100, 130);
  // The chosen file counts as open only after the timer finishes the load. That is when the path
  // and frame count are set.
  ASSERT_TRUE(editor.finishLoadByTimer(*plugin));
  EXPECT_TRUE(system.messageBoxes().empty());
  EXPECT_EQ(plugin->modulePath, good.u16string());
  EXPECT_EQ(plugin->player.frameCount.load(), 1000u);
  EXPECT_TRUE(painted(editor, u"loop.wav | Ready"));
  EXPECT_TRUE(painted(editor, u"1000 frames  /  44100 Hz  /  2 channels"));
  // With a file loaded, Play passes the run check and writes its two edits.
  press(plugin, editor, 285, 133);  // now "Play" is allowed
  EXPECT_EQ(plugin.handler->calls, concat(edit(kFollowTransport, 0.0), edit(kPlayRecord, 1.0)));

  // Stopping through the store keeps the second load from happening while the module runs.
  plugin->parameters.storeParameter(kPlayRecord, 0.0);
  system.queueFileDialog({headless::FileDialogAnswer::Kind::Choose, bad.u16string()});
  editor.press(100, 130);
  ASSERT_TRUE(editor.finishLoadByTimer(*plugin));
  const auto boxes = system.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VARNOLITH PLAYER");
  EXPECT_FALSE(boxes[0].text.empty());
  // The failed load leaves the first file in place: its path and its details stay on screen.
  EXPECT_EQ(plugin->modulePath, good.u16string());
  EXPECT_TRUE(painted(editor, u"1000 frames  /  44100 Hz  /  2 channels"));
  std::filesystem::remove_all(folder);
  std::filesystem::remove(bad);
}

TEST_F(Interaction, RecorderArmsANewDestination) {
  const auto folder = std::filesystem::temp_directory_path() / "varnolith-editor-record";
  // Removing the folder first makes sure take.wav does not exist, since the recorder refuses
  // existing destinations.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto take = folder / "take.wav";
  {
    PluginUnderTest plugin(ModuleKind::Recorder);
    AttachedEditor editor(*plugin);
    EXPECT_TRUE(painted(editor, u"Choose a NEW WAV destination before playback"));
    system.queueFileDialog({headless::FileDialogAnswer::Kind::Choose, take.u16string()});
    editor.press(100, 130);
    EXPECT_TRUE(system.messageBoxes().empty());
    EXPECT_EQ(plugin->modulePath, take.u16string());
    // Arming creates the destination file at once.
    EXPECT_TRUE(std::filesystem::exists(take));
    EXPECT_TRUE(painted(editor, u"take.wav | Armed and ready"));
    // Once armed the recorder is ready, so Record is allowed.
    press(plugin, editor, 285, 133);  // "Record" is allowed once armed
    EXPECT_EQ(plugin.handler->calls, concat(edit(kFollowTransport, 0.0), edit(kPlayRecord, 1.0)));
  }
  std::filesystem::remove_all(folder);
}

// Recording is marked before attaching, so the first press already meets a running recorder.
TEST_F(Interaction, NoNewDestinationWhileRecording) {
  PluginUnderTest plugin(ModuleKind::Recorder);
  plugin->recorder.recording.store(true);
  AttachedEditor editor(*plugin);
  system.queueFileDialog({headless::FileDialogAnswer::Kind::Choose, u"/tmp/new.wav"});
  editor.press(100, 130);
  // No dialog opens at all; the queued answer stays unused.
  EXPECT_TRUE(system.fileDialogs().empty());
  const auto boxes = system.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VARNOLITH RECORDER");
  EXPECT_EQ(boxes[0].text, "Stop recording before choosing a new destination.");
  // The box carries no icon bits, only the OK button type.
  EXPECT_EQ(boxes[0].type & platform::kMbIconMask, 0u);
  EXPECT_EQ(boxes[0].type, platform::kMbOk);
  // The path stays empty because no destination was ever set.
  EXPECT_TRUE(plugin->modulePath.empty());
}

}  // namespace
}  // namespace varnolith::testing
