// Linux::IRunLoop and its handlers: the event loop a Linux host lends to an editor (the host's
// UI thread polls descriptors and timers and calls the handlers back).
#pragma once

#include "vst3/funknown.h"

namespace Steinberg::Linux {

using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

// Implemented by the plug-in: a registered descriptor became readable.
class IEventHandler : public FUnknown {
 public:
  // [main-thread] Called by the host's run loop; never block here.
  virtual void PLUGIN_API onFDIsSet(FileDescriptor fd) = 0;

  VARNOLITH_DECLARE_IID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

 protected:
  ~IEventHandler() = default;
};

// Implemented by the plug-in: a registered timer came due.
class ITimerHandler : public FUnknown {
 public:
  // [main-thread] Called by the host's run loop, repeatedly until unregistered; never block here.
  virtual void PLUGIN_API onTimer() = 0;

  VARNOLITH_DECLARE_IID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

 protected:
  ~ITimerHandler() = default;
};

// Implemented by the host, found on the IPlugFrame (or the host context).
class IRunLoop : public FUnknown {
 public:
  // [main-thread] Calls handler->onFDIsSet(fd) whenever fd is readable.
  virtual tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  // [main-thread] Forgets every descriptor of the handler.
  virtual tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) = 0;
  // [main-thread] Calls handler->onTimer() every `milliseconds`.
  virtual tresult PLUGIN_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  // [main-thread] Stops every timer of the handler.
  virtual tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) = 0;

  VARNOLITH_DECLARE_IID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

 protected:
  ~IRunLoop() = default;
};

}  // namespace Steinberg::Linux
