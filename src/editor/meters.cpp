#include "editor/meters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/layout.h"
#include "editor/palette.h"
#include "editor/panel_state.h"
#include "params/gain_law.h"
#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"

namespace varnolith::plugins {

namespace {

using namespace layout;
using std::int32_t;

// Where a row of meters sits on the routing and transport layouts: space no control or text
// uses (right of the count line and above the gain label; right of the PLAYER's information
// line and footer; right of the RECORDER's tail readout and footer).
Rect blockArea(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Player: return Rect{570, 456, 930, 574};
    case ModuleKind::Recorder: return Rect{600, 396, 930, 574};
    default: return Rect{540, 196, 930, 358};
  }
}

// A row of meters inside its area: the scale's labels on the left, the clip lights above the bars.
struct Block {
  Rect area;
  int32_t count = 0;
  int32_t pitch = 0;  // from one bar to the next
  int32_t bar = 0;    // a bar's width
  int32_t barsLeft = 0;
  int32_t clipTop = 0, clipBottom = 0;
  int32_t scaleTop = 0, scaleBottom = 0;
  int32_t labelsLeft = 0, labelsRight = 0;
};

constexpr int32_t kLabelColumn = 26;
constexpr int32_t kClipHeight = 8;
constexpr int32_t kWidestPitch = 20;

int32_t busChannels(UtilityPlugin& plugin, Steinberg::Vst::BusDirection direction) {
  Steinberg::Vst::BusInfo info{};
  if (plugin.getBusInfo(Steinberg::Vst::kAudio, direction, 0, info) != Steinberg::kResultOk) return 0;
  return std::clamp<int32_t>(info.channelCount, 0, static_cast<int32_t>(meters::kMeters));
}

// The meters a routing or transport panel shows, as the audio thread fills them.
int32_t blockMeterCount(UtilityPlugin& plugin) {
  switch (plugin.kind) {
    case ModuleKind::Breakout: {
      const int32_t outputs = plugin.getBusCount(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput);
      return std::clamp(std::min(activeStripCount(plugin.parameters.readParameter(kActiveStrips)), outputs), 0,
                        static_cast<int32_t>(meters::kMeters));
    }
    case ModuleKind::Distributor:
    case ModuleKind::Recorder: return busChannels(plugin, Steinberg::Vst::kInput);
    default: return busChannels(plugin, Steinberg::Vst::kOutput);
  }
}

Block blockOf(UtilityPlugin& plugin) {
  Block b;
  b.area = blockArea(plugin.kind);
  b.count = blockMeterCount(plugin);
  b.labelsLeft = b.area.left;
  b.labelsRight = b.area.left + kLabelColumn;
  b.barsLeft = b.labelsRight + 2;
  const int32_t width = b.area.right - b.barsLeft;
  b.pitch = b.count > 0 ? std::min(kWidestPitch, width / b.count) : 0;
  // Slim meters keep a one-pixel gap; wide ones a fifth of their pitch.
  b.bar = b.pitch >= 4 ? b.pitch - std::max(1, b.pitch / 5) : b.pitch;
  b.clipTop = b.area.top;
  b.clipBottom = b.area.top + kClipHeight;
  b.scaleTop = b.clipBottom + 4;
  b.scaleBottom = b.area.bottom;
  return b;
}

// FADER BANK: beside each fader, right of its mouse region, over the fader's travel.
constexpr int32_t kStripClipTop = 244;
constexpr Rect stripBar(int32_t x) { return Rect{x + 1, kFaderTop, x + 9, kFaderTop + kFaderTravel + 1}; }
constexpr Rect stripClip(int32_t x) { return Rect{x + 1, kStripClipTop, x + 9, kStripClipTop + kClipHeight}; }
constexpr Rect stripClipHit(int32_t x) { return Rect{x - 1, kStripClipTop - 6, x + 13, kStripClipTop + 12}; }
// Up to the next strip's face (x + 27); the region's part left of x + 14 lies on this strip's face.
constexpr int32_t kStripFaceRight = 14;
constexpr Rect stripRegion(int32_t x) { return Rect{x - 1, kStripClipTop - 6, x + 27, kFaderTop + kFaderTravel + 8}; }

std::u16string markText(int mark) {
  const std::string digits = std::to_string(std::abs(mark));
  std::u16string text = mark < 0 ? u"\u2212" : u"";
  text.append(digits.begin(), digits.end());
  return text;
}

// The marks: a tick and, where the previous label leaves room, its text.
void paintMarks(Canvas& canvas, int32_t labelsLeft, int32_t labelsRight, int32_t tickLeft, int32_t tickRight,
                int32_t top, int32_t bottom, int32_t textHeight) {
  int32_t lastLabel = -1000;
  for (const int mark : meters::kMarks) {
    const int32_t y = meters::levelRow(mark, top, bottom);
    canvas.drawLine(tickLeft, y, tickRight, y, palette::kTick, 1);
    if (y - lastLabel < textHeight + 2) continue;
    canvas.drawLabel(Rect{labelsLeft, y - textHeight / 2 - 2, labelsRight, y + textHeight / 2 + 3}, markText(mark),
                     palette::kSecondaryText, textHeight, false, TextLayout::Centered);
    lastLabel = y;
  }
}

// One meter: its track, the level (the part above 0 dBFS in the over colour), the hold and the
// clip light.
void paintMeter(Canvas& canvas, const meters::Shown& shown, const Rect& bar, const Rect& clip) {
  canvas.fillBox(bar, palette::kMeterTrack);
  const int32_t zero = meters::levelRow(0.0, bar.top, bar.bottom);
  const int32_t top = meters::levelRow(shown.level, bar.top, bar.bottom);
  if (shown.level > meters::kFloorDb) {
    const int32_t below = std::max(top, zero);
    if (below < bar.bottom) canvas.fillBox(Rect{bar.left, below, bar.right, bar.bottom}, palette::kMeterLevel);
    if (top < zero) canvas.fillBox(Rect{bar.left, top, bar.right, zero}, palette::kMeterOver);
  }
  // The hold, once the bar has fallen below it: until then the bar's top shows the peak.
  const int32_t hold = meters::levelRow(shown.hold, bar.top, bar.bottom);
  if (shown.hold > meters::kFloorDb && hold + 2 < top) {
    canvas.fillBox(Rect{bar.left, hold, bar.right, hold + 2}, palette::kMeterHold);
  }
  canvas.fillBox(clip, shown.clip ? palette::kClipLit : palette::kClipOff);
}

// The strips the FADER BANK page shows: first strip and how many.
int32_t shownStrips(UtilityPlugin& plugin, const PanelState& state, int32_t& first) {
  const int32_t strips = activeStripCount(plugin.parameters.readParameter(kActiveStrips));
  first = std::clamp(state.faderPage, 0, (strips - 1) / kStripsPerPage) * kStripsPerPage;
  return std::min(kStripsPerPage, strips - first);
}

}  // namespace

