// fitText: the form and size a label takes so that it reads whole inside its box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/canvas.h"

namespace varnolith::plugins {

// How a text would be set: what the fitting asks of the surface it draws on.
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  // [main-thread] Width of `text` on one line at `height` pixels (em); with `wrapWidth` > 0 the
  // height of the text wrapped at that width instead. Never draws.
  virtual std::int32_t measure(std::u16string_view text, std::int32_t height, std::int32_t wrapWidth) = 0;
};

struct FittedText {
  std::u16string text;
  std::int32_t height = 0;
};

// [main-thread] The first that fits the box: the text at its size, its short form (shortForm),
// the two again at each smaller size down to two thirds of the size, and last the longest start of
// the short form (or the text) ending in "…" that fits at that smallest size, cut between
// characters, never inside one. One line must fit the box's width; wrapped text its height.
// Measures and allocates: never on the audio thread.
FittedText fitText(TextMetrics& metrics, std::u16string_view text, const Rect& box, std::int32_t height,
                   TextLayout layout);

// [any-thread] The text with its long layout words in their short forms ("STEREO" -> "ST",
// "MONO" -> "M"); the text itself when it has none. Allocates: never on the audio thread.
std::u16string shortForm(std::u16string_view text);

// [any-thread] The smallest size fitText sets a text of `height` pixels at.
constexpr std::int32_t smallestTextHeight(std::int32_t height) noexcept {
  return (height * 2 + 2) / 3 > 1 ? (height * 2 + 2) / 3 : 1;
}

}  // namespace varnolith::plugins
