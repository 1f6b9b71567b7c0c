// The host's context menu on user32: WM_RBUTTONDOWN on a control asks IComponentHandler3 for the
// parameter's menu at the pointer, and neither the release nor WM_CONTEXTMENU reaches the host's
// window as a second menu of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/editor_class.h"
#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "vst3/iplugviewcontentscalesupport.h"

namespace {

using namespace Steinberg;
using varnolith::plugins::ModuleKind;
using varnolith::plugins::UtilityPlugin;
using varnolith::testing::ContextMenus;
using varnolith::testing::RecordingComponentHandler;
namespace vp = varnolith::plugins;
using Lines = std::vector<std::string>;
using Vst::ParamID;

// Window class of the test's host window, registered once per suite with hostProcedure.
constexpr wchar_t kHostClass[] = L"VarnolithMenuTestHost";

// WM_CONTEXTMENU messages the host's window received; DefWindowProc hands a child's up to it.
int hostContextMenus = 0;

// Counts each WM_CONTEXTMENU reaching the host window, then lets the default procedure handle it
// as usual.
LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CONTEXTMENU) ++hostContextMenus;
  return DefWindowProcW(window, message, wParam, lParam);
}

// The calls a shown menu leaves in menuCalls: creation for the parameter, popup at the click in
// window pixels, then the menu's release; shown(1, 600, 400) holds "popup 600 400" as its second
// line.
Lines shown(ParamID id, int x, int y) {
  return {"createContextMenu " + std::to_string(id), "popup " + std::to_string(x) + " " + std::to_string(y),
          "menu released"};
}

