/*
 * Checks each bundle in turn. A bundle is loaded and its factory and every class are printed. Each
 * audio-effect class is then instantiated, and its processor and controller interfaces are
 * checked. Its buses and parameters are printed, and it runs through one full lifecycle with an
 * empty process call. A bundle fails on the first broken class, and scanBundles counts the failed
 * bundles.
 */
#include "scan.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

#include "hosting/host_objects.h"
#include "hosting/module_loader.h"
#include "vst3/ivstaudioprocessor.h"
#include "vst3/ivstcomponent.h"
#include "vst3/ivsteditcontroller.h"
#include "vst3/string16.h"

namespace varnolith::host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Reads at most 128 UTF-16 units, the size of the SDK's fixed string fields.
std::string narrow(const char16* text) { return utf16ToUtf8(std::u16string_view(text, string16Length(text, 128))); }

// Prints the 16 class-ID bytes as 32 uppercase hex digits, each byte zero-padded to two.
std::string hexId(const char* cid) {
  std::ostringstream s;
  for (int i = 0; i < 16; ++i) {
    s << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
      << static_cast<int>(static_cast<unsigned char>(cid[i]));
  }
  return s.str();
}

const char* check(tresult result) { return result == kResultOk ? "ok" : "FAILED"; }

void printBuses(IComponent& component, std::ostream& out) {
  const std::pair<MediaType, const char*> media[] = {{kAudio, "audio"}, {kEvent, "event"}};
  const std::pair<BusDirection, const char*> dirs[] = {{kInput, "in"}, {kOutput, "out"}};
  for (const auto& [type, typeName] : media) {
    for (const auto& [dir, dirName] : dirs) {
      const int32 count = component.getBusCount(type, dir);
      if (count == 0) continue;
      out << "  " << typeName << " " << dirName << ": " << count << " bus" << (count == 1 ? "" : "es") << "\n";
      for (int32 i = 0; i < count; ++i) {
        BusInfo info{};
        if (component.getBusInfo(type, dir, i, info) != kResultOk) continue;
        // Long bus lists are abbreviated. Indices 0 and 1 and the last bus are printed, and "..."
        // stands in for the rest. For example, 5 buses print 0, 1, "...", 4.
        if (i >= 2 && i + 1 < count) {
          if (i == 2) out << "    ...\n";
          continue;
        }
        out << "    [" << i << "] \"" << narrow(info.name) << "\" " << info.channelCount << " ch, "
            << (info.busType == kMain ? "main" : "aux")
            << ((info.flags & BusInfo::kDefaultActive) ? ", default active" : "") << "\n";
      }
    }
  }
}

void printParameters(IEditController& controller, std::ostream& out) {
  const int32 count = controller.getParameterCount();
  out << "  parameters: " << count << "\n";
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    if (controller.getParameterInfo(i, info) != kResultOk) continue;
    // The first four and last two parameters are printed. For example, 10 parameters print ids at
    // indices 0–3, then "...", then 8 and 9.
    if (i >= 4 && i + 2 < count) {
      if (i == 4) out << "    ...\n";
      continue;
    }
    String128 value{};
    // The default is shown as the module's own text for its default normalized value. The result
    // of this call is not checked.
    controller.getParamStringByValue(info.id, info.defaultNormalizedValue, value);
    out << "    id " << std::setw(3) << info.id << "  \"" << narrow(info.title) << "\"  default " << narrow(value);
    const std::string units = narrow(info.units);
    if (!units.empty()) out << " " << units;
    out << "  (steps " << info.stepCount << ")\n";
  }
}

