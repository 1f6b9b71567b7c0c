// The transport panels' live readouts: the PLAYER's playhead and play time, the RECORDER's take
// length and size and the recording time left on the destination's disk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "editor/dc_canvas.h"
#include "editor/editor_fixture.h"
#include "editor/meters.h"
#include "editor/paint_panel.h"
#include "editor/palette.h"
#include "editor/readouts.h"
#include "editor/scaled_canvas.h"
#include "editor/status_text.h"
#include "params/parameter_ids.h"
#include "plugin/process_harness.h"
#include "vst3/string16.h"

namespace varnolith::testing {
namespace {

namespace pal = plugins::palette;
namespace ro = plugins::readouts;
using plugins::PanelState;
using plugins::kPlayRecord;
using plugins::kFollowTransport;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ReadoutFormats, TimesSizesAndDiskTime) {
  const struct {
    std::uint64_t frame, frames;
    std::uint32_t rate;
    const char* text;
  } plays[] = {
      {2992560, 12000000, 48000, "1:02.345 / 4:10.000"},
      {0, 0, 48000, "0:00.000 / 0:00.000"},
      {47, 96000, 48000, "0:00.000 / 0:02.000"},  // 0.98 ms: milliseconds are truncated
      {48, 96000, 48000, "0:00.001 / 0:02.000"},
      {44099, 44100, 44100, "0:00.999 / 0:01.000"},
      {96000, 48000, 48000, "0:01.000 / 0:01.000"},  // past the end: the end
      {0, 172799999, 48000, "0:00.000 / 59:59.999"},  // a hair under an hour: minutes
      {86400000, 172800000, 48000, "0:30:00.000 / 1:00:00.000"},  // an hour: both with hours
      {288000000, 288000000, 8000, "10:00:00.000 / 10:00:00.000"},
      {5, 10, 0, ""},
  };
  for (const auto& c : plays) {
    EXPECT_EQ(ro::playTime(c.frame, c.frames, c.rate), c.text) << c.frame << " of " << c.frames << " at " << c.rate;
  }

  const struct {
    std::uint64_t seconds;
    const char* length;
    const char* disk;
  } times[] = {
      {0, "0:00:00", "disk: 0 s"},         {30, "0:00:30", "disk: 30 s"},
      {59, "0:00:59", "disk: 59 s"},       {60, "0:01:00", "disk: 1 min"},
      {349, "0:05:49", "disk: 5 min"},     {2700, "0:45:00", "disk: 45 min"},
      {3599, "0:59:59", "disk: 59 min"},   {3600, "1:00:00", "disk: 1 h 0 min"},
      {8039, "2:13:59", "disk: 2 h 13 min"}, {35999, "9:59:59", "disk: 9 h 59 min"},
      {36059, "10:00:59", "disk: 10 h"},     {3600ull * 1234567 + 3599, "1234567:59:59", "disk: 1234567 h"},
  };
  for (const auto& c : times) {
    EXPECT_EQ(ro::takeLength(c.seconds), c.length) << c.seconds;
    EXPECT_EQ(ro::diskTime(c.seconds), c.disk) << c.seconds;
  }

  const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0 B"},           {999, "999 B"},         {1000, "1.0 kB"},         {9999, "9.9 kB"},
      {24000, "24 kB"},     {24999, "24 kB"},       {512000000, "512 MB"},    {999999999, "999 MB"},
      {1250000000, "1.2 GB"}, {1999999999, "1.9 GB"}, {1000000000000, "1.0 TB"}, {kMax, "18 EB"},
  };
  for (const auto& c : sizes) EXPECT_EQ(ro::byteSize(c.bytes), c.text) << c.bytes;

  // The playhead's column: the one whose share of the file holds the frame.
  const struct {
    std::uint64_t frame, frames;
    int x;
  } heads[] = {{0, 89800, 30}, {99, 89800, 30}, {100, 89800, 31}, {44900, 89800, 479}, {89799, 89800, 927},
               {89800, 89800, 927}, {kMax, 89800, 927}, {0, 1, 30}, {2, 3, 628}};
  for (const auto& c : heads) EXPECT_EQ(ro::playheadX(c.frame, c.frames), c.x) << c.frame << " of " << c.frames;
}

