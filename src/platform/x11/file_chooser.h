// FileChooser: the desktop's file dialog as a child process (zenity or kdialog), read back
// through a pipe the caller watches; nothing here blocks on the user.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace varnolith::platform::x11 {

// What a dialog asks for, from the Win32 dialog record.
struct ChooserRequest {
  bool save = false;
  std::string title;                                        // UTF-8; empty: "Open" / "Save As"
  std::vector<std::pair<std::string, std::string>> filters;  // description, patterns ("*.wav;*.WAV")
  unsigned long parentWindow = 0;                            // X window the dialog belongs to, 0: none
  std::string initialPath;                                   // UTF-8; suggested file, empty: none
};

// The command line of a chooser program for a request ("zenity" or "kdialog"); empty for others.
// [any-thread]
std::vector<std::string> chooserCommand(const std::string& program, const ChooserRequest& request);

// [any-thread] Whether `program` is an executable file in a folder of PATH.
bool programOnPath(const std::string& program);

// [any-thread] The first of "zenity", "kdialog" found as an executable on PATH; empty when none.
std::string findChooserProgram();

class FileChooser {
 public:
  enum class Outcome { Running, Chosen, Cancelled, Failed };

  FileChooser() = default;
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;
  // Ends a running child (terminated and reaped) and closes the pipe.
  ~FileChooser();

  // [main-thread] Starts the program; false when it could not be started.
  bool start(const std::vector<std::string>& command);
  // [main-thread] The pipe's read end to watch, -1 when nothing runs.
  int descriptor() const noexcept { return pipe_; }
  // [main-thread] Reads what is there without blocking; Running until the child closed its output
  // and exited. `path` holds the choice for Chosen.
  Outcome poll(std::string& path);
  // [main-thread] Whether the child closed its output (then only its exit is awaited).
  bool outputClosed() const noexcept { return outputClosed_; }
  // [main-thread] Whether a child is running or not yet reaped.
  bool running() const noexcept { return child_ > 0; }
  // [main-thread] Ends the child (terminate, then kill) and reaps it; closes the pipe.
  void cancel() noexcept;

 private:
  pid_t child_ = -1;
  int pipe_ = -1;
  bool outputClosed_ = false;
  std::string output_;
};

}  // namespace varnolith::platform::x11