namespace meters {

std::int32_t levelRow(double decibels, std::int32_t top, std::int32_t bottom) noexcept {
  const double clamped = std::isnan(decibels) ? kFloorDb : std::clamp(decibels, kFloorDb, kTopDb);
  return top + static_cast<std::int32_t>(std::lround((kTopDb - clamped) / (kTopDb - kFloorDb) * (bottom - top)));
}

}  // namespace meters

void updateMeters(UtilityPlugin& plugin, PanelState& state, double seconds) noexcept {
  const double fall = meters::kFallDbPerSecond * std::max(seconds, 0.0);
  for (std::size_t m = 0; m < meters::kMeters; ++m) {
    meters::Shown& shown = state.meters[m];
    const float peak = plugin.meters.take(m);
    // Silence, and anything below the scale, reads as the floor; infinity (a NaN kept) as the top.
    const double level = peak > 0.0f ? std::clamp(20.0 * std::log10(static_cast<double>(peak)), meters::kFloorDb,
                                                  meters::kTopDb)
                                     : meters::kFloorDb;
    shown.level = std::max(level, shown.level - fall);
    if (peak >= 1.0f) shown.clip = true;
    if (level >= shown.hold) {
      shown.hold = level;
      shown.holdAge = 0.0;
    } else {
      shown.holdAge += std::max(seconds, 0.0);
      if (shown.holdAge > meters::kHoldSeconds) shown.hold = std::max(shown.level, shown.hold - fall);
    }
  }
}

