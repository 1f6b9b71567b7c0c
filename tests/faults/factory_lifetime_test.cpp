// The library-wide factory under hosts that fetch and drop it from several threads at once (a
// scanner thread next to the main thread, or several plug-in instances being set up in parallel):
// a GetPluginFactory racing the last release must never hand out the factory being deleted.
// Run under TSan and ASan, a use after free shows up as a report; in every build the counts must
// come out exact.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <atomic>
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

}  // namespace
}  // namespace varnolith::testing
