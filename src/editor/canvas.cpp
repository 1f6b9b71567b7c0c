/*
 * Implements the two composite Canvas shapes on top of the abstract primitives, so every surface
 * gets them for free. A button is a filled face, three bevel lines and a centred semibold label. A
 * knob is painted one pixel row at a time in knobShade's vertical gradient, then overlaid with its
 * top, bottom and centre lines.
 */
#include "editor/canvas.h"

#include <algorithm>
#include <cmath>

#include "editor/palette.h"

namespace varnolith::plugins {

void Canvas::drawButton(const Rect& rect, std::u16string_view label, bool active) {
  fillBox(rect, active ? palette::kButtonFaceActive : palette::kButtonFace);
  drawLine(rect.left, rect.top, rect.right, rect.top, palette::kButtonTopEdge, 1);
  drawLine(rect.left, rect.top, rect.left, rect.bottom, palette::kButtonLeftEdge, 1);
  // Bottom is exclusive, so the last pixel row is bottom - 1.
  drawLine(rect.left, rect.bottom - 1, rect.right, rect.bottom - 1, palette::kButtonBottomEdge, 2);
  drawLabel(rect, label, active ? palette::kButtonTextActive : palette::kPrimaryText, 14, true, TextLayout::Centered);
}

Colour knobShade(double row, std::int32_t half) noexcept {
  // Light top darkening towards the middle, then dark middle lightening towards the bottom.
  const double exact = row < half ? 218.0 - 2.0 * row : 151.0 + 2.0 * (row - half);
  // The clamp to 110..224 keeps shade - 11 and shade + 3 inside 0..255. For shade 218 the colour
  // is {207, 218, 221}.
  const auto shade = std::clamp(static_cast<std::int32_t>(std::lround(exact)), 110, 224);
  return Colour{static_cast<std::uint8_t>(shade - 11), static_cast<std::uint8_t>(shade),
                static_cast<std::uint8_t>(shade + 3)};
}

void Canvas::drawKnob(const Rect& rect) {
  const std::int32_t height = rect.bottom - rect.top;
  for (std::int32_t i = 0; i < height; ++i) {
    // Each row is a one-pixel box. For an odd height the lower half gets the extra row, because
    // height / 2 rounds down.
    fillBox(Rect{rect.left, rect.top + i, rect.right, rect.top + i + 1}, knobShade(i, height / 2));
  }
  drawKnobLines(rect);
}

void Canvas::drawKnobLines(const Rect& rect) {
  drawLine(rect.left, rect.top, rect.right, rect.top, palette::kKnobTopLine, 2);
  drawLine(rect.left, rect.bottom - 1, rect.right, rect.bottom - 1, palette::kKnobBottomLine, 2);
  const std::int32_t mid = (rect.top + rect.bottom) / 2;
  drawLine(rect.left, mid, rect.right, mid, palette::kKnobCentreLine, 3);
}

}  // namespace varnolith::plugins
