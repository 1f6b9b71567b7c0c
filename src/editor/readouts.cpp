/*
 * Formats and paints the live transport readouts: the player's waveform and playhead with its play
 * time, and the recorder's take length, take size and the recording time left on disk. A whole
 * paint calls paintReadouts, which sets both the shown and the wanted values to the live ones. On
 * each timer tick, markReadoutChanges compares live values with the wanted ones and queues the
 * changed rectangles in the panel state. paintPendingReadouts then redraws only those rectangles.
 * Disk space is probed by refreshDiskSpace at most once a second per directory and cached, and
 * liveValues only reads that cached answer.
 */
#include "editor/readouts.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "editor/palette.h"
#include "editor/panel_state.h"
#include "plugin/utility_plugin.h"
#include "recorder/take_header.h"

namespace varnolith::plugins {

namespace {

using namespace readouts;
using std::int32_t;
using std::uint64_t;

std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Milliseconds as m:ss.mmm, or h:mm:ss.mmm.
std::string clockText(uint64_t ms, bool hours) {
  char buffer[64];
  // For 3723456 ms this gives 456 milliseconds and 3 seconds; with hours on, 1 hour and 2 minutes
  // make "1:02:03.456", and without hours the minutes run on as "62:03.456".
  const auto milli = static_cast<unsigned>(ms % 1000);
  const auto seconds = static_cast<unsigned>(ms / 1000 % 60);
  if (hours) {
    std::snprintf(buffer, sizeof buffer, "%" PRIu64 ":%02u:%02u.%03u", ms / 3600000, static_cast<unsigned>(ms / 60000 % 60),
                  seconds, milli);
  } else {
    std::snprintf(buffer, sizeof buffer, "%" PRIu64 ":%02u.%03u", ms / 60000, seconds, milli);
  }
  return buffer;
}

// Frames as whole milliseconds, truncated; split so that no product overflows.
uint64_t millisecondsOf(uint64_t frames, std::uint32_t rate) { return frames / rate * 1000 + frames % rate * 1000 / rate; }

// The two columns of the playhead whose left edge is x, over the waveform box's height.
Rect columnRegion(int32_t x) { return Rect{x, kWaveformBox.top, x + kPlayheadWidth, kWaveformBox.bottom}; }

// The disk's recording time is counted in the format of the take in effect, or, with none armed,
// of the take the input bus would give.
uint64_t bytesPerSecond(UtilityPlugin& plugin) {
  const RecorderEngine& recorder = plugin.recorder;
  // A take that is ready or recording fixes the format; otherwise input bus 0 and the host rate
  // give the estimate, and negatives count as zero.
  const bool armed = recorder.ready.load() || recorder.recording.load();
  const uint64_t channels = armed && recorder.channelCount > 0
                                ? recorder.channelCount
                                : static_cast<uint64_t>(std::max(plugin.inputBusChannelCount(0), 0));
  const uint64_t rate = armed && recorder.sampleRate > 0 ? recorder.sampleRate
                                                         : static_cast<uint64_t>(std::max(plugin.sampleRate, 0.0));
  // Samples are counted as 32-bit floats: 2 channels at 48000 Hz give 2 × 4 × 48000 = 384000 bytes
  // a second.
  return channels * sizeof(float) * rate;
}

// The directory of the destination last prepared, or of the stored path before any was; empty
// when there is none (or the stored path has no file-system form).
std::filesystem::path destinationDirectory(const UtilityPlugin& plugin) {
  std::filesystem::path file = plugin.recorder.destination;
  if (file.empty() && !plugin.modulePath.empty()) {
    // Turning the stored module path into a file-system path can throw, and that case is treated
    // as having no destination.
    try {
      file = std::filesystem::path(plugin.modulePath);
    } catch (...) {
      return {};
    }
  }
  if (file.empty()) return {};
  std::filesystem::path directory = file.parent_path();
  // A bare file name has an empty parent, which is read as the current directory ".".
  return directory.empty() ? std::filesystem::path(".") : directory;
}

// Fills only what the kind shows; every other field stays at its default, meaning no playhead and
// empty text that draws nothing.
Values liveValues(UtilityPlugin& plugin, const PanelState& state) {
  Values values;
  if (plugin.kind == ModuleKind::Player) {
    const DecodedAudio* audio = plugin.player.latest.load();
    const uint64_t frames = audio ? audio->frameCount() : 0;
    if (frames == 0) return values;
    // Clamping keeps a play position past the end on the last column and the full length.
    const uint64_t frame = std::min(plugin.player.playFrame.load(std::memory_order_relaxed), frames);
    values.playheadX = playheadX(frame, frames);
    values.playTime = ascii(playTime(frame, frames, audio->sampleRate));
    return values;
  }
  // Kinds other than Player and Recorder have no live readouts.
  if (plugin.kind != ModuleKind::Recorder) return values;
  const RecorderEngine& recorder = plugin.recorder;
  const uint64_t written = recorder.framesWritten.load();
  // Take figures appear once recording has started or frames were written, and only with a known
  // rate; the length is truncated to whole seconds.
  if ((recorder.recording.load() || written > 0) && recorder.sampleRate > 0) {
    values.takeLength = ascii(takeLength(written / recorder.sampleRate));
    // The size estimate is the take header plus 4 bytes per sample per channel.
    values.takeSize = ascii(byteSize(kTakeHeaderBytes + written * recorder.channelCount * sizeof(float)));
  }
  const uint64_t perSecond = bytesPerSecond(plugin);
  // Only the cached probe answer is used; nothing here asks the disk.
  if (state.readouts.diskFreeBytes && perSecond > 0) {
    values.diskTime = ascii(diskTime(*state.readouts.diskFreeBytes / perSecond));
  }
  return values;
}

void drawReadout(Canvas& canvas, const Rect& box, const std::u16string& text, Colour colour) {
  if (!text.empty()) canvas.drawLabel(box, text, colour, kTextHeight, true, TextLayout::SingleLine);
}

// The text boxes with their values and colours.
struct TextBox {
  Rect box;
  // A pointer to a member of Values, so one table drives painting, change detection and repaint
  // alike.
  std::u16string Values::*text;
  Colour colour;
};
// The same Rect values are used when a pending region is matched back to its box, so these boxes
// must not overlap the waveform box's top row.
constexpr TextBox kTextBoxes[] = {
    {kPlayTimeBox, &Values::playTime, palette::kPrimaryText},
    {kTakeLengthBox, &Values::takeLength, palette::kPrimaryText},
    {kTakeSizeBox, &Values::takeSize, palette::kPrimaryText},
    {kDiskTimeBox, &Values::diskTime, palette::kAccent},
};

// A region already queued counts as fitting; when the array is full the region is dropped and
// false tells the caller to repaint everything.
bool addPending(State& r, const Rect& region) {
  const auto end = r.pending + r.pendingCount;
  if (std::find(r.pending, end, region) != end) return true;
  if (r.pendingCount == kPendingRegions) return false;
  r.pending[r.pendingCount++] = region;
  return true;
}

}  // namespace

namespace readouts {

std::string playTime(std::uint64_t frame, std::uint64_t frames, std::uint32_t rate) {
  if (rate == 0) return {};
  // The hours form is chosen from the file length, so both halves share one format.
  const bool hours = frames / rate >= 3600;
  return clockText(millisecondsOf(std::min(frame, frames), rate), hours) + " / " +
         clockText(millisecondsOf(frames, rate), hours);
}

std::string takeLength(std::uint64_t seconds) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%" PRIu64 ":%02u:%02u", seconds / 3600, static_cast<unsigned>(seconds / 60 % 60),
                static_cast<unsigned>(seconds % 60));
  return buffer;
}

