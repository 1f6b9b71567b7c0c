/*
 * Shows a file chooser by trying the desktop portal first (stage 0), then zenity (stage 1) and
 * kdialog (stage 2), moving on whenever one cannot start or reports failure. start() resets the
 * state and begins the chain, and poll() is called repeatedly to report the outcome. The reason
 * for each failure is added to failures_, separated by "; ".
 */
#include "platform/x11/desktop_chooser.h"

namespace varnolith::platform::x11 {

namespace {

// Indexed by stage_ - 1, so stage 1 is zenity and stage 2 is kdialog; the stage_ <= 2 bounds in
// next() and poll() assume these two entries.
constexpr const char* kPrograms[] = {"zenity", "kdialog"};

}  // namespace

// Cancels first so a portal or program still running from an earlier request is stopped before its
// state is replaced.
DesktopChooser::Outcome DesktopChooser::start(const ChooserRequest& request) {
  cancel();
  request_ = request;
  failures_.clear();
  stage_ = 0;
  if (portal_.start(request_)) return Outcome::Running;
  note(portal_.reason());
  stage_ = 1;
  return next();
}

void DesktopChooser::note(const std::string& failure) {
  if (!failures_.empty()) failures_ += "; ";
  failures_ += failure;
}

// Starts the program of the current stage or of a later one.
DesktopChooser::Outcome DesktopChooser::next() {
  // On Running, stage_ keeps the index of the started program for poll(). When every program is
  // exhausted, stage_ ends at 3, and poll() then returns Unavailable.
  for (; stage_ <= 2; ++stage_) {
    const std::string program = kPrograms[stage_ - 1];
    if (!programOnPath(program)) {
      note(program + " not found");
    } else if (program_.start(chooserCommand(program, request_))) {
      return Outcome::Running;
    } else {
      note(program + " failed");
    }
  }
  return Outcome::Unavailable;
}

DesktopChooser::Outcome DesktopChooser::poll(std::string& path) {
  if (stage_ == 0) {
    if (!portal_.running()) return Outcome::Unavailable;
    switch (portal_.poll(path)) {
      case PortalChooser::Outcome::Running:
        return Outcome::Running;
      case PortalChooser::Outcome::Chosen:
        return Outcome::Chosen;
      case PortalChooser::Outcome::Cancelled:
        return Outcome::Cancelled;
      case PortalChooser::Outcome::Failed:
        break;
    }
    note(portal_.reason());
    stage_ = 1;
    return next();
  }
  if (stage_ > 2 || !program_.running()) return Outcome::Unavailable;
  switch (program_.poll(path)) {
    case FileChooser::Outcome::Running:
      return Outcome::Running;
    case FileChooser::Outcome::Chosen:
      return Outcome::Chosen;
    case FileChooser::Outcome::Cancelled:
      return Outcome::Cancelled;
    case FileChooser::Outcome::Failed:
      break;
  }
  // For example, zenity failing at stage 1 notes "zenity failed", and next() goes on to try
  // kdialog.
  note(std::string(kPrograms[stage_ - 1]) + " failed");
  ++stage_;
  return next();
}

void DesktopChooser::cancel() noexcept {
  portal_.cancel();
  program_.cancel();
}

}  // namespace varnolith::platform::x11
