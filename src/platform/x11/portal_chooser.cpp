/*
 * Asks the desktop portal for a file dialog over a private session-bus connection and turns its
 * answer into a local path. start connects and sends Hello. Its reply names this connection, from
 * which call predicts the request object path, subscribes to that object's Response and to the
 * portal's NameOwnerChanged, then sends OpenFile or SaveFile. poll reads what arrived without
 * blocking and gives each message to handle, which moves stage_ from Registering to Calling to
 * Waiting as the awaited replies come. Every ending other than Running passes through cancel,
 * which closes an open request and the connection.
 */
#include "platform/x11/portal_chooser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/x11/dbus_library.h"

namespace varnolith::platform::x11 {

namespace {

// Bus and portal names, object paths and the Request interface, shared by the calls and match
// rules below.
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// Value of one hex digit in either case; -1 for any other character, which pathFromFileUri treats
// as a bad escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends to a message; every step notes whether libdbus took it (it fails only out of memory).
class Writer {
 public:
  Writer(const DBusLibrary& d, DBusMessage* message) : d_(d) { d_.dbus_message_iter_init_append(message, &top_); }
  DBusMessageIter* top() { return &top_; }
  void string(DBusMessageIter* it, const std::string& value) {
    const char* p = value.c_str();
    // The call comes before `&& ok_`, so every append still runs after a failure, and any single
    // failure sticks in ok_.
    ok_ = d_.dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p) && ok_;
  }
  void uint32(DBusMessageIter* it, dbus_uint32_t value) {
    ok_ = d_.dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &value) && ok_;
  }
  void boolean(DBusMessageIter* it, bool value) {
    const dbus_bool_t b = value ? TRUE : FALSE;
    // libdbus reads booleans as dbus_bool_t, not as C++ bool.
    ok_ = d_.dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b) && ok_;
  }
  void open(DBusMessageIter* outer, int type, const char* signature, DBusMessageIter* inner) {
    ok_ = d_.dbus_message_iter_open_container(outer, type, signature, inner) && ok_;
  }
  void close(DBusMessageIter* outer, DBusMessageIter* inner) {
    ok_ = d_.dbus_message_iter_close_container(outer, inner) && ok_;
  }
  // One "key" → variant of `signature` entry of an a{sv}; `fill` writes the value.
  template <typename Fill>
  void entry(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
    DBusMessageIter item;
    DBusMessageIter variant;
    // Dict entries and structs take a null signature; the variant's signature must match the value
    // that `fill` writes.
    open(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &item);
    string(&item, key);
    open(&item, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    // Closed innermost first, the reverse of opening, as libdbus requires.
    close(&item, &variant);
    close(dict, &item);
  }
  // A (sa(us)) filter: its name and its glob patterns ("*.wav;*.WAV").
  void filter(DBusMessageIter* it, const std::pair<std::string, std::string>& f) {
    DBusMessageIter record;
    DBusMessageIter globs;
    open(it, DBUS_TYPE_STRUCT, nullptr, &record);
    string(&record, f.first);
    open(&record, DBUS_TYPE_ARRAY, "(us)", &globs);
    std::stringstream patterns(f.second);
    std::string pattern;
    while (std::getline(patterns, pattern, ';')) {
      // Empty pieces, from ";;" or a trailing ';', add no glob.
      if (pattern.empty()) continue;
      DBusMessageIter glob;
      open(&globs, DBUS_TYPE_STRUCT, nullptr, &glob);
      uint32(&glob, 0);  // 0: a glob, 1: a MIME type
      string(&glob, pattern);
      close(&globs, &glob);
    }
    close(&record, &globs);
    close(it, &record);
  }
  void failed() noexcept { ok_ = false; }
  bool ok() const noexcept { return ok_; }

 private:
  const DBusLibrary& d_;
  DBusMessageIter top_;
  bool ok_ = true;
};

