// The `editor` command: opens a bundle's editor in a top-level X11 window as a Linux DAW does,
// lending the view a frame with a run loop, and replays scripted mouse input.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "hosting/context_menu.h"

namespace CLI {
class App;
}

namespace varnolith::host {

// One scripted step, run in order after the editor opened.
struct EditorStep {
  enum class Kind { Click, Drag, Wait, Wheel, RightClick };
  Kind kind = Kind::Wait;
  // click, right click: x, y; drag: x1, y1, x2, y2; wait: milliseconds; wheel: x, y, notches
  std::vector<int> values;
};

struct EditorOptions {
  std::string bundle;
  std::string screenshot;        // PNG of the host window after the steps
  std::vector<EditorStep> steps;
  int cycles = 0;                // attach/remove repeats before the editor opens for the steps
  bool process = false;          // run the audio on a thread of the host while the editor is open
  int settleMs = 300;            // run loop time after opening and after each step
  double scale = 0;              // content scale set after the window was made; 0: none
  hosting::ContextMenus contextMenus = hosting::ContextMenus::Shown;  // what createContextMenu does
};

// [main-thread] Parses "X,Y" / "X1,Y1,X2,Y2" into values; false on anything else.
bool parseIntegers(const std::string& text, std::size_t count, std::vector<int>& values);

// [main-thread] Adds the `editor` subcommand; it runs during parsing and ends it with its exit code.
void addEditorCommand(CLI::App& app);

// [main-thread] Runs the command; prints the editor window's XEmbed info as it reads it
// ("_XEMBED_INFO version V flags F"), every performEdit the host receives as
// "performEdit <id> <value>", every resize the view asks for ("resizeView W H"), every context
// menu asked for and shown ("createContextMenu <id>", "popup <x> <y>", "menu released"), and with
// --process the output peak. 0 on success; 1 also when the editor unregistered a run loop handler
// from inside a callback or kept a reference to the component handler.
int editorCommand(const EditorOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varnolith::host
