/*
 * Turns mouse presses, drags and wheel turns on the editor panel into parameter edits. Each press
 * is hit-tested against the layout rectangles for the plug-in's module kind and handed to the
 * transport, fader-bank or routing handler. PanelState holds the shared state: dragFader (-1 when
 * none) or dragGain marks a running drag with its start position and value, wheelParam (-1 when
 * none) marks the open wheel gesture, and wheelRest holds the wheel delta not yet used. Every
 * press closes the wheel gesture first, and startDrag captures the mouse before the first onDrag
 * step.
 */
#include "editor/interaction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor/file_command.h"
#include "editor/layout.h"
#include "editor/meters.h"
#include "params/gain_law.h"
#include "params/parameter_ids.h"
#include "platform/constants.h"
#include "plugin/utility_plugin.h"

namespace varnolith::plugins {

namespace {

using namespace layout;
using std::int32_t;

double read(const EditorContext& context, std::uint32_t id) { return context.plugin.parameters.readParameter(id); }

void edit(EditorContext& context, std::uint32_t id, double value) { context.plugin.editParameter(id, value); }

// Any stored value above 0.5 counts as on, so the toggle always writes exactly 0 or 1.
void toggle(EditorContext& context, std::uint32_t id) { edit(context, id, read(context, id) > 0.5 ? 0.0 : 1.0); }

// Zero-based index of the last active strip; a count of 8 strips gives 7.
int32_t activeIndex(const EditorContext& context) {
  return activeStripCount(read(context, kActiveStrips)) - 1;
}

// With n being the current index (n + 1 strips), "more" gives n + 2 strips capped at 64 and
// "fewer" gives n strips, at least 1. The count is stored as (strips - 1) / 63, so going from 8
// strips up to 9 stores 8/63.
void stepCount(EditorContext& context, int32_t n, bool more) {
  const int32_t strips = more ? std::min(n + 2, 64) : std::max(n, 1);
  edit(context, kActiveStrips, (strips - 1) / 63.0);
}

// Capture keeps move messages coming while the pointer is outside the window, and the immediate
// onDrag applies a jump-to-pointer start value at once.
void startDrag(EditorContext& context, int32_t x, int32_t y) {
  context.system.SetCapture(context.window);
  onDrag(context, x, y, context.state.dragFine);
}

void transportDown(EditorContext& context, int32_t x, int32_t y) {
  UtilityPlugin& plugin = context.plugin;
  const bool player = plugin.kind == ModuleKind::Player;
  if (contains(kFileButton, x, y)) chooseFile(plugin, context.system, context.window);
  if (contains(kRunButton, x, y)) {
    // Run starts only once the player has frames loaded, or once the recorder is ready and has not
    // failed; otherwise a message box explains what is missing.
    const bool allowed = player ? plugin.player.frameCount.load() != 0
                                : plugin.recorder.ready.load() && !plugin.recorder.failed.load();
    if (allowed) {
      // Run and Stop both clear follow-transport before changing play/record.
      edit(context, kFollowTransport, 0.0);
      edit(context, kPlayRecord, 1.0);
    } else {
      context.system.MessageBoxW(context.window,
                                 player ? u"Choose an audio file first."
                                        : u"Choose a new WAV destination first. The recorder prepares it before "
                                          u"recording starts.",
                                 u"VARNOLITH", platform::kMbOk | platform::kMbIconInformation);
    }
  }
  if (contains(kStopButton, x, y)) {
    edit(context, kPlayRecord, 0.0);
    edit(context, kFollowTransport, 0.0);
  }
  if (contains(kTransportButton, x, y)) toggle(context, kFollowTransport);
  // The tail buttons are tested with inclusive right and bottom edges here, unlike contains();
  // parameterAt and wheelTarget use the same test.
  if (!player && y >= kTailDown.top && y <= kTailDown.bottom) {
    // The tail is stored as seconds / 3600 and stepped by 5 s within 1..3600 s; 60 s stored as
    // 60/3600 goes down to 55/3600.
    const double seconds = read(context, kMaximumTail) * 3600.0;
    if (x >= kTailDown.left && x <= kTailDown.right) edit(context, kMaximumTail, std::max(seconds - 5.0, 1.0) / 3600.0);
    if (x >= kTailUp.left && x <= kTailUp.right) edit(context, kMaximumTail, std::min(seconds + 5.0, 3600.0) / 3600.0);
  }
}

void faderBankDown(EditorContext& context, int32_t x, int32_t y) {
  PanelState& state = context.state;
  const int32_t n = activeIndex(context);
  if (contains(kFewerStrips, x, y)) stepCount(context, n, false);
  if (contains(kMoreStrips, x, y)) stepCount(context, n, true);
  if (contains(kPreviousPage, x, y) && state.faderPage > 0) --state.faderPage;
  // The last page is n / kStripsPerPage, so 10 strips (n = 9) allow pages 0 and 1.
  if (contains(kNextPage, x, y) && state.faderPage < n / kStripsPerPage) ++state.faderPage;
  for (int32_t slot = 0; slot < kStripsPerPage; ++slot) {
    const int32_t c = state.faderPage * kStripsPerPage + slot;
    // Slots past the last active strip on the final page are neither drawn nor hit.
    if (c >= n + 1) break;
    const int32_t stripCentre = stripX(slot);
    if (contains(muteButton(stripCentre), x, y)) toggle(context, kFaderMuteBase + static_cast<std::uint32_t>(c));
    if (contains(faderRegion(stripCentre), x, y)) {
      state.dragFader = c;
      state.dragStartPos = y;
      const double g = read(context, kFaderGainBase + static_cast<std::uint32_t>(c));
      // The cap's row: value 1.0 sits at kFaderTop, so g = 0.5 gives 258 + trunc(93.5) = 351.
      const int32_t ky = kFaderTop + static_cast<int32_t>(std::trunc((1.0 - g) * kFaderTravel));
      // Near the cap the cap is taken where it is; elsewhere it jumps to the pointer.
      state.dragStartValue = std::abs(y - ky) <= kFaderGrab
                                 ? g
                                 : std::clamp(1.0 - static_cast<double>(y - kFaderTop) / kFaderTravel, 0.0, 1.0);
      startDrag(context, x, y);
    }
  }
}

void routingDown(EditorContext& context, int32_t x, int32_t y) {
  const ModuleKind kind = context.plugin.kind;
  // Only these kinds have count buttons; the other routing kinds get just the gain slider.
  const bool counted = kind == ModuleKind::Summing || kind == ModuleKind::Breakout || kind == ModuleKind::Distributor;
  if (counted && y >= kFewerCount.top && y <= kFewerCount.bottom) {
    const int32_t n = activeIndex(context);
    if (x >= kFewerCount.left && x <= kFewerCount.right) stepCount(context, n, false);
    if (x >= kMoreCount.left && x <= kMoreCount.right) stepCount(context, n, true);
  }
  if (contains(kGainRegion, x, y)) {
    PanelState& state = context.state;
    state.dragGain = true;
    state.dragStartPos = x;
    const double v = read(context, kGain);
    // The cap's column: value 0 sits at kGainLeft, so v = 0.5 gives 37 + trunc(431.5) = 468. A
    // press within kGainGrab keeps the value; otherwise the value jumps to the pointer.
    const int32_t kx = kGainLeft + static_cast<int32_t>(std::trunc(v * kGainTravel));
    state.dragStartValue = std::abs(x - kx) <= kGainGrab
                               ? v
                               : std::clamp(static_cast<double>(x - kGainLeft) / kGainTravel, 0.0, 1.0);
    startDrag(context, x, y);
  }
}

// The parameter of the control under the pointer, with the regions the presses use; -1 on none
// (the page and file buttons stand for no parameter).
std::int64_t parameterAt(const EditorContext& context, int32_t x, int32_t y) {
  const ModuleKind kind = context.plugin.kind;
  if (kind == ModuleKind::Player || kind == ModuleKind::Recorder) {
    if (contains(kRunButton, x, y) || contains(kStopButton, x, y)) return kPlayRecord;
    if (contains(kTransportButton, x, y)) return kFollowTransport;
    const bool tail = kind == ModuleKind::Recorder && y >= kTailDown.top && y <= kTailDown.bottom &&
                      ((x >= kTailDown.left && x <= kTailDown.right) || (x >= kTailUp.left && x <= kTailUp.right));
    // Only the recorder has tail buttons; the player returns -1 here.
    return tail ? std::int64_t{kMaximumTail} : -1;
  }
  if (kind == ModuleKind::FaderBank) {
    if (contains(kFewerStrips, x, y) || contains(kMoreStrips, x, y)) return kActiveStrips;
    const int32_t n = activeIndex(context);
    for (int32_t slot = 0; slot < kStripsPerPage; ++slot) {
      const int32_t c = context.state.faderPage * kStripsPerPage + slot;
      if (c >= n + 1) break;
      if (contains(muteButton(stripX(slot)), x, y)) return kFaderMuteBase + c;
      if (contains(faderRegion(stripX(slot)), x, y) || contains(faderReadout(stripX(slot)), x, y)) {
        return kFaderGainBase + c;
      }
    }
    return -1;
  }
  const bool counted = kind == ModuleKind::Summing || kind == ModuleKind::Breakout || kind == ModuleKind::Distributor;
  if (counted && y >= kFewerCount.top && y <= kFewerCount.bottom &&
      ((x >= kFewerCount.left && x <= kFewerCount.right) || (x >= kMoreCount.left && x <= kMoreCount.right))) {
    return kActiveStrips;
  }
  return contains(kGainRegion, x, y) || contains(kGainReadout, x, y) ? std::int64_t{kGain} : -1;
}

// The gain a reset works on: a fader or the gain slider, or its dB readout; -1 elsewhere.
std::int64_t resetTarget(const EditorContext& context, int32_t x, int32_t y) {
  const std::int64_t id = parameterAt(context, x, y);
  // Only gain controls can be reset: a fader ID in its block of kMaxStrips, or kGain.
  const bool fader = id >= kFaderGainBase && id < kFaderGainBase + kMaxStrips;
  return id == kGain || fader ? id : -1;
}

// How a wheel notch moves the target's value; None means the wheel has nothing under it.
enum class Step { None, Gain, Count, Tail };

struct WheelTarget {
  Step step = Step::None;
  std::uint32_t id = 0;
};

// The wheel works on the control under the pointer, with the regions the presses use.
WheelTarget wheelTarget(const EditorContext& context, int32_t x, int32_t y) {
  const ModuleKind kind = context.plugin.kind;
  if (kind == ModuleKind::Player) return {};
  if (kind == ModuleKind::Recorder) {
    // The tail's wheel area runs from the down button's left edge to the up button's right edge,
    // so the gap between the two buttons counts too.
    const bool tail = y >= kTailDown.top && y <= kTailDown.bottom && x >= kTailDown.left && x <= kTailUp.right;
    return tail ? WheelTarget{Step::Tail, kMaximumTail} : WheelTarget{};
  }
  if (kind == ModuleKind::FaderBank) {
    if (contains(kFewerStrips, x, y) || contains(kMoreStrips, x, y)) return {Step::Count, kActiveStrips};
    const int32_t n = activeIndex(context);
    for (int32_t slot = 0; slot < kStripsPerPage; ++slot) {
      const int32_t c = context.state.faderPage * kStripsPerPage + slot;
      if (c >= n + 1) break;
      // Only the fader region takes the wheel; mute buttons and readouts do not.
      if (contains(faderRegion(stripX(slot)), x, y)) return {Step::Gain, kFaderGainBase + static_cast<std::uint32_t>(c)};
    }
    return {};
  }
  const bool counted = kind == ModuleKind::Summing || kind == ModuleKind::Breakout || kind == ModuleKind::Distributor;
  // As with the tail, the gap between the two count buttons counts too.
  if (counted && y >= kFewerCount.top && y <= kFewerCount.bottom && x >= kFewerCount.left && x <= kMoreCount.right) {
    return {Step::Count, kActiveStrips};
  }
  if (contains(kGainRegion, x, y)) return {Step::Gain, kGain};
  return {};
}

// Works out the new normalised value from the current one and the whole notches, already clamped
// to the target's range.
double stepped(const EditorContext& context, WheelTarget target, int32_t notches, bool fine) {
  const double v = read(context, target.id);
  switch (target.step) {
    case Step::Gain:
      // A notch moves gain by 1/102 of full scale, and a tenth of that when fine.
      return std::clamp(v + notches * (fine ? 0.1 : 1.0) / 102.0, 0.0, 1.0);
    case Step::Count:
      // Counts step by strips: index 7 (8 strips) plus 2 notches gives 9/63, which is 10 strips.
      return std::clamp(activeIndex(context) + notches, 0, 63) / 63.0;
    case Step::Tail:
      return std::clamp(v * 3600.0 + notches * 5.0, 1.0, 3600.0) / 3600.0;
    case Step::None:
      break;
  }
  return v;
}

}  // namespace

bool onWheel(EditorContext& context, int32_t x, int32_t y, int32_t delta, bool fine) {
  PanelState& state = context.state;
  // The drag owns the control while the button is held; its edits are complete ones of their own.
  if (state.dragFader >= 0 || state.dragGain) return state.wheelParam >= 0;
  const WheelTarget target = wheelTarget(context, x, y);
  if (target.step == Step::None) {
    endWheel(context.plugin, state);
    state.wheelRest = 0;
    return false;
  }
  // Turning the wheel over a different control closes the gesture on the old one before this delta
  // counts.
  if (state.wheelParam >= 0 && state.wheelParam != static_cast<std::int64_t>(target.id)) {
    endWheel(context.plugin, state);
  }
  state.wheelRest += delta;
  // At 120 per notch, deltas of 60 and 200 add up to 260: that is 2 notches, with 20 kept.
  // Truncating division and % keep the leftover's sign, so opposite turns cancel.
  const int32_t notches = state.wheelRest / platform::kWheelDelta;
  state.wheelRest %= platform::kWheelDelta;
  if (notches == 0) return state.wheelParam >= 0;
  // The host gesture begins only on the first whole notch, so partial deltas never open one.
  if (state.wheelParam < 0) {
    context.plugin.beginUserEdit(target.id);
    state.wheelParam = target.id;
  }
  context.plugin.performUserEdit(target.id, stepped(context, target, notches, fine));
  context.system.InvalidateRect(context.window, nullptr, 0);
  return true;
}

void onPointerMove(EditorContext& context, int32_t x, int32_t y) {
  PanelState& state = context.state;
  // The targets at the old and new pointer positions are compared. Moving within the same control
  // keeps both the gesture and the leftover delta.
  const WheelTarget before = wheelTarget(context, state.pointerX, state.pointerY);
  const WheelTarget after = wheelTarget(context, x, y);
  state.pointerX = x;
  state.pointerY = y;
  if (before.step == after.step && before.id == after.id) return;
  // Parts of a notch and the open gesture belong to the control the pointer left.
  endWheel(context.plugin, state);
  state.wheelRest = 0;
}

void endWheel(UtilityPlugin& plugin, PanelState& state) {
  if (state.wheelParam < 0) return;
  const auto id = static_cast<std::uint32_t>(state.wheelParam);
  // The state is cleared before endUserEdit is called, so anything run from that call sees no open
  // gesture.
  state.wheelParam = -1;
  state.wheelRest = 0;
  plugin.endUserEdit(id);
}

std::int64_t onContextPress(EditorContext& context, int32_t x, int32_t y) {
  // The held button owns the control; a menu now would leave the drag's edit half done.
  if (context.state.dragFader >= 0 || context.state.dragGain) return -1;
  endWheel(context.plugin, context.state);
  return parameterAt(context, x, y);
}

void onMouseDown(EditorContext& context, int32_t x, int32_t y, bool fine, bool reset) {
  // Every press closes an open wheel gesture before any new edit.
  endWheel(context.plugin, context.state);
  context.state.notice.clear();
  context.state.dragFine = fine;
  if (const std::int64_t id = reset ? resetTarget(context, x, y) : -1; id >= 0) {
    const auto tag = static_cast<std::uint32_t>(id);
    const auto* parameter = context.plugin.getParameterObject(tag);
    // A reset writes the parameter's default as one edit. With no parameter object, the current
    // value is written back.
    edit(context, tag, parameter ? parameter->getInfo().defaultNormalizedValue : read(context, tag));
    context.system.InvalidateRect(context.window, nullptr, 0);
    return;
  }
  // Clip lights are checked before the controls, so a press on one never reaches a button or fader
  // beneath it.
  if (clearClipAt(context.plugin, context.state, x, y)) {
    context.system.InvalidateRect(context.window, nullptr, 0);
    return;
  }
  switch (context.plugin.kind) {
    case ModuleKind::Player:
    case ModuleKind::Recorder:
      transportDown(context, x, y);
      break;
    case ModuleKind::FaderBank:
      faderBankDown(context, x, y);
      break;
    default:
      routingDown(context, x, y);
      break;
  }
  context.system.InvalidateRect(context.window, nullptr, 0);
}

void onDrag(EditorContext& context, int32_t x, int32_t y, bool fine) {
  PanelState& state = context.state;
  // Fine is only re-based while a drag runs: the current value and position become the new start,
  // so the change of speed causes no jump.
  if (fine != state.dragFine && (state.dragFader >= 0 || state.dragGain)) {
    // Shift pressed or let go during the drag: go on from here at the new speed.
    state.dragFine = fine;
    state.dragStartValue =
        read(context, state.dragFader >= 0 ? kFaderGainBase + static_cast<std::uint32_t>(state.dragFader) : kGain);
    state.dragStartPos = state.dragFader >= 0 ? y : x;
  }
  const double speed = state.dragFine ? 0.1 : 1.0;
  if (state.dragFader >= 0) {
    // Faders move up for higher values: 187 px upward adds 1.0, or 0.1 when fine, to the start
    // value, clamped to 0..1.
    const double value =
        std::clamp(speed * (state.dragStartPos - y) / kFaderTravel + state.dragStartValue, 0.0, 1.0);
    edit(context, kFaderGainBase + static_cast<std::uint32_t>(state.dragFader), value);
  } else if (state.dragGain) {
    // The gain slider grows to the right; its 863 px travel spans the full range.
    const double value = std::clamp(speed * (x - state.dragStartPos) / kGainTravel + state.dragStartValue, 0.0, 1.0);
    edit(context, kGain, value);
  }
  context.system.InvalidateRect(context.window, nullptr, 0);
}

// Only clears the drag flags; the start position and value stay until the next drag sets them.
void endDrag(PanelState& state) noexcept {
  state.dragFader = -1;
  state.dragGain = false;
}

}  // namespace varnolith::plugins
