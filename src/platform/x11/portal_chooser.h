// PortalChooser: the desktop's file dialog through org.freedesktop.portal.FileChooser on the
// session bus, the one way out of a sandboxed host. A private bus connection of its own, read
// without blocking from the caller's timer; no thread, no wait on the bus or the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/x11/file_chooser.h"

struct DBusConnection;
struct DBusMessage;

namespace varnolith::platform::x11 {

// [any-thread] The local path a file:// URI names, percent-decoded; empty for any other URI.
std::string pathFromFileUri(const std::string& uri);

// [any-thread] Where the session bus listens: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus
// when that is a socket; empty when neither (no bus is ever launched for us).
std::string sessionBusAddress();

// [any-thread] The "x11:<hex id>" a portal takes as the dialog's parent; empty for window 0.
std::string portalParentWindow(unsigned long window);

class PortalChooser {
 public:
  enum class Outcome { Running, Chosen, Cancelled, Failed };
  // What the bus and the portal get for each reply before the caller tries another chooser; the
  // user's own answer has no limit.
  static constexpr std::chrono::milliseconds kReplyTimeout{2000};

  PortalChooser() = default;
  PortalChooser(const PortalChooser&) = delete;
  PortalChooser& operator=(const PortalChooser&) = delete;
  ~PortalChooser() { cancel(); }

  // [main-thread] Connects to the session bus and asks the portal for the dialog. False, with
  // reason(), when it cannot even be asked (no libdbus, no bus).
  bool start(const ChooserRequest& request);
  // [main-thread] Takes what the bus sent without blocking. Chosen puts the local path in `path`;
  // Failed (no portal, an error, no reply in time, the portal gave up or went away) sets reason().
  // After any answer but Running the connection is closed.
  Outcome poll(std::string& path);
  // [main-thread] Whether a request is being made or waits for the user.
  bool running() const noexcept { return connection_ != nullptr; }
  // [main-thread] Why the portal could not be used, e.g. "portal not running".
  const std::string& reason() const noexcept { return reason_; }
  // [main-thread] Closes a request still open (Request.Close, so no dialog outlives its owner)
  // and the connection.
  void cancel() noexcept;

 private:
  enum class Stage { Registering, Calling, Waiting };
  Outcome handle(DBusMessage* message, std::string& path);
  Outcome fail(std::string reason);
  bool send(DBusMessage* message, std::uint32_t* serial);
  bool addMatch(const std::string& rule);
  bool call(const std::string& uniqueName);

  DBusConnection* connection_ = nullptr;
  Stage stage_ = Stage::Registering;
  ChooserRequest request_;
  std::string token_;
  std::string requestPath_;  // predicted from our name and the token, then the one returned
  bool requestOpen_ = false;
  std::uint32_t pending_ = 0;  // serial of the call whose reply is awaited
  std::chrono::steady_clock::time_point deadline_;
  std::string reason_;
};

}  // namespace varnolith::platform::x11
