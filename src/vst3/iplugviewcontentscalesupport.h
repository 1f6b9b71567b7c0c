// IPlugViewContentScaleSupport: the host tells a view how much its desktop scales content.
#pragma once

#include "vst3/funknown.h"

namespace Steinberg {

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  using ScaleFactor = float;

  // [main-thread] The factor by which the view draws its content (1.0: one pixel per unit; 1.5
  // on a 150 % desktop); the view sizes and draws itself accordingly.
  virtual tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) = 0;

  VARNOLITH_DECLARE_IID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

 protected:
  ~IPlugViewContentScaleSupport() = default;
};

}  // namespace Steinberg
