/*
 * Turns a kind's parameter descriptions into host parameter objects and adds them to a container.
 * Every conversion goes through the description's shared functions rather than the SDK's linear
 * range: plain to normalized and back, text for display and parsing. So the host shows and parses
 * values exactly as the other formats do.
 */
#include "plugin/vst3_parameters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "params/parameter_catalogue.h"
#include "vst3/string16.h"

namespace varnolith::plugins {

namespace {

using Steinberg::Vst::Parameter;
using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::RangeParameter;

// Copies byte by byte, one UTF-16 unit per char, which is right for ASCII text only.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The ASCII prefix of a host's 16-bit text: a number is never written with anything else.
std::string asciiPrefix(const Steinberg::TChar* text) {
  std::string out;
  // Stops at the first null, the first non-ASCII unit, or 128 units, whichever comes first. A null
  // pointer yields an empty string.
  for (std::size_t i = 0; text && i < 128 && text[i] != 0 && text[i] < 0x80; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// A parameter whose texts and plain values are the description's own, so that every format shows
// and reads the same.
class DescribedParameter final : public RangeParameter {
 public:
  explicit DescribedParameter(const ParameterSpec& spec)
      : RangeParameter(widen(spec.title).c_str(), spec.id, spec.units.empty() ? nullptr : widen(spec.units).c_str(),
                       spec.minPlain, spec.maxPlain, 0.0, spec.stepCount, ParameterInfo::kCanAutomate, 0),
        spec_(spec) {
    // Replaces the 0.0 default passed to the base with the description's normalized default, both
    // in the info the host reads and in the current value.
    info_.defaultNormalizedValue = valueNormalized_ = spec.defaultNormalized;
  }

  Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override {
    return plugins::toPlain(spec_, valueNormalized);
  }
  Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override {
    return plugins::toNormalized(spec_, plainValue);
  }
  void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override {
    Steinberg::widenInto(valueText(spec_, valueNormalized), string, 128);
  }
  bool fromString(const Steinberg::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override {
    try {
      // Any exception from parsing or string building becomes false, so none reaches the host.
      return valueFromText(spec_, asciiPrefix(string), valueNormalized);
    } catch (...) {
      return false;
    }
  }

 private:
  ParameterSpec spec_;
};

}  // namespace

void registerParameters(std::int32_t kind, Steinberg::Vst::ParameterContainer& container) {
  for (const ParameterSpec& spec : parameterSpecs(kind)) {
    // The container takes ownership of each object through its unique_ptr.
    container.addParameter(std::make_unique<DescribedParameter>(spec));
  }
}

}  // namespace varnolith::plugins
