// The library's exported entry points and the factory of its one class.
#pragma once

#include "params/module_kind.h"
#include "vst3/ipluginbase.h"

#if defined(_WIN32)
#define VARNOLITH_EXPORT extern "C" __declspec(dllexport)
#else
#define VARNOLITH_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace varnolith::plugins {

// [main-thread] Creates a plug-in of this build's kind as its component interface; null when it
// cannot be allocated (nothing is left allocated then). The context is ignored. Never throws.
Steinberg::FUnknown* createModuleInstance(void* context);

}  // namespace varnolith::plugins

// [any-thread] Each call returns the library's one factory with one more reference; null when
// memory runs out. Safe against a concurrent last release. Never throws.
VARNOLITH_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
// [main-thread] Library load and unload hooks (Windows hosts); do nothing.
VARNOLITH_EXPORT bool InitDll();
VARNOLITH_EXPORT bool ExitDll();
#if !defined(_WIN32)
// [main-thread] Linux hosts call these after dlopen and before dlclose.
VARNOLITH_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
VARNOLITH_EXPORT bool ModuleExit();
#endif
