// PanelState: what a view remembers between paints and mouse events.
#pragma once

#include <cstdint>
#include <string>

#include "editor/meters.h"
#include "editor/readouts.h"

namespace varnolith::plugins {

// Owned by one view and touched only on its window's thread.
struct PanelState {
  std::int32_t faderPage = 0;    // first page of eight FADER BANK strips shown
  std::int32_t dragFader = -1;   // strip being dragged, -1 when none
  bool dragGain = false;         // the Output gain slider is being dragged
  double dragStartValue = 0.0;   // normalized value when the drag began
  double dragStartPos = 0.0;     // mouse y (fader) or x (gain slider) when the drag began
  bool dragFine = false;         // Shift held: the drag runs at a tenth of the speed
  std::int64_t wheelParam = -1;  // parameter of the open wheel gesture, -1 when none
  std::int32_t wheelRest = 0;     // wheel delta not yet worth a notch
  std::int32_t pointerX = -1;     // last pointer position in panel pixels (wheel messages carry
  std::int32_t pointerY = -1;     // screen coordinates on Win32, so the move position is used)
  meters::Shown meters[meters::kMeters];  // what each level meter shows
  readouts::State readouts;      // what the playhead and the time and size readouts show
  std::string notice;            // shown on the status line instead of the status until the next press
};

}  // namespace varnolith::plugins
