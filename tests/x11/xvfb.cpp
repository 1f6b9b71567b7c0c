/*
 * Starts a virtual X server of the tests' own and runs shell command lines for them. The
 * constructor spawns Xvfb with -displayfd set to a pipe's write end, drops its own copy of that
 * end, then reads the display number up to a newline with a ten-second poll per byte. Only once a
 * number arrived are pid_ and display_ set, so running() is true just for a server that reported
 * its display. The destructor terminates and reaps that server. runCommand merges standard error
 * into the output through the shell.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

extern char** environ;

namespace varnolith::testing {

Xvfb::Xvfb() {
  // Xvfb picks a free display itself and writes its number to -displayfd once it accepts clients:
  // no race with the other test processes ctest runs in parallel.
  int fds[2];
  if (pipe(fds) != 0) return;
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "2100x1400x24",
                                   "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent's write end is closed, only Xvfb holds one, so a server that dies without
  // writing makes read return 0 and ends the loop below.
  close(fds[1]);
  if (failed) {  // no Xvfb installed
    close(fds[0]);
    return;
  }
  std::string number;
  char c = 0;
  pollfd ready{fds[0], POLLIN, 0};
  while (poll(&ready, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // Nothing before the newline, a timeout or an early exit: the spawned process is stopped and
  // reaped, and the object stays not running.
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  // A command killed by a signal, or a failed pclose, gives -1 rather than an exit code.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace varnolith::testing
