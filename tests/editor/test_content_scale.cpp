// Content scale: the view's size, window and painting at a host's scale factor, and the scaled
// primitives themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/editor_fixture.h"
#include "editor/paint_panel.h"
#include "editor/palette.h"
#include "editor/scaled_canvas.h"
#include "params/parameter_ids.h"
#include "vst3/fobject.h"
#include "vst3/iplugviewcontentscalesupport.h"

namespace varnolith::testing {
namespace {

namespace pal = plugins::palette;
using plugins::PanelState;
using plugins::ScaledCanvas;
using K = DrawCall::Kind;
using enum plugins::ParamId;
using Steinberg::IPlugViewContentScaleSupport;
using Steinberg::kResultOk;

constexpr ModuleKind kAllKinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,
                                    ModuleKind::Breakout, ModuleKind::Player, ModuleKind::Recorder,
                                    ModuleKind::FaderBank, ModuleKind::Distributor};

// A host frame that remembers the sizes the view asked for.
class RecordingFrame final : public Steinberg::FObject, public Steinberg::IPlugFrame {
 public:
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    if (Steinberg::answerInterface<IPlugFrame>(this, iid, obj) ||
        Steinberg::answerInterface<FUnknown, FObject>(this, iid, obj)) {
      return kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
  Steinberg::uint32 PLUGIN_API release() override { return FObject::release(); }
  // As the SDK's editor host: a request for the size getSize already answers is no request; the
  // window is resized and the view told through onSize (unless this frame refuses).
  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* size) override {
    Steinberg::ViewRect current;
    view->getSize(&current);
    requests.push_back(*size);
    sizesAtRequest.push_back(current);
    if (refuse) return Steinberg::kResultFalse;
    if (current.getWidth() == size->getWidth() && current.getHeight() == size->getHeight()) return kResultOk;
    return view->onSize(size);
  }
  std::vector<Steinberg::ViewRect> requests;
  std::vector<Steinberg::ViewRect> sizesAtRequest;  // what getSize answered during each request
  bool refuse = false;
};

Steinberg::IPtr<IPlugViewContentScaleSupport> scaling(Steinberg::IPlugView* view) {
  return Steinberg::queryInterfacePtr<IPlugViewContentScaleSupport>(view);
}

Steinberg::ViewRect sizeOf(Steinberg::IPlugView* view) {
  Steinberg::ViewRect rect;
  EXPECT_EQ(view->getSize(&rect), kResultOk);
  return rect;
}

class ContentScale : public HeadlessTest {};

TEST_F(ContentScale, TheViewAnswersTheInterfaceAndSizesItselfByTheFactor) {
  PluginUnderTest plugin(ModuleKind::Input);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_NE(view, nullptr);
  // The interface ID as the published API spells it.
  EXPECT_TRUE(Steinberg::FUID(IPlugViewContentScaleSupport::iid.bytes) ==
              Steinberg::FUID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F));
  auto scale = scaling(view);
  ASSERT_TRUE(scale);
  // Both interfaces are one object: asking back from the scale interface finds the view.
  EXPECT_EQ(Steinberg::queryInterfacePtr<Steinberg::IPlugView>(scale.get()).get(), view);

  // Nobody has read the size yet: the factor simply sets it.
  ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
  EXPECT_EQ(sizeOf(view).right, 1440);
  EXPECT_EQ(sizeOf(view).bottom, 870);