namespace {

void paintAllMeters(UtilityPlugin& plugin, const PanelState& state, Canvas& canvas, bool marks) {
  if (plugin.kind == ModuleKind::FaderBank) {
    int32_t first = 0;
    const int32_t shown = shownStrips(plugin, state, first);
    for (int32_t slot = 0; slot < shown; ++slot) {
      const int32_t x = stripX(slot);
      const Rect bar = stripBar(x);
      if (marks) paintMarks(canvas, x + 11, x + 27, x + 9, x + 12, bar.top, bar.bottom, 9);
      paintMeter(canvas, state.meters[static_cast<std::size_t>(first + slot)], bar, stripClip(x));
    }
    return;
  }
  const Block b = blockOf(plugin);
  if (b.count == 0) return;
  if (marks) {
    paintMarks(canvas, b.labelsLeft, b.labelsRight - 4, b.labelsRight - 3, b.labelsRight + 1, b.scaleTop,
               b.scaleBottom, 10);
  }
  for (int32_t m = 0; m < b.count; ++m) {
    const int32_t x = b.barsLeft + m * b.pitch;
    paintMeter(canvas, state.meters[static_cast<std::size_t>(m)], Rect{x, b.scaleTop, x + b.bar, b.scaleBottom},
               Rect{x, b.clipTop, x + b.bar, b.clipBottom});
  }
}

}  // namespace

void paintMeters(UtilityPlugin& plugin, const PanelState& state, Canvas& canvas) {
  paintAllMeters(plugin, state, canvas, true);
}

void paintMeterBars(UtilityPlugin& plugin, const PanelState& state, Canvas& canvas) {
  paintAllMeters(plugin, state, canvas, false);
}

std::int64_t meterLayout(UtilityPlugin& plugin, const PanelState& state) {
  if (plugin.kind != ModuleKind::FaderBank) return blockMeterCount(plugin);
  int32_t first = 0;
  const int32_t shown = shownStrips(plugin, state, first);
  return static_cast<std::int64_t>(first) * 100 + shown;
}

void paintMeterRegions(UtilityPlugin& plugin, const PanelState& state, Canvas& canvas) {
  Rect regions[kStripsPerPage];
  const std::size_t count = meterRegions(plugin, state, regions, kStripsPerPage);
  for (std::size_t i = 0; i < count; ++i) {
    canvas.fillBox(regions[i], palette::kBackground);
    if (plugin.kind == ModuleKind::FaderBank) {
      const int32_t x = regions[i].left + 1;
      canvas.fillBox(Rect{regions[i].left, regions[i].top, x + kStripFaceRight, regions[i].bottom}, palette::kStripFace);
    }
  }
  paintMeters(plugin, state, canvas);
}

bool clearClipAt(UtilityPlugin& plugin, PanelState& state, std::int32_t x, std::int32_t y) {
  if (plugin.kind == ModuleKind::FaderBank) {
    int32_t first = 0;
    const int32_t shown = shownStrips(plugin, state, first);
    for (int32_t slot = 0; slot < shown; ++slot) {
      if (!contains(stripClipHit(stripX(slot)), x, y)) continue;
      state.meters[static_cast<std::size_t>(first + slot)].clip = false;
      return true;
    }
    return false;
  }
  const Block b = blockOf(plugin);
  if (b.count == 0 || !contains(Rect{b.barsLeft - 2, b.clipTop - 3, b.area.right, b.clipBottom + 3}, x, y)) {
    return false;
  }
  for (meters::Shown& shown : state.meters) shown.clip = false;
  return true;
}

std::size_t meterRegions(UtilityPlugin& plugin, const PanelState& state, Rect* regions, std::size_t room) {
  if (plugin.kind != ModuleKind::FaderBank) {
    if (room == 0) return 0;
    regions[0] = blockArea(plugin.kind);
    return 1;
  }
  int32_t first = 0;
  const int32_t shown = shownStrips(plugin, state, first);
  std::size_t count = 0;
  for (int32_t slot = 0; slot < shown && count < room; ++slot) regions[count++] = stripRegion(stripX(slot));
  return count;
}

}  // namespace varnolith::plugins
