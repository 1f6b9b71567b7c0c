// Level meters on the panels: what each meter shows (ballistics from the peaks the audio thread
// measured), where the meters sit on each layout, and their painting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/canvas.h"

namespace varnolith::plugins {

class UtilityPlugin;
struct PanelState;

namespace meters {

inline constexpr std::size_t kMeters = 64;
inline constexpr double kTopDb = 6.0;      // top of the scale
inline constexpr double kFloorDb = -60.0;  // bottom of the scale: silence and anything below
inline constexpr double kFallDbPerSecond = 20.0;
inline constexpr double kHoldSeconds = 1.5;
// The marks of the scale, labelled where there is room for their text.
inline constexpr int kMarks[] = {0, -6, -12, -24, -48};
// Repaints of the meters while the editor is open: 30 a second.
inline constexpr std::uint32_t kIntervalMs = 33;

// One meter as shown: the bar's level and the peak hold in dBFS, and the clip light.
struct Shown {
  double level = kFloorDb;
  double hold = kFloorDb;
  double holdAge = 0.0;  // seconds since the hold was last raised
  bool clip = false;     // a sample at or above 0 dBFS since the light was last clicked
};

// [any-thread] The row of a scale from `top` (+6 dB) to `bottom` (-60 dB and below) for a level.
std::int32_t levelRow(double decibels, std::int32_t top, std::int32_t bottom) noexcept;

}  // namespace meters

// [main-thread] Takes every meter's peak from the plug-in and moves what the meters show on by
// `seconds`: a bar falls 20 dB a second unless a peak lifts it, a hold stays 1.5 s and then
// falls, a peak at or above 0 dBFS lights the clip light. Never call on the audio thread.
void updateMeters(UtilityPlugin& plugin, PanelState& state, double seconds) noexcept;
// [main-thread] Draws the kind's meters from what they show, after the rest of the panel.
void paintMeters(UtilityPlugin& plugin, const PanelState& state, Canvas& canvas);
// [main-thread] The meters' rectangles (meterRegions) alone, each redrawn whole: what lies under
// the meters there (background, a strip's face), then the meters. For a repaint of the meters only.
void paintMeterRegions(UtilityPlugin& plugin, const PanelState& state, Canvas& canvas);
// [main-thread] The meters alone (tracks, levels, holds, clip lights), each meter drawn over its
// whole rectangle: a repaint of the meters over a picture whose marks and faces are current, with
// the same meterLayout as when it was painted.
void paintMeterBars(UtilityPlugin& plugin, const PanelState& state, Canvas& canvas);
// [main-thread] What places the meters: the FADER BANK's first strip shown and how many, or the
// number of meters in a row. Equal values draw every meter at the same rectangle.
std::int64_t meterLayout(UtilityPlugin& plugin, const PanelState& state);
// [main-thread] A press at (x, y) on a clip light clears it (a row of slim meters clears all of
// its lights); true when the press was on one.
bool clearClipAt(UtilityPlugin& plugin, PanelState& state, std::int32_t x, std::int32_t y);
// [main-thread] The panel rectangles the meters occupy (at most kStripsPerPage), for repainting
// them alone; returns how many were written to `regions`.
std::size_t meterRegions(UtilityPlugin& plugin, const PanelState& state, Rect* regions, std::size_t room);

}  // namespace varnolith::plugins