// The first string of the "uris" entry of a Response's a{sv}; empty when there is none.
std::string firstUri(const DBusLibrary& d, DBusMessageIter* results) {
  if (d.dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return {};
  DBusMessageIter entries;
  d.dbus_message_iter_recurse(results, &entries);
  for (; d.dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; d.dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    d.dbus_message_iter_recurse(&entries, &entry);
    if (d.dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    d.dbus_message_iter_get_basic(&entry, &key);
    // Another key, or a "uris" key with no value after it, moves on to the next entry.
    if (std::string(key) != "uris" || !d.dbus_message_iter_next(&entry)) continue;
    DBusMessageIter variant;
    d.dbus_message_iter_recurse(&entry, &variant);
    // A "uris" value that is not an array, or that is an empty array or an array of non-strings,
    // yields empty instead of a wrong path.
    if (d.dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) return {};
    DBusMessageIter uris;
    d.dbus_message_iter_recurse(&variant, &uris);
    if (d.dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) return {};
    const char* uri = nullptr;
    d.dbus_message_iter_get_basic(&uris, &uri);
    // Only the first URI is taken.
    return uri;
  }
  return {};
}

// The first argument of a message when it is a string or an object path.
std::string firstString(const DBusLibrary& d, DBusMessage* message) {
  DBusMessageIter it;
  // A message with no arguments yields empty. This covers Hello's unique name and the handle path
  // that OpenFile or SaveFile returns.
  if (!d.dbus_message_iter_init(message, &it)) return {};
  const int type = d.dbus_message_iter_get_arg_type(&it);
  if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return {};
  const char* value = nullptr;
  d.dbus_message_iter_get_basic(&it, &value);
  return value;
}

// Match rule for one request object's Response, e.g.
// path='/org/freedesktop/portal/desktop/request/1_42/varnolith1234_1'.
std::string responseRule(const std::string& requestPath) {
  return "type='signal',sender='" + std::string(kPortal) + "',interface='" + kRequest + "',member='Response',path='" +
         requestPath + "'";
}

std::string nextToken() {
  static unsigned counter = 0;
  // The pid and a counter give each request of this process its own token, e.g. "varnolith1234_1",
  // then "varnolith1234_2".
  return "varnolith" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

std::string pathFromFileUri(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return {};
  std::string rest = uri.substr(scheme.size());
  if (rest.compare(0, 10, "localhost/") == 0) rest.erase(0, 9);
  if (rest.empty() || rest[0] != '/') return {};  // another host's file is no path of ours
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      // A '%' needs two more characters. A truncated escape, or one that is not hex, rejects the
      // whole URI.
      const int high = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
      const int low = high >= 0 ? hexDigit(rest[i + 2]) : -1;
      // "%00" would put a NUL inside the path, so it is refused. "%20" gives 2*16+0 = 32, a space.
      if (low < 0 || (high == 0 && low == 0)) return {};
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      return {};
    } else {
      path += rest[i];
    }
  }
  return path;
}

std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A non-empty variable is used as it stands.
  if (address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  // Only an existing socket counts; no bus is started when it is missing.
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  std::string escaped = "unix:path=";
  for (const char c : socket) {
    // These bytes may stand unescaped in a D-Bus address value. Any other byte becomes %xx, e.g. a
    // space becomes "%20".
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      escaped += c;
    } else {
      char hex[4];
      // Four bytes hold '%', two hex digits and the terminator.
      std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
      escaped += hex;
    }
  }
  return escaped;
}

std::string portalParentWindow(unsigned long window) {
  if (window == 0) return {};
  char text[32];
  // Lowercase hex without "0x": window 0x3a00007 gives "x11:3a00007".
  std::snprintf(text, sizeof text, "x11:%lx", window);
  return text;
}

