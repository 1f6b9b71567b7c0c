#include "editor/file_command.h"

#include <new>
#include <string>
#include <vector>

#include "editor/interaction.h"
#include "editor/status_text.h"
#include "platform/constants.h"
#include "plugin/utility_plugin.h"
#include "vst3/string16.h"

namespace varnolith::plugins {

namespace {

constexpr platform::DWORD kPathCapacity = 32768;
// One filter pair each; the literal's own terminator ends the list. The PLAYER opens what its
// decoder reads, the RECORDER writes WAV.
constexpr char16_t kPlayerFilter[] = u"WAV, AIFF or FLAC audio\0*.wav;*.wave;*.rf64;*.bwf;*.aif;*.aiff;*.aifc;*.flac\0";
constexpr char16_t kWavFilter[] = u"WAV audio\0*.wav\0";

// An error of the module's file interface in a message box on `owner`, under the module's name.
void showFileError(UtilityPlugin& plugin, platform::WindowSystem& system, platform::HWND owner,
                   const std::string& error) {
  using namespace platform;
  // The messages are UTF-8; the wide box shows every one of them as written (the 8-bit box would
  // read non-ASCII bytes in the system code page). Bytes that are no UTF-8 go out unchanged.
  const char* caption = moduleDisplayName(plugin.kind);
  std::u16string wideText;
  std::u16string wideCaption;
  if (Steinberg::utf8ToUtf16(error, wideText) && Steinberg::utf8ToUtf16(caption, wideCaption)) {
    system.MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), kMbOk | kMbIconError);
  } else {
    system.MessageBoxA(owner, error.c_str(), caption, kMbOk | kMbIconError);
  }
}

// Hands a chosen path to the module; refusals go to a message box on `owner`.
bool takeFile(UtilityPlugin& plugin, platform::WindowSystem& system, platform::HWND owner, const std::u16string& path) {
  std::string error;
  if (plugin.setModuleFile(path, error)) return true;
  showFileError(plugin, system, owner, error);
  return false;
}

}  // namespace

bool chooseFile(UtilityPlugin& plugin, platform::WindowSystem& system, platform::HWND owner) {
  using namespace platform;
  const bool player = plugin.kind == ModuleKind::Player;
  if (plugin.kind == ModuleKind::Recorder && plugin.recorder.recording.load()) {
    system.MessageBoxW(owner, u"Stop recording before choosing a new destination.", u"VARNOLITH RECORDER", kMbOk);
    return false;
  }
  std::vector<char16_t> path(kPathCapacity, u'\0');
  OPENFILENAMEW dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = player ? kPlayerFilter : kWavFilter;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = kPathCapacity;
  dialog.lpstrDefExt = u"wav";
  dialog.Flags = kOfnExplorer | kOfnPathMustExist | kOfnNoChangeDir | (player ? kOfnFileMustExist : 0);
  const BOOL chosen = player ? system.GetOpenFileNameW(&dialog) : system.GetSaveFileNameW(&dialog);
  if (!chosen) return false;  // cancelled, or the answer comes later as kWmFileDialogDone
  path.back() = u'\0';  // a dialog that filled the whole buffer still yields a terminated path
  return takeFile(plugin, system, owner, std::u16string(path.data()));
}

void onFileDialogDone(EditorContext& context, platform::WPARAM result, platform::LPCWSTR path) {
  if (result == platform::kFileDialogChosen && path) {
    std::u16string chosen;
    try {
      chosen = path;
    } catch (const std::bad_alloc&) {
      // The user chose a file: say why nothing happens rather than drop it.
      context.system.MessageBoxW(context.window, u"Not enough memory to take the chosen file.",
                                 u"VARNOLITH", platform::kMbOk | platform::kMbIconError);
      return;
    }
    takeFile(context.plugin, context.system, context.window, chosen);
  } else if (result == platform::kFileDialogUnavailable) {
    // The platform may say why each chooser it tried failed.
    const std::string failures = path ? Steinberg::utf16ToUtf8(path) : std::string();
    context.state.notice = failures.empty()
                               ? "No file chooser found on this desktop: install zenity or kdialog to choose a file."
                               : "No file chooser: " + failures + ".";
  }
  context.system.InvalidateRect(context.window, nullptr, 0);
}

void onRepaintTick(EditorContext& context) noexcept {
  if (context.plugin.kind != ModuleKind::Player) return;
  try {
    const FileLoadReport report = context.plugin.finishFileLoad();
    if (report.outcome != FileLoadReport::Outcome::Failed) return;
    // Told when it happens, which may be long after the choice: the name says which file failed.
    const std::string text = "Cannot load " + displayedFileName(report.path) + ": " + report.error;
    context.state.notice = text;
    context.system.InvalidateRect(context.window, nullptr, 0);
    showFileError(context.plugin, context.system, context.window, text);
  } catch (...) {
    // No memory for the message: the previous file stays, and the status line shows it.
  }
}

}  // namespace varnolith::plugins