// A host window with one plug-in and its editor attached, optionally at a content scale.
class MenuHost {
 public:
  // The component handler is set before the view is created and the content scale before attached,
  // and handler->view gives the handler this view to compare with.
  explicit MenuHost(ModuleKind kind, float scale = 1.0f)
      : plugin(IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind))) {
    parent = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1500,
                             900, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
    initialized = plugin->initialize(host.get()) == kResultOk;
    handler = varnolith::testing::makeHostObject<RecordingComponentHandler>();
    plugin->setComponentHandler(handler.get());
    view = IPtr<IPlugView>::adopt(plugin->createView("editor"));
    if (view && scale != 1.0f) queryInterfacePtr<IPlugViewContentScaleSupport>(view.get())->setContentScaleFactor(scale);
    attached = view && view->attached(parent, kPlatformTypeHWND) == kResultOk;
    handler->view = view.get();
  }
  // Teardown runs in reverse of setup, with removed only if attaching succeeded and terminate only
  // if initializing succeeded, and the window destroyed last.
  ~MenuHost() {
    if (attached) view->removed();
    view.reset();
    plugin->setComponentHandler(nullptr);
    if (initialized) plugin->terminate();
    if (parent) DestroyWindow(parent);
  }

  HWND editor() const {
    return FindWindowExW(parent, nullptr, reinterpret_cast<const wchar_t*>(vp::kEditorClassName), nullptr);
  }
  // A right-click as user32 delivers it to the window under the pointer.
  void rightClick(int x, int y) {
    // SendMessageW delivers synchronously, so the press, anything it starts including a modal
    // menu, and the release are finished when this returns; coordinates are client pixels of the
    // editor.
    SendMessageW(editor(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    SendMessageW(editor(), WM_RBUTTONUP, 0, MAKELPARAM(x, y));
  }
  // The panel as WM_PRINTCLIENT paints it, 32-bit pixels.
  std::vector<std::uint32_t> panel() {
    RECT client{};
    GetClientRect(editor(), &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client.right;
    // A negative height makes the DIB top-down, so row 0 is the top row.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    std::uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    // PRF_CLIENT paints only the client area into the memory DC, and GdiFlush makes batched
    // drawing reach bits before they are copied.
    SendMessageW(editor(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    std::vector<std::uint32_t> pixels;
    // The width is widened before multiplying; if CreateDIBSection failed, bits stays null and the
    // result is empty.
    if (bits) pixels.assign(bits, bits + static_cast<std::ptrdiff_t>(client.right) * client.bottom);
    // The previous object is selected back first, since GDI does not delete a bitmap still
    // selected into a DC.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
  }

  IPtr<UtilityPlugin> plugin;
  IPtr<varnolith::testing::HostApplication> host;
  IPtr<RecordingComponentHandler> handler;
  IPtr<IPlugView> view;
  HWND parent = nullptr;
  bool initialized = false;
  bool attached = false;
};

class Win32ContextMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = hostProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassW(&wc);
  }
  void SetUp() override { hostContextMenus = 0; }
  // Each editor must give back its window-class registration by the time its host is destroyed.
  void TearDown() override { EXPECT_EQ(vp::editorClassUserCount(), 0) << "a registration was left behind"; }
};

TEST_F(Win32ContextMenu, ARightClickAsksForTheMenuOfTheControlUnderThePointer) {
  // A case with id -1 expects no menu calls; every other case expects the popup at the very pixels
  // clicked, the 150 % case included.
  const struct {
    const char* name;
    ModuleKind kind;
    float scale;
    int x, y;        // window pixels
    std::int64_t id;  // -1: no menu asked for
  } cases[] = {
      {"gain slider", ModuleKind::Output, 1.0f, 600, 400, vp::kGain},
      {"fader 1", ModuleKind::FaderBank, 1.0f, 80, 300, vp::kFaderGainBase},
      {"mute 2", ModuleKind::FaderBank, 1.0f, 176, 220, vp::kFaderMuteBase + 1},
      {"input count", ModuleKind::Summing, 1.0f, 50, 240, vp::kActiveStrips},
      {"tail", ModuleKind::Recorder, 1.0f, 250, 440, vp::kMaximumTail},
      {"gain slider at 150 %", ModuleKind::Input, 1.5f, 1350, 600, vp::kGain},
      {"above the slider", ModuleKind::Input, 1.0f, 400, 300, -1},
      {"page button", ModuleKind::FaderBank, 1.0f, 100, 540, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, because all cases share one test and each builds its own host.
    hostContextMenus = 0;
    MenuHost host(c.kind, c.scale);
    ASSERT_TRUE(host.initialized && host.attached);
    host.rightClick(c.x, c.y);
    EXPECT_EQ(host.handler->menuCalls, c.id < 0 ? Lines{} : shown(static_cast<ParamID>(c.id), c.x, c.y));
    EXPECT_TRUE(host.handler->calls.empty()) << "a right-click edits nothing";
    EXPECT_EQ(GetCapture(), nullptr) << "nor starts a drag";
    EXPECT_EQ(hostContextMenus, 0) << "the host's window shows no menu of its own";
  }
}

// WM_CONTEXTMENU comes from the keyboard or from DefWindowProc after a release: the press already
// asked, so it neither asks again nor travels on to the host's window.
TEST_F(Win32ContextMenu, WmContextMenuAsksNothingAndStaysInTheEditor) {
  MenuHost host(ModuleKind::Input);
  ASSERT_TRUE(host.attached);
  SendMessageW(host.editor(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.editor()), MAKELPARAM(400, 400));
  // The point (-1, -1) is the form WM_CONTEXTMENU takes when raised from the keyboard.
  SendMessageW(host.editor(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.editor()), MAKELPARAM(-1, -1));
  EXPECT_TRUE(host.handler->menuCalls.empty());
  EXPECT_EQ(hostContextMenus, 0);
}

TEST_F(Win32ContextMenu, WithoutAHostMenuARightClickLeavesThePanelAsItWas) {
  // Unsupported offers no IComponentHandler3, so nothing is asked; Refused records
  // createContextMenu, which returns null. In both the panel, compared pixel by pixel, must stay
  // the same.
  for (const ContextMenus menus : {ContextMenus::Unsupported, ContextMenus::Refused}) {
    const bool refused = menus == ContextMenus::Refused;
    SCOPED_TRACE(refused ? "createContextMenu answers null" : "no IComponentHandler3");
    MenuHost host(ModuleKind::FaderBank);
    ASSERT_TRUE(host.attached);
    host.handler->contextMenus = menus;
    const auto before = host.panel();
    ASSERT_FALSE(before.empty());
    host.rightClick(80, 300);
    host.rightClick(60, 220);
    EXPECT_EQ(host.handler->menuCalls,
              refused ? (Lines{"createContextMenu 100", "createContextMenu 200"}) : Lines{});
    EXPECT_TRUE(host.handler->calls.empty());
    EXPECT_TRUE(host.panel() == before) << "the panel changed";
    // 2 is the test's reference plus the one the plugin holds as its handler.
    EXPECT_EQ(host.handler->refCount(), 2u) << "IComponentHandler3 released";
  }
}

// Set only by the timer callback in ModalMenuHandler's popup.
bool menuLoopRan = false;

// As real hosts do: popup shows a Win32 menu and returns when it closes, running a modal loop of
// its own inside the editor's WM_RBUTTONDOWN. Here a timer closes it.
class ModalMenuHandler : public RecordingComponentHandler {
 public:
  // Records the parameter, marking a call for a view other than view, and returns a new menu.
  Vst::IContextMenu* PLUGIN_API createContextMenu(IPlugView* plugView, const Vst::ParamID* id) override {
    noteMenu("createContextMenu " + std::to_string(*id) + (plugView == view ? "" : " for another view"));
    return new Menu(*this);
  }
  HWND owner = nullptr;
  // 99 lets a 0 written by popup be told from no write at all.
  UINT_PTR chosen = 99;

 private:
  class Menu : public varnolith::testing::HostObject<Vst::IContextMenu> {
   public:
    explicit Menu(ModalMenuHandler& handler) : handler_(handler) {}
    int32 PLUGIN_API getItemCount() override { return 0; }
    tresult PLUGIN_API getItem(int32, Item&, Vst::IContextMenuTarget**) override { return kInvalidArgument; }
    tresult PLUGIN_API addItem(const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
    tresult PLUGIN_API removeItem(const Item&, Vst::IContextMenuTarget*) override { return kResultFalse; }
    // Converts the point from the owner's client pixels to the screen pixels TrackPopupMenu
    // expects, then blocks in the menu until the timer closes it.
    tresult PLUGIN_API popup(UCoord x, UCoord y) override {
      POINT at{x, y};
      ClientToScreen(handler_.owner, &at);
      HMENU menu = CreatePopupMenu();
      AppendMenuW(menu, MF_STRING, 1, L"Show automation");
      // A thread timer with no window: its callback runs only when a message loop dispatches it.
      const UINT_PTR timer = SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR, DWORD) {
        menuLoopRan = true;  // only the menu's own loop dispatches it before popup returns
        EndMenu();
      });
      // TPM_RETURNCMD returns the chosen command instead of sending it, 0 when the menu closes
      // with nothing chosen; TPM_NONOTIFY sends no notifications to the owner.
      handler_.chosen = static_cast<UINT_PTR>(
          TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, handler_.owner, nullptr));
      KillTimer(nullptr, timer);
      DestroyMenu(menu);
      return kResultOk;
    }

   private:
    ModalMenuHandler& handler_;
  };
};

TEST_F(Win32ContextMenu, AModalHostMenuReturnsToAnEditorThatStillWorks) {
  MenuHost host(ModuleKind::Output);
  ASSERT_TRUE(host.attached);
  auto handler = varnolith::testing::makeHostObject<ModalMenuHandler>();
  handler->owner = host.parent;
  handler->view = host.view.get();
  // The handler set up by MenuHost is replaced with this one for the rest of the test.
  host.plugin->setComponentHandler(handler.get());
  menuLoopRan = false;
  host.rightClick(600, 400);
  EXPECT_TRUE(menuLoopRan) << "TrackPopupMenu ran its loop";
  EXPECT_EQ(handler->menuCalls, Lines{"createContextMenu 1"});
  EXPECT_EQ(handler->chosen, 0u) << "closed with nothing chosen";
  EXPECT_EQ(hostContextMenus, 0);
  // The editor goes on: a left press on the slider edits the gain.
  SendMessageW(host.editor(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 400));
  SendMessageW(host.editor(), WM_LBUTTONUP, 0, MAKELPARAM(300, 400));
  EXPECT_FALSE(handler->calls.empty());
  host.plugin->setComponentHandler(nullptr);
  EXPECT_EQ(handler->refCount(), 1u) << "menu and IComponentHandler3 released";
}

}  // namespace