  // Open with a frame that agrees to every request: each factor is asked for and then answered.
  HWND host = system.createHostWindow(2000, 1200);
  auto frame = Steinberg::IPtr<RecordingFrame>::adopt(new RecordingFrame);
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  EXPECT_TRUE(frame->requests.empty()) << "the window was made at the size read";
  const struct {
    float factor;
    Steinberg::tresult result;
    int width;
    int height;
  } cases[] = {
      {1.25f, kResultOk, 1200, 725},
      {2.0f, kResultOk, 1920, 1160},
      {0.0f, Steinberg::kInvalidArgument, 1920, 1160},  // refused: the size stays
      {-1.0f, Steinberg::kInvalidArgument, 1920, 1160},
      {0.49f, Steinberg::kInvalidArgument, 1920, 1160},
      {5.01f, Steinberg::kInvalidArgument, 1920, 1160},
      {std::numeric_limits<float>::quiet_NaN(), Steinberg::kInvalidArgument, 1920, 1160},
      {std::numeric_limits<float>::infinity(), Steinberg::kInvalidArgument, 1920, 1160},
      {1.75f, kResultOk, 1680, 1015},
      {0.5f, kResultOk, 480, 290},
      {5.0f, kResultOk, 4800, 2900},
      {1.0f, kResultOk, 960, 580},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(scale->setContentScaleFactor(c.factor), c.result);
    if (c.result == kResultOk) {
      ASSERT_EQ(frame->requests.size(), ++asked);
      EXPECT_EQ(frame->requests.back().right, c.width);
      EXPECT_EQ(frame->requests.back().bottom, c.height);
    }
    EXPECT_EQ(frame->requests.size(), asked) << "a refused factor asks nothing";
    const Steinberg::ViewRect rect = sizeOf(view);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, c.width);
    EXPECT_EQ(rect.bottom, c.height);
  }
  EXPECT_EQ(view->removed(), kResultOk);
  view->setFrame(nullptr);
  scale.reset();
  EXPECT_EQ(view->release(), 0u);
  system.DestroyWindow(host);
}

// The window's size as its pixels show it: inside it, the panel's background; outside, nothing.
void expectWindowSize(platform::headless::HeadlessWindowSystem& system, HWND window, int width, int height) {
  EXPECT_EQ(system.pixel(window, width - 1, height - 1), platform::rgb(18, 30, 36));
  EXPECT_EQ(system.pixel(window, width, height - 1), 0u);
  EXPECT_EQ(system.pixel(window, width - 1, height), 0u);
}

TEST_F(ContentScale, TheWindowOpensAtTheScaledSizeAndFollowsALaterFactor) {
  PluginUnderTest plugin(ModuleKind::Output);
  HWND host = system.createHostWindow(2000, 1200);
  Steinberg::IPlugView* view = plugin->createView("editor");
  auto frame = Steinberg::IPtr<RecordingFrame>::adopt(new RecordingFrame);
  ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
  auto scale = scaling(view);
  ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
  EXPECT_TRUE(frame->requests.empty()) << "before attached the host asks getSize itself";
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  const HWND window = system.children(host).front();
  system.pump();
  expectWindowSize(system, window, 1920, 1160);

  // A desktop moved to 150 %: the open window is resized and repainted, the host is asked to fit.
  ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
  EXPECT_TRUE(system.needsPaint(window));
  system.pump();
  expectWindowSize(system, window, 1440, 870);
  ASSERT_EQ(frame->requests.size(), 1u);
  EXPECT_EQ(frame->requests[0].right, 1440);
  EXPECT_EQ(frame->requests[0].bottom, 870);
  EXPECT_EQ(frame->sizesAtRequest[0].right, 1920) << "asked while getSize still answers the old size";
  EXPECT_EQ(sizeOf(view).right, 1440);
  // The same factor again changes nothing the host must know about.
  ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
  EXPECT_EQ(frame->requests.size(), 1u);

  EXPECT_EQ(view->removed(), kResultOk);
  scale.reset();
  view->release();
  system.DestroyWindow(host);
}

