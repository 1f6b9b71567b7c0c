// clap.gui: the plug-in's editor window, embedded in a host window or floating; host requests.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";

// Window systems; clap_window::api names one and says which union member is set.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

using clap_hwnd = void*;
using clap_nsview = void*;
// An X11 Window: `unsigned long`, so 8 bytes on Linux and 4 on Windows (unused there).
using clap_xwnd = unsigned long;

struct clap_window {
  const char* api;
  union {
    clap_nsview cocoa;
    clap_xwnd x11;
    clap_hwnd win32;
    void* ptr;  // any other API
  };
};
using clap_window_t = clap_window;

struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;  // only when both can resize
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};
using clap_gui_resize_hints_t = clap_gui_resize_hints;

// Sizes are physical pixels where the API scales (win32, x11), logical ones otherwise.
struct clap_plugin_gui {
  // [main-thread] Whether the editor can run on `api`, embedded or floating.
  bool(VARNOLITH_CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  // [main-thread] The plug-in's favourite API; the string is the plug-in's and stays valid.
  bool(VARNOLITH_CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
  // [main-thread] Creates the editor's resources; at most one editor at a time.
  bool(VARNOLITH_CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  // [main-thread] Frees everything create made.
  void(VARNOLITH_CLAP_ABI* destroy)(const clap_plugin_t* plugin);
  // [main-thread] The content scale for APIs that do not report one; false if it is ignored.
  bool(VARNOLITH_CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
  // [main-thread] The editor's current size.
  bool(VARNOLITH_CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  // [main-thread] Whether the user may resize the window.
  bool(VARNOLITH_CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
  // [main-thread] How the window may be resized.
  bool(VARNOLITH_CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  // [main-thread] Rounds a proposed size to the nearest one the editor takes; changes nothing.
  bool(VARNOLITH_CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  // [main-thread] Resizes the editor; false if the size is refused.
  bool(VARNOLITH_CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
  // [main-thread] Embeds the editor in the host's window.
  bool(VARNOLITH_CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  // [main-thread] Keeps a floating editor above the host's window.
  bool(VARNOLITH_CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  // [main-thread] A title for a floating editor.
  void(VARNOLITH_CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
  // [main-thread] Shows the window.
  bool(VARNOLITH_CLAP_ABI* show)(const clap_plugin_t* plugin);
  // [main-thread] Hides the window without destroying it.
  bool(VARNOLITH_CLAP_ABI* hide)(const clap_plugin_t* plugin);
};
using clap_plugin_gui_t = clap_plugin_gui;

struct clap_host_gui {
  // [main-thread] The resize hints changed.
  void(VARNOLITH_CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
  // [main-thread] Asks the host to resize the editor's window; false if it refuses.
  bool(VARNOLITH_CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
  // [main-thread] Asks the host to show the editor.
  bool(VARNOLITH_CLAP_ABI* request_show)(const clap_host_t* host);
  // [main-thread] Asks the host to hide the editor.
  bool(VARNOLITH_CLAP_ABI* request_hide)(const clap_host_t* host);
  // [any-thread] A floating window was closed by the user or lost.
  void(VARNOLITH_CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
};
using clap_host_gui_t = clap_host_gui;

}  // namespace varnolith::clap
