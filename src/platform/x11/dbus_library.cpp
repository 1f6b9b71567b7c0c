#include "platform/x11/dbus_library.h"

#include <dlfcn.h>

namespace varnolith::platform::x11 {

namespace {

DBusLibrary* load() noexcept {
  // Never closed: libdbus keeps process-wide state, and the host may use the same copy.
  void* handle = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static DBusLibrary library;
  bool complete = true;
#define VARNOLITH_DBUS_RESOLVE(name)                                                  \
  library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
  complete = complete && library.name != nullptr;
  VARNOLITH_DBUS_FUNCTIONS(VARNOLITH_DBUS_RESOLVE)
#undef VARNOLITH_DBUS_RESOLVE
  return complete ? &library : nullptr;
}

}  // namespace

const DBusLibrary* dbusLibrary() noexcept {
  static const DBusLibrary* library = load();
  return library;
}

}  // namespace varnolith::platform::x11