bool PortalChooser::start(const ChooserRequest& request) {
  // Any earlier connection is closed and the old reason dropped, so reason() speaks only of this
  // attempt.
  cancel();
  reason_.clear();
  const DBusLibrary* d = dbusLibrary();
  if (!d) {
    reason_ = "portal unavailable (no libdbus)";
    return false;
  }
  const std::string address = sessionBusAddress();
  if (address.empty()) {
    reason_ = "portal unavailable (no session bus)";
    return false;
  }
  DBusError error;
  d->dbus_error_init(&error);
  // A private connection, so closing it in cancel leaves any shared session connection untouched.
  connection_ = d->dbus_connection_open_private(address.c_str(), &error);
  d->dbus_error_free(&error);
  if (!connection_) {
    reason_ = "portal unavailable (no session bus)";
    return false;
  }
  // Without this, libdbus would exit the whole process when the bus goes away.
  d->dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  request_ = request;
  token_ = nextToken();
  requestPath_.clear();
  requestOpen_ = false;
  stage_ = Stage::Registering;
  // The bus wants Hello first; its answer names us, which names the request object.
  DBusMessage* hello = d->dbus_message_new_method_call(kBus, kBusPath, kBus, "Hello");
  // send takes ownership of the message. A null one, from failed allocation, comes back as false.
  if (!send(hello, &pending_)) {
    fail("portal unavailable (no session bus)");
    return false;
  }
  // The Hello reply has kReplyTimeout to arrive before poll gives up.
  deadline_ = std::chrono::steady_clock::now() + kReplyTimeout;
  return true;
}

// Owns the message: it is unreffed after the attempt, whether or not the send worked.
bool PortalChooser::send(DBusMessage* message, std::uint32_t* serial) {
  if (!message) return false;
  dbus_uint32_t sent = 0;
  const bool ok = dbusLibrary()->dbus_connection_send(connection_, message, &sent);
  dbusLibrary()->dbus_message_unref(message);
  // The serial that replies carry back; handle compares it with pending_.
  if (serial) *serial = sent;
  return ok;
}

// Sent without asking for a reply, so false means only that the message could not be built or
// queued.
bool PortalChooser::addMatch(const std::string& rule) {
  const DBusLibrary& d = *dbusLibrary();
  DBusMessage* message = d.dbus_message_new_method_call(kBus, kBusPath, kBus, "AddMatch");
  if (!message) return false;
  Writer writer(d, message);
  writer.string(writer.top(), rule);
  d.dbus_message_set_no_reply(message, TRUE);
  // When building failed, send is skipped, so the message is unreffed here instead.
  return writer.ok() ? send(message, nullptr) : (d.dbus_message_unref(message), false);
}

