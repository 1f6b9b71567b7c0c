// The parameters of each module kind as plain data, in the order hosts list them, with the texts
// hosts show for their values; each format's adapter registers them in its own terms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolith::plugins {

struct ParameterSpec {
  enum class Shape : std::uint8_t {
    Range,        // plain = min + normalized × (max - min), shown with four decimals
    Toggle,       // one step: "Off" below 0.5, "On" above
    StripCount,   // 1..64: normalized × 63 rounded, plus one, shown as a whole number
  };
  std::uint32_t id = 0;
  std::string title;
  std::string units;  // "dB", "s" or empty
  Shape shape = Shape::Range;
  double minPlain = 0.0;
  double maxPlain = 1.0;
  double defaultNormalized = 0.0;
  std::int32_t stepCount = 0;  // 0 continuous, else the number of steps (values - 1)
};

// [main-thread] The parameters of a kind number (1..8; other numbers follow the same rules), in
// registration order. Allocates; never call on the audio thread.
std::vector<ParameterSpec> parameterSpecs(std::int32_t kind);

// [any-thread] The plain value of a normalized one, and back.
double toPlain(const ParameterSpec& spec, double normalized) noexcept;
double toNormalized(const ParameterSpec& spec, double plain) noexcept;
// [any-thread] The text hosts show for a normalized value ("-6.0000", "On", "12"). Allocates.
std::string valueText(const ParameterSpec& spec, double normalized);
// [any-thread] The normalized value of a text a user typed; false when it reads as no number.
bool valueFromText(const ParameterSpec& spec, std::string_view text, double& normalized) noexcept;

}  // namespace varnolith::plugins
