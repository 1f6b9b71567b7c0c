// varnolith-portal-stub MODE LOG [URI]: owns org.freedesktop.portal.Desktop on the session bus
// and answers FileChooser.OpenFile and SaveFile as MODE says, writing what it received to LOG:
//   answer  replies with the request and then Response 0 with URI
//   cancel  replies, then Response 1       fail    replies, then Response 2
//   never   replies and never responds    error   answers the call with an error
//   silent  never replies to the call
// Request.Close on a request is noted too. Prints "ready" once it owns the name; runs until killed
// or until its bus ends. Started by the bus (D-Bus activation) it talks to the bus that started it
// and prints nothing: its standard output is the bus daemon's, which nobody reads.
#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::ofstream logFile;

void note(const std::string& line) { logFile << line << std::endl; }

// Notes the entries of the options a{sv} the portal takes.
void noteOptions(DBusMessageIter* options) {
  DBusMessageIter entries;
  dbus_message_iter_recurse(options, &entries);
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    DBusMessageIter value;
    dbus_message_iter_recurse(&entries, &entry);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &value);
    char* signature = dbus_message_iter_get_signature(&value);
    const std::string type = signature;
    dbus_free(signature);
    std::string text;
    if (type == "s") {
      const char* s = nullptr;
      dbus_message_iter_get_basic(&value, &s);
      text = s;
    } else if (type == "b") {
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(&value, &b);
      text = b ? "true" : "false";
    } else if (type == "ay") {
      DBusMessageIter bytes;
      dbus_message_iter_recurse(&value, &bytes);
      const char* data = nullptr;
      int length = 0;
      dbus_message_iter_get_fixed_array(&bytes, &data, &length);
      text = std::string(data, static_cast<std::size_t>(length));
      if (!text.empty() && text.back() == '\0') {
        text.pop_back();
      } else {
        text += " (not terminated)";
      }
    } else if (type == "a(sa(us))" || type == "(sa(us))") {
      DBusMessageIter list;
      DBusMessageIter single = value;
      if (type[0] == 'a') dbus_message_iter_recurse(&value, &list);
      DBusMessageIter* filters = type[0] == 'a' ? &list : &single;
      do {
        DBusMessageIter filter;
        DBusMessageIter globs;
        dbus_message_iter_recurse(filters, &filter);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&filter, &name);
        text += text.empty() ? "" : ", ";
        text += std::string(name) + ":";
        dbus_message_iter_next(&filter);
        for (dbus_message_iter_recurse(&filter, &globs); dbus_message_iter_get_arg_type(&globs) == DBUS_TYPE_STRUCT;
             dbus_message_iter_next(&globs)) {
          DBusMessageIter glob;
          dbus_message_iter_recurse(&globs, &glob);
          dbus_uint32_t kind = 0;
          const char* pattern = nullptr;
          dbus_message_iter_get_basic(&glob, &kind);
          dbus_message_iter_next(&glob);
          dbus_message_iter_get_basic(&glob, &pattern);
          text += " " + std::to_string(kind) + "/" + pattern;
        }
      } while (type[0] == 'a' && dbus_message_iter_next(filters));
    } else {
      text = "(" + type + ")";
    }
    note(std::string(key) + " " + text);
  }
}

void respond(DBusConnection* bus, const std::string& path, dbus_uint32_t code, const std::string& uri) {
  DBusMessage* signal = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
  DBusMessageIter it;
  DBusMessageIter results;
  dbus_message_iter_init_append(signal, &it);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &code);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &results);
  if (!uri.empty()) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    DBusMessageIter uris;
    const char* key = "uris";
    const char* value = uri.c_str();
    dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
    dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &value);
    dbus_message_iter_close_container(&variant, &uris);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&results, &entry);
  }
  dbus_message_iter_close_container(&it, &results);
  dbus_connection_send(bus, signal, nullptr);
  dbus_message_unref(signal);
}

void fileChooserCall(DBusConnection* bus, DBusMessage* call, const std::string& mode, const std::string& uri) {
  note(std::string("method ") + dbus_message_get_member(call));
  DBusMessageIter it;
  dbus_message_iter_init(call, &it);
  const char* parent = nullptr;
  const char* title = nullptr;
  dbus_message_iter_get_basic(&it, &parent);
  dbus_message_iter_next(&it);
  dbus_message_iter_get_basic(&it, &title);
  dbus_message_iter_next(&it);
  note(std::string("parent_window ") + parent);
  note(std::string("title ") + title);
  // The request object's path from the caller's name and its handle_token.
  std::string token;
  {
    DBusMessageIter entries;
    dbus_message_iter_recurse(&it, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
      DBusMessageIter entry;
      DBusMessageIter value;
      const char* key = nullptr;
      dbus_message_iter_recurse(&entries, &entry);
      dbus_message_iter_get_basic(&entry, &key);
      dbus_message_iter_next(&entry);
      dbus_message_iter_recurse(&entry, &value);
      if (std::string(key) == "handle_token" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) {
        const char* t = nullptr;
        dbus_message_iter_get_basic(&value, &t);
        token = t;
      }
    }
  }
  noteOptions(&it);
  std::string sender = dbus_message_get_sender(call) + 1;
  for (char& c : sender) c = c == '.' ? '_' : c;
  const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  if (mode == "silent") {
    note("request " + path);
    return;
  }
  DBusMessage* reply = mode == "error"
                           ? dbus_message_new_error(call, "org.freedesktop.portal.Error.NotAllowed", "stub refuses")
                           : dbus_message_new_method_return(call);
  if (mode != "error") {
    const char* handle = path.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
  }
  dbus_connection_send(bus, reply, nullptr);
  dbus_message_unref(reply);
  // Noted once the reply is on its way: a test may end the stub as soon as it reads this.
  dbus_connection_flush(bus);
  note("request " + path);
  if (mode == "answer") respond(bus, path, 0, uri);
  if (mode == "cancel") respond(bus, path, 1, "");
  if (mode == "fail") respond(bus, path, 2, "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: varnolith-portal-stub answer|cancel|fail|never|error|silent LOG [URI]\n";
    return 2;
  }
  const std::string mode = argv[1];
  logFile.open(argv[2], std::ios::app);
  const std::string uri = argc > 3 ? argv[3] : "";
  DBusError error;
  dbus_error_init(&error);
  const bool activated = std::getenv("DBUS_STARTER_ADDRESS") != nullptr;
  DBusConnection* bus = dbus_bus_get_private(activated ? DBUS_BUS_STARTER : DBUS_BUS_SESSION, &error);
  if (!bus) {
    std::cerr << "no session bus: " << error.message << "\n";
    return 1;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  if (dbus_bus_request_name(bus, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::cerr << "cannot own the portal's name\n";
    return 1;
  }
  if (!activated) std::cout << "ready" << std::endl;
  // Messages already read come first: the call that made the bus start us may have arrived while
  // the name was being requested, and would otherwise wait for the next message to come in.
  do {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "OpenFile") ||
          dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "SaveFile")) {
        fileChooserCall(bus, message, mode, uri);
      } else if (dbus_message_is_method_call(message, "org.freedesktop.portal.Request", "Close")) {
        note(std::string("close ") + dbus_message_get_path(message));
        if (!dbus_message_get_no_reply(message)) {
          DBusMessage* reply = dbus_message_new_method_return(message);
          dbus_connection_send(bus, reply, nullptr);
          dbus_message_unref(reply);
        }
      }
      dbus_message_unref(message);
    }
  } while (dbus_connection_read_write(bus, -1));
  return 0;
}
