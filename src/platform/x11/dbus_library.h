// libdbus-1, opened at run time: the bundle loads (and the portal is skipped) where it is absent.
// The types and signatures come from its development headers; nothing of it is linked.
#pragma once

#include <dbus/dbus.h>

namespace varnolith::platform::x11 {

// The list of libdbus functions the editor uses, expanded once per use site with X set to a
// one-argument macro. Adding a name here adds both a field to DBusLibrary and a dlsym lookup in
// load(). The name must be declared in dbus/dbus.h, because the field type is taken from that
// declaration. If any listed name is missing from the installed library, dbusLibrary() returns
// null for the whole table, so one rare symbol turns off all D-Bus use. The last entry has no
// trailing backslash.
#define VARNOLITH_DBUS_FUNCTIONS(X)                                                                         \
  X(dbus_error_init)                                                                                        \
  X(dbus_error_free)                                                                                        \
  X(dbus_connection_open_private)                                                                           \
  X(dbus_connection_set_exit_on_disconnect)                                                                 \
  X(dbus_connection_get_is_connected)                                                                       \
  X(dbus_connection_read_write)                                                                             \
  X(dbus_connection_pop_message)                                                                            \
  X(dbus_connection_send)                                                                                   \
  X(dbus_connection_flush)                                                                                  \
  X(dbus_connection_close)                                                                                  \
  X(dbus_connection_unref)                                                                                  \
  X(dbus_message_new_method_call)                                                                           \
  X(dbus_message_set_no_reply)                                                                              \
  X(dbus_message_unref)                                                                                     \
  X(dbus_message_get_type)                                                                                  \
  X(dbus_message_get_reply_serial)                                                                          \
  X(dbus_message_get_error_name)                                                                            \
  X(dbus_message_get_path)                                                                                  \
  X(dbus_message_is_signal)                                                                                 \
  X(dbus_message_iter_init)                                                                                 \
  X(dbus_message_iter_init_append)                                                                          \
  X(dbus_message_iter_append_basic)                                                                         \
  X(dbus_message_iter_append_fixed_array)                                                                   \
  X(dbus_message_iter_open_container)                                                                       \
  X(dbus_message_iter_close_container)                                                                      \
  X(dbus_message_iter_get_arg_type)                                                                         \
  X(dbus_message_iter_get_basic)                                                                            \
  X(dbus_message_iter_recurse)                                                                              \
  X(dbus_message_iter_next)

// The function pointers resolved from libdbus-1.so.3 by load() in dbus_library.cpp. Each field is
// named as its libdbus function, and calls go through those fields instead of linked symbols.
// Every field starts null until load() fills it.
struct DBusLibrary {
// decltype(&::name) is the exact pointer type of the header declaration; for dbus_message_unref it
// is void (*)(DBusMessage*). The reinterpret_cast in load() turns dlsym's void* into that type.
#define VARNOLITH_DBUS_FIELD(name) decltype(&::name) name = nullptr;
  VARNOLITH_DBUS_FUNCTIONS(VARNOLITH_DBUS_FIELD)
#undef VARNOLITH_DBUS_FIELD
};

// [main-thread] libdbus-1.so.3 with every function above, opened once and kept for the process;
// null when the library or one of them is missing.
const DBusLibrary* dbusLibrary() noexcept;

}  // namespace varnolith::platform::x11