// The loader is declared first, so the library outlives every object created from it in this
// function.
bool scanOne(const std::string& bundle, std::ostream& out, std::ostream& err) {
  hosting::ModuleLoader loader;
  std::string error;
  if (!loader.load(bundle, error)) {
    err << "error: " << error << "\n";
    return false;
  }
  IPluginFactory* factory = loader.factory();
  PFactoryInfo factoryInfo{};
  factory->getFactoryInfo(&factoryInfo);
  out << loader.libraryPath() << "\n";
  out << "  factory: vendor \"" << factoryInfo.vendor << "\", " << factory->countClasses() << " class(es)\n";
  auto factory2 = queryInterfacePtr<IPluginFactory2>(factory);
  for (int32 c = 0; c < factory->countClasses(); ++c) {
    PClassInfo2 info{};
    // Any class without PClassInfo2, or a factory without the interface, fails the whole bundle.
    if (!factory2 || factory2->getClassInfo2(c, &info) != kResultOk) {
      err << "error: " << bundle << ": class " << c << " has no extended class information\n";
      return false;
    }
    out << "  class \"" << info.name << "\" category \"" << info.category << "\" sub \"" << info.subCategories
        << "\" version " << info.version << " (" << info.sdkVersion << ")\n    cid " << hexId(info.cid) << "\n";
    // Only audio-effect classes are instantiated; classes of any other category are only listed.
    if (std::string(info.category) != kVstAudioEffectClass) continue;

    void* obj = nullptr;
    if (factory->createInstance(info.cid, IComponent::iid.bytes, &obj) != kResultOk || !obj) {
      err << "error: " << bundle << ": createInstance failed\n";
      return false;
    }
    // Adopts the reference createInstance returned, so no extra addRef is taken.
    auto component = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
    auto processor = queryInterfacePtr<IAudioProcessor>(component.get());
    auto controller = queryInterfacePtr<IEditController>(component.get());
    if (!processor || !controller) {
      err << "error: " << bundle << ": the component answers no audio processor or edit controller\n";
      return false;
    }
    auto hostContext = hosting::makeHostObject<hosting::HostApplication>();
    // A failed initialize does not stop the run. The buses, parameters and lifecycle are still
    // printed, and the failure only counts in `ok`.
    bool ok = component->initialize(hostContext.get()) == kResultOk;
    printBuses(*component, out);
    printParameters(*controller, out);
    // Fixed settings: realtime, 32-bit, 512-frame blocks at 48 kHz.
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    const tresult setupResult = processor->setupProcessing(setup);
    const tresult activeOn = component->setActive(1);
    const tresult processingOn = processor->setProcessing(1);
    // A zeroed ProcessData with no buses and 0 samples, to see that the module copes with an empty
    // call.
    ProcessData empty{};
    const tresult processResult = processor->process(empty);
    const tresult processingOff = processor->setProcessing(0);
    const tresult activeOff = component->setActive(0);
    const tresult terminated = component->terminate();
    out << "  lifecycle: setupProcessing " << check(setupResult) << ", setActive " << check(activeOn)
        << ", setProcessing " << check(processingOn) << ", process " << check(processResult) << ", back "
        << check(processingOff) << "/" << check(activeOff) << ", terminate " << check(terminated) << "\n";
    // Every step must return kResultOk for the class to pass.
    ok = ok && setupResult == kResultOk && activeOn == kResultOk && processingOn == kResultOk &&
         processResult == kResultOk && processingOff == kResultOk && activeOff == kResultOk &&
         terminated == kResultOk;
    // All other references are dropped first, so the count returned by the final release is only
    // this extra one.
    processor.reset();
    controller.reset();
    IComponent* raw = component.get();
    // The extra reference keeps `raw` valid across component.reset(). Release then returns what is
    // left: 0 means the object was destroyed, and anything else means something still holds it.
    raw->addRef();
    component.reset();
    const uint32 left = raw->release();
    out << "  released: " << (left == 0 ? "destroyed" : "STILL REFERENCED") << "\n";
    if (!ok || left != 0) {
      err << "error: " << bundle << ": lifecycle failed\n";
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns the number of bundles that failed, so 0 means every bundle passed.
int scanBundles(const std::vector<std::string>& bundles, std::ostream& out, std::ostream& err) {
  int failures = 0;
  for (const auto& bundle : bundles) {
    if (!scanOne(bundle, out, err)) ++failures;
  }
  return failures;
}

}  // namespace varnolith::host
