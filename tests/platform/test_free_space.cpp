// The free space of a volume as the operating system reports it.
#include "platform/free_space.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace varnolith::platform {
namespace {

namespace fs = std::filesystem;

TEST(FreeDiskBytes, AnExistingDirectoryAnswersWithinItsVolume) {
  const fs::path here = fs::temp_directory_path();
  const auto free = freeDiskBytes(here);
  ASSERT_TRUE(free.has_value());
  EXPECT_LE(*free, fs::space(here).capacity);
  EXPECT_FALSE(freeDiskBytes(here / ("varnolith-no-such-directory-" + std::to_string(::getpid()))).has_value());
  EXPECT_FALSE(freeDiskBytes(fs::path()).has_value());
}

}  // namespace
}  // namespace varnolith::platform
