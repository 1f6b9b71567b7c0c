/*
 * Scales each canvas primitive from panel units by `factor_` and forwards it to `target_`. Every
 * edge is rounded separately through `scaleLength`, so boxes that share an edge still meet. Lines
 * aligned to an axis scale their pen band's two edges, and knobs are shaded one physical row at a
 * time.
 */
#include "editor/scaled_canvas.h"

#include <algorithm>
#include <cmath>

namespace varnolith::plugins {

std::int32_t scaleLength(std::int32_t units, double factor) noexcept {
  // `lround` rounds halves away from zero: 3 units at 1.5 is 4.5, which becomes 5.
  return static_cast<std::int32_t>(std::lround(units * factor));
}

std::int32_t ScaledCanvas::scaled(std::int32_t units) const noexcept { return scaleLength(units, factor_); }

Rect ScaledCanvas::scaled(const Rect& rect) const noexcept {
  return Rect{scaled(rect.left), scaled(rect.top), scaled(rect.right), scaled(rect.bottom)};
}

void ScaledCanvas::fillBox(const Rect& rect, Colour colour) { target_.fillBox(scaled(rect), colour); }

void ScaledCanvas::drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, Colour colour,
                            std::int32_t width) {
  // A pen `width` wide covers the rows (or columns) from c - width / 2 on; scaling both edges of
  // that band keeps thin lines flush with the boxes they border.
  const auto band = [&](std::int32_t centre, std::int32_t& scaledCentre, std::int32_t& scaledWidth) {
    const std::int32_t first = scaled(centre - width / 2);
    // Example: centre 10, width 1, factor 1.5 gives first 15 and end round(16.5) = 17, so the
    // width is 2 and the centre 16. The minimum of 1 stops a thin pen from vanishing.
    scaledWidth = std::max(scaled(centre - width / 2 + width) - first, 1);
    scaledCentre = first + scaledWidth / 2;
  };
  std::int32_t centre = 0;
  std::int32_t penWidth = 0;
  if (y1 == y2) {
    band(y1, centre, penWidth);
    target_.drawLine(scaled(x1), centre, scaled(x2), centre, colour, penWidth);
  } else if (x1 == x2) {
    band(x1, centre, penWidth);
    target_.drawLine(centre, scaled(y1), centre, scaled(y2), colour, penWidth);
  } else {
    // A diagonal has no band edges to match, so its width is scaled directly.
    target_.drawLine(scaled(x1), scaled(y1), scaled(x2), scaled(y2), colour, std::max(scaled(width), 1));
  }
}

void ScaledCanvas::drawLabel(const Rect& rect, std::u16string_view text, Colour colour, std::int32_t height,
                             bool semibold, TextLayout layout) {
  target_.drawLabel(scaled(rect), text, colour, std::max(scaled(height), 1), semibold, layout);
}

void ScaledCanvas::drawKnob(const Rect& rect) {
  const Rect area = scaled(rect);
  const std::int32_t half = (rect.bottom - rect.top) / 2;
  for (std::int32_t row = 0; row < area.bottom - area.top; ++row) {
    // `row / factor_` puts the physical row in panel units, the same units as `half`.
    target_.fillBox(Rect{area.left, area.top + row, area.right, area.top + row + 1},
                    knobShade(row / factor_, half));
  }
  drawKnobLines(rect);
}

}  // namespace varnolith::plugins
