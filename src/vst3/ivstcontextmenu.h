// IComponentHandler3, IContextMenu, IContextMenuTarget and IContextMenuItem: the host's context
// menu for a control, which a right-click in the editor asks for. Hosts put automation, MIDI
// learn and value resets there.
#pragma once

#include "vst3/iplugview.h"
#include "vst3/vsttypes.h"

namespace Steinberg::Vst {

class IContextMenu;

// Implemented by the host on its component handler (found with queryInterface); optional.
class IComponentHandler3 : public FUnknown {
 public:
  // [main-thread] A new menu with the host's items for the parameter (null: for the view as a
  // whole), to be shown over `plugView`; the caller owns the one reference and releases it.
  // Null when the host has no menu to offer.
  virtual IContextMenu* PLUGIN_API createContextMenu(IPlugView* plugView, const ParamID* paramID) = 0;

  VARNOLITH_DECLARE_IID(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);

 protected:
  ~IComponentHandler3() = default;
};

// Implemented by the plug-in for items it adds to a host's menu.
class IContextMenuTarget : public FUnknown {
 public:
  // [main-thread] The user chose the item carrying `tag`.
  virtual tresult PLUGIN_API executeMenuItem(int32 tag) = 0;

  VARNOLITH_DECLARE_IID(0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D);

 protected:
  ~IContextMenuTarget() = default;
};

// One entry of a context menu.
struct IContextMenuItem {
  String128 name;
  int32 tag;
  int32 flags;

  enum Flags : int32 {
    kIsSeparator = 1 << 0,
    kIsDisabled = 1 << 1,
    kIsChecked = 1 << 2,
    kIsGroupStart = 1 << 3 | kIsDisabled,
    kIsGroupEnd = 1 << 4 | kIsSeparator,
  };
};

// Implemented by the host: the menu createContextMenu made.
class IContextMenu : public FUnknown {
 public:
  using Item = IContextMenuItem;

  // [main-thread] Number of items, the host's and those added.
  virtual int32 PLUGIN_API getItemCount() = 0;
  // [main-thread] Copies the item at `index`; `target` (may be null) receives its target with a
  // reference the caller releases.
  virtual tresult PLUGIN_API getItem(int32 index, Item& item, IContextMenuTarget** target) = 0;
  // [main-thread] Appends an item whose choice calls target->executeMenuItem(item.tag).
  virtual tresult PLUGIN_API addItem(const Item& item, IContextMenuTarget* target) = 0;
  // [main-thread] Removes the item with this tag and target.
  virtual tresult PLUGIN_API removeItem(const Item& item, IContextMenuTarget* target) = 0;
  // [main-thread] Shows the menu at (x, y) in the view's coordinates, the units of its
  // ViewRect; on most hosts it returns once the menu closed.
  virtual tresult PLUGIN_API popup(UCoord x, UCoord y) = 0;

  VARNOLITH_DECLARE_IID(0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D);

 protected:
  ~IContextMenu() = default;
};

}  // namespace Steinberg::Vst
