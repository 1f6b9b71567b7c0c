// Mouse handling of the panel: presses on buttons, fader and slider drags.
#pragma once

#include <cstdint>

#include "editor/panel_state.h"
#include "platform/window_system.h"

namespace varnolith::plugins {

class UtilityPlugin;

// What a mouse event works on: the plug-in, the view's panel state and its window.
struct EditorContext {
  UtilityPlugin& plugin;
  PanelState& state;
  platform::WindowSystem& system;
  platform::HWND window;
};

// [main-thread] WM_LBUTTONDOWN at (x, y): hit-tests the kind's panel and acts (edits, pages, file
// commands, drag start with mouse capture), then invalidates the window. `fine` (Shift) starts a
// drag at a tenth of the speed; `reset` (Ctrl, or the second press of a double click) on a fader
// or its dB readout returns that gain to its default as one edit instead, and elsewhere is a
// plain press. May show modal boxes and dialogs and start a file load (never waits for its decode);
// never call it on the audio thread.
void onMouseDown(EditorContext& context, std::int32_t x, std::int32_t y, bool fine = false, bool reset = false);
// [main-thread] Applies the running drag for a mouse position as one complete edit, then
// invalidates the window. A change of `fine` carries on from where the drag is, without a jump.
void onDrag(EditorContext& context, std::int32_t x, std::int32_t y, bool fine = false);
// [main-thread] Ends any drag; touches nothing but the state.
void endDrag(PanelState& state) noexcept;

// [main-thread] WM_RBUTTONDOWN at (x, y): the ID of the parameter of the control under the
// pointer (a fader or slider with its readout, a mute, count, tail or transport button), for the
// host's context menu; -1 elsewhere (page and file buttons have none) and while a drag holds the
// left button. Closes an open wheel gesture first, as every press does; edits nothing and leaves
// the panel as it is.
std::int64_t onContextPress(EditorContext& context, std::int32_t x, std::int32_t y);

// [main-thread] WM_MOUSEWHEEL with `delta` (120 per notch, parts accumulated) over (x, y): moves
// the gain fader under the pointer by 1 dB a notch (0.1 dB when fine), a count or tail by one
// step. The notches of a burst form one host gesture, begun here and left open; true while one
// is open (the caller closes it with endWheel after a pause).
bool onWheel(EditorContext& context, std::int32_t x, std::int32_t y, std::int32_t delta, bool fine);
// [main-thread] The pointer moved to (x, y): closes the wheel gesture once it leaves its control.
void onPointerMove(EditorContext& context, std::int32_t x, std::int32_t y);
// [main-thread] Closes the open wheel gesture with the host's endEdit; nothing when none is open.
void endWheel(UtilityPlugin& plugin, PanelState& state);

}  // namespace varnolith::plugins