bool PortalChooser::call(const std::string& uniqueName) {
  const DBusLibrary& d = *dbusLibrary();
  // Subscribed before asking: the portal may answer before its reply to the call arrives.
  std::string sender = uniqueName.substr(uniqueName.rfind(':') + 1);
  for (char& c : sender) c = c == '.' ? '_' : c;
  requestPath_ = std::string(kPortalPath) + "/request/" + sender + "/" + token_;
  // A portal that goes away takes its dialog along: no answer will come then.
  if (!addMatch(responseRule(requestPath_)) ||
      !addMatch("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                "member='NameOwnerChanged',arg0='" + std::string(kPortal) + "'")) {
    return false;
  }

  const bool save = request_.save;
  DBusMessage* message = d.dbus_message_new_method_call(kPortal, kPortalPath, "org.freedesktop.portal.FileChooser",
                                                        save ? "SaveFile" : "OpenFile");
  if (!message) return false;
  Writer w(d, message);
  // "x11:<hex id>", or empty when there is no parent window.
  w.string(w.top(), portalParentWindow(request_.parentWindow));
  w.string(w.top(), !request_.title.empty() ? request_.title : (save ? "Save As" : "Open"));
  DBusMessageIter options;
  w.open(w.top(), DBUS_TYPE_ARRAY, "{sv}", &options);
  // The token is what makes the path predicted above the real one.
  w.entry(&options, "handle_token", "s", [&](DBusMessageIter* v) { w.string(v, token_); });
  w.entry(&options, "modal", "b", [&](DBusMessageIter* v) { w.boolean(v, true); });
  // "multiple" is sent for OpenFile only.
  if (!save) w.entry(&options, "multiple", "b", [&](DBusMessageIter* v) { w.boolean(v, false); });
  if (!request_.filters.empty()) {
    w.entry(&options, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
      DBusMessageIter list;
      w.open(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
      for (const auto& f : request_.filters) w.filter(&list, f);
      w.close(v, &list);
    });
    // The first filter starts out selected.
    w.entry(&options, "current_filter", "(sa(us))", [&](DBusMessageIter* v) { w.filter(v, request_.filters.front()); });
  }
  const std::string& initial = request_.initialPath;
  const std::size_t slash = initial.rfind('/');
  if (save && !initial.empty()) {
    // For "/home/u/take.wav" the name is "take.wav"; a path ending in '/' gives no current_name.
    const std::string name = slash == std::string::npos ? initial : initial.substr(slash + 1);
    if (!name.empty()) w.entry(&options, "current_name", "s", [&](DBusMessageIter* v) { w.string(v, name); });
  }
  // Before the last slash, for both open and save: "/home/u/take.wav" gives "/home/u". A slash at
  // position 0, as in "/take.wav", gives no folder.
  if (slash != std::string::npos && slash > 0) {
    // A byte string with its terminator, as the portal takes paths.
    const std::string folder = initial.substr(0, slash);
    w.entry(&options, "current_folder", "ay", [&](DBusMessageIter* v) {
      DBusMessageIter bytes;
      w.open(v, DBUS_TYPE_ARRAY, "y", &bytes);
      const char* data = folder.c_str();
      const bool ok = d.dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                                            static_cast<int>(folder.size() + 1));
      w.close(v, &bytes);
      // This append goes around Writer, so its result is folded into ok_ by hand.
      if (!ok) w.failed();
    });
  }
  w.close(w.top(), &options);
  // Any failed append drops the whole message instead of sending a partial call.
  if (!w.ok()) {
    d.dbus_message_unref(message);
    return false;
  }
  if (!send(message, &pending_)) return false;
  // Only a request that was sent can need a Close from cancel.
  requestOpen_ = true;
  return true;
}

PortalChooser::Outcome PortalChooser::poll(std::string& path) {
  if (!connection_) return Outcome::Failed;
  const DBusLibrary& d = *dbusLibrary();
  // A timeout of 0 moves whatever is ready to and from the socket without waiting.
  d.dbus_connection_read_write(connection_, 0);
  // handle may end in cancel, which nulls connection_, so the loop tests it on every pass.
  while (connection_) {
    DBusMessage* message = d.dbus_connection_pop_message(connection_);
    if (!message) break;
    const Outcome outcome = handle(message, path);
    d.dbus_message_unref(message);
    if (outcome != Outcome::Running) return outcome;
  }
  if (!d.dbus_connection_get_is_connected(connection_)) return fail("portal connection lost");
  // deadline_ is reset at each stage change, so each awaited reply gets the full kReplyTimeout.
  if (stage_ != Stage::Waiting && std::chrono::steady_clock::now() > deadline_) return fail("portal did not reply");
  return Outcome::Running;
}