// The scale grows by 1000 until the value is under 1000 or EB is reached; 1e18 still fits in 64
// bits.
std::string byteSize(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  uint64_t scale = 1;
  while (unit + 1 < std::size(kUnits) && bytes / scale >= 1000) {
    scale *= 1000;
    ++unit;
  }
  const uint64_t whole = bytes / scale;
  char buffer[48];
  if (unit > 0 && whole < 10) {
    // The decimal is truncated: 1234567890 bytes gives scale 1e9, whole 1, and 1234567890 / 1e8 %
    // 10 = 2, so "1.2 GB".
    std::snprintf(buffer, sizeof buffer, "%" PRIu64 ".%" PRIu64 " %s", whole, bytes / (scale / 10) % 10, kUnits[unit]);
  } else {
    std::snprintf(buffer, sizeof buffer, "%" PRIu64 " %s", whole, kUnits[unit]);
  }
  return buffer;
}

// For 8000 seconds: 8000 / 3600 = 2 hours and 8000 / 60 % 60 = 13 minutes, so "disk: 2 h 13 min".
std::string diskTime(std::uint64_t seconds) {
  char buffer[64];
  if (seconds < 60) {
    std::snprintf(buffer, sizeof buffer, "disk: %" PRIu64 " s", seconds);
  } else if (seconds < 3600) {
    std::snprintf(buffer, sizeof buffer, "disk: %" PRIu64 " min", seconds / 60);
  } else if (seconds < 36000) {
    std::snprintf(buffer, sizeof buffer, "disk: %" PRIu64 " h %u min", seconds / 3600,
                  static_cast<unsigned>(seconds / 60 % 60));
  } else {
    // Whole hours: a busy disk does not make a long figure flicker.
    std::snprintf(buffer, sizeof buffer, "disk: %" PRIu64 " h", seconds / 3600);
  }
  return buffer;
}