plugins::DecodedAudio silence(std::uint32_t rate, std::uint64_t frames) {
  plugins::DecodedAudio audio;
  audio.channelCount = 1;
  audio.sampleRate = rate;
  audio.samples.assign(frames, 0.25f);
  return audio;
}

platform::COLORREF rgb(plugins::Colour c) {
  return static_cast<platform::COLORREF>(c.red | (c.green << 8) | (c.blue << 16));
}

class Readouts : public HeadlessTest {
 protected:
  // The meters' timer once: what it repaints is the live part of the panel.
  void meterTick() {
    system.reset();  // the texts drawn from here on
    system.advanceTime(plugins::meters::kIntervalMs);
    system.pump();
  }
  // The columns of row 240 (inside the waveform box, above the 0.25 waveform) in the playhead's
  // colour.
  std::vector<int> playheadColumns(HWND window) {
    std::vector<int> columns;
    for (int x = 28; x < 930; ++x) {
      if (system.pixel(window, x, 240) == rgb(pal::kPlayhead)) columns.push_back(x);
    }
    return columns;
  }
  bool painted(const std::u16string& text) {
    for (const auto& drawn : system.drawnTexts()) {
      if (drawn.text == text) return true;
    }
    return false;
  }
};

// Played through the plug-in: the playhead and time follow the position the audio thread reached;
// a file installed while Play is on waits at 0 for the next Play.
TEST_F(Readouts, PlayheadAndTimeFollowPlaybackAndANewFileWaitsAtTheStart) {
  constexpr int32 kBlock = 480;
  ProcessHarness h(ModuleKind::Player, Steinberg::Vst::kSample32);
  ASSERT_TRUE(h.ok);
  h.block.addOutput(1);
  UtilityPlugin& plugin = *h.plugin;
  plugin.player.installAudio(silence(48000, 96000));
  plugin.modulePath = u"/music/a.wav";
  plugin.parameters.storeParameter(kFollowTransport, 0.0);
  AttachedEditor editor(plugin);
  EXPECT_EQ(playheadColumns(editor.window()), (std::vector<int>{30, 31}));
  EXPECT_TRUE(painted(u"0:00.000 / 0:02.000"));

  // The next file is chosen while stopped and arrives while Play is on.
  plugin.fileLoader.setDecodeFunction(
      [](const std::filesystem::path&, std::uint64_t, plugins::DecodeProgress*) { return silence(44100, 176400); });
  std::string error;
  ASSERT_TRUE(plugin.setModuleFile(u"/music/b.wav", error)) << error;

  plugin.parameters.storeParameter(kPlayRecord, 1.0);
  for (int b = 0; b < 100; ++b) ASSERT_EQ(h.run(kBlock), Steinberg::kResultOk);  // one second
  meterTick();
  EXPECT_EQ(playheadColumns(editor.window()), (std::vector<int>{479, 480}));  // 48000 × 898 / 96000
  EXPECT_TRUE(painted(u"0:01.000 / 0:02.000"));

  ASSERT_EQ(plugin.finishFileLoad(true).outcome, plugins::FileLoadReport::Outcome::Installed);
  for (int b = 0; b < 10; ++b) ASSERT_EQ(h.run(kBlock), Steinberg::kResultOk);
  ASSERT_EQ(plugins::composeStatusText(plugin), "b.wav | Loaded \u2014 starts at the next Play");
  system.reset();
  editor.tick();  // the new waveform, with the whole panel
  EXPECT_EQ(playheadColumns(editor.window()), (std::vector<int>{30, 31}));
  EXPECT_TRUE(painted(u"0:00.000 / 0:04.000"));
  meterTick();
  EXPECT_EQ(playheadColumns(editor.window()), (std::vector<int>{30, 31}));

  // The next Play starts it from 0.
  plugin.parameters.storeParameter(kPlayRecord, 0.0);
  ASSERT_EQ(h.run(kBlock), Steinberg::kResultOk);
  plugin.parameters.storeParameter(kPlayRecord, 1.0);
  for (int b = 0; b < 100; ++b) ASSERT_EQ(h.run(kBlock), Steinberg::kResultOk);
  meterTick();
  EXPECT_TRUE(painted(u"0:01.000 / 0:04.000"));
  EXPECT_EQ(playheadColumns(editor.window()), (std::vector<int>{254, 255}));  // 44100 × 898 / 176400
}

