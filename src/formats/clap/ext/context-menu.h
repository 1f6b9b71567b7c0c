// clap.context-menu: plug-in and host add items to each other's context menus and perform them.
#pragma once

#include "formats/clap/host.h"
#include "formats/clap/id.h"
#include "formats/clap/plugin.h"

namespace varnolith::clap {

inline constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
// The name earlier hosts know the extension by.
inline constexpr char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";

enum {
  CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
  CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,
};

// What the menu is about: the whole plug-in, or the parameter `id`.
struct clap_context_menu_target {
  uint32_t kind;
  clap_id id;
};
using clap_context_menu_target_t = clap_context_menu_target;

enum {
  CLAP_CONTEXT_MENU_ITEM_ENTRY,          // clap_context_menu_entry
  CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY,    // clap_context_menu_check_entry
  CLAP_CONTEXT_MENU_ITEM_SEPARATOR,      // no data
  CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU,  // clap_context_menu_submenu
  CLAP_CONTEXT_MENU_ITEM_END_SUBMENU,    // no data
  CLAP_CONTEXT_MENU_ITEM_TITLE,          // clap_context_menu_item_title
};
using clap_context_menu_item_kind_t = uint32_t;

struct clap_context_menu_entry {
  const char* label;
  bool is_enabled;
  clap_id action_id;
};
using clap_context_menu_entry_t = clap_context_menu_entry;

struct clap_context_menu_check_entry {
  const char* label;
  bool is_enabled;
  bool is_checked;
  clap_id action_id;
};
using clap_context_menu_check_entry_t = clap_context_menu_check_entry;

struct clap_context_menu_item_title {
  const char* title;
  bool is_enabled;
};
using clap_context_menu_item_title_t = clap_context_menu_item_title;

struct clap_context_menu_submenu {
  const char* label;
  bool is_enabled;
};
using clap_context_menu_submenu_t = clap_context_menu_submenu;

// Collects items while a menu is populated.
struct clap_context_menu_builder {
  void* ctx;
  // [main-thread] Appends one item; its data is copied. False if it was not added.
  bool(VARNOLITH_CLAP_ABI* add_item)(const clap_context_menu_builder* builder,
                                     clap_context_menu_item_kind_t item_kind, const void* item_data);
  // [main-thread] Whether this builder takes items of `item_kind`.
  bool(VARNOLITH_CLAP_ABI* supports)(const clap_context_menu_builder* builder,
                                     clap_context_menu_item_kind_t item_kind);
};
using clap_context_menu_builder_t = clap_context_menu_builder;

struct clap_plugin_context_menu {
  // [main-thread] Adds the plug-in's items for `target` (null: global) to `builder`.
  bool(VARNOLITH_CLAP_ABI* populate)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                                     const clap_context_menu_builder_t* builder);
  // [main-thread] Carries out the plug-in's item `action_id`.
  bool(VARNOLITH_CLAP_ABI* perform)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                                    clap_id action_id);
};
using clap_plugin_context_menu_t = clap_plugin_context_menu;

struct clap_host_context_menu {
  // [main-thread] Adds the host's items for `target` to `builder`.
  bool(VARNOLITH_CLAP_ABI* populate)(const clap_host_t* host, const clap_context_menu_target_t* target,
                                     const clap_context_menu_builder_t* builder);
  // [main-thread] Carries out the host's item `action_id`.
  bool(VARNOLITH_CLAP_ABI* perform)(const clap_host_t* host, const clap_context_menu_target_t* target,
                                    clap_id action_id);
  // [main-thread] Whether the host can show its own menu over the plug-in's window.
  bool(VARNOLITH_CLAP_ABI* can_popup)(const clap_host_t* host);
  // [main-thread] Shows the host's menu for `target` at (x, y) on `screen_index`.
  bool(VARNOLITH_CLAP_ABI* popup)(const clap_host_t* host, const clap_context_menu_target_t* target,
                                  int32_t screen_index, int32_t x, int32_t y);
};
using clap_host_context_menu_t = clap_host_context_menu;

}  // namespace varnolith::clap