PortalChooser::Outcome PortalChooser::handle(DBusMessage* message, std::string& path) {
  const DBusLibrary& d = *dbusLibrary();
  const int type = d.dbus_message_get_type(message);
  if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) && stage_ != Stage::Waiting &&
      d.dbus_message_get_reply_serial(message) == pending_) {
    if (type == DBUS_MESSAGE_TYPE_ERROR) {
      requestOpen_ = false;  // refused: no request object to close
      const std::string name = d.dbus_message_get_error_name(message);
      // Both errors mean nothing owns the portal name.
      if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
        return fail("portal not running");
      }
      // Only the last part of the name is kept: "org.freedesktop.DBus.Error.AccessDenied" gives
      // "AccessDenied".
      return fail("portal error (" + name.substr(name.rfind('.') + 1) + ")");
    }
    const std::string value = firstString(d, message);
    if (stage_ == Stage::Registering) {
      // Hello's reply carries this connection's unique name, which call needs for the request
      // path.
      if (value.empty() || !call(value)) return fail("portal unavailable (bus refused the call)");
      stage_ = Stage::Calling;
      // A fresh deadline for the OpenFile or SaveFile reply.
      deadline_ = std::chrono::steady_clock::now() + kReplyTimeout;
    } else {
      // Portals older than the handle_token rule answer with a path of their own.
      if (!value.empty() && value != requestPath_) {
        requestPath_ = value;
        addMatch(responseRule(requestPath_));
      }
      // From here on only signals matter, and poll's deadline no longer applies.
      stage_ = Stage::Waiting;
    }
    return Outcome::Running;
  }
  if (type == DBUS_MESSAGE_TYPE_SIGNAL &&
      d.dbus_message_is_signal(message, "org.freedesktop.DBus.Local", "Disconnected")) {
    return fail("portal connection lost");
  }
  if (type == DBUS_MESSAGE_TYPE_SIGNAL && requestOpen_ &&
      d.dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
    DBusMessageIter it;
    const char* values[3] = {nullptr, nullptr, nullptr};
    d.dbus_message_iter_init(message, &it);
    for (const char*& value : values) {
      // The signal's arguments are name, old owner and new owner. Any other shape is ignored.
      if (d.dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return Outcome::Running;
      d.dbus_message_iter_get_basic(&it, &value);
      d.dbus_message_iter_next(&it);
    }
    // An empty new owner means the portal's name was released.
    if (std::string(values[0]) == kPortal && *values[2] == '\0') {
      requestOpen_ = false;
      return fail("portal went away");
    }
    return Outcome::Running;
  }
  const char* signalPath = d.dbus_message_get_path(message);
  // Other signals, a Response on another path, and anything after the request is closed are all
  // ignored.
  if (type != DBUS_MESSAGE_TYPE_SIGNAL || !requestOpen_ || !d.dbus_message_is_signal(message, kRequest, "Response") ||
      !signalPath || requestPath_ != signalPath) {
    return Outcome::Running;
  }
  requestOpen_ = false;  // answered: nothing left to close
  DBusMessageIter it;
  // Starts at 2, so a Response without a code counts as a failure.
  dbus_uint32_t code = 2;
  if (d.dbus_message_iter_init(message, &it) && d.dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
    d.dbus_message_iter_get_basic(&it, &code);
  }
  // Portal response codes: 0 means success, 1 means the user cancelled, and anything else means
  // the interaction ended another way.
  if (code == 1) {
    cancel();
    return Outcome::Cancelled;
  }
  if (code != 0) return fail("portal failed");
  const std::string chosen = d.dbus_message_iter_next(&it) ? pathFromFileUri(firstUri(d, &it)) : std::string();
  if (chosen.empty()) return fail("portal gave no local file");
  // requestOpen_ is already false here, so cancel only closes the connection before the path is
  // handed over.
  cancel();
  path = chosen;
  return Outcome::Chosen;
}

// Every error path comes through here, so running() is false and reason() is set once poll returns
// Failed.
PortalChooser::Outcome PortalChooser::fail(std::string reason) {
  cancel();
  reason_ = std::move(reason);
  return Outcome::Failed;
}

void PortalChooser::cancel() noexcept {
  if (!connection_) return;
  const DBusLibrary& d = *dbusLibrary();
  // Close is sent only for a request that was sent and neither refused nor answered, so a dialog
  // the portal still shows goes away with this object.
  if (requestOpen_ && !requestPath_.empty()) {
    DBusMessage* close = d.dbus_message_new_method_call(kPortal, requestPath_.c_str(), kRequest, "Close");
    if (close) {
      d.dbus_message_set_no_reply(close, TRUE);
      send(close, nullptr);
      d.dbus_connection_flush(connection_);  // a local socket: written at once
    }
  }
  requestOpen_ = false;
  // libdbus requires a private connection to be closed before its last unref.
  d.dbus_connection_close(connection_);
  d.dbus_connection_unref(connection_);
  connection_ = nullptr;
  // D-Bus serials are never 0, so no stale reply can match once the connection is gone.
  pending_ = 0;
}

}  // namespace varnolith::platform::x11