// The SDK's editor host on a 150 % desktop: it makes its window from getSize, sets the factor,
// then lends the frame and attaches. The view must ask for the new size while getSize still
// answers the one the window was made from; otherwise the host keeps its 960 × 580 window.
TEST_F(ContentScale, AFactorSetAfterTheHostReadTheSizeIsAskedForOnceAttached) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the frame refuses" : "the frame agrees");
    PluginUnderTest plugin(ModuleKind::Input);
    HWND host = system.createHostWindow(2000, 1200);
    Steinberg::IPlugView* view = plugin->createView("editor");
    EXPECT_EQ(sizeOf(view).right, 960);
    auto scale = scaling(view);
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(sizeOf(view).right, 960) << "the host's window has this size: no change without its consent";
    auto frame = Steinberg::IPtr<RecordingFrame>::adopt(new RecordingFrame);
    frame->refuse = refuse;
    ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
    EXPECT_TRUE(frame->requests.empty()) << "nothing to fit before there is a window";
    ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
    ASSERT_EQ(frame->requests.size(), 1u);
    EXPECT_EQ(frame->requests[0].right, 1440);
    EXPECT_EQ(frame->requests[0].bottom, 870);
    EXPECT_EQ(frame->sizesAtRequest[0].right, 960);
    EXPECT_EQ(frame->sizesAtRequest[0].bottom, 580);
    const HWND window = system.children(host).front();
    system.pump();
    if (refuse) {
      // The whole panel at the size the host keeps, drawn at the scale that fits it.
      expectWindowSize(system, window, 960, 580);
      EXPECT_EQ(sizeOf(view).right, 960);
      EXPECT_EQ(system.pixel(window, 5, 87), platform::rgb(76, 97, 103)) << "header rule at 1x";
    } else {
      expectWindowSize(system, window, 1440, 870);
      EXPECT_EQ(sizeOf(view).right, 1440);
      EXPECT_EQ(sizeOf(view).bottom, 870);
      EXPECT_EQ(system.pixel(window, 5, 131), platform::rgb(76, 97, 103)) << "header rule at 1.5x";
    }
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    scale.reset();
    view->release();
    system.DestroyWindow(host);
  }
}

// A host's own size (a frame that resizes on its own): the whole panel at the scale that fits.
TEST_F(ContentScale, OnSizeOfTheHostsChoiceResizesTheWindowAndFitsThePanel) {
  PluginUnderTest plugin(ModuleKind::Input);
  HWND host = system.createHostWindow(2000, 1200);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  const HWND window = system.children(host).front();
  Steinberg::ViewRect wide{0, 0, 1920, 870};  // as high as 1.5x, wider than 2x
  EXPECT_EQ(view->onSize(&wide), kResultOk);
  system.pump();
  expectWindowSize(system, window, 1920, 870);
  EXPECT_EQ(system.pixel(window, 5, 131), platform::rgb(76, 97, 103)) << "drawn at 1.5x";
  EXPECT_EQ(sizeOf(view).right, 1920);
  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
  system.DestroyWindow(host);
}

// Paints the panel through a scaled canvas onto a recording one (buttons and knobs expanded).
std::vector<DrawCall> paintScaled(UtilityPlugin& plugin, double factor) {
  RecordingCanvas target(true);
  ScaledCanvas scaled(target, factor);
  PanelState state;
  plugins::paintPanel(plugin, state, scaled);
  return target.calls;
}

std::vector<DrawCall> paintUnscaled(UtilityPlugin& plugin) {
  RecordingCanvas target(true);
  PanelState state;
  plugins::paintPanel(plugin, state, target);
  return target.calls;
}

TEST_F(ContentScale, AtOneEveryKindDrawsExactlyTheUnscaledCalls) {
  for (ModuleKind kind : kAllKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    PluginUnderTest plugin(kind);
    plugin->parameters.storeParameter(kGain, 0.37);
    plugin->parameters.storeParameter(kFaderGainBase + 3, 0.81);
    plugin->parameters.storeParameter(kActiveStrips, 12.0 / 63.0);
    const auto expected = paintUnscaled(*plugin);
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(paintScaled(*plugin, 1.0), expected);
  }
}

