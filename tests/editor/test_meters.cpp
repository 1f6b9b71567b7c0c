// The level meters on the panels: a known signal through a processing plug-in and an open editor
// shows where it should, lights and clears the clip light, and falls to the floor in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/meters.h"
#include "editor/paint_panel.h"
#include "editor/palette.h"
#include "params/parameter_ids.h"
#include "plugin/process_harness.h"
#include "vst3/iplugviewcontentscalesupport.h"

namespace varnolith::testing {
namespace {

namespace pal = plugins::palette;
using namespace Steinberg::Vst;
using plugins::PanelState;
using plugins::kFaderMuteBase;
using plugins::kGain;
using plugins::kActiveStrips;
using plugins::kPlayRecord;
using K = DrawCall::Kind;

constexpr int32 kBlock = 480;

platform::COLORREF rgb(plugins::Colour c) {
  return static_cast<platform::COLORREF>(c.red | (c.green << 8) | (c.blue << 16));
}

// A sine of `peak` (linear) at 1 kHz on every input channel: at 48 kHz sample 12 is its crest.
void feedSine(ProcessHarness& h, double peak) {
  for (int32 b = 0; b < static_cast<int32>(h.block.data(kBlock).numInputs); ++b) {
    for (int32 c = 0; c < h.block.data(kBlock).inputs[b].numChannels; ++c) {
      for (int32 k = 0; k < kBlock; ++k) h.block.setIn(b, c, k, peak * std::sin(2.0 * std::numbers::pi * k / 48.0));
    }
  }
}

// The rows of column x between the rows `from` and `to`, from top to bottom, painted in `colour`.
std::vector<int> rowsOf(platform::headless::HeadlessWindowSystem& system, platform::HWND window, int x,
                        plugins::Colour colour, int from = 190, int to = 460) {
  std::vector<int> rows;
  for (int y = from; y < to; ++y) {
    if (system.pixel(window, x, y) == rgb(colour)) rows.push_back(y);
  }
  return rows;
}

class Meters : public HeadlessTest {
 protected:
  std::vector<std::uint32_t> pixels(HWND window) {
    std::vector<std::uint32_t> image;
    int width = 0, height = 0;
    EXPECT_TRUE(system.copyPixels(window, image, width, height));
    return image;
  }
  // One block processed, then the meters' timer once (which repaints them).
  // Each tick `milliseconds` apart: a longer wait than the timer's is one tick (they coalesce).
  void processAndTick(ProcessHarness& h, int ticks = 1, unsigned milliseconds = plugins::meters::kIntervalMs) {
    for (int t = 0; t < ticks; ++t) {
      ASSERT_EQ(h.run(kBlock), Steinberg::kResultOk);
      system.advanceTime(milliseconds);
      system.pump();
    }
  }
};

// OUTPUT's row of meters: labels and ticks on the left of x 566, bars from x 568, 16 wide for two
// channels, clip lights in rows 196..203.
constexpr int kTickColumn = 565;
constexpr int kFirstBar = 575;
constexpr int kClipRow = 199;

TEST_F(Meters, MinusSixDecibelSineTopsTheBarAtTheMinusSixMark) {
  ProcessHarness h(ModuleKind::Output, kSample32);
  ASSERT_TRUE(h.ok);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.plugin->parameters.storeParameter(kGain, 15.0 / 17.0);  // 0 dB
  feedSine(h, std::pow(10.0, -6.0 / 20.0));
  AttachedEditor editor(*h.plugin);
  EXPECT_TRUE(h.plugin->meters.measuring());
  EXPECT_EQ(system.timerInterval(editor.window(), plugins::kMeterTimerId), plugins::meters::kIntervalMs);
  processAndTick(h);

  // The marks from the top: 0, -6, -12, -24, -48 dB.
  const std::vector<int> ticks = rowsOf(system, editor.window(), kTickColumn, pal::kTick);
  ASSERT_EQ(ticks.size(), 5u);
  for (const int x : {kFirstBar, kFirstBar + 20}) {
    const std::vector<int> level = rowsOf(system, editor.window(), x, pal::kMeterLevel);
    ASSERT_FALSE(level.empty());
    EXPECT_NEAR(level.front(), ticks[1], 1) << "column " << x;
    EXPECT_EQ(system.pixel(editor.window(), x, kClipRow), rgb(pal::kClipOff));
  }
  EXPECT_TRUE(rowsOf(system, editor.window(), kFirstBar, pal::kMeterHold).empty()) << "the bar's top is the peak";

  // Half a second of silence: the bar falls 10 dB, the hold stays at the mark.
  feedSine(h, 0.0);
  processAndTick(h, 1, 500);
  const std::vector<int> hold = rowsOf(system, editor.window(), kFirstBar, pal::kMeterHold);
  ASSERT_FALSE(hold.empty());
  EXPECT_NEAR(hold.front(), ticks[1], 1);
  const std::vector<int> fallen = rowsOf(system, editor.window(), kFirstBar, pal::kMeterLevel);
  ASSERT_FALSE(fallen.empty());
  EXPECT_GT(fallen.front(), ticks[2]);  // below -12 dB
  EXPECT_LT(fallen.front(), ticks[3]);  // above -24 dB
}

TEST_F(Meters, FullScaleLightsTheClipLightUntilItIsClicked) {
  ProcessHarness h(ModuleKind::Output, kSample32);
  ASSERT_TRUE(h.ok);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.plugin->parameters.storeParameter(kGain, 15.0 / 17.0);
  feedSine(h, 1.0);
  AttachedEditor editor(*h.plugin);
  processAndTick(h);
  EXPECT_EQ(system.pixel(editor.window(), kFirstBar, kClipRow), rgb(pal::kClipLit));

  // It stays lit through silence (and after the repaint of the whole panel).
  feedSine(h, 0.0);
  processAndTick(h, 4);
  system.InvalidateRect(editor.window(), nullptr, 0);
  system.pump();
  EXPECT_EQ(system.pixel(editor.window(), kFirstBar, kClipRow), rgb(pal::kClipLit));

  // A click clears it, and changes nothing else: the gain stays where it was.
  editor.press(kFirstBar, kClipRow);
  EXPECT_EQ(system.pixel(editor.window(), kFirstBar, kClipRow), rgb(pal::kClipOff));
  EXPECT_EQ(h.plugin->parameters.readParameter(kGain), 15.0 / 17.0);
}

TEST_F(Meters, AMutedStripFallsToTheFloorWhileItsNeighbourStays) {
  ProcessHarness h(ModuleKind::FaderBank, kSample32);
  ASSERT_TRUE(h.ok);
  h.activateAll(kInput);
  h.activateAll(kOutput);
  h.block.addInput(2);
  h.block.addInput(2);
  h.block.addOutput(2);
  h.block.addOutput(2);
  h.plugin->parameters.storeParameter(kActiveStrips, 1.0 / 63.0);  // two strips
  feedSine(h, 0.5);
  AttachedEditor editor(*h.plugin);
  processAndTick(h);
  // Strip 1's bar at x 115..122, strip 2's at 230..237 (0 dB faders: the sine's -6 dB).
  const int strip1 = 118;
  const int strip2 = 233;
  ASSERT_FALSE(rowsOf(system, editor.window(), strip1, pal::kMeterLevel).empty());

  h.plugin->parameters.storeParameter(kFaderMuteBase, 1.0);
  // Falling 20 dB a second after a 1.5 s hold: 54 dB down takes under 4.5 s.
  processAndTick(h, 25, 200);
  EXPECT_TRUE(rowsOf(system, editor.window(), strip1, pal::kMeterLevel).empty());
  EXPECT_TRUE(rowsOf(system, editor.window(), strip1, pal::kMeterHold).empty());
  EXPECT_FALSE(rowsOf(system, editor.window(), strip2, pal::kMeterLevel).empty());
}

// The meters' timer repaints their rectangles and those of the readouts that changed (the PLAYER's
// playhead and play time, the RECORDER's take length and size) alone: what it leaves on screen is
// the whole panel as a full repaint draws it, and nothing else was drawn.
TEST_F(Meters, ARepaintOfTheMetersAloneEqualsAWholePaint) {
  const struct {
    ModuleKind kind;
    float scale;
  } cases[] = {{ModuleKind::FaderBank, 1.0f}, {ModuleKind::Summing, 1.0f}, {ModuleKind::Player, 1.0f},
               {ModuleKind::Recorder, 1.0f}, {ModuleKind::FaderBank, 1.5f}, {ModuleKind::Recorder, 1.25f},
               {ModuleKind::Player, 1.5f}};
  for (const auto& [kind, scale] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    SCOPED_TRACE(scale);
    ProcessHarness h(kind, kSample32);
    ASSERT_TRUE(h.ok);
    h.activateAll(kInput);
    h.activateAll(kOutput);
    h.block.addInput(2);
    h.block.addOutput(2);
    h.plugin->parameters.storeParameter(kActiveStrips, 1.0 / 63.0);
    feedSine(h, 1.0);
    // A playing file whose playhead moves 48 columns in one block, and a finished take that grows.
    plugins::DecodedAudio file;
    file.channelCount = 1;
    file.sampleRate = 48000;
    file.samples.assign(8980, 0.5f);
    h.plugin->player.installAudio(std::move(file));
    h.plugin->parameters.storeParameter(kPlayRecord, 1.0);
    h.plugin->parameters.storeParameter(plugins::kFollowTransport, 0.0);
    plugins::RecorderEngine& recorder = h.plugin->recorder;
    recorder.channelCount = 2;
    recorder.sampleRate = 48000;
    recorder.framesWritten.store(48000);
    AttachedEditor editor(*h.plugin);
    if (scale != 1.0f) {
      const auto scaling = Steinberg::queryInterfacePtr<Steinberg::IPlugViewContentScaleSupport>(editor.view);
      ASSERT_TRUE(scaling);
      ASSERT_EQ(scaling->setContentScaleFactor(scale), Steinberg::kResultOk);
      Steinberg::ViewRect size{0, 0, static_cast<int32>(std::lround(960 * scale)),
                               static_cast<int32>(std::lround(580 * scale))};
      ASSERT_EQ(editor.view->onSize(&size), Steinberg::kResultOk);
      system.pump();
    }
    const std::vector<std::uint32_t> before = pixels(editor.window());
    recorder.framesWritten.store(96000);
    system.reset();  // the texts drawn from here on
    processAndTick(h, 1, 40);  // lights the clip lights: the meters' pixels change
    const std::vector<std::uint32_t> after = pixels(editor.window());
    std::vector<std::u16string> texts;
    for (const auto& drawn : system.drawnTexts()) texts.push_back(drawn.text);
    const std::string title = plugins::moduleDisplayName(kind);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::u16string(title.begin(), title.end())), 0)
        << "the whole panel was drawn";
    if (kind == ModuleKind::Player) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), u"0:00.010 / 0:00.187"), 1);
      const auto at = [&](const std::vector<std::uint32_t>& image, int x) {
        return image[static_cast<std::size_t>(std::lround(240 * scale) * std::lround(960 * scale) +
                                              std::lround(x * scale))];
      };
      EXPECT_NE(at(before, 30), at(after, 30)) << "the playhead left column 30";
      EXPECT_NE(at(before, 78), at(after, 78)) << "the playhead reached column 78";
    }
    if (kind == ModuleKind::Recorder) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), u"0:00:02"), 1);
      EXPECT_EQ(std::count(texts.begin(), texts.end(), u"768 kB"), 1);
    }
    std::vector<std::uint32_t> partial, whole;
    int width = 0, height = 0;
    ASSERT_TRUE(system.copyPixels(editor.window(), partial, width, height));
    system.InvalidateRect(editor.window(), nullptr, 0);
    system.pump();
    ASSERT_TRUE(system.copyPixels(editor.window(), whole, width, height));
    EXPECT_EQ(std::mismatch(partial.begin(), partial.end(), whole.begin()).first - partial.begin(),
              static_cast<std::ptrdiff_t>(partial.size()))
        << "first differing pixel";
  }
}

