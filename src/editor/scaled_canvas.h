// ScaledCanvas: the panel's primitives, given in panel units, drawn at a content scale factor.
#pragma once

#include "editor/canvas.h"

namespace varnolith::plugins {

// Passes every primitive to `target` with its geometry, pen widths and font sizes multiplied by
// `factor`, each edge rounded on its own, so neighbouring boxes still meet and text is set at the
// larger size (sharp, not a stretched bitmap). At 1.0 it passes every call through unchanged.
// [main-thread] like the canvas it draws on.
class ScaledCanvas final : public Canvas {
 public:
  ScaledCanvas(Canvas& target, double factor) noexcept : target_(target), factor_(factor) {}

  void fillBox(const Rect& rect, Colour colour) override;
  void drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, Colour colour,
                std::int32_t width) override;
  void drawLabel(const Rect& rect, std::u16string_view text, Colour colour, std::int32_t height, bool semibold,
                 TextLayout layout) override;
  // Shades every physical row, so the cap's gradient is as fine as the scaled surface.
  void drawKnob(const Rect& rect) override;

 private:
  std::int32_t scaled(std::int32_t units) const noexcept;
  Rect scaled(const Rect& rect) const noexcept;

  Canvas& target_;
  double factor_;
};

// [any-thread] A length of `units` panel units at the factor, rounded (halves away from zero).
std::int32_t scaleLength(std::int32_t units, double factor) noexcept;

}  // namespace varnolith::plugins