TEST_F(ContentScale, AtTwoEveryBoxLineAndFontOfThePanelIsDoubled) {
  for (ModuleKind kind : kAllKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    PluginUnderTest plugin(kind);
    plugin->parameters.storeParameter(kGain, 0.37);
    const auto unscaled = paintUnscaled(*plugin);
    const auto scaled = paintScaled(*plugin, 2.0);
    // Knobs draw one row per physical row, so compare everything but the knobs' rows: the unscaled
    // one-row fills and their scaled two-row counterparts are matched separately.
    std::vector<DrawCall> expectedRest;
    std::vector<DrawCall> scaledRest;
    std::size_t unscaledRows = 0;
    std::size_t scaledRows = 0;
    for (const DrawCall& call : unscaled) {
      if (call.kind == K::Fill && call.rect.bottom - call.rect.top == 1) {
        ++unscaledRows;
        continue;
      }
      DrawCall doubled = call;
      doubled.rect = Rect{2 * call.rect.left, 2 * call.rect.top, 2 * call.rect.right, 2 * call.rect.bottom};
      doubled.height = 2 * call.height;
      if (call.kind == K::Line) {
        // A pen w wide at c covers c - w/2 .. c - w/2 + w; doubled, that band starts at 2c - 2(w/2).
        const bool horizontal = call.y1 == call.y2;
        const int centre = horizontal ? call.y1 : call.x1;
        const int first = 2 * (centre - call.width / 2);
        const int doubledCentre = first + call.width;  // (2w) / 2 = w
        doubled.x1 = horizontal ? 2 * call.x1 : doubledCentre;
        doubled.x2 = horizontal ? 2 * call.x2 : doubledCentre;
        doubled.y1 = horizontal ? doubledCentre : 2 * call.y1;
        doubled.y2 = horizontal ? doubledCentre : 2 * call.y2;
        doubled.width = 2 * call.width;
      }
      expectedRest.push_back(doubled);
    }
    for (const DrawCall& call : scaled) {
      if (call.kind == K::Fill && call.rect.bottom - call.rect.top == 1) {
        ++scaledRows;
        continue;
      }
      scaledRest.push_back(call);
    }
    EXPECT_EQ(scaledRest, expectedRest);
    EXPECT_EQ(scaledRows, 2 * unscaledRows) << "every knob row becomes two physical rows";
  }
}

TEST(ScaledPrimitives, EdgesAreRoundedOneByOneAndThinLinesStayVisible) {
  RecordingCanvas target;
  ScaledCanvas canvas(target, 1.5);
  canvas.fillBox({0, 0, 960, 88}, pal::kHeaderBand);         // 0 .. 132
  canvas.drawLine(0, 87, 960, 87, pal::kHeaderRule, 1);      // row 87 → rows 131 (lround 130.5) .. 132
  canvas.drawLine(150, 10, 150, 90, pal::kTick, 3);          // columns 149..152 → 224 (lround 223.5) .. 228
  canvas.drawLine(30, 335, 30, 345, pal::kAccent, 1);        // column 30 → 45 .. 47 (lround 46.5)
  canvas.drawLine(31, 335, 31, 345, pal::kAccent, 1);        // column 31 → 47 .. 48: the next one, no gap
  canvas.drawLine(0, 0, 10, 20, pal::kAccent, 1);            // slanted: the points and the width scale
  canvas.drawLabel({30, 181, 124, 201}, u"MONO", pal::kSecondaryText, 10, false, TextLayout::SingleLine);
  EXPECT_EQ(target.calls, (std::vector<DrawCall>{
                              fill({0, 0, 1440, 132}, pal::kHeaderBand),
                              line(0, 131, 1440, 131, pal::kHeaderRule, 1),
                              line(226, 15, 226, 135, pal::kTick, 4),  // pen centre 226 covers 224..227
                              line(46, 503, 46, 518, pal::kAccent, 2),
                              line(47, 503, 47, 518, pal::kAccent, 1),
                              line(0, 0, 15, 30, pal::kAccent, 2),
                              label({45, 272, 186, 302}, u"MONO", pal::kSecondaryText, 15, false,
                                    TextLayout::SingleLine),
                          }));
}

TEST(ScaledPrimitives, KnobShadesEveryPhysicalRow) {
  RecordingCanvas target;
  ScaledCanvas canvas(target, 2.0);
  canvas.drawKnob({5, 100, 45, 104});  // 4 rows, half 2 → 8 physical rows
  const auto rows = target.only(K::Fill);
  ASSERT_EQ(rows.size(), 8u);
  const int shades[] = {218, 217, 216, 215, 151, 152, 153, 154};  // halfway rows between the unscaled ones
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rows[i].rect, (Rect{10, 200 + i, 90, 201 + i})) << i;
    EXPECT_EQ(rows[i].colour.green, shades[i]) << i;
  }
  EXPECT_EQ(target.only(K::Line), (std::vector<DrawCall>{
                                       line(10, 200, 90, 200, pal::kKnobTopLine, 4),
                                       line(10, 206, 90, 206, pal::kKnobBottomLine, 4),
                                       line(10, 205, 90, 205, pal::kKnobCentreLine, 6),
                                   }));
}

