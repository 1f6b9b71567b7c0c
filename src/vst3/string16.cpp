/*
 * Converts between 8-bit text, numbers and zero-terminated 16-bit buffers of fixed capacity,
 * without allocating. Printing formats into a stack char buffer with snprintf and then widens it
 * with widenInto. Scanning narrows an ASCII prefix with asciiPrefix and parses it with from_chars.
 * Every writer leaves dest zero-terminated whenever dest is non-null and capacity is non-zero. The
 * number routines return false and leave value untouched when nothing fits or parses.
 */
#include "vst3/string16.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace Steinberg {

void widenInto(std::string_view text, char16* dest, std::size_t capacity) noexcept {
  if (!dest || capacity == 0) return;
  std::size_t i = 0;
  // Each byte is zero-extended, not decoded, so a UTF-8 sequence becomes several units; with
  // capacity 4, "abcdef" becomes "abc" plus the terminator.
  for (; i < text.size() && i + 1 < capacity; ++i) {
    dest[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
  }
  dest[i] = 0;
}

std::size_t string16Length(const char16* text, std::size_t capacity) noexcept {
  if (!text) return 0;
  std::size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return n;
}

void copyString16(const char16* source, char16* dest, std::size_t capacity) noexcept {
  if (!dest || capacity == 0) return;
  // Measuring at most capacity - 1 units keeps room for the terminator written at dest[n].
  std::size_t n = source ? string16Length(source, capacity - 1) : 0;
  for (std::size_t i = 0; i < n; ++i) dest[i] = source[i];
  dest[n] = 0;
}


bool printFloat(double value, int precision, char16* dest, std::size_t capacity) noexcept {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
  // On failure dest is emptied rather than left holding a cut-off number; "12.50" needs six units
  // with its terminator, so capacity 5 returns false.
  if (n < 0 || static_cast<std::size_t>(n) >= capacity || static_cast<std::size_t>(n) >= sizeof buffer) {
    if (dest && capacity) dest[0] = 0;
    return false;
  }
  std::string_view text(buffer, static_cast<std::size_t>(n));
  // A value a hair below zero rounds to "-0.0000"; a readout with a signed zero reads as a fault.
  if (text.size() > 1 && text[0] == '-' && text.find_first_of("123456789") == std::string_view::npos &&
      text.find_first_of("0") != std::string_view::npos) {
    text.remove_prefix(1);
  }
  widenInto(text, dest, capacity);
  return true;
}

bool printInt(int64 value, char16* dest, std::size_t capacity) noexcept {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  // Any int64 fits the 32-char buffer, so only capacity can fail: "-123" needs five units with its
  // terminator, so capacity 4 returns false.
  if (n < 0 || static_cast<std::size_t>(n) >= capacity) {
    if (dest && capacity) dest[0] = 0;
    return false;
  }
  widenInto(std::string_view(buffer, static_cast<std::size_t>(n)), dest, capacity);
  return true;
}

namespace {

// Narrows the ASCII prefix of a 16-bit string after leading blanks; a unit outside ASCII ends it.
std::size_t asciiPrefix(const char16* text, std::size_t capacity, char* out, std::size_t outSize) noexcept {
  std::size_t n = 0;
  std::size_t i = 0;
  const std::size_t len = string16Length(text, capacity);
  while (i < len && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
  if (i < len && text[i] == u'+') ++i;  // from_chars takes no plus sign
  // At most outSize - 1 characters are copied, so text past the 127th character of the number is
  // cut off before parsing.
  for (; i < len && n + 1 < outSize && text[i] < 0x80; ++i) out[n++] = static_cast<char>(text[i]);
  out[n] = 0;
  return n;
}

}  // namespace

bool scanFloat(const char16* text, std::size_t capacity, double& value) noexcept {
  if (!text) return false;
  char buffer[128];
  const std::size_t n = asciiPrefix(text, capacity, buffer, sizeof buffer);
  double parsed = 0.0;
  const auto result = std::from_chars(buffer, buffer + n, parsed);
  // from_chars reports out-of-range input such as "1e999" as an error, so this returns false; its
  // default format also accepts "inf" and "nan", which come back as values.
  if (result.ec != std::errc() || result.ptr == buffer) return false;
  value = parsed;
  return true;
}

bool scanInt(const char16* text, std::size_t capacity, int64& value) noexcept {
  if (!text) return false;
  char buffer[128];
  const std::size_t n = asciiPrefix(text, capacity, buffer, sizeof buffer);
  int64 parsed = 0;
  const auto result = std::from_chars(buffer, buffer + n, parsed);
  if (result.ec != std::errc() || result.ptr == buffer) return false;
  value = parsed;
  return true;
}

}  // namespace Steinberg
