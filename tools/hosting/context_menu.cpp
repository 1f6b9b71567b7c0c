/*
 * Implements the host side of context menus. ComponentHandler offers IComponentHandler3 only when
 * contextMenus allows it, and createContextMenu notes each request before it either refuses or
 * builds a ContextMenu that holds a counted reference to the handler. The menu keeps its items
 * with counted references to their targets. It reports popup and its own destruction back through
 * the handler's noteMenu, and its reference keeps the handler alive until the menu is gone.
 */
#include "hosting/context_menu.h"

#include <algorithm>

namespace varnolith::hosting {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj) {
  // Checked before the base answer so that Unsupported hides IComponentHandler3 entirely. The
  // reference is added before the pointer is handed out, as FUnknown callers expect.
  if (obj && contextMenus != ContextMenus::Unsupported && iidEqual(iid, IComponentHandler3::iid.bytes)) {
    addRef();
    *obj = static_cast<IComponentHandler3*>(this);
    return kResultOk;
  }
  return HostObject::queryInterface(iid, obj);
}

IContextMenu* PLUGIN_API ComponentHandler::createContextMenu(IPlugView* plugView, const ParamID* paramID) {
  std::string line = "createContextMenu " + (paramID ? std::to_string(*paramID) : std::string("none"));
  if (view && plugView != view) line += " for another view";
  noteMenu(line);
  if (contextMenus != ContextMenus::Shown) return nullptr;
  // The caller owns the menu's one reference.
  return new ContextMenu(IPtr<ComponentHandler>(this));
}

ContextMenu::~ContextMenu() { handler_->noteMenu("menu released"); }

tresult PLUGIN_API ContextMenu::getItem(int32 index, Item& item, IContextMenuTarget** target) {
  if (index < 0 || index >= getItemCount()) return kInvalidArgument;
  const Entry& entry = items[static_cast<std::size_t>(index)];
  item = entry.item;
  if (target) {
    *target = entry.target.get();
    if (*target) (*target)->addRef();
  }
  return kResultOk;
}

tresult PLUGIN_API ContextMenu::addItem(const Item& item, IContextMenuTarget* target) {
  items.push_back({item, IPtr<IContextMenuTarget>(target)});
  return kResultOk;
}

tresult PLUGIN_API ContextMenu::removeItem(const Item& item, IContextMenuTarget* target) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const Entry& e) {
    // An entry matches only when both the tag and the target pointer are equal, and only the first
    // match is removed.
    return e.item.tag == item.tag && e.target.get() == target;
  });
  if (found == items.end()) return kResultFalse;
  items.erase(found);
  return kResultOk;
}

tresult PLUGIN_API ContextMenu::popup(UCoord x, UCoord y) {
  handler_->noteMenu("popup " + std::to_string(x) + " " + std::to_string(y));
  return kResultOk;
}

}  // namespace varnolith::hosting
