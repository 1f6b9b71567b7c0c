/*
 * Maps each module kind to a constant display name, with no allocation or lookup table.
 */
#include "params/module_kind.h"

namespace varnolith::plugins {

const char* moduleDisplayName(ModuleKind kind) noexcept {
  switch (kind) {
    case ModuleKind::Input: return "VARNOLITH INPUT";
    case ModuleKind::Output: return "VARNOLITH OUTPUT";
    case ModuleKind::Summing: return "VARNOLITH SUMMING";
    case ModuleKind::Breakout: return "VARNOLITH BREAKOUT";
    case ModuleKind::Player: return "VARNOLITH PLAYER";
    case ModuleKind::Recorder: return "VARNOLITH RECORDER";
    case ModuleKind::Distributor: return "VARNOLITH DISTRIBUTOR";
    // FaderBank and any value with no case fall through to the final return.
    case ModuleKind::FaderBank: break;
  }
  return "VARNOLITH FADER BANK";
}

}  // namespace varnolith::plugins
