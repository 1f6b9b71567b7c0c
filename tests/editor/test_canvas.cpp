// The composed primitives, and the device-context canvas drawing into a headless window.
#include <gtest/gtest.h>

#include "editor/dc_canvas.h"
#include "editor/editor_fixture.h"
#include "editor/palette.h"
#include "params/parameter_ids.h"
#include "vst3/iplugviewcontentscalesupport.h"
#include "vst3/string16.h"

namespace varnolith::testing {
namespace {

namespace pal = plugins::palette;

// The button expands into a face fill, one-pixel top and left edges, a two-pixel bottom edge on
// the last row and a centred 14 px semibold label; being active changes only the face and text
// colours.
TEST(ComposedPrimitives, ButtonIsFaceBevelAndCentredLabel) {
  for (bool active : {false, true}) {
    RecordingCanvas canvas(true);
    canvas.drawButton({10, 20, 60, 50}, u"Stop", active);
    EXPECT_EQ(canvas.calls,
              (std::vector<DrawCall>{
                  fill({10, 20, 60, 50}, active ? pal::kButtonFaceActive : pal::kButtonFace),
                  line(10, 20, 60, 20, pal::kButtonTopEdge, 1),
                  line(10, 20, 10, 50, pal::kButtonLeftEdge, 1),
                  line(10, 49, 60, 49, pal::kButtonBottomEdge, 2),
                  label({10, 20, 60, 50}, u"Stop", active ? pal::kButtonTextActive : pal::kPrimaryText, 14, true,
                        TextLayout::Centered),
              }))
        << active;
  }
}

// Green is s, red s - 11, blue s + 3: shade(218) is (207, 218, 221). The casts wrap below 11 or
// above 252, outside the values used here.
Colour shade(int s) {
  return Colour{static_cast<std::uint8_t>(s - 11), static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s + 3)};
}

// Rows are one pixel high; the upper half starts at 218 and falls by 2 per row, the lower half
// starts at 151 and rises by 2. With height 4 and half 2: rows 100, 101 get 218, 216; rows 102,
// 103 get 151, 153; the centre line sits at top + half = 102.
TEST(ComposedPrimitives, KnobRowsAndLines) {
  RecordingCanvas small(true);
  small.drawKnob({5, 100, 45, 104});  // H 4, half 2
  EXPECT_EQ(small.calls, (std::vector<DrawCall>{
                             fill({5, 100, 45, 101}, shade(218)),
                             fill({5, 101, 45, 102}, shade(216)),
                             fill({5, 102, 45, 103}, shade(151)),
                             fill({5, 103, 45, 104}, shade(153)),
                             line(5, 100, 45, 100, pal::kKnobTopLine, 2),
                             line(5, 103, 45, 103, pal::kKnobBottomLine, 2),
                             line(5, 102, 45, 102, pal::kKnobCentreLine, 3),
                         }));

  // A tall knob hits both limits of the shade: 110 in the upper half, 224 in the lower.
  RecordingCanvas tall(true);
  // Upper row 53 is 218 - 2 × 53 = 112 and row 54 would be 110, the floor, which holds to row 99.
  // Lower row 199 would be 151 + 2 × 99 but stops at the ceiling 224.
  tall.drawKnob({0, 0, 10, 200});
  const auto rows = tall.only(DrawCall::Kind::Fill);
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows[53].colour, shade(112));
  EXPECT_EQ(rows[99].colour, shade(110));
  EXPECT_EQ(rows[100].colour, shade(151));
  EXPECT_EQ(rows[199].colour, shade(224));

  // No height: no rows, still the three lines.
  for (Rect empty : {Rect{0, 50, 10, 50}, Rect{0, 50, 10, 40}}) {
    RecordingCanvas flat(true);
    flat.drawKnob(empty);
    EXPECT_EQ(flat.only(DrawCall::Kind::Fill).size(), 0u);
    EXPECT_EQ(flat.only(DrawCall::Kind::Line).size(), 3u);
  }
}

class DcCanvasTest : public HeadlessTest {};

