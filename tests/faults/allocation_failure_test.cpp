// Fails every allocation in turn while a host loads a bundle through its exported functions and
// drives one plug-in of its kind: factory, class information, creation, initialize,
// setupProcessing, a state naming a file (the PLAYER decodes it, the RECORDER arms on it at
// setActive), getState/setState on both sides, createView and the way down again.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/allocation_sweep.h"
#include "faults/failing_allocator.h"
#include "params/state_document.h"
#include "support/host_objects.h"
#include "support/module_loader.h"
#include "support/wav_file.h"
#include "vst3/ivstaudioprocessor.h"
#include "vst3/ivstcomponent.h"
#include "vst3/ivsteditcontroller.h"
#include "vst3/iplugview.h"

// The bundles' editor starts Pango, whose fontconfig keeps its configuration for the life of
// the process; the headless window system suppresses this for the executables it is linked into,
// and this one loads it only inside the bundles.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace fs = std::filesystem;

struct KindCase {
  const char* bundle;
  std::int32_t kind;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.bundle; }

const KindCase kKinds[] = {
    {"VarnolithInput", 1},  {"VarnolithOutput", 2},   {"VarnolithSumming", 3},   {"VarnolithBreakout", 4},
    {"VarnolithPlayer", 5}, {"VarnolithRecorder", 6}, {"VarnolithFaderBank", 7}, {"VarnolithDistributor", 8},
};

using FactoryFn = IPluginFactory* (PLUGIN_API*)();

// The library stays loaded for the whole run: its factory must be built anew in every pass, so
// the loader (which keeps a factory reference) is not used.
FactoryFn openBundle(const char* bundle) {
  const std::string library = ModuleLoader::resolveLibrary(std::string(VARNOLITH_BUNDLE_DIR) + "/" + bundle + ".vst3");
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return nullptr;
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
  if (!entry || !entry(handle)) return nullptr;
  return reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
}

StepResult okIf(bool ok) { return ok ? StepResult::Ok : StepResult::Failed; }
StepResult codeResult(tresult result) { return result == kResultOk ? StepResult::Ok : StepResult::Failed; }