std::int32_t playheadX(std::uint64_t frame, std::uint64_t frames) noexcept {
  // For frame 500 of 1000: 500 × 898 / 1000 = 449, so x = 479; at the end, column 898 is capped to
  // 897, keeping the two-pixel playhead inside the box.
  const uint64_t column = std::min(frame, frames) * kColumns / std::max<uint64_t>(frames, 1);
  return kFirstColumn + static_cast<int32_t>(std::min<uint64_t>(column, kColumns - 1));
}

}  // namespace readouts

void paintWaveformColumns(const DecodedAudio& audio, std::uint64_t frames, std::int32_t first, std::int32_t last,
                          Canvas& canvas) {
  // Each column the peak of (a sample of) its span of frames; cost per column is bounded.
  const uint64_t channels = audio.channelCount;
  const uint64_t columns = kColumns;
  // The range is clamped to columns 1 to kColumns, so a pending region reaching past either edge
  // draws nothing outside.
  for (int32_t column = std::max(first, 1); column <= std::min(last, kColumns); ++column) {
    const auto k = static_cast<uint64_t>(column);
    const uint64_t begin = frames * (k - 1) / columns;
    // Column k covers frames from frames·(k−1)/898 up to frames·k/898, but at least one frame, so
    // files shorter than 898 frames still fill columns; end keeps the read inside the file.
    const uint64_t next = std::max(begin + 1, frames * k / columns);
    // The step spreads at most 63 sampled frames over a long span; spans under 32 frames are read
    // frame by frame.
    const uint64_t step = std::max<uint64_t>(1, (next - begin) / 32);
    const uint64_t end = std::min(frames, next);
    float peak = 0.0f;
    for (uint64_t f = begin; f < end; f += step) {
      for (uint64_t j = 0; j < channels; ++j) {
        const float magnitude = std::fabs(audio.samples[f * channels + j]);
        if (magnitude > peak) peak = magnitude;  // false for NaN: a NaN never raises the peak
      }
    }
    // Peaks are capped at full scale, giving a line up to 95 pixels above and below row 340.
    const auto h = static_cast<int32_t>(std::trunc(std::min(peak, 1.0f) * 95.0f));
    // Column 1 lands at x = kFirstColumn.
    const int32_t x = column + kFirstColumn - 1;
    canvas.drawLine(x, 340 - h, x, 340 + h, palette::kAccent, 1);
  }
}

