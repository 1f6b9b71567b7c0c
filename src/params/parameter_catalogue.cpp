#include "params/parameter_catalogue.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "params/gain_law.h"
#include "params/parameter_ids.h"

namespace varnolith::plugins {

namespace {

using Shape = ParameterSpec::Shape;

ParameterSpec range(std::string title, std::uint32_t id, const char* units, double minPlain, double maxPlain,
                    double defaultPlain) {
  ParameterSpec spec{id, std::move(title), units, Shape::Range, minPlain, maxPlain, 0.0, 0};
  spec.defaultNormalized = toNormalized(spec, defaultPlain);
  return spec;
}

ParameterSpec toggle(std::string title, std::uint32_t id, double defaultNormalized) {
  return {id, std::move(title), "", Shape::Toggle, 0.0, 1.0, defaultNormalized, 1};
}

// The number a user typed: blanks and a plus sign before it are skipped, and it ends at the first
// character that cannot continue it.
template <class Number>
bool scanNumber(std::string_view text, Number& value) noexcept {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // Only the ASCII prefix counts.
  const char* end = std::find_if(first, last, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  Number parsed{};
  const auto result = std::from_chars(first, end, parsed);
  if (result.ec != std::errc() || result.ptr == first) return false;
  value = parsed;
  return true;
}

}  // namespace

std::vector<ParameterSpec> parameterSpecs(std::int32_t kind) {
  std::vector<ParameterSpec> specs;
  if (kind == 3 || kind == 4 || kind == 7 || kind == 8) {
    // The strip count the host shows and automates is the count the kernels run: v × 63 rounded,
    // plus one (a stepped range would truncate v × 64, and 0.12 would show 8 strips while 9 play).
    ParameterSpec strips{kActiveStrips, "Active strips / branches", "", Shape::StripCount, 1.0, 64.0, 0.0, 63};
    strips.defaultNormalized = toNormalized(strips, 8.0);
    specs.push_back(std::move(strips));
  }
  if (kind != 5 && kind != 6 && kind != 7) specs.push_back(range("Gain", kGain, "dB", -90.0, 12.0, 0.0));
  if (kind == 5 || kind == 6) {
    specs.push_back(toggle("Follow DAW transport", kFollowTransport, 1.0));
    specs.push_back(toggle("Play / Record", kPlayRecord, 0.0));
  }
  if (kind == 7) {
    for (std::uint32_t n = 0; n < kMaxStrips; ++n) {
      const std::string number = std::to_string(n + 1);
      specs.push_back(range("Fader " + number + " gain", kFaderGainBase + n, "dB", -90.0, 12.0, 0.0));
      specs.push_back(toggle("Fader " + number + " mute", kFaderMuteBase + n, 0.0));
    }
  }
  if (kind == 6) {
    specs.push_back(range("Tail silence time", kTailSilenceTime, "s", 0.0, 10.0, 0.5));
    specs.push_back(range("Maximum tail", kMaximumTail, "s", 0.0, 3600.0, 30.0));
  }
  return specs;
}

double toPlain(const ParameterSpec& spec, double normalized) noexcept {
  switch (spec.shape) {
    case Shape::StripCount: return activeStripCount(std::clamp(std::isnan(normalized) ? 0.0 : normalized, 0.0, 1.0));
    case Shape::Toggle: return normalized;
    case Shape::Range: break;
  }
  return normalized * (spec.maxPlain - spec.minPlain) + spec.minPlain;
}

double toNormalized(const ParameterSpec& spec, double plain) noexcept {
  if (spec.stepCount > 1) return (plain - spec.minPlain) / spec.stepCount;
  if (spec.shape == Shape::Toggle) return plain;
  return (plain - spec.minPlain) / (spec.maxPlain - spec.minPlain);
}

std::string valueText(const ParameterSpec& spec, double normalized) {
  char buffer[512];
  int n = 0;
  switch (spec.shape) {
    case Shape::Toggle: return normalized > 0.5 ? "On" : "Off";
    case Shape::StripCount:
      n = std::snprintf(buffer, sizeof buffer, "%" PRId64, static_cast<std::int64_t>(toPlain(spec, normalized)));
      break;
    case Shape::Range: n = std::snprintf(buffer, sizeof buffer, "%.*f", 4, toPlain(spec, normalized)); break;
  }
  // Hosts give a value's text 128 characters at most.
  if (n < 0 || n >= 128) return {};
  std::string_view text(buffer, static_cast<std::size_t>(n));
  // A value a hair below zero rounds to "-0.0000"; a readout with a signed zero reads as a fault.
  if (text.size() > 1 && text[0] == '-' && text.find_first_of("123456789") == std::string_view::npos &&
      text.find_first_of('0') != std::string_view::npos) {
    text.remove_prefix(1);
  }
  return std::string(text);
}

bool valueFromText(const ParameterSpec& spec, std::string_view text, double& normalized) noexcept {
  if (spec.stepCount > 1) {
    std::int64_t plain = 0;
    if (!scanNumber(text, plain)) return false;
    normalized = toNormalized(spec, static_cast<double>(plain));
    return true;
  }
  double plain = 0.0;
  if (!scanNumber(text, plain)) return false;
  if (spec.shape == Shape::Toggle) {
    normalized = plain;  // as typed, like any value of one step
    return true;
  }
  normalized = toNormalized(spec, std::clamp(plain, spec.minPlain, spec.maxPlain));
  return true;
}

}  // namespace varnolith::plugins
