// Xvfb: a virtual X server of the test's own on a free display, and child processes run on it.
#pragma once

#include <string>
#include <sys/types.h>

namespace varnolith::testing {

class Xvfb {
 public:
  // Starts Xvfb on a display it finds free and waits until it accepts clients; check running().
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const noexcept { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const noexcept { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct CommandResult {
  int status = -1;     // exit code, -1 when it did not exit normally
  std::string output;  // standard output and error
};

// Runs a shell command line and collects its output.
CommandResult runCommand(const std::string& command);

}  // namespace varnolith::testing
