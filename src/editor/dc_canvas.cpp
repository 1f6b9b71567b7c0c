/*
 * Draws the Canvas primitives into a window-system device context. Each call creates its brush,
 * pen or font; selects it where needed; draws; restores whatever was selected before; and deletes
 * it. The context therefore ends every call holding what it held at the start. Labels first go
 * through fitText, using a measuring adapter that builds a trial font for each size asked about.
 * They are then drawn at the fitted size with a DrawTextW format chosen from the TextLayout.
 */
#include "editor/dc_canvas.h"

#include <algorithm>

#include "editor/text_fit.h"
#include "platform/constants.h"

namespace varnolith::plugins {

namespace {

platform::COLORREF toColorRef(Colour c) { return platform::rgb(c.red, c.green, c.blue); }

platform::RECT toRect(const Rect& r) { return platform::RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

void DcCanvas::fillBox(const Rect& rect, Colour colour) {
  platform::HBRUSH brush = system_.CreateSolidBrush(toColorRef(colour));
  // If the brush cannot be created, nothing is drawn and nothing is reported.
  if (!brush) return;
  const platform::RECT area = toRect(rect);
  system_.FillRect(dc_, &area, brush);
  // The brush is passed to FillRect and never selected into the context, so it can be deleted
  // straight away.
  system_.DeleteObject(brush);
}

void DcCanvas::drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, Colour colour,
                        std::int32_t width) {
  platform::HPEN pen = system_.CreatePen(platform::kPsSolid, width, toColorRef(colour));
  if (!pen) return;
  platform::HGDIOBJ previous = system_.SelectObject(dc_, pen);
  system_.MoveToEx(dc_, x1, y1, nullptr);
  system_.LineTo(dc_, x2, y2);
  // The previous pen is put back first, so the pen is no longer selected when it is deleted.
  system_.SelectObject(dc_, previous);
  system_.DeleteObject(pen);
}

void DcCanvas::drawLabel(const Rect& rect, std::u16string_view text, Colour colour, std::int32_t height,
                         bool semibold, TextLayout layout) {
  using namespace platform;
  const auto makeFont = [&](std::int32_t pixels) {
    // A negative height asks for the character (em) height in pixels rather than the cell height.
    return system_.CreateFontW(-pixels, 0, 0, 0, semibold ? kFwSemibold : kFwNormal, 0, 0, 0, kDefaultCharset,
                               kOutDefaultPrecis, kClipDefaultPrecis, kClearTypeQuality, kDefaultPitch | kFfDontCare,
                               u"Segoe UI");
  };
  // The face that stands in for "Segoe UI" (Liberation Sans on Linux and under Wine) runs wider
  // than the panel was laid out for: a text that would be cut off is shortened or set smaller.
  struct Metrics final : TextMetrics {
    Metrics(WindowSystem& s, HDC d, decltype(makeFont)& f) : system(s), dc(d), make(f) {}
    // Width of one line, or, with wrapWidth > 0, the height of the wrapped block. Returns 0 if the
    // trial font or the measurement fails.
    std::int32_t measure(std::u16string_view text, std::int32_t pixels, std::int32_t wrapWidth) override {
      HFONT measured = make(pixels);
      if (!measured) return 0;
      HGDIOBJ before = system.SelectObject(dc, measured);
      std::int32_t result = 0;
      if (wrapWidth > 0) {
        // Bottom starts at 0; DT_CALCRECT grows the rectangle and returns the text height instead
        // of drawing.
        RECT area{0, 0, wrapWidth, 0};
        result = system.DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area,
                                  kDtCalcRect | kDtWordBreak | kDtNoPrefix);
      } else if (SIZE extent; system.GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &extent)) {
        result = extent.cx;
      }
      system.SelectObject(dc, before);
      system.DeleteObject(measured);
      return result;
    }
    WindowSystem& system;
    HDC dc;
    // Refers to the makeFont lambda, which outlives this object because both live in this call.
    decltype(makeFont)& make;
  } metrics(system_, dc_, makeFont);
  const FittedText fitted = fitText(metrics, text, rect, height, layout);
  HFONT font = makeFont(fitted.height);
  // If the font cannot be created, the label is skipped and the context is left as it was.
  if (!font) return;
  HGDIOBJ previous = system_.SelectObject(dc_, font);
  const int previousMode = system_.SetBkMode(dc_, kTransparent);
  const COLORREF previousColour = system_.SetTextColor(dc_, toColorRef(colour));
  // No prefix processing: file names in the status line may contain '&'.
  UINT format = kDtNoPrefix;
  switch (layout) {
    case TextLayout::SingleLine: format |= kDtSingleLine | kDtVCenter; break;
    case TextLayout::Centered: format |= kDtSingleLine | kDtVCenter | kDtCenter; break;
    case TextLayout::Wrapped: format |= kDtWordBreak; break;
  }
  RECT area = toRect(rect);
  system_.DrawTextW(dc_, fitted.text.data(), static_cast<int>(fitted.text.size()), &area, format);
  // The context goes back to its owner as it came: mode, colour and font.
  if (previousColour != kClrInvalid) system_.SetTextColor(dc_, previousColour);
  if (previousMode != 0) system_.SetBkMode(dc_, previousMode);
  system_.SelectObject(dc_, previous);
  system_.DeleteObject(font);
}

}  // namespace varnolith::plugins
