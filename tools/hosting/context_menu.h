// The host side of context menus: a component handler that also answers IComponentHandler3, and
// the menus it makes. Both note what the plug-in asks of them as lines ("createContextMenu 100",
// "popup 77 300", "menu released") for a host to print or a test to read. All [main-thread].
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hosting/host_object.h"
#include "vst3/ivstcontextmenu.h"
#include "vst3/ivsteditcontroller.h"

namespace varnolith::hosting {

// What the handler offers when a plug-in asks for a context menu.
enum class ContextMenus {
  Shown,        // a menu, noted when shown
  Refused,      // createContextMenu answers null
  Unsupported,  // no IComponentHandler3 at all, as in hosts without context menus
};

// A component handler (edits are the derived class's) that makes context menus.
class ComponentHandler : public HostObject<Steinberg::Vst::IComponentHandler>,
                         public Steinberg::Vst::IComponentHandler3 {
 public:
  // Answers IComponentHandler3 unless contextMenus is Unsupported.
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return HostObject::addRef(); }
  Steinberg::uint32 PLUGIN_API release() override { return HostObject::release(); }

  // Notes "createContextMenu <id>" ("none" for a null ID; " for another view" when `view` is set
  // and the call names another) and answers a new menu, or null when Refused.
  Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu(Steinberg::IPlugView* plugView,
                                                             const Steinberg::Vst::ParamID* paramID) override;

  // Takes a line of what a menu was asked; by default keeps it in menuCalls.
  virtual void noteMenu(const std::string& line) { menuCalls.push_back(line); }

  ContextMenus contextMenus = ContextMenus::Shown;
  Steinberg::IPlugView* view = nullptr;  // the host's view, not owned; null: any view
  std::vector<std::string> menuCalls;
};

// A menu the handler made: keeps the items added to it and notes popup and its own release.
class ContextMenu : public HostObject<Steinberg::Vst::IContextMenu> {
 public:
  explicit ContextMenu(Steinberg::IPtr<ComponentHandler> handler) : handler_(std::move(handler)) {}
  ~ContextMenu() override;

  Steinberg::int32 PLUGIN_API getItemCount() override { return static_cast<Steinberg::int32>(items.size()); }
  Steinberg::tresult PLUGIN_API getItem(Steinberg::int32 index, Item& item,
                                        Steinberg::Vst::IContextMenuTarget** target) override;
  Steinberg::tresult PLUGIN_API addItem(const Item& item, Steinberg::Vst::IContextMenuTarget* target) override;
  Steinberg::tresult PLUGIN_API removeItem(const Item& item, Steinberg::Vst::IContextMenuTarget* target) override;
  // Notes "popup <x> <y>" and returns at once with nothing chosen.
  Steinberg::tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override;

  struct Entry {
    Item item;
    Steinberg::IPtr<Steinberg::Vst::IContextMenuTarget> target;
  };
  std::vector<Entry> items;

 private:
  Steinberg::IPtr<ComponentHandler> handler_;
};

}  // namespace varnolith::hosting