// The canvas has its own scope, so it is gone before EndPaint and the object count check.
TEST_F(DcCanvasTest, DrawsIntoTheContextAndFreesEveryObject) {
  HWND window = system.createHostWindow(200, 100);
  platform::PAINTSTRUCT paint;
  platform::HDC dc = system.BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  {
    plugins::DcCanvas canvas(system, dc);
    canvas.fillBox({0, 0, 200, 100}, pal::kBackground);
    canvas.fillBox({10, 10, 20, 30}, pal::kAccent);
    canvas.drawLine(0, 50, 100, 50, pal::kHeaderRule, 1);
    canvas.drawLine(150, 10, 150, 90, pal::kTick, 3);
    canvas.drawLabel({20, 60, 190, 95}, u"Mute", pal::kPrimaryText, 14, true, TextLayout::Centered);
  }
  system.EndPaint(window, &paint);
  EXPECT_EQ(system.drawingObjectCount(), 0u);

  // Boxes exclude their right and bottom edges: (20, 20) shows the background fill, not the
  // accent.
  EXPECT_EQ(system.pixel(window, 15, 20), platform::rgb(132, 203, 191));
  EXPECT_EQ(system.pixel(window, 20, 20), platform::rgb(18, 30, 36));  // right edge excluded
  EXPECT_EQ(system.pixel(window, 0, 50), platform::rgb(76, 97, 103));
  EXPECT_EQ(system.pixel(window, 99, 50), platform::rgb(76, 97, 103));
  EXPECT_EQ(system.pixel(window, 100, 50), platform::rgb(18, 30, 36));  // end point excluded
  // A three-pixel pen centred on column 150 covers 149 to 151.
  for (int x : {149, 150, 151}) EXPECT_EQ(system.pixel(window, x, 40), platform::rgb(76, 95, 102)) << x;
  EXPECT_EQ(system.pixel(window, 152, 40), platform::rgb(18, 30, 36));
  // The label drew something in its rectangle, on a transparent background.
  int inked = 0;
  // Counting pixels that differ from the background shows ink without depending on the glyphs.
  for (int y = 60; y < 95; ++y) {
    for (int x = 20; x < 190; ++x) inked += system.pixel(window, x, y) != platform::rgb(18, 30, 36);
  }
  EXPECT_GT(inked, 20);
  // The rectangle's corner stays background, so the label painted no box behind its text.
  EXPECT_EQ(system.pixel(window, 21, 61), platform::rgb(18, 30, 36));

  const auto texts = system.drawnTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"Mute");
  // A negative height requests the character height in pixels; 600 is the weight for semibold.
  EXPECT_EQ(texts[0].height, -14);
  EXPECT_EQ(texts[0].weight, 600);
  EXPECT_EQ(texts[0].face, u"Segoe UI");
  EXPECT_EQ(texts[0].colour, platform::rgb(237, 241, 235));
  // Centered maps to a single line centred both ways, with prefix characters drawn as they are.
  EXPECT_EQ(texts[0].format, platform::kDtSingleLine | platform::kDtVCenter | platform::kDtCenter | platform::kDtNoPrefix);
  system.DestroyWindow(window);
}

TEST_F(DcCanvasTest, TextIsClippedToItsRectangle) {
  HWND window = system.createHostWindow(300, 100);
  platform::PAINTSTRUCT paint;
  platform::HDC dc = system.BeginPaint(window, &paint);
  plugins::DcCanvas canvas(system, dc);
  canvas.fillBox({0, 0, 300, 100}, pal::kBackground);
  canvas.drawLabel({10, 10, 60, 30}, u"A label far too long for its rectangle", pal::kPrimaryText, 27, true,
                   TextLayout::SingleLine);
  system.EndPaint(window, &paint);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x) {
      if (x >= 10 && x < 60 && y >= 10 && y < 30) continue;
      // ASSERT stops at the first stray pixel instead of reporting thousands.
      ASSERT_EQ(system.pixel(window, x, y), platform::rgb(18, 30, 36)) << x << ", " << y;
    }
  }
  system.DestroyWindow(window);
}