TEST_F(Meters, OnlyAnOpenViewMeasures) {
  ProcessHarness h(ModuleKind::Input, kSample32);
  ASSERT_TRUE(h.ok);
  EXPECT_FALSE(h.plugin->meters.measuring());
  {
    AttachedEditor editor(*h.plugin);
    EXPECT_TRUE(h.plugin->meters.measuring());
  }
  EXPECT_FALSE(h.plugin->meters.measuring());
}

// Ballistics alone: the bar falls 20 dB a second, the hold waits 1.5 s before it falls.
TEST(MeterBallistics, FallAndHold) {
  PluginUnderTest plugin(ModuleKind::Output);
  PanelState state;
  plugin->meters.raise(0, std::bit_cast<std::uint32_t>(0.5f));  // -6.02 dB
  plugins::updateMeters(*plugin, state, 0.03);
  const double start = 20.0 * std::log10(0.5);
  EXPECT_NEAR(state.meters[0].level, start, 1e-6);
  plugins::updateMeters(*plugin, state, 0.5);
  EXPECT_NEAR(state.meters[0].level, start - 10.0, 1e-6);
  EXPECT_NEAR(state.meters[0].hold, start, 1e-6);
  plugins::updateMeters(*plugin, state, 1.1);  // 1.6 s since the peak: the hold falls too
  EXPECT_NEAR(state.meters[0].level, start - 32.0, 1e-6);
  EXPECT_LT(state.meters[0].hold, start);
  EXPECT_FALSE(state.meters[0].clip);
  EXPECT_EQ(state.meters[1].level, plugins::meters::kFloorDb);
}