// The recorder's readouts from a free-space probe the test answers: asked once a second (and at
// once for a new destination), counted at the format of the take in effect or, unarmed, of the
// input bus.
std::optional<std::uint64_t> probeAnswer;
std::vector<std::filesystem::path> probed;
std::optional<std::uint64_t> fakeProbe(const std::filesystem::path& directory) {
  probed.push_back(directory);
  return probeAnswer;
}

std::vector<std::u16string> readoutTexts(UtilityPlugin& plugin, PanelState& state) {
  RecordingCanvas canvas;
  plugins::paintPanel(plugin, state, canvas);
  std::vector<std::u16string> texts;
  for (const Rect box : {ro::kTakeLengthBox, ro::kTakeSizeBox, ro::kDiskTimeBox}) {
    for (const DrawCall& call : canvas.calls) {
      if (call.kind == DrawCall::Kind::Label && call.rect == box) texts.push_back(call.text);
    }
  }
  return texts;
}

TEST(RecorderReadouts, TakeAndDiskTimeFromTheProbe) {
  PluginUnderTest plugin(ModuleKind::Recorder);  // stereo input, 48 kHz: 384000 bytes a second
  PanelState state;
  probed.clear();
  probeAnswer = 8039ull * 384000;  // 2 h 13 min 59 s
  plugins::refreshDiskSpace(*plugin, state, 5000, fakeProbe);
  EXPECT_TRUE(probed.empty()) << "no destination, nothing to ask";
  EXPECT_EQ(readoutTexts(*plugin, state), std::vector<std::u16string>{});

  plugin->recorder.destination = "/takes/a.wav";
  plugins::refreshDiskSpace(*plugin, state, 5000, fakeProbe);
  EXPECT_EQ(probed, std::vector<std::filesystem::path>{"/takes"});
  EXPECT_EQ(readoutTexts(*plugin, state), std::vector<std::u16string>{u"disk: 2 h 13 min"});

  // An armed take of one channel counts at its own format: half the bytes a second.
  plugin->recorder.ready.store(true);
  plugin->recorder.channelCount = 1;
  plugin->recorder.sampleRate = 48000;
  probeAnswer = 59ull * 192000 + 191999;
  plugins::refreshDiskSpace(*plugin, state, 5999, fakeProbe);
  EXPECT_EQ(probed.size(), 1u) << "asked again before a second passed";
  plugins::refreshDiskSpace(*plugin, state, 6000, fakeProbe);
  EXPECT_EQ(probed.size(), 2u);
  EXPECT_EQ(readoutTexts(*plugin, state), std::vector<std::u16string>{u"disk: 59 s"});

  // Recording: the take's length and size (header and samples) join it.
  plugin->recorder.recording.store(true);
  plugin->recorder.framesWritten.store(249900);  // 999,600 bytes of samples, and the header
  EXPECT_EQ(readoutTexts(*plugin, state), (std::vector<std::u16string>{u"0:00:05", u"1.0 MB", u"disk: 59 s"}));
  plugin->recorder.framesWritten.store(349ull * 48000 + 47999);
  EXPECT_EQ(readoutTexts(*plugin, state),
            (std::vector<std::u16string>{u"0:05:49", u"67 MB", u"disk: 59 s"}));  // 690 + 67,199,996 bytes

  // A new destination is asked at once; a volume that cannot be asked shows no disk time.
  probeAnswer.reset();
  plugin->recorder.destination = "/other/b.wav";
  plugins::refreshDiskSpace(*plugin, state, 6001, fakeProbe);
  EXPECT_EQ(probed.back(), std::filesystem::path("/other"));
  EXPECT_EQ(readoutTexts(*plugin, state), (std::vector<std::u16string>{u"0:05:49", u"67 MB"}));

  // Without a destination the last answer is forgotten.
  probeAnswer = 1000000000;
  plugins::refreshDiskSpace(*plugin, state, 9000, fakeProbe);
  plugin->recorder.destination.clear();
  plugins::refreshDiskSpace(*plugin, state, 9001, fakeProbe);
  plugin->recorder.recording.store(false);
  plugin->recorder.framesWritten.store(0);
  EXPECT_EQ(readoutTexts(*plugin, state), std::vector<std::u16string>{});
}

