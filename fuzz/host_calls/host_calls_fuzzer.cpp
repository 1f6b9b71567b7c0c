// libFuzzer target: random host-call orders on a PLAYER wired to a RECORDER. Any violated
// invariant aborts with its description; at exit the number of host calls made is printed, with the
// steps taken by kind.
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host_call_driver.h"

namespace {

// Running totals over every input this process has run. The exit handler in scratch() reads them
// to print its summary.
std::atomic<std::uint64_t> totalCalls{0};
std::array<std::atomic<std::uint64_t>, varnolith::fuzzing::kStepKinds> totalSteps{};

// The folder is created once per process, on the first input. Its name carries the process id, so
// fuzzer processes running side by side never share a folder.
const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("varnolith-host-calls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    // std::abort skips atexit handlers, so this summary, with its "no invariant violated", prints
    // only when the process ends normally.
    std::atexit([] {
      std::string steps;
      for (std::size_t k = 0; k < varnolith::fuzzing::kStepKinds; ++k) {
        steps += std::string(k ? ", " : "") + varnolith::fuzzing::kStepNames[k] + " " +
                 std::to_string(totalSteps[k].load());
      }
      std::fprintf(stderr, "host_calls_fuzzer: %llu host calls, no invariant violated; steps: %s\n",
                   static_cast<unsigned long long>(totalCalls.load()), steps.c_str());
      std::error_code ignored;
      // The path is rebuilt here rather than captured, because atexit accepts only a lambda with
      // no captures. The error_code overload keeps a failed removal from throwing during exit.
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
  for (std::size_t k = 0; k < varnolith::fuzzing::kStepKinds; ++k) totalSteps[k].fetch_add(result.steps[k]);
  if (!result.violation.empty()) {
    std::fprintf(stderr, "host_calls_fuzzer: violation after %llu calls: %s\n",
                 static_cast<unsigned long long>(result.calls), result.violation.c_str());
    // Aborting makes libFuzzer save the current input as a crash.
    std::abort();
  }
  return 0;
}