// At rest (nothing measured) each panel draws its meters' scale, tracks and dark clip lights,
// and no text wider than its place: with 64 channels the row is of slim meters.
TEST(MeterPainting, AtRestOnEveryLayout) {
  for (const ModuleKind kind : {ModuleKind::Input, ModuleKind::FaderBank, ModuleKind::Player, ModuleKind::Recorder,
                                ModuleKind::Breakout}) {
    SCOPED_TRACE(static_cast<int>(kind));
    PluginUnderTest plugin(kind);
    plugin->parameters.storeParameter(kActiveStrips, 1.0);
    PanelState state;
    RecordingCanvas canvas;
    plugins::paintMeters(*plugin, state, canvas);
    std::size_t tracks = 0, clips = 0, labels = 0;
    for (const DrawCall& call : canvas.calls) {
      if (call.kind == K::Fill && call.colour == pal::kMeterTrack) ++tracks;
      if (call.kind == K::Fill && call.colour == pal::kClipOff) ++clips;
      if (call.kind == K::Fill) {
        EXPECT_NE(call.colour, pal::kMeterLevel);
        EXPECT_NE(call.colour, pal::kClipLit);
        EXPECT_GE(call.rect.right - call.rect.left, 1);
        EXPECT_LE(call.rect.right, 960);
        EXPECT_LE(call.rect.bottom, 580);
      }
      if (call.kind == K::Label) ++labels;
    }
    EXPECT_EQ(tracks, clips);
    EXPECT_GT(tracks, 0u);
    EXPECT_GE(labels, 3u);
    if (kind == ModuleKind::Breakout) {
      EXPECT_EQ(tracks, 64u);
    }
    if (kind == ModuleKind::FaderBank) {
      EXPECT_EQ(tracks, 8u);  // the page shown
    }
  }
}

}  // namespace
}  // namespace varnolith::testing
