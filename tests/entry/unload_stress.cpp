// unload_stress: loads a bundle as a host does, creates and releases its editor view and unloads
// the library at once, over and over. Each child process runs a few cycles, so a crash (often
// only after dlclose, on a thread the library left behind) is counted instead of ending the run.
//   unload_stress [--cycles N] [--per-child K] [--linger-ms M] <bundle>...
// Prints one line per bundle; exits 1 when any child crashed, hung or failed.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/host_objects.h"
#include "support/module_loader.h"
#include "vst3/ivstcomponent.h"
#include "vst3/ivsteditcontroller.h"
#include "vst3/iplugview.h"

// The host process owns the sanitizer settings. Fontconfig keeps its configuration for the life of
// the process, and Pango hands it over from its loading thread through locks the race detector
// cannot see.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\n";
}
#endif

namespace {

using namespace Steinberg;
using varnolith::testing::ModuleLoader;

// Exit statuses of a child that did not crash.
constexpr int kChildOk = 0;
constexpr int kChildFailed = 2;
// A child stuck this long counts as hung (sanitizer builds on a loaded machine are slow).
constexpr unsigned kChildSeconds = 60;

// One host cycle, 0 ms between releasing the view and unloading the library.
bool runCycle(const std::string& bundle) {
  ModuleLoader loader;
  std::string error;
  if (!loader.load(bundle, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  PClassInfo info{};
  if (loader.factory()->getClassInfo(0, &info) != kResultOk) return false;
  void* object = nullptr;
  if (loader.factory()->createInstance(info.cid, Vst::IComponent::iid.bytes, &object) != kResultOk) return false;
  auto component = IPtr<Vst::IComponent>::adopt(static_cast<Vst::IComponent*>(object));
  auto host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
  bool ok = component->initialize(host.get()) == kResultOk;
  if (auto controller = queryInterfacePtr<Vst::IEditController>(component.get())) {
    if (IPlugView* view = controller->createView(Vst::kEditor)) {
      view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID);
      view->removed();  // hosts call it on views they never attached, too
      view->release();
    } else {
      std::fprintf(stderr, "%s: createView returned no view\n", bundle.c_str());
      ok = false;
    }
  } else {
    ok = false;
  }
  component->terminate();
  component.reset();
  loader.unload();
  return ok;
}

int runChild(const std::string& bundle, int cycles, int lingerMs) {
  alarm(kChildSeconds);
  // A reload that finds GLib's type registry holding types of an unmapped library only warns.
  setenv("G_DEBUG", "fatal-warnings", 1);
  for (int i = 0; i < cycles; ++i) {
    if (!runCycle(bundle)) return kChildFailed;
  }
  // A host goes on living after the unload; threads left behind get the time to run.
  std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
  return kChildOk;
}

struct Tally {
  int children = 0;
  int crashed = 0;
  int hung = 0;
  int failed = 0;
  std::map<int, int> signals;
};

Tally stress(const std::string& bundle, int cycles, int perChild, int lingerMs) {
  Tally tally;
  for (int done = 0; done < cycles; done += perChild) {
    const int count = std::min(perChild, cycles - done);
    std::fflush(nullptr);
    const pid_t child = fork();
    // A normal exit, so that a sanitizer build's checks at exit count as well.
    if (child == 0) std::exit(runChild(bundle, count, lingerMs));
    ++tally.children;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
      ++tally.failed;
      continue;
    }
    if (WIFSIGNALED(status)) {
      if (WTERMSIG(status) == SIGALRM) {
        ++tally.hung;
      } else {
        ++tally.crashed;
        ++tally.signals[WTERMSIG(status)];
      }
    } else if (WEXITSTATUS(status) == kChildFailed) {
      ++tally.failed;
    } else if (WEXITSTATUS(status) != kChildOk) {
      ++tally.crashed;  // a sanitizer report ends the child with its own status
    }
  }
  return tally;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--cycles N] [--per-child K] [--linger-ms M] <bundle>...\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int cycles = 100;
  int perChild = 1;
  int lingerMs = 50;
  std::vector<std::string> bundles;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    int* option = arg == "--cycles" ? &cycles : arg == "--per-child" ? &perChild : arg == "--linger-ms" ? &lingerMs : nullptr;
    if (option) {
      if (i + 1 >= argc) return usage(argv[0]);
      *option = std::atoi(argv[++i]);
    } else if (arg.rfind("--", 0) == 0) {
      return usage(argv[0]);
    } else {
      bundles.push_back(arg);
    }
  }
  if (bundles.empty() || cycles < 1 || perChild < 1 || lingerMs < 0) return usage(argv[0]);

  bool clean = true;
  for (const std::string& bundle : bundles) {
    const auto start = std::chrono::steady_clock::now();
    const Tally t = stress(bundle, cycles, perChild, lingerMs);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string signals;
    for (const auto& [signal, count] : t.signals) {
      signals += " " + std::string(strsignal(signal)) + " x" + std::to_string(count);
    }
    std::printf("%s: %d cycles in %d children, %d crashed, %d hung, %d failed (%.0f s)%s\n",
                std::filesystem::path(bundle).filename().c_str(), cycles, t.children, t.crashed, t.hung, t.failed,
                seconds, signals.c_str());
    std::fflush(stdout);
    clean &= t.crashed == 0 && t.hung == 0 && t.failed == 0;
  }
  return clean ? 0 : 1;
}
