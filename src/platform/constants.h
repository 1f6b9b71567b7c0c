// Window messages, styles and flags with their Win32 values. Spelled kCamelCase because windows.h
// defines the Win32 spellings as macros.
#pragma once

#include "platform/types.h"

namespace varnolith::platform {

// Messages
inline constexpr UINT kWmCreate = 0x0001;
inline constexpr UINT kWmDestroy = 0x0002;
inline constexpr UINT kWmPaint = 0x000F;
inline constexpr UINT kWmEraseBkgnd = 0x0014;
inline constexpr UINT kWmContextMenu = 0x007B;
inline constexpr UINT kWmNcCreate = 0x0081;
inline constexpr UINT kWmNcDestroy = 0x0082;
inline constexpr UINT kWmTimer = 0x0113;
inline constexpr UINT kWmMouseMove = 0x0200;
inline constexpr UINT kWmLButtonDown = 0x0201;
inline constexpr UINT kWmLButtonUp = 0x0202;
inline constexpr UINT kWmLButtonDblClk = 0x0203;
inline constexpr UINT kWmRButtonDown = 0x0204;
inline constexpr UINT kWmRButtonUp = 0x0205;
inline constexpr UINT kWmMouseWheel = 0x020A;
inline constexpr UINT kWmCaptureChanged = 0x0215;
inline constexpr UINT kWmPrintClient = 0x0318;
inline constexpr UINT kWmApp = 0x8000;
// Sent to the owner when a file dialog that answered kErrorIoPending ends: wParam one of the
// kFileDialog* results, lParam the chosen path (LPCWSTR, valid during the call) or 0; for
// kFileDialogUnavailable why each chooser failed ("portal not running; zenity not found") or 0.
inline constexpr UINT kWmFileDialogDone = kWmApp + 0x3A;
inline constexpr WPARAM kFileDialogChosen = 1;
inline constexpr WPARAM kFileDialogCancelled = 0;
inline constexpr WPARAM kFileDialogUnavailable = 2;  // no chooser on this desktop

// Mouse key state in wParam of mouse messages
inline constexpr WPARAM kMkLButton = 0x0001;
inline constexpr WPARAM kMkRButton = 0x0002;
inline constexpr WPARAM kMkShift = 0x0004;
inline constexpr WPARAM kMkControl = 0x0008;
// WM_MOUSEWHEEL: one notch of a common wheel; finer wheels send parts of it.
inline constexpr int kWheelDelta = 120;

// [any-thread] WM_MOUSEWHEEL's wParam: signed delta in the high word, key state in the low word.
constexpr WPARAM makeWheelParam(int delta, WPARAM keys) noexcept {
  return static_cast<WPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16) | (keys & 0xFFFF));
}
constexpr int wheelDelta(WPARAM wParam) noexcept { return static_cast<std::int16_t>((wParam >> 16) & 0xFFFF); }

// [any-thread] Mouse position in lParam: signed 16-bit x in the low word, y in the high word.
constexpr LPARAM makePointParam(int x, int y) noexcept {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                             static_cast<std::uint16_t>(x));
}
constexpr int pointX(LPARAM lParam) noexcept { return static_cast<std::int16_t>(lParam & 0xFFFF); }
constexpr int pointY(LPARAM lParam) noexcept { return static_cast<std::int16_t>((lParam >> 16) & 0xFFFF); }

// Window data slots
inline constexpr int kGwlpUserData = -21;

// Window styles
inline constexpr DWORD kWsChild = 0x40000000;
inline constexpr DWORD kWsVisible = 0x10000000;
inline constexpr DWORD kWsOverlappedWindow = 0x00CF0000;
inline constexpr UINT kCsDblClks = 0x0008;
inline constexpr UINT kCsGlobalClass = 0x4000;

// SetWindowPos
inline constexpr UINT kSwpNoMove = 0x0002;
inline constexpr UINT kSwpNoZOrder = 0x0004;
inline constexpr UINT kSwpNoActivate = 0x0010;

// Resources: MAKEINTRESOURCEW(IDC_ARROW)
inline const LPCWSTR kIdcArrow = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32512));

// GetModuleHandleExW
inline constexpr DWORD kGetModuleHandleExFlagUnchangedRefcount = 0x00000002;
inline constexpr DWORD kGetModuleHandleExFlagFromAddress = 0x00000004;

// GetLastError values
inline constexpr DWORD kErrorAccessDenied = 5;
inline constexpr DWORD kErrorIoPending = 997;  // a file dialog answers later (kWmFileDialogDone)
inline constexpr DWORD kErrorInvalidWindowHandle = 1400;
inline constexpr DWORD kErrorClassAlreadyExists = 1410;
inline constexpr DWORD kErrorClassDoesNotExist = 1411;
inline constexpr DWORD kErrorClassHasWindows = 1412;

// GDI
inline constexpr int kPsSolid = 0;
inline constexpr int kTransparent = 1;
inline constexpr int kOpaque = 2;
inline constexpr COLORREF kClrInvalid = 0xFFFFFFFF;
inline constexpr int kFwNormal = 400;
inline constexpr int kFwSemibold = 600;
inline constexpr DWORD kDefaultCharset = 1;
inline constexpr DWORD kOutDefaultPrecis = 0;
inline constexpr DWORD kClipDefaultPrecis = 0;
inline constexpr DWORD kClearTypeQuality = 5;
inline constexpr DWORD kDefaultPitch = 0;
inline constexpr DWORD kFfDontCare = 0;
inline constexpr DWORD kSrcCopy = 0x00CC0020;

// DrawTextW formats
inline constexpr UINT kDtCenter = 0x00000001;
inline constexpr UINT kDtVCenter = 0x00000004;
inline constexpr UINT kDtWordBreak = 0x00000010;
inline constexpr UINT kDtSingleLine = 0x00000020;
inline constexpr UINT kDtNoPrefix = 0x00000800;
inline constexpr UINT kDtCalcRect = 0x00000400;  // measures only: rect's bottom (and right) move

// MessageBoxW / MessageBoxA
inline constexpr UINT kMbOk = 0x00000000;
inline constexpr UINT kMbIconError = 0x00000010;
inline constexpr UINT kMbIconInformation = 0x00000040;
inline constexpr UINT kMbIconMask = 0x000000F0;
inline constexpr int kIdOk = 1;

// Common dialogs
inline constexpr DWORD kOfnNoChangeDir = 0x00000008;
inline constexpr DWORD kOfnPathMustExist = 0x00000800;
inline constexpr DWORD kOfnFileMustExist = 0x00001000;
inline constexpr DWORD kOfnExplorer = 0x00080000;

}  // namespace varnolith::platform
