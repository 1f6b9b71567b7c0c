// The panel's colours.
#pragma once

#include "editor/canvas.h"

namespace varnolith::plugins::palette {

// Fills the whole panel under every body and is the backdrop each pending text readout is cleared
// to; both uses must match or repainted boxes would show.
inline constexpr Colour kBackground{18, 30, 36};
// The 88-pixel header band behind the module name.
inline constexpr Colour kHeaderBand{33, 49, 57};
inline constexpr Colour kHeaderRule{76, 97, 103};
inline constexpr Colour kPrimaryText{237, 241, 235};
inline constexpr Colour kSecondaryText{151, 174, 185};
// Drawn for the fader top edges, the routing count and gain readout, the status line, the waveform
// lines and the disk-time readout.
inline constexpr Colour kAccent{132, 203, 191};
inline constexpr Colour kStripFace{33, 47, 55};
inline constexpr Colour kFaderTrack{5, 12, 17};
inline constexpr Colour kGainTrack{6, 12, 17};
inline constexpr Colour kTick{76, 95, 102};
// The waveform box fill, also used to clear pending playhead columns before their waveform is
// redrawn, so both fills agree.
inline constexpr Colour kWaveformField{10, 23, 30};
inline constexpr Colour kButtonFace{48, 64, 72};
inline constexpr Colour kButtonFaceActive{169, 131, 81};
inline constexpr Colour kButtonTopEdge{111, 133, 140};
inline constexpr Colour kButtonLeftEdge{81, 100, 110};
inline constexpr Colour kButtonBottomEdge{10, 18, 24};
inline constexpr Colour kButtonTextActive{10, 20, 23};
inline constexpr Colour kKnobTopLine{237, 242, 241};
inline constexpr Colour kKnobBottomLine{57, 76, 87};
inline constexpr Colour kKnobCentreLine{40, 59, 67};
inline constexpr Colour kMeterTrack{5, 12, 17};
inline constexpr Colour kMeterLevel{96, 196, 130};
inline constexpr Colour kMeterOver{226, 84, 64};
inline constexpr Colour kMeterHold{237, 241, 235};
inline constexpr Colour kClipLit{236, 72, 56};
inline constexpr Colour kClipOff{48, 64, 72};
// The two-pixel playhead drawn over the waveform columns.
inline constexpr Colour kPlayhead{237, 241, 235};

}  // namespace varnolith::plugins::palette
