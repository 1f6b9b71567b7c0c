// Compiled once per bundle with VARNOLITH_BUILD_KIND set to the module kind it registers.
#include "entry/factory.h"

#include <cstring>
#include <mutex>
#include <new>

#include "plugin/utility_plugin.h"
#include "vst3/pluginfactory.h"

#ifndef VARNOLITH_BUILD_KIND
#error "VARNOLITH_BUILD_KIND must name the module kind of this bundle"
#endif

namespace varnolith::plugins {

using namespace Steinberg;

namespace {

constexpr ModuleKind kBuildModuleKind = static_cast<ModuleKind>(VARNOLITH_BUILD_KIND);
static_assert(VARNOLITH_BUILD_KIND >= 1 && VARNOLITH_BUILD_KIND <= 8, "unknown module kind");

// The maker hosts show; every class names it as well, since hosts read the class's own vendor.
constexpr const char* kVendor = "VARNOLITH";

// 'VRAC' 'KUTI' 'LITY' and 0x0010000k for kind k.
const FUID kClassId(0x56524143, 0x4B555449, 0x4C495459, 0x00100000u | static_cast<uint32>(VARNOLITH_BUILD_KIND));

std::mutex factoryMutex;
// The factory handed out; guarded by factoryMutex. A factory whose count has reached 0 may still
// be here until its destructor gets the lock: GetPluginFactory then builds a new one.
CPluginFactory* theFactory = nullptr;

// Clears the library-wide pointer when the host drops the last reference, unless a newer factory
// has already taken its place.
class ModuleFactory final : public CPluginFactory {
 public:
  using CPluginFactory::CPluginFactory;
  ~ModuleFactory() override {
    std::lock_guard<std::mutex> lock(factoryMutex);
    if (theFactory == this) theFactory = nullptr;
  }
};

template <std::size_t N>
void copyText(char (&dest)[N], const char* text) {
  const std::size_t n = text ? strnlen(text, N - 1) : 0;
  std::memcpy(dest, text, n);
  std::memset(dest + n, 0, N - n);
}

const PClassInfo2& classInfo() {
  static const PClassInfo2 info = [] {
    PClassInfo2 result{};
    kClassId.toTUID(result.cid);
    result.cardinality = PClassInfo::kManyInstances;
    copyText(result.category, kVstAudioEffectClass);
    copyText(result.name, moduleDisplayName(kBuildModuleKind));
    result.classFlags = 0;
    copyText(result.subCategories, "Fx|Tools");
    copyText(result.vendor, kVendor);
    copyText(result.version, "0.1.0-beta.1");
    copyText(result.sdkVersion, "VST 3.8.1");
    return result;
  }();
  return info;
}

PFactoryInfo factoryInfo() {
  PFactoryInfo info{};
  copyText(info.vendor, kVendor);
  copyText(info.url, "https://varnolith.example");
  copyText(info.email, "mailto:support@varnolith.example");
  info.flags = PFactoryInfo::kUnicode;
  return info;
}

}  // namespace

FUnknown* createModuleInstance(void*) {
  try {
    auto* plugin = new UtilityPlugin(kBuildModuleKind);
    return static_cast<Vst::IComponent*>(plugin);
  } catch (...) {
    // The constructor's members are already undone; nothing is left allocated.
    return nullptr;
  }
}

namespace {

// A factory with the one class registered, or null when memory runs out.
IPtr<CPluginFactory> makeFactory() noexcept {
  auto factory = IPtr<CPluginFactory>::adopt(new (std::nothrow) ModuleFactory(factoryInfo()));
  if (!factory) return {};
  if (!factory->registerClass(classInfo(), &createModuleInstance, nullptr)) return {};
  return factory;
}

// The live factory with one more reference, or null when there is none.
CPluginFactory* shareFactory() noexcept {
  return theFactory && theFactory->tryAddRef() ? theFactory : nullptr;
}

}  // namespace

}  // namespace varnolith::plugins

VARNOLITH_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
  using namespace varnolith::plugins;
  try {
    {
      std::lock_guard<std::mutex> lock(factoryMutex);
      if (CPluginFactory* shared = shareFactory()) return shared;
    }
    // Built outside the lock: a failed build releases the factory, whose destructor locks.
    IPtr<CPluginFactory> fresh = makeFactory();
    if (!fresh) return nullptr;
    std::lock_guard<std::mutex> lock(factoryMutex);
    // Another thread may have installed one meanwhile; `fresh` then goes after the lock.
    if (CPluginFactory* shared = shareFactory()) return shared;
    theFactory = fresh.get();
    theFactory->addRef();
    return theFactory;
  } catch (...) {
    return nullptr;  // the lock could not be taken
  }
}

VARNOLITH_EXPORT bool InitDll() { return true; }
VARNOLITH_EXPORT bool ExitDll() { return true; }

#if !defined(_WIN32)
VARNOLITH_EXPORT bool ModuleEntry(void*) { return true; }
VARNOLITH_EXPORT bool ModuleExit() { return true; }
#endif
