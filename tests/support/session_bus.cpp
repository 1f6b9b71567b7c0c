/*
 * Runs throwaway dbus-daemon and stub portal processes for tests. spawnWithOutput starts a child
 * with its standard output on a pipe. readLine then takes the one line each child prints at
 * startup: the version for the probe, the bus address for the daemon, "ready" for the portal. A
 * child that gives no usable line is stopped at once, so running() reports false. Destructors stop
 * whatever is still running.
 */
#include "support/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

// The parent's environment, copied into each child after the caller's own variables.
extern char** environ;

namespace varnolith::testing {

namespace {

namespace fs = std::filesystem;

// Starts argv with its standard output on a pipe whose read end lands in `output`; -1 on failure.
pid_t spawnWithOutput(std::vector<std::string> args, const std::vector<std::string>& environment, int& output) {
  int fds[2];
  // Both pipe ends close on exec; the dup2 copy that becomes the child's stdout does not carry the
  // flag, so only stdout survives in the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The caller's entries come before the inherited ones, so a DBUS_SESSION_BUS_ADDRESS passed in
  // overrides any inherited one.
  std::vector<std::string> variables(environment);
  for (char** e = environ; *e; ++e) variables.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());  // the first of a name wins
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // On failure the read end is closed too, so no descriptor is left open.
  if (failed) {
    ::close(fds[0]);
    return -1;
  }
  output = fds[0];
  return pid;
}

// Resetting pid to -1 makes a later call, such as from the destructor after a failed start, do
// nothing.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

bool dbusDaemonAvailable() {
  int output = -1;
  pid_t pid = spawnWithOutput({"dbus-daemon", "--version"}, {}, output);
  if (pid <= 0) return false;
  const bool answered = !readLine(output).empty();
  ::close(output);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A printed version alone is not enough; the program must also exit with status 0.
  return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readLine(int fd) {
  std::string line;
  char c = 0;
  // Each byte gets up to ten seconds. A timeout, error or end of file ends the line early, and
  // what was read so far is returned.
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

SessionBus::SessionBus(const fs::path& folder, const std::optional<ActivatableService>& service) {
  fs::create_directories(folder);
  // Everyone may talk and own names; only `service`, if any, is started on demand.
  std::string serviceDir;
  if (service) {
    const fs::path dir = folder / "services";
    fs::create_directories(dir);
    std::string exec;
    // Each word is wrapped in single quotes: {"prog", "x"} becomes 'prog' 'x'.
    for (const std::string& word : service->command) exec += (exec.empty() ? "'" : " '") + word + "'";
    std::ofstream(dir / (service->name + ".service"))
        << "[D-BUS Service]\nName=" << service->name << "\nExec=" << exec << "\n";
    serviceDir = "<servicedir>" + dir.string() + "</servicedir>";
  }
  const fs::path config = folder / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << folder.string() << "</listen>" << serviceDir
                        << "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  int output = -1;
  // --print-address=1 writes the bus address to file descriptor 1, which is the pipe, so the first
  // line read is the address.
  const pid_t pid = spawnWithOutput(
      {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, {}, output);
  if (pid <= 0) return;
  address_ = readLine(output);
  ::close(output);
  // pid_ is set before the check so that stop can kill and reap the daemon when no address came.
  pid_ = pid;
  if (address_.empty()) stop(pid_);
}

SessionBus::~SessionBus() { stop(pid_); }

StubPortal::StubPortal(const std::string& program, const std::string& address, const std::string& mode,
                       const fs::path& log, const std::string& uri) {
  int output = -1;
  const pid_t pid =
      spawnWithOutput({program, mode, log.string(), uri}, {"DBUS_SESSION_BUS_ADDRESS=" + address}, output);
  if (pid <= 0) return;
  pid_ = pid;
  const std::string line = readLine(output);
  ::close(output);
  if (line != "ready") stop(pid_);
}

StubPortal::~StubPortal() { stop(pid_); }

}  // namespace varnolith::testing
