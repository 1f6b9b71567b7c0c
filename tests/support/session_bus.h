// A D-Bus session bus of the test's own (dbus-daemon; it starts at most one service on demand)
// and the stub file-chooser portal (varnolith-portal-stub) on it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnolith::testing {

// Whether dbus-daemon can be started; tests that need a bus skip without it.
bool dbusDaemonAvailable();

// A service the bus starts when a message for its name arrives and nobody owns it (D-Bus
// activation), as desktops start their portal.
struct ActivatableService {
  std::string name;                  // the well-known name it takes
  std::vector<std::string> command;  // program and arguments, without single quotes
};

class SessionBus {
 public:
  // Starts dbus-daemon listening in `folder`; check running(). Without `service` nothing is
  // activated: a name nobody owns stays unknown, as where no portal is installed.
  explicit SessionBus(const std::filesystem::path& folder, const std::optional<ActivatableService>& service = {});
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool running() const noexcept { return pid_ > 0; }
  const std::string& address() const noexcept { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

class StubPortal {
 public:
  // Runs `program` in `mode` on the bus at `address`, noting what it receives in `log`; returns
  // once it owns the portal's name (check running()).
  StubPortal(const std::string& program, const std::string& address, const std::string& mode,
             const std::filesystem::path& log, const std::string& uri = "");
  ~StubPortal();
  StubPortal(const StubPortal&) = delete;
  StubPortal& operator=(const StubPortal&) = delete;
  bool running() const noexcept { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A line read from `fd` (its newline dropped), waiting up to ten seconds for each byte.
std::string readLine(int fd);

}  // namespace varnolith::testing
