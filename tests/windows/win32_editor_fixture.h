// What the editor tests on the real window system share: a host window with a plug-in and its
// attached editor, a DIB to capture what the editor paints, and the fixture that checks no class
// registration outlives a test.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "editor/editor_class.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"

namespace varnolith::win32_editor_test {

using namespace Steinberg;
using varnolith::plugins::ModuleKind;
using varnolith::plugins::UtilityPlugin;
namespace vp = varnolith::plugins;
namespace fs = std::filesystem;

inline constexpr int kWidth = 960;
inline constexpr int kHeight = 580;
inline constexpr wchar_t kHostClass[] = L"VarnolithTestHostWindow";

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The folder of the test program, where screenshots go. [main-thread]
fs::path programDirectory();

// Handles the messages of this thread's windows until `done` or the time is up. [main-thread]
void pumpMessages(std::chrono::milliseconds limit, const std::atomic<bool>* done = nullptr);

// How many more GDI objects this process can create: brushes are made until the handle table is
// full, then all deleted again. [main-thread]
std::size_t gdiHandleRoom();

// A top-down 32-bit DIB in a memory DC (960 × 580 unless asked otherwise): what the editor paints
// into on WM_PRINTCLIENT. [main-thread]
class Capture {
 public:
  explicit Capture(int width = kWidth, int height = kHeight) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
    // A colour the panel never uses, so unpainted pixels stand out.
    if (bits_) std::fill(bits_, bits_ + static_cast<std::ptrdiff_t>(width_) * height_, 0x00FF00FFu);
  }
  ~Capture() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool valid() const { return dc_ && bitmap_ && bits_; }
  HDC dc() const { return dc_; }
  Rgb at(int x, int y) const {
    const std::uint32_t p = bits_[static_cast<std::ptrdiff_t>(y) * width_ + x];
    return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }
  // Pixels in [left, right) × [top, bottom) that differ from `colour`.
  int countOther(int left, int top, int right, int bottom, Rgb colour) const {
    int n = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) n += at(x, y) == colour ? 0 : 1;
    }
    return n;
  }
  bool writePng(const fs::path& path) const;

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

// One host window with one plug-in and its attached editor. [main-thread]
class EditorHost {
 public:
  explicit EditorHost(ModuleKind kind) : plugin(IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind))) {
    parent = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1000, 640, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
    initialized = plugin->initialize(host.get()) == kResultOk;
    handler = varnolith::testing::makeHostObject<varnolith::testing::RecordingComponentHandler>();
    plugin->setComponentHandler(handler.get());
    view = IPtr<IPlugView>::adopt(plugin->createView("editor"));
  }
  ~EditorHost() {
    if (view && editor()) view->removed();
    view.reset();
    if (initialized) plugin->terminate();
    if (parent) DestroyWindow(parent);
  }

  tresult attach() { return view->attached(parent, kPlatformTypeHWND); }
  HWND editor() const { return FindWindowExW(parent, nullptr, reinterpret_cast<const wchar_t*>(vp::kEditorClassName), nullptr); }
  LRESULT send(UINT message, WPARAM wParam, int x, int y) {
    return SendMessageW(editor(), message, wParam, MAKELPARAM(x, y));
  }
  void printInto(const Capture& capture) {
    SendMessageW(editor(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(capture.dc()), PRF_CLIENT);
  }

  IPtr<UtilityPlugin> plugin;
  IPtr<varnolith::testing::HostApplication> host;
  IPtr<varnolith::testing::RecordingComponentHandler> handler;
  IPtr<IPlugView> view;
  HWND parent = nullptr;
  bool initialized = false;
};

class Win32Editor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassW(&wc);
  }
  void TearDown() override { EXPECT_EQ(vp::editorClassUserCount(), 0) << "a registration was left behind"; }

  static bool editorClassRegistered() {
    WNDCLASSW wc{};
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(vp::editorWindowProcedure()), &module);
    return GetClassInfoW(module, reinterpret_cast<const wchar_t*>(vp::kEditorClassName), &wc) != 0;
  }
};

}  // namespace varnolith::win32_editor_test
