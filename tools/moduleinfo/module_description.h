// A module's moduleinfo.json, as the SDK's own moduleinfotool writes it, from the factory the
// module hands out.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vst3/ipluginbase.h"

namespace varnolith::moduleinfo {

// [any-thread] A class ID in the SDK's textual form: its four 32-bit words as 32 upper-case hex
// digits. The bytes are read in the given order (COM on Windows), so both systems print the same
// text for the same class.
std::string classIdText(const Steinberg::TUID cid, bool comOrder = VARNOLITH_COM_COMPATIBLE != 0);

// [any-thread] "Contents/Resources/Snapshots/<CID>_snapshot.png", "_2.0x" before ".png" for scale 2.
std::string snapshotPath(const std::string& cid, double scale);

// [main-thread] The document for the module `name` at `version`, each class with one snapshot
// per scale. A class that names no vendor gets the factory's, as hosts show it. Throws
// std::runtime_error when the factory refuses its own info.
nlohmann::ordered_json describeModule(Steinberg::IPluginFactory* factory, const std::string& name,
                                      const std::string& version, const std::vector<double>& scales);

}  // namespace varnolith::moduleinfo