TEST_F(ContentScale, TheOpenPanelAtTwoIsDrawnSharpAtTwiceTheSize) {
  PluginUnderTest plugin(ModuleKind::Input);
  HWND host = system.createHostWindow(2000, 1200);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_EQ(scaling(view)->setContentScaleFactor(2.0f), kResultOk);
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  const HWND window = system.children(host).front();
  system.reset();
  system.InvalidateRect(window, nullptr, 0);
  system.pump();

  // Geometry: the header band ends at row 176, its rule covers rows 174 and 175.
  EXPECT_EQ(system.pixel(window, 10, 172), platform::rgb(33, 49, 57));
  EXPECT_EQ(system.pixel(window, 10, 174), platform::rgb(76, 97, 103));
  EXPECT_EQ(system.pixel(window, 10, 175), platform::rgb(76, 97, 103));
  EXPECT_EQ(system.pixel(window, 10, 176), platform::rgb(18, 30, 36));
  // Text is set at twice the size in twice the box, not enlarged afterwards.
  const auto texts = system.drawnTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].text, u"VARNOLITH INPUT");
  EXPECT_EQ(texts[0].height, -54);
  EXPECT_EQ(texts[0].rect.left, 52);
  EXPECT_EQ(texts[0].rect.bottom, 92);
  // Sharp: a doubled one-scale panel would show every pixel as a 2 × 2 block of one colour; the
  // title's edges at twice the size fall between those blocks.
  int split = 0;
  for (int y = 26; y < 92; y += 2) {
    for (int x = 52; x < 1640; x += 2) {
      const auto c = system.pixel(window, x, y);
      split += c != system.pixel(window, x + 1, y) || c != system.pixel(window, x, y + 1) ||
               c != system.pixel(window, x + 1, y + 1);
    }
  }
  EXPECT_GT(split, 50);

  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
  system.DestroyWindow(host);
}

TEST_F(ContentScale, MouseCoordinatesAreTakenBackToPanelUnits) {
  PluginUnderTest plugin(ModuleKind::FaderBank);
  plugin->parameters.storeParameter(kFaderGainBase, 15.0 / 17.0);  // cap centred at y 280
  HWND host = system.createHostWindow(2000, 1200);
  Steinberg::IPlugView* view = plugin->createView("editor");
  ASSERT_EQ(scaling(view)->setContentScaleFactor(2.0f), kResultOk);
  ASSERT_EQ(view->attached(host, "HWND"), kResultOk);
  const HWND window = system.children(host).front();
  auto send = [&](platform::UINT message, int x, int y, platform::WPARAM keys) {
    system.postMouse(window, message, x, y, keys);
    system.pump();
  };
  // Mute of strip 1 is (38, 204)–(114, 235) on the panel: (120, 440) on the window.
  send(platform::kWmLButtonDown, 120, 440, platform::kMkLButton);
  send(platform::kWmLButtonUp, 120, 440, 0);
  EXPECT_EQ(plugin.value(kFaderMuteBase), 1.0);
  // (120, 400) is panel (60, 200): above the button, nothing happens.
  send(platform::kWmLButtonDown, 120, 400, platform::kMkLButton);
  send(platform::kWmLButtonUp, 120, 400, 0);
  EXPECT_EQ(plugin.value(kFaderMuteBase), 1.0);
  // Dragging the cap down by 100 window pixels moves it 50 panel units.
  send(platform::kWmLButtonDown, 150, 560, platform::kMkLButton);
  send(platform::kWmMouseMove, 150, 660, platform::kMkLButton);
  send(platform::kWmLButtonUp, 150, 660, 0);
  EXPECT_NEAR(plugin.value(kFaderGainBase), 15.0 / 17.0 - 50.0 / 187.0, 1e-9);

  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
  system.DestroyWindow(host);
}

}  // namespace
}  // namespace varnolith::testing
