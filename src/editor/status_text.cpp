#include "editor/status_text.h"

#include <algorithm>
#include <cerrno>

#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "vst3/string16.h"

namespace varnolith::plugins {

std::string displayedFileName(const std::u16string& path) {
  std::size_t start = 0;
  if (const std::size_t slash = path.find_last_of(u"\\/"); slash != std::u16string::npos) {
    start = slash + 1;
  } else if (path.size() >= 2 && path[1] == u':' &&
             ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
    start = 2;
  }
  std::string name = Steinberg::utf16ToUtf8(std::u16string_view(path).substr(start));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string recorderFailureText(const RecorderEngine& recorder) {
  const std::string name = displayedFileName(recorder.destination.u16string());
  const std::string reason = fileErrorText(recorder.failError.load(), recorder.failSystemCode.load());
  if (recorder.createFailed.load()) return "Cannot create " + name + ": " + reason;
  if (recorder.failError.load() == ENOSPC) {
    return "Disk full: recording stopped, " + std::to_string(recorder.framesWritten.load()) + " frames kept in " + name;
  }
  return "Recording failed: " + reason;
}

std::string composeStatusText(const UtilityPlugin& plugin) {
  if (plugin.kind == ModuleKind::Player) {
    // The file that plays meanwhile goes on playing; the line tells what is on its way.
    if (plugin.fileLoader.loading()) {
      return "Loading " + displayedFileName(plugin.loadingPath) + " \u2026 " +
             std::to_string(plugin.fileLoader.percent()) + " %";
    }
    if (plugin.modulePath.empty()) return "Choose an audio file. Disk is never read in the audio callback.";
    const std::string name = displayedFileName(plugin.modulePath);
    // Restored from a session whose file is not here: named, so the user knows what to bring back.
    if (plugin.playerFileMissing) return name + " | File not found";
    if (plugin.player.playing.load()) return name + " | Playing";
    // Installed while the module ran (Play lit, or the transport running): nothing plays until the
    // next rising edge, and the lit button must not read as if it did.
    if (plugin.installedAtEdge == plugin.runEdges.load()) {
      return name + (plugin.parameters.readParameter(kFollowTransport) > 0.5
                         ? " | Loaded \u2014 starts at the transport's start"
                         : " | Loaded \u2014 starts at the next Play");
    }
    return name + " | Ready";
  }
  if (plugin.kind == ModuleKind::Recorder) {
    const RecorderEngine& recorder = plugin.recorder;
    if (recorder.failed.load()) return recorderFailureText(recorder);
    // Takes are numbered from the chosen destination, so the file being written is named up
    // front, as the PLAYER names its file.
    const std::string take = plugin.armedPath.empty() ? std::string() : displayedFileName(plugin.armedPath) + " | ";
    if (recorder.recording.load()) {
      const std::uint64_t written = recorder.framesWritten.load();
      const std::uint64_t dropped = recorder.droppedFrames.load();
      return take + "Recording " + std::to_string(written) + " frames; dropped " + std::to_string(dropped);
    }
    if (recorder.ready.load()) return take + "Armed and ready";
    // The take actually written, numbered from the chosen destination; an empty take that was
    // removed again is no file to show.
    if (recorder.finalized.load() && recorder.fileCreated.load() && !recorder.takeRemoved.load() &&
        !plugin.modulePath.empty() && !plugin.armedPath.empty()) {
      return "Finalized " + displayedFileName(plugin.armedPath);
    }
    return "Choose a NEW WAV destination before playback";
  }
  return "Host audio ports | Digital processing | No extra hardware engine";
}

}  // namespace varnolith::plugins
