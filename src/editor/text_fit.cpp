#include "editor/text_fit.h"

#include <algorithm>
#include <array>
#include <utility>

namespace varnolith::plugins {

namespace {

// The channel layouts' names as strips caption them, and what they shorten to.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 2> kShortWords{{
    {u"STEREO", u"ST"},
    {u"MONO", u"M"},
}};

bool isWordUnit(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

// A unit that belongs to the character before it: the low half of a surrogate pair, a combining
// mark, a variation selector or a zero-width joiner.
bool continuesCharacter(char16_t c) {
  return (c >= 0xDC00 && c <= 0xDFFF) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D;
}

bool fits(TextMetrics& metrics, std::u16string_view text, const Rect& box, std::int32_t height, TextLayout layout) {
  const std::int32_t width = box.right - box.left;
  if (layout == TextLayout::Wrapped) return metrics.measure(text, height, std::max(width, 1)) <= box.bottom - box.top;
  return metrics.measure(text, height, 0) <= width;
}

// The first `units` units of the text, moved back to a character boundary, without the spaces
// before the cut, and an ellipsis.
std::u16string cutAt(std::u16string_view text, std::size_t units) {
  while (units > 0 && units < text.size() && continuesCharacter(text[units])) --units;
  while (units > 0 && text[units - 1] == u' ') --units;
  std::u16string cut(text.substr(0, units));
  cut += u'\u2026';
  return cut;
}

}  // namespace

std::u16string shortForm(std::u16string_view text) {
  std::u16string result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isWordUnit(text[i])) {
      result += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isWordUnit(text[end])) ++end;
    const std::u16string_view word = text.substr(i, end - i);
    const auto found = std::find_if(kShortWords.begin(), kShortWords.end(), [&](const auto& w) { return w.first == word; });
    result += found == kShortWords.end() ? word : found->second;
    i = end;
  }
  return result;
}

FittedText fitText(TextMetrics& metrics, std::u16string_view text, const Rect& box, std::int32_t height,
                   TextLayout layout) {
  if (fits(metrics, text, box, height, layout)) return {std::u16string(text), height};
  const std::u16string shorter = shortForm(text);
  const bool hasShort = shorter != text;
  if (hasShort && fits(metrics, shorter, box, height, layout)) return {shorter, height};
  const std::int32_t smallest = smallestTextHeight(height);
  for (std::int32_t size = height - 1; size >= smallest; --size) {
    if (fits(metrics, text, box, size, layout)) return {std::u16string(text), size};
    if (hasShort && fits(metrics, shorter, box, size, layout)) return {shorter, size};
  }
  // Still too long at the smallest size: the longest start that fits, found by halving (a longer
  // start never takes less room).
  const std::u16string_view source = hasShort ? std::u16string_view(shorter) : text;
  std::size_t good = 0;
  std::size_t bad = source.size();
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    if (fits(metrics, cutAt(source, middle), box, smallest, layout)) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  return {cutAt(source, good), smallest};
}

}  // namespace varnolith::plugins