TEST_F(DcCanvasTest, LabelsLeaveTheContextAsTheyFoundIt) {
  HWND window = system.createHostWindow(300, 100);
  platform::PAINTSTRUCT paint;
  platform::HDC dc = system.BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  // The owner's font, opaque mode and colour are set first, so the canvas must restore values
  // other than the defaults.
  platform::HFONT ownFont = system.CreateFontW(-20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Own");
  platform::HGDIOBJ stockFont = system.SelectObject(dc, ownFont);
  system.SetBkMode(dc, platform::kOpaque);
  system.SetTextColor(dc, platform::rgb(1, 2, 3));
  {
    plugins::DcCanvas canvas(system, dc);
    canvas.drawLabel({10, 10, 290, 40}, u"Fits", pal::kAccent, 14, false, TextLayout::SingleLine);
    // A label too wide for its box makes the canvas try smaller fonts before clipping, so each
    // trial font must be deleted.
    canvas.drawLabel({10, 10, 40, 40}, u"Set smaller, then clipped", pal::kAccent, 14, true, TextLayout::Centered);
    canvas.drawLabel({10, 40, 290, 90}, u"Wrapped over lines", pal::kPrimaryText, 17, false, TextLayout::Wrapped);
  }
  // Mode, colour and font are the owner's again: each setter hands back what the owner set.
  EXPECT_EQ(system.SetBkMode(dc, platform::kTransparent), platform::kOpaque);
  EXPECT_EQ(system.SetTextColor(dc, 0), platform::rgb(1, 2, 3));
  EXPECT_EQ(system.SelectObject(dc, stockFont), ownFont);
  system.EndPaint(window, &paint);
  EXPECT_TRUE(system.DeleteObject(ownFont));
  EXPECT_EQ(system.drawingObjectCount(), 0u) << "every font the fitting tried was deleted";
  system.DestroyWindow(window);
}

// The width of a drawn text in the font it was drawn with, measured on a context of its own.
int measuredWidth(platform::headless::HeadlessWindowSystem& system, const platform::headless::DrawnText& drawn) {
  // A separate memory context, so measuring does not disturb the window's painting.
  platform::HDC dc = system.CreateCompatibleDC(nullptr);
  platform::HFONT font = system.CreateFontW(drawn.height, 0, 0, 0, drawn.weight, 0, 0, 0, platform::kDefaultCharset,
                                            0, 0, platform::kClearTypeQuality, 0, drawn.face.c_str());
  platform::HGDIOBJ previous = system.SelectObject(dc, font);
  platform::SIZE extent;
  EXPECT_TRUE(system.GetTextExtentPoint32W(dc, drawn.text.data(), static_cast<int>(drawn.text.size()), &extent));
  // The old font is selected back before the measuring font is deleted.
  system.SelectObject(dc, previous);
  system.DeleteObject(font);
  system.DeleteDC(dc);
  return extent.cx;
}

// Every kind is checked at three scale factors, with eight strips and the largest tail to fill the
// panels.
TEST_F(DcCanvasTest, EveryOneLineTextOfEveryPanelFitsItsBoxInTheFontsAtHand) {
  const ModuleKind kinds[] = {ModuleKind::Input,  ModuleKind::Output,   ModuleKind::Summing,   ModuleKind::Breakout,
                              ModuleKind::Player, ModuleKind::Recorder, ModuleKind::FaderBank, ModuleKind::Distributor};
  for (float factor : {1.0f, 1.5f, 2.0f}) {
    for (ModuleKind kind : kinds) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " at " << factor);
      PluginUnderTest plugin(kind);
      plugin->parameters.storeParameter(plugins::kActiveStrips, 7.0 / 63.0);  // eight strips
      plugin->parameters.storeParameter(plugins::kMaximumTail, 1.0);
      HWND host = system.createHostWindow(2000, 1200);
      Steinberg::IPlugView* view = plugin->createView("editor");
      ASSERT_EQ(Steinberg::queryInterfacePtr<Steinberg::IPlugViewContentScaleSupport>(view)->setContentScaleFactor(factor),
                Steinberg::kResultOk);
      ASSERT_EQ(view->attached(host, "HWND"), Steinberg::kResultOk);
      const HWND window = system.children(host).front();
      // Resetting after attaching leaves only the texts of the repaint below.
      system.reset();
      system.InvalidateRect(window, nullptr, 0);
      system.pump();
      int lines = 0;
      for (const auto& drawn : system.drawnTexts()) {
        // Only single-line texts are measured; other texts may span several lines.
        if (drawn.window != window || !(drawn.format & platform::kDtSingleLine)) continue;
        ++lines;
        const int box = drawn.rect.right - drawn.rect.left;
        EXPECT_LE(measuredWidth(system, drawn), box)
            << Steinberg::utf16ToUtf8(drawn.text) << " at " << -drawn.height << " px";
      }
      // At least five checked lines per panel, so the test cannot pass by measuring nothing.
      EXPECT_GE(lines, 5);
      EXPECT_EQ(view->removed(), Steinberg::kResultOk);
      view->release();
      system.DestroyWindow(host);
    }
  }
}

}  // namespace
}  // namespace varnolith::testing
