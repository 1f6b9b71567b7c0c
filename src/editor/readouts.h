// Live readouts of the transport panels: the PLAYER's playhead and play time, the RECORDER's take
// length, take size and the recording time left on the destination's disk. They are repainted by
// the meters' timer, each in its own rectangle, and the painter never asks the disk itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "editor/canvas.h"

namespace varnolith::plugins {

class UtilityPlugin;
struct PanelState;
struct DecodedAudio;

namespace readouts {

// The PLAYER's waveform box and the columns its waveform and playhead use.
inline constexpr Rect kWaveformBox{28, 230, 930, 450};
inline constexpr std::int32_t kFirstColumn = 30;
inline constexpr std::int32_t kColumns = 898;
inline constexpr std::int32_t kPlayheadWidth = 2;
// Each box is wide enough for its longest value at every content scale.
inline constexpr Rect kPlayTimeBox{36, 492, 560, 522};  // "10:00:00.000 / 10:00:00.000"
inline constexpr Rect kTakeLengthBox{30, 472, 150, 512};  // "999:59:59"
inline constexpr Rect kTakeSizeBox{160, 472, 280, 512};   // "999 MB"
inline constexpr Rect kDiskTimeBox{290, 472, 590, 512};   // "disk: 9 h 59 min", "disk: 9999999 h"
inline constexpr std::int32_t kTextHeight = 17;
// The destination's disk is asked this often while the editor is open.
inline constexpr std::uint32_t kDiskIntervalMs = 1000;
// Rectangles a few timer ticks may leave to repaint before a paint comes: two playhead columns
// and up to three texts a tick.
inline constexpr std::size_t kPendingRegions = 16;

// [any-thread] Play position and length of a file of `rate` frames a second: "1:02.345 / 4:10.000"
// (m:ss.mmm, milliseconds truncated), both as h:mm:ss.mmm when the file lasts an hour or more.
// Empty for a rate of 0. Allocates: never on the audio thread.
std::string playTime(std::uint64_t frame, std::uint64_t frames, std::uint32_t rate);
// [any-thread] A take's length in whole seconds as h:mm:ss ("0:05:49"). Allocates: never on the
// audio thread.
std::string takeLength(std::uint64_t seconds);
// [any-thread] A size in decimal units, never rounded up: below 1000 bytes "512 B", then kB, MB,
// GB, TB, PB and EB with one decimal below 10 of the unit ("1.2 GB"), whole units from 10
// ("512 MB").
// Allocates: never on the audio thread.
std::string byteSize(std::uint64_t bytes);
// [any-thread] Recording time a disk still holds, never rounded up: "disk: 30 s" below a minute,
// "disk: 45 min" below an hour, "disk: 2 h 13 min" below ten hours, "disk: 123 h" from there on.
// Allocates: never on the audio thread.
std::string diskTime(std::uint64_t seconds);

// [any-thread] The left edge of the playhead over the waveform for file frame `frame` of `frames`
// (the column whose share of the file holds that frame; the last one at or past the end). Never
// blocks.
std::int32_t playheadX(std::uint64_t frame, std::uint64_t frames) noexcept;

// What the readouts show: the values of the last paint (`shown`) and those a timer tick has
// asked to be painted (`wanted`), with the rectangles that tick invalidated.
struct Values {
  std::int32_t playheadX = -1;  // -1: no playhead
  std::u16string playTime;
  std::u16string takeLength;
  std::u16string takeSize;
  std::u16string diskTime;
};

struct State {
  Values shown;
  Values wanted;
  const DecodedAudio* shownAudio = nullptr;  // the PLAYER file the last whole paint drew
  Rect pending[kPendingRegions];
  std::size_t pendingCount = 0;
  // The destination's free space, asked on the timer: the directory asked, when, and the answer.
  std::filesystem::path diskDirectory;
  std::uint32_t diskAskedAt = 0;
  bool diskAsked = false;
  std::optional<std::uint64_t> diskFreeBytes;
};

using FreeSpaceProbe = std::optional<std::uint64_t> (*)(const std::filesystem::path& directory);

}  // namespace readouts

// [main-thread] RECORDER: asks `probe` for the free bytes of the destination's directory when
// kDiskIntervalMs have passed since the last answer (`nowMs` on the window system's clock) or the
// destination changed; forgets the answer when there is no destination. Runs on the editor's
// timer, never the audio thread; the probe may block on a slow volume.
void refreshDiskSpace(UtilityPlugin& plugin, PanelState& state, std::uint32_t nowMs, readouts::FreeSpaceProbe probe);
// [main-thread] Draws the kind's readouts as part of the whole panel and takes what it drew as
// shown; clears the pending rectangles, which the whole paint covers.
void paintReadouts(UtilityPlugin& plugin, PanelState& state, Canvas& canvas);
// [main-thread] Reads the live values and adds the rectangles of those that differ from what is
// shown (or already wanted) to the pending ones, for the caller to invalidate. False when they do
// not fit or the PLAYER's file is no longer the one painted: then the whole panel must be
// repainted.
bool markReadoutChanges(UtilityPlugin& plugin, PanelState& state);
// [main-thread] Repaints the pending rectangles whole (their backdrop, the waveform columns under
// them, then the wanted values) and takes the wanted values as shown. For a repaint of the live
// parts of the panel only.
void paintPendingReadouts(UtilityPlugin& plugin, PanelState& state, Canvas& canvas);

// [main-thread] The waveform columns k = first .. last (1-based, of kColumns) of the file,
// each as a centred line of its span's peak.
void paintWaveformColumns(const DecodedAudio& audio, std::uint64_t frames, std::int32_t first, std::int32_t last,
                          Canvas& canvas);

}  // namespace varnolith::plugins
