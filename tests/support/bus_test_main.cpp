// main() of the suites that need a D-Bus session bus of their own: where dbus-daemon is missing
// they say so and exit with the skip code.
#include <gtest/gtest.h>

#include <iostream>

#include "support/session_bus.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && !varnolith::testing::dbusDaemonAvailable()) {
    std::cout << "dbus-daemon not found (Debian package dbus-daemon): skipped\n";
    return 77;
  }
  return RUN_ALL_TESTS();
}
