// libFuzzer target: random host-call orders on a PLAYER wired to a RECORDER. Any violated
// invariant aborts with its description; at exit the number of host calls made is printed.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_call_driver.h"

namespace {

std::atomic<std::uint64_t> totalCalls{0};

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("varnolith-host-calls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::fprintf(stderr, "host_calls_fuzzer: %llu host calls, no invariant violated\n",
                   static_cast<unsigned long long>(totalCalls.load()));
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("varnolith-host-calls-" + std::to_string(::getpid())),
                                  ignored);
    });
    return path;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const varnolith::fuzzing::HostCallResult result = varnolith::fuzzing::runHostCalls(data, size, scratch());
  totalCalls.fetch_add(result.calls);
  if (!result.violation.empty()) {
    std::fprintf(stderr, "host_calls_fuzzer: violation after %llu calls: %s\n",
                 static_cast<unsigned long long>(result.calls), result.violation.c_str());
    std::abort();
  }
  return 0;
}