// The longest value of each readout is drawn at its full size inside its box at every content
// scale, and no box reaches the meters.
int measuredWidth(platform::headless::HeadlessWindowSystem& system, const platform::headless::DrawnText& drawn) {
  platform::HDC dc = system.CreateCompatibleDC(nullptr);
  platform::HFONT font = system.CreateFontW(drawn.height, 0, 0, 0, drawn.weight, 0, 0, 0, platform::kDefaultCharset,
                                            0, 0, platform::kClearTypeQuality, 0, drawn.face.c_str());
  platform::HGDIOBJ previous = system.SelectObject(dc, font);
  platform::SIZE extent{};
  EXPECT_TRUE(system.GetTextExtentPoint32W(dc, drawn.text.data(), static_cast<int>(drawn.text.size()), &extent));
  system.SelectObject(dc, previous);
  system.DeleteObject(font);
  system.DeleteDC(dc);
  return extent.cx;
}

TEST_F(Readouts, LongestValuesFitTheirBoxesAtEveryScale) {
  PluginUnderTest player(ModuleKind::Player);
  PluginUnderTest recorder(ModuleKind::Recorder);
  const struct {
    UtilityPlugin& plugin;
    std::vector<Rect> boxes;
  } panels[] = {{*player, {ro::kPlayTimeBox, ro::kWaveformBox}},
                {*recorder, {ro::kTakeLengthBox, ro::kTakeSizeBox, ro::kDiskTimeBox}}};
  for (const auto& [plugin, boxes] : panels) {
    Rect meters[8];
    ASSERT_EQ(plugins::meterRegions(plugin, PanelState{}, meters, 8), 1u);
    for (const Rect box : boxes) {
      EXPECT_TRUE(box.right <= meters[0].left || box.bottom <= meters[0].top) << box.left << ", " << box.top;
    }
  }
  for (const double factor : {1.0, 1.25, 1.5, 2.0}) {
    for (const char16_t* disk : {u"disk: 9999999 h", u"disk: 9 h 59 min"}) {
      SCOPED_TRACE(factor);
      PanelState state;
      ro::State& r = state.readouts;
      r.wanted.playTime = u"10:00:00.000 / 10:00:00.000";
      r.wanted.takeLength = u"999:59:59";
      r.wanted.takeSize = u"999 MB";
      r.wanted.diskTime = disk;
      for (const Rect box : {ro::kPlayTimeBox, ro::kTakeLengthBox, ro::kTakeSizeBox, ro::kDiskTimeBox}) {
        r.pending[r.pendingCount++] = box;
      }
      HWND window = system.createHostWindow(2000, 1200);
      system.reset();
      platform::PAINTSTRUCT paint;
      platform::HDC dc = system.BeginPaint(window, &paint);
      {
        plugins::DcCanvas canvas(system, dc);
        plugins::ScaledCanvas scaled(canvas, factor);
        plugins::paintPendingReadouts(*recorder, state, scaled);
      }
      system.EndPaint(window, &paint);
      const auto drawn = system.drawnTexts();
      ASSERT_EQ(drawn.size(), 4u);
      for (const auto& text : drawn) {
        SCOPED_TRACE(Steinberg::utf16ToUtf8(text.text));
        EXPECT_EQ(text.height, -plugins::scaleLength(ro::kTextHeight, factor)) << "set smaller to fit";
        EXPECT_LE(measuredWidth(system, text), text.rect.right - text.rect.left);
      }
      system.DestroyWindow(window);
    }
  }
}

}  // namespace
}  // namespace varnolith::testing