void refreshDiskSpace(UtilityPlugin& plugin, PanelState& state, std::uint32_t nowMs, readouts::FreeSpaceProbe probe) {
  if (plugin.kind != ModuleKind::Recorder) return;
  State& r = state.readouts;
  std::filesystem::path directory = destinationDirectory(plugin);
  if (directory.empty()) {
    r.diskAsked = false;
    r.diskDirectory.clear();
    r.diskFreeBytes.reset();
    return;
  }
  // Unsigned difference: right across a wrap of the clock.
  if (r.diskAsked && directory == r.diskDirectory && nowMs - r.diskAskedAt < kDiskIntervalMs) return;
  // Without a probe the answer is simply unknown, which hides the disk time.
  r.diskFreeBytes = probe ? probe(directory) : std::nullopt;
  r.diskDirectory = std::move(directory);
  r.diskAskedAt = nowMs;
  r.diskAsked = true;
}

void paintReadouts(UtilityPlugin& plugin, PanelState& state, Canvas& canvas) {
  State& r = state.readouts;
  const Values now = liveValues(plugin, state);
  if (plugin.kind == ModuleKind::Player) {
    // Remembers which decoded file this paint drew, so a later tick can detect a new file and ask
    // for a whole repaint.
    r.shownAudio = plugin.player.latest.load();
    if (now.playheadX >= 0) canvas.fillBox(columnRegion(now.playheadX), palette::kPlayhead);
  }
  for (const TextBox& box : kTextBoxes) drawReadout(canvas, box.box, now.*box.text, box.colour);
  // After a whole paint nothing is outstanding, so shown, wanted and the pending list all start
  // from the values just drawn.
  r.shown = now;
  r.wanted = now;
  r.pendingCount = 0;
}

bool markReadoutChanges(UtilityPlugin& plugin, PanelState& state) {
  State& r = state.readouts;
  // A different file means every waveform column is stale, which pending regions cannot cover.
  if (plugin.kind == ModuleKind::Player && plugin.player.latest.load() != r.shownAudio) return false;
  if (plugin.kind != ModuleKind::Player && plugin.kind != ModuleKind::Recorder) return true;
  const Values now = liveValues(plugin, state);
  bool fits = true;
  if (now.playheadX != r.wanted.playheadX) {
    // The old place is cleared and the new one drawn.
    if (r.wanted.playheadX >= 0) fits = addPending(r, columnRegion(r.wanted.playheadX)) && fits;
    if (now.playheadX >= 0) fits = addPending(r, columnRegion(now.playheadX)) && fits;
  }
  for (const TextBox& box : kTextBoxes) {
    if (now.*box.text != r.wanted.*box.text) fits = addPending(r, box.box) && fits;
  }
  r.wanted = now;
  return fits;
}

void paintPendingReadouts(UtilityPlugin& plugin, PanelState& state, Canvas& canvas) {
  State& r = state.readouts;
  const DecodedAudio* audio = plugin.player.latest.load();
  // If the file changed since the last whole paint, frames is 0 and the columns are only cleared,
  // never drawn from the new file.
  const uint64_t frames = audio && audio == r.shownAudio ? audio->frameCount() : 0;
  bool columns = false;
  for (std::size_t i = 0; i < r.pendingCount; ++i) {
    const Rect& region = r.pending[i];
    // Only playhead columns share the waveform box's top row; text boxes start lower.
    if (region.top == kWaveformBox.top) {
      canvas.fillBox(region, palette::kWaveformField);
      if (frames > 0) {
        // A region at x covers x and x+1, which are columns x − 29 and x − 28 in the 1-based
        // numbering.
        paintWaveformColumns(*audio, frames, region.left - kFirstColumn + 1, region.right - kFirstColumn, canvas);
      }
      columns = true;
      continue;
    }
    // A text region is cleared to the panel background and then its box is redrawn with the wanted
    // text.
    canvas.fillBox(region, palette::kBackground);
    for (const TextBox& box : kTextBoxes) {
      if (box.box == region) drawReadout(canvas, box.box, r.wanted.*box.text, box.colour);
    }
  }
  // Last, over every column repainted: the playhead, which may straddle two pending regions.
  if (columns && r.wanted.playheadX >= 0) canvas.fillBox(columnRegion(r.wanted.playheadX), palette::kPlayhead);
  r.shown = r.wanted;
  r.pendingCount = 0;
}

}  // namespace varnolith::plugins
