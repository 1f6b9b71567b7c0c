// What a host finds after terminate and after a setupProcessing that ran out of memory. The global
// allocation functions are replaced here so that large requests can be made to fail on demand.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "plugin/process_harness.h"

namespace {

// Requests of at least this many bytes fail while armed; the scratch storage of a large block is
// far above it, the objects a test creates far below.
thread_local std::size_t failFrom = 0;

void* allocate(std::size_t size) {
  if (failFrom != 0 && size >= failFrom) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Shows the setup the SDK layer stored.
struct SetupProbe : UtilityPlugin {
  using UtilityPlugin::UtilityPlugin;
  using UtilityPlugin::processSetup;
};

TEST(SetupFailure, OutOfMemoryLeavesThePreviousSetupInForce) {
  auto plugin = IPtr<SetupProbe>::adopt(new SetupProbe(ModuleKind::Output));
  ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
  ProcessSetup first{kRealtime, kSample32, 256, 44100.0};
  ASSERT_EQ(plugin->setupProcessing(first), kResultOk);

  ProcessSetup larger{kOffline, kSample64, 65536, 96000.0};
  failFrom = 1 << 20;
  const tresult result = plugin->setupProcessing(larger);
  failFrom = 0;
  EXPECT_EQ(result, kOutOfMemory);
  EXPECT_EQ(plugin->processSetup.processMode, kRealtime);
  EXPECT_EQ(plugin->processSetup.symbolicSampleSize, kSample32);
  EXPECT_EQ(plugin->processSetup.maxSamplesPerBlock, 256);
  EXPECT_EQ(plugin->processSetup.sampleRate, 44100.0);
  EXPECT_EQ(plugin->sampleRate, 44100.0);
  EXPECT_EQ(plugin->maxBlockSize, 256u);

  // The previous setup still processes, and memory back, the larger one is taken.
  ASSERT_EQ(plugin->setActive(true), kResultOk);
  ASSERT_EQ(plugin->setProcessing(true), kResultOk);
  ProcessBlock block(kSample32, 257);
  block.addInput(2);
  block.addOutput(2);
  EXPECT_EQ(plugin->process(block.data(256)), kResultOk);
  EXPECT_EQ(plugin->process(block.data(257)), kInvalidArgument);
  plugin->setProcessing(false);
  plugin->setActive(false);
  EXPECT_EQ(plugin->setupProcessing(larger), kResultOk);
  EXPECT_EQ(plugin->processSetup.maxSamplesPerBlock, 65536);
  plugin->terminate();
}

TEST(Terminate, ReleasesTheComponentHandlerAndTheHostContext) {
  auto host = makeHostObject<HostApplication>();
  auto handler = makeHostObject<RecordingComponentHandler>();
  auto plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(ModuleKind::FaderBank));
  ASSERT_EQ(plugin->initialize(host.get()), kResultOk);
  ASSERT_EQ(plugin->setComponentHandler(handler.get()), kResultTrue);
  EXPECT_EQ(host->refCount(), 2u);
  EXPECT_EQ(handler->refCount(), 2u);

  ASSERT_EQ(plugin->terminate(), kResultOk);
  EXPECT_EQ(host->refCount(), 1u);
  EXPECT_EQ(handler->refCount(), 1u);
  // An edit after terminate reaches no host object any more.
  plugin->editParameter(varnolith::plugins::kGain, 0.5);
  EXPECT_TRUE(handler->calls.empty());
}

}  // namespace
}  // namespace varnolith::testing
