// The library-wide factory under hosts that fetch and drop it from several threads at once (a
// scanner thread next to the main thread, or several plug-in instances being set up in parallel):
// a GetPluginFactory racing the last release must never hand out the factory being deleted.
// Run under TSan and ASan, a use after free shows up as a report; in every build the counts must
// come out exact.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/module_loader.h"
#include "vst3/ipluginbase.h"

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using FactoryFn = IPluginFactory* (PLUGIN_API*)();

TEST(FactoryLifetime, ConcurrentGetPluginFactoryAndLastReleaseNeverShareADyingFactory) {
  const std::string library =
      ModuleLoader::resolveLibrary(std::string(VARNOLITH_BUNDLE_DIR) + "/VarnolithFaderBank.vst3");
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
  ASSERT_NE(getFactory, nullptr);

  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> ready{0};
  std::atomic<long> missing{0};
  std::atomic<long> wrongClassCount{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int i = 0; i < kRounds; ++i) {
        // Each thread holds the only reference most of the time, so nearly every release is a
        // last release racing another thread's GetPluginFactory.
        IPluginFactory* factory = getFactory();
        if (!factory) {
          missing.fetch_add(1);
          continue;
        }
        if (factory->countClasses() != 1) wrongClassCount.fetch_add(1);
        PFactoryInfo info{};
        factory->getFactoryInfo(&info);
        factory->release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(wrongClassCount.load(), 0);

  // Every reference handed out was given back: one more fetch holds the only one.
  IPluginFactory* last = getFactory();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->release(), 0u);
}

// Keeps the calling thread on the index-th CPU it may use, so two threads run side by side even
// when a busy machine would queue them on one core; a no-op with fewer CPUs.
void runOnCpu(int index) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || seen++ != index) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    return;
  }
}

// While a host holds the factory, a second GetPluginFactory must answer the same object, even
// when the holder built it while another thread was dropping the last reference to an older one:
// the dying factory's destructor then runs after the new one was installed and must leave it in
// place. The two threads run on CPUs of their own; each round the holder lets the dropper go and
// waits a few spins more than the round before, so its lookup sweeps across the dropper's release.
// Rounds go on for a second.
TEST(FactoryLifetime, AFactoryDyingOnAnotherThreadLeavesTheNewerOneInPlace) {
  const std::string library =
      ModuleLoader::resolveLibrary(std::string(VARNOLITH_BUNDLE_DIR) + "/VarnolithFaderBank.vst3");
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
  ASSERT_NE(getFactory, nullptr);

  constexpr int kSweep = 192;  // spins; the dropper sees `go` somewhere inside them
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Spins until `flag` reaches `round`, giving the core away when the other thread is not running.
  auto await = [](const std::atomic<int>& flag, int round) {
    for (int spins = 0; flag.load() < round;) {
      if (++spins > 4096) std::this_thread::yield();
    }
  };
  auto spin = [](int n) {
    volatile int done = 0;
    while (done < n) done = done + 1;
  };
  std::atomic<int> ready{0};    // the dropper holds this round's older factory
  std::atomic<int> go{0};       // the dropper may release it
  std::atomic<int> dropped{0};  // its release returned: the older factory is gone
  std::atomic<bool> stop{false};
  std::thread dropper([&] {
    runOnCpu(1);
    for (int round = 1; !stop.load(); ++round) {
      IPluginFactory* older = getFactory();  // nobody else holds one now: its release is the last
      ready.store(round);
      await(go, round);
      if (older) older->release();
      dropped.store(round);
    }
  });
  long rounds = 0;
  long missing = 0;
  long replaced = 0;
  std::thread holder([&] {
    runOnCpu(0);
    for (int round = 1;; ++round) {
      await(ready, round);
      const bool last = std::chrono::steady_clock::now() > deadline;
      if (last) stop.store(true);
      go.store(round);
      spin(round % kSweep);
      IPluginFactory* held = getFactory();
      await(dropped, round);
      IPluginFactory* again = getFactory();
      if (!held || !again) {
        ++missing;
      } else if (again != held) {
        ++replaced;
      }
      if (again) again->release();
      if (held) held->release();
      ++rounds;
      if (last) break;
    }
  });
  holder.join();
  dropper.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(replaced, 0) << "rounds (of " << rounds << ") in which a held factory was no longer the one handed out";
}

}  // namespace
}  // namespace varnolith::testing
