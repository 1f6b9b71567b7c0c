// DesktopChooser: one file dialog from whichever chooser this desktop answers with, tried in
// order: the file-chooser portal (the only one a sandboxed host reaches), zenity, kdialog. Each
// that cannot be used leaves a short reason; together they tell the user why no dialog came.
// Driven by the caller's timer like its parts; nothing here blocks.
#pragma once

#include <string>

#include "platform/x11/file_chooser.h"
#include "platform/x11/portal_chooser.h"

namespace varnolith::platform::x11 {

class DesktopChooser {
 public:
  enum class Outcome { Running, Chosen, Cancelled, Unavailable };

  DesktopChooser() = default;
  DesktopChooser(const DesktopChooser&) = delete;
  DesktopChooser& operator=(const DesktopChooser&) = delete;
  ~DesktopChooser() { cancel(); }

  // [main-thread] Opens the first chooser that starts: Running, or Unavailable when none did.
  Outcome start(const ChooserRequest& request);
  // [main-thread] Reads the running chooser's answer without blocking; one that fails hands over
  // to the next. Chosen puts the path in `path`.
  Outcome poll(std::string& path);
  // [main-thread] Whether a chooser is open (or being asked).
  bool running() const noexcept { return portal_.running() || program_.running(); }
  // [main-thread] Why each tried chooser gave no dialog, "; "-separated, e.g. "portal not
  // running; zenity not found; kdialog not found".
  const std::string& failures() const noexcept { return failures_; }
  // [main-thread] Closes the open chooser (the portal's request, or the child process).
  void cancel() noexcept;

 private:
  Outcome next();
  void note(const std::string& failure);

  ChooserRequest request_;
  int stage_ = 0;  // 0: portal, 1: zenity, 2: kdialog, 3: none left
  PortalChooser portal_;
  FileChooser program_;
  std::string failures_;
};

}  // namespace varnolith::platform::x11
