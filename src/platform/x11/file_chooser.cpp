/*
 * Runs a desktop file dialog program as a child process and reads its answer back without
 * blocking. chooserCommand builds the argument list for zenity or kdialog from a ChooserRequest,
 * and programOnPath and findChooserProgram look for those programs on PATH. FileChooser spawns a
 * command with its standard output on a pipe. Each poll drains the non-blocking pipe into output_,
 * then reaps the child with WNOHANG and maps its exit status to an outcome. cancel, which start
 * and the destructor also run, ends and reaps any child and closes the pipe, so one object holds
 * at most one child.
 */
#include "platform/x11/file_chooser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace varnolith::platform::x11 {

namespace {

// Replaces each `from` with the whole of `to`. For example, "*.wav;*.WAV" with ';' turned into " "
// gives "*.wav *.WAV", the space-separated list that both chooser programs take.
std::string replaceAll(std::string text, char from, const std::string& to) {
  std::string out;
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool programOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to /usr/bin:/bin. An empty entry between two colons is skipped below,
  // so it never stands for the current folder.
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    struct stat info {};
    // Only a regular file this process may execute counts; a folder or a non-executable file with
    // that name is passed over, and the search goes on.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> chooserCommand(const std::string& program, const ChooserRequest& request) {
  const std::string title = !request.title.empty() ? request.title : (request.save ? "Save As" : "Open");
  std::vector<std::string> command;
  if (program == "zenity") {
    command = {"zenity", "--file-selection", "--title=" + title};
    if (request.save) command.push_back("--save");
    for (const auto& [description, patterns] : request.filters) {
      // zenity gets one --file-filter per filter, e.g. "Audio | *.wav *.WAV".
      command.push_back("--file-filter=" + description + " | " + replaceAll(patterns, ';', " "));
    }
    if (request.parentWindow) command.push_back("--attach=" + std::to_string(request.parentWindow));
  } else if (program == "kdialog") {
    std::string filter;
    for (const auto& [description, patterns] : request.filters) {
      if (!filter.empty()) filter += "\n";
      // kdialog takes all filters in one argument, one per line as "patterns|description", e.g.
      // "*.wav *.WAV|Audio".
      filter += replaceAll(patterns, ';', " ") + "|" + description;
    }
    // The start folder "." and the filter are kdialog's positional arguments after the mode, so
    // their order matters. initialPath goes to neither program.
    command = {"kdialog", request.save ? "--getsavefilename" : "--getopenfilename", ".", filter, "--title", title};
    if (request.parentWindow) {
      command.push_back("--attach");
      command.push_back(std::to_string(request.parentWindow));
    }
  }
  return command;
}

std::string findChooserProgram() {
  for (const char* program : {"zenity", "kdialog"}) {
    if (programOnPath(program)) return program;
  }
  return {};
}

FileChooser::~FileChooser() { cancel(); }

bool FileChooser::start(const std::vector<std::string>& command) {
  // Any earlier child is ended and reaped first, so a single object never owns two children.
  cancel();
  if (command.empty()) return false;
  // What may throw comes before the pipe and the spawn actions, which nothing would free.
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child. The one exception is the dup2 onto stdout,
  // because the copy it makes does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // Standard input comes from /dev/null, so the program never reads the host's input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = -1;
  const int failed = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (failed != 0) {
    ::close(fds[0]);
    return false;
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  child_ = child;
  pipe_ = fds[0];
  outputClosed_ = false;
  output_.clear();
  return true;
}

FileChooser::Outcome FileChooser::poll(std::string& path) {
  if (child_ < 0) return Outcome::Failed;
  char buffer[4096];
  while (!outputClosed_) {
    // Room first: bytes read from the pipe and then not kept would be lost to a later poll.
    output_.reserve(output_.size() + sizeof buffer);
    const ssize_t got = ::read(pipe_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      outputClosed_ = true;
    } else if (errno == EINTR) {
      continue;
    } else {
      return Outcome::Running;  // EAGAIN: more later
    }
  }
  int status = 0;
  // Output can close before the exit is reported. In that case WNOHANG returns 0, and later polls
  // skip the read loop and only try to reap.
  const pid_t done = ::waitpid(child_, &status, WNOHANG);
  if (done == 0) return Outcome::Running;  // output closed, exit not yet reported
  child_ = -1;
  ::close(pipe_);
  pipe_ = -1;
  // A waitpid error, or a child ended by a signal, counts as Failed whatever it printed.
  if (done < 0 || !WIFEXITED(status)) return Outcome::Failed;
  while (!output_.empty() && (output_.back() == '\n' || output_.back() == '\r')) output_.pop_back();
  if (WEXITSTATUS(status) == 0) {
    if (output_.empty()) return Outcome::Cancelled;  // nothing chosen, whatever the program thinks
    path.swap(output_);  // the child is reaped: nothing here may fail any more
    return Outcome::Chosen;
  }
  // zenity and kdialog answer 1 for Cancel; 127 and the like mean the program could not run.
  return WEXITSTATUS(status) == 1 ? Outcome::Cancelled : Outcome::Failed;
}

// Sends SIGTERM, then checks up to 50 times, 2 ms apart (about 100 ms in all). A child still alive
// after that gets SIGKILL and a blocking wait, so no zombie is left.
void FileChooser::cancel() noexcept {
  if (child_ > 0) {
    ::kill(child_, SIGTERM);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 50 && !reaped; ++i) {
      // Any nonzero result ends the wait: the pid once the child is reaped, or -1 when it can no
      // longer be waited for.
      reaped = ::waitpid(child_, &status, WNOHANG) != 0;
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!reaped) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
    }
  }
  child_ = -1;
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  output_.clear();
}

}  // namespace varnolith::platform::x11
