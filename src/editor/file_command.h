// chooseFile: the file command of the PLAYER and RECORDER panels.
#pragma once

#include "platform/window_system.h"

namespace varnolith::plugins {

class UtilityPlugin;
struct EditorContext;

// [main-thread] Opens the Open (PLAYER) or Save (RECORDER) dialog on `owner` and hands the chosen
// path to setModuleFile; refusals and errors are shown in message boxes on `owner`. True when a
// file was taken (for the PLAYER: its load started; onRepaintTick finishes it). Blocks while a
// modal dialog is open, never for a PLAYER's decode; a dialog that answers later (kErrorIoPending)
// makes it return false at once.
bool chooseFile(UtilityPlugin& plugin, platform::WindowSystem& system, platform::HWND owner);

// [main-thread] kWmFileDialogDone: takes the chosen path as chooseFile would, or puts "no chooser"
// on the status line, with the reasons `path` carries for kFileDialogUnavailable (or null); then
// invalidates the window. Starts a PLAYER's load without waiting for it; never on the audio thread.
void onFileDialogDone(EditorContext& context, platform::WPARAM result, platform::LPCWSTR path);

// [main-thread] The repaint timer's tick: installs a PLAYER's file whose load has finished; a load
// that failed puts "Cannot load <name>: <reason>" on the status line and in a message box on the
// window. Never waits for a decode and never throws; never on the audio thread.
void onRepaintTick(EditorContext& context) noexcept;

}  // namespace varnolith::plugins