fs::path scratchDirectory(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("varnolith-faults-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A state document of `kind` naming `path`, framed as the plug-in reads it.
std::vector<char> stateNaming(std::int32_t kind, const fs::path& path) {
  plugins::StateValues values{};
  values[plugins::kGain] = 0.5;
  const std::string text = plugins::buildStateDocument(kind, values, path.u16string());
  // Sized once and filled in place: growing a 4-byte vector by insert trips GCC 12's
  // -Warray-bounds at -O3, a false alarm that -Werror turns into a failed release build.
  std::vector<char> bytes(4 + text.size());
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(text.size() >> (8 * i));
  std::memcpy(bytes.data() + 4, text.data(), text.size());
  return bytes;
}

// What one pass made; released with memory available.
struct HostPass {
  IPtr<HostApplication> host = makeHostObject<HostApplication>();
  IPtr<MemoryStream> saved = makeHostObject<MemoryStream>();
  IPtr<MemoryStream> document;
  IPtr<IPluginFactory> factory;
  TUID cid{};
  IPtr<IComponent> component;
  IPtr<IAudioProcessor> processor;
  IPtr<IEditController> controller;
};

std::vector<SweepStep> hostSteps(HostPass& p, FactoryFn getFactory) {
  std::vector<SweepStep> steps;
  steps.push_back({"GetPluginFactory", [&p, getFactory] {
                     p.factory = IPtr<IPluginFactory>::adopt(getFactory());
                     return okIf(static_cast<bool>(p.factory));
                   }});
  steps.push_back({"getClassInfoUnicode", [&p] {
                     if (p.factory->countClasses() != 1) return StepResult::Wrong;
                     auto factory3 = queryInterfacePtr<IPluginFactory3>(p.factory.get());
                     PClassInfoW info{};
                     const tresult result = factory3->getClassInfoUnicode(0, &info);
                     std::memcpy(p.cid, info.cid, sizeof(TUID));
                     return codeResult(result);
                   }});
  steps.push_back({"createInstance", [&p] {
                     void* obj = reinterpret_cast<void*>(0x1);
                     const tresult result = p.factory->createInstance(p.cid, IComponent::iid.bytes, &obj);
                     if (result != kResultOk) return result == kOutOfMemory && !obj ? StepResult::Failed : StepResult::Wrong;
                     if (!obj) return StepResult::Wrong;
                     p.component = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
                     p.processor = queryInterfacePtr<IAudioProcessor>(p.component.get());
                     p.controller = queryInterfacePtr<IEditController>(p.component.get());
                     return p.processor && p.controller ? StepResult::Ok : StepResult::Wrong;
                   }});
  steps.push_back({"initialize", [&p] { return codeResult(p.component->initialize(p.host.get())); }});
  steps.push_back({"setupProcessing", [&p] {
                     ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
                     return codeResult(p.processor->setupProcessing(setup));
                   }});
  if (p.document) {
    steps.push_back({"setState naming a file", [&p] {
                       p.document->position = 0;
                       return codeResult(p.component->setState(p.document.get()));
                     }});
  }
  steps.push_back({"setActive(true)", [&p] { return codeResult(p.component->setActive(1)); }});
  steps.push_back({"getState", [&p] {
                     p.saved->data.clear();  // keeps its capacity: the host side does not allocate
                     p.saved->position = 0;
                     return codeResult(p.component->getState(p.saved.get()));
                   }});
  steps.push_back({"setState", [&p] {
                     p.saved->position = 0;
                     return codeResult(p.component->setState(p.saved.get()));
                   }});
  steps.push_back({"setComponentState", [&p] {
                     p.saved->position = 0;
                     return codeResult(p.controller->setComponentState(p.saved.get()));
                   }});
  steps.push_back({"parameters and buses", [&p] {
                     // None of these allocates: with memory failing they must answer as always.
                     IEditController& controller = *p.controller;
                     const int32 count = controller.getParameterCount();
                     if (count <= 0) return StepResult::Wrong;
                     for (int32 i = 0; i < count; ++i) {
                       ParameterInfo info{};
                       if (controller.getParameterInfo(i, info) != kResultOk) return StepResult::Wrong;
                       String128 text{};
                       if (controller.getParamStringByValue(info.id, info.defaultNormalizedValue, text) != kResultOk) {
                         return StepResult::Wrong;
                       }
                       // Toggles print "On"/"Off" but read numbers only: the answer is not checked here.
                       ParamValue value = -1.0;
                       if (controller.getParamValueByString(info.id, text, value) == kResultOk && !(value >= 0.0 && value <= 1.0)) {
                         return StepResult::Wrong;
                       }
                       if (controller.setParamNormalized(info.id, info.defaultNormalizedValue) != kResultOk) {
                         return StepResult::Wrong;
                       }
                     }
                     for (BusDirection dir : {kInput, kOutput}) {
                       for (MediaType type : {kAudio, kEvent}) {
                         for (int32 b = 0; b < p.component->getBusCount(type, dir); ++b) {
                           BusInfo bus{};
                           if (p.component->getBusInfo(type, dir, b, bus) != kResultOk) return StepResult::Wrong;
                           if (p.component->activateBus(type, dir, b, 1) != kResultOk) return StepResult::Wrong;
                         }
                       }
                     }
                     return StepResult::Ok;
                   }});
  steps.push_back({"createView", [&p] {
                     IPlugView* view = p.controller->createView(kEditor);
                     if (!view) return StepResult::Failed;
                     view->release();
                     return StepResult::Ok;
                   }});
  steps.push_back({"setActive(false)", [&p] { return codeResult(p.component->setActive(0)); }});
  steps.push_back({"terminate", [&p] { return codeResult(p.component->terminate()); }});
  return steps;
}

class AllocationFailure : public ::testing::TestWithParam<KindCase> {};

TEST_P(AllocationFailure, EveryHostCallReportsItAndWorksOnceMemoryIsBack) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "one thread's allocations are swept: the debug and asan presets run it, TSan only slows it";
#endif
  const KindCase& c = GetParam();
  FactoryFn getFactory = openBundle(c.bundle);
  ASSERT_NE(getFactory, nullptr) << c.bundle;
  const fs::path dir = scratchDirectory(c.bundle);
  fs::path file;
  if (c.kind == 5) {
    file = dir / "loop.wav";
    writeFloatWav(file, 2, 48000, std::vector<float>(2 * 4800, 0.25f));
  } else if (c.kind == 6) {
    file = dir / "take.wav";
  }
  const std::vector<char> document = file.empty() ? std::vector<char>{} : stateNaming(c.kind, file);

  HostPass* pass = nullptr;
  for (bool persistent : {false, true}) {
    if (persistent && !longSweep()) break;
    SweepPlan plan;
    plan.persistent = persistent;
    plan.begin = [&] {
      delete pass;
      pass = new HostPass;
      pass->saved->data.reserve(1 << 16);
      if (!document.empty()) pass->document = makeHostObject<MemoryStream>(document);
      return hostSteps(*pass, getFactory);
    };
    plan.end = [&](bool) -> std::string {
      delete pass;
      pass = nullptr;
      if (c.kind != 6) return {};
      // The pass armed a take and finished it at setActive(false) without a frame, so the take is
      // removed again: whatever failed in between, no file may be left behind.
      std::size_t takes = 0;
      for (const auto& entry : fs::directory_iterator(dir)) takes += fs::remove(entry.path()) ? 1 : 0;
      return takes == 0 ? std::string() : std::to_string(takes) + " files left behind by one pass";
    };
    const SweepFigures figures = sweepAllocations(plan);
    for (const std::string& problem : figures.problems) ADD_FAILURE() << problem;
    EXPECT_GT(figures.allocations, 0);
    std::printf("[ sweep    ] %s%s: %ld allocations swept, %ld failures reported\n", c.bundle,
                persistent ? " (every allocation from N on fails)" : "", figures.allocations, figures.reported);
    for (const auto& [step, count] : figures.absorbed) {
      std::printf("[ absorbed ] %s: %ld failures absorbed by %s\n", c.bundle, count, step.c_str());
    }
    RecordProperty(persistent ? "allocations_swept_persistent" : "allocations_swept", std::to_string(figures.allocations));
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Bundles, AllocationFailure, ::testing::ValuesIn(kKinds),
                         [](const auto& param) { return std::string(param.param.bundle); });

}  // namespace
}  // namespace varnolith::testing
