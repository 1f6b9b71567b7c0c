// Texts that fit their boxes: the fitting rule on its own, and every text of every panel in the
// states it can show, measured in the fonts the panels are drawn with.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "editor/dc_canvas.h"
#include "editor/editor_fixture.h"
#include "editor/layout.h"
#include "editor/paint_panel.h"
#include "editor/panel_state.h"
#include "editor/scaled_canvas.h"
#include "editor/text_fit.h"
#include "params/parameter_ids.h"
#include "vst3/string16.h"

namespace varnolith::testing {
namespace {

using plugins::FittedText;
using plugins::PanelState;
using plugins::Rect;
using enum plugins::ParamId;

// Every UTF-16 unit but the first half of a surrogate pair is `height / 2` pixels wide, so that
// a cut inside a character would look cheaper; wrapped text takes as many lines of `height`
// pixels as its width needs.
struct EvenMetrics final : plugins::TextMetrics {
  // "MONO → MONO" has 11 units, so at height 10 it is 55 px wide. A zero or negative wrapWidth
  // means one line. Otherwise, 90 px of text in a width of 40 takes ceil(90 / 40) = 3 lines, 30
  // px. Even empty text takes one line.
  std::int32_t measure(std::u16string_view text, std::int32_t height, std::int32_t wrapWidth) override {
    std::int32_t units = 0;
    for (char16_t c : text) units += !(c >= 0xD800 && c <= 0xDBFF);
    const std::int32_t width = units * height / 2;
    if (wrapWidth <= 0) return width;
    return std::max<std::int32_t>(1, (width + wrapWidth - 1) / wrapWidth) * height;
  }
};

// Worked through EvenMetrics: "STEREO → STEREO" is 15 units, 75 px, which does not fit 60 at
// height 10. Its short form is 7 units, 35 px, so it fits without shrinking. "Maximum tail" at 12
// is 72 px in a 50 px box. Heights 11, 10 and 9 give 66, 60 and 54 px. Height 8 gives 48 px and
// fits, and 8 is two thirds of 12.
TEST(TextFit, FullThenShortFormThenSmallerThenCutWithAnEllipsis) {
  struct Case {
    const char* why;
    std::u16string text;
    Rect box;
    std::int32_t height;
    TextLayout layout;
    FittedText expected;
  };
  // The smallest heights here are 7 for 10, 4 for 6 and 3 for 4. "abc defgh" at 7 is 31 px in 20.
  // "abc d…" would be 21 px, so the cut keeps "abc"; "abc …" would fit at 17 px but drops its
  // space. In the accent case, "abe…" is 6 px and fits the 6 px box, but the accent cannot follow,
  // so the cut falls before e.
  const Case cases[] = {
      {"fits as it is", u"MONO \u2192 MONO", {0, 0, 65, 20}, 10, TextLayout::SingleLine, {u"MONO \u2192 MONO", 10}},
      {"the short form at full size before a smaller size", u"STEREO \u2192 STEREO", {0, 0, 60, 20}, 10,
       TextLayout::SingleLine, {u"ST \u2192 ST", 10}},
      {"smaller, down to two thirds", u"Maximum tail", {0, 0, 50, 20}, 12, TextLayout::Centered, {u"Maximum tail", 8}},
      {"cut between words: no space before the ellipsis", u"abc defgh", {0, 0, 20, 20}, 10, TextLayout::SingleLine,
       {u"abc\u2026", 7}},
      {"a surrogate pair is never split", u"ab\U0001F3B5\U0001F3B5cd", {0, 0, 9, 20}, 6, TextLayout::SingleLine,
       {u"ab\U0001F3B5\u2026", 4}},
      {"an accent stays with its letter", u"abe\u0301cd", {0, 0, 6, 20}, 4, TextLayout::SingleLine,
       {u"ab\u2026", 3}},
      {"wrapped text fits by its height", u"one two three four", {0, 0, 40, 20}, 10, TextLayout::Wrapped,
       {u"one two three four", 8}},
      {"wrapped text cut when no size holds it", u"one two three four five six seven", {0, 0, 30, 14}, 10,
       TextLayout::Wrapped, {u"one two three fo\u2026", 7}},
      {"nothing fits: the ellipsis alone", u"wide", {0, 0, 0, 20}, 10, TextLayout::SingleLine, {u"\u2026", 7}},
  };
  // Wrapped: "one two three four" is 18 units. At 10 it is 90 px, three lines of 40, 30 px over
  // 20. At 8 it is 72 px, two lines, 16 px. The long text at 7 needs four lines (28 px) in 14, so
  // it is cut to 17 units: 59 px, two lines, 14 px. The cut may fall inside a word.
  for (const Case& c : cases) {
    EvenMetrics metrics;
    const FittedText fitted = plugins::fitText(metrics, c.text, c.box, c.height, c.layout);
    EXPECT_EQ(fitted.text, c.expected.text) << c.why;
    EXPECT_EQ(fitted.height, c.expected.height) << c.why;
  }
}

// Replacement is whole-word and case-sensitive. STEREO becomes ST and MONO becomes M, while
// STEREOS, MONOTONE and lower-case stereo stay as they are.
TEST(TextFit, ShortFormsReplaceWholeWordsOnly) {
  EXPECT_EQ(plugins::shortForm(u"STEREO \u2192 STEREO"), u"ST \u2192 ST");
  EXPECT_EQ(plugins::shortForm(u"MONO \u2192 STEREO"), u"M \u2192 ST");
  EXPECT_EQ(plugins::shortForm(u"STEREOS MONOTONE stereo"), u"STEREOS MONOTONE stereo");
}

// One state of one panel: what the test sets before painting.
struct PanelCase {
  const char* panel;
  const char* state;
  ModuleKind kind;
  // It may set plugin parameters and the panel's own state before painting. An empty function
  // leaves both at their defaults.
  std::function<void(UtilityPlugin&, PanelState&)> prepare;
};

// A file name as long as a file system allows, of wide letters and words.
const std::u16string kLongName = [] {
  // The name starts with "WWW " and repeats the phrase until it has at least 251 units. It is then
  // cut to exactly 251, and ".wav" brings it to 255.
  std::u16string name = u"WWW ";
  while (name.size() < 251) name += u"Mixdown MMM WWW ";
  name.resize(251);
  return name + u".wav";
}();
const std::u16string kLongPath = u"C:\\Sessions\\" + kLongName;

void strips(UtilityPlugin& plugin, int count, Steinberg::Vst::SpeakerArrangement layout) {
  // Counts 1 to 64 map to (count - 1) / 63, so 8 strips store 7/63 and 64 strips store 1.0.
  plugin.parameters.storeParameter(kActiveStrips, (count - 1) / 63.0);
  Steinberg::Vst::SpeakerArrangement buses[64];
  // All 64 input and output buses get the same arrangement, and the host call must succeed.
  for (auto& bus : buses) bus = layout;
  ASSERT_EQ(plugin.setBusArrangements(buses, 64, buses, 64), Steinberg::kResultOk);
}

// Every strip on the panel muted with its fader at the bottom (the widest readout), or at the top.
void faders(UtilityPlugin& plugin, double gain) {
  // All 64 channels are set, beyond the active count too, so any page shown carries the same
  // readout.
  for (std::uint32_t c = 0; c < 64; ++c) {
    plugin.parameters.storeParameter(kFaderGainBase + c, gain);
    plugin.parameters.storeParameter(kFaderMuteBase + c, 1.0);
  }
}

// The list is rebuilt in the same order on every call, so an index from the instantiation range
// selects the same case inside the test.
std::vector<PanelCase> panelCases() {
  using K = ModuleKind;
  std::vector<PanelCase> cases;
  // At rest they show fewer channels and 0 dB: narrower texts than these.
  for (K kind : {K::Input, K::Output, K::Summing, K::Breakout, K::Distributor}) {
    // An active-strip value of 1.0 is 64 channels, and gain 0.0 is the bottom of its range.
    cases.push_back({"routing", "64 channels, gain at the bottom", kind, [](UtilityPlugin& p, PanelState&) {
                       p.parameters.storeParameter(kActiveStrips, 1.0);
                       p.parameters.storeParameter(kGain, 0.0);
                     }});
  }
  const auto stereo = Steinberg::Vst::SpeakerArr::kStereo;
  const auto mono = Steinberg::Vst::SpeakerArr::kMono;
  cases.push_back({"FADER BANK", "8 stereo strips, faders down, muted", K::FaderBank,
                   [=](UtilityPlugin& p, PanelState&) { strips(p, 8, stereo);
                     faders(p, 0.0); }});
  cases.push_back({"FADER BANK", "8 mono strips, faders up", K::FaderBank,
                   [=](UtilityPlugin& p, PanelState&) { strips(p, 8, mono);
                     faders(p, 1.0); }});
  // Pages count from 0: with 64 strips page 7 is the last, and with 10 strips page 1 is the
  // second.
  cases.push_back({"FADER BANK", "64 stereo strips, last page", K::FaderBank, [=](UtilityPlugin& p, PanelState& s) {
                     strips(p, 64, stereo);
                     faders(p, 0.0);
                     s.faderPage = 7;
                   }});
  cases.push_back({"FADER BANK", "10 mono strips, second page", K::FaderBank, [=](UtilityPlugin& p, PanelState& s) {
                     strips(p, 10, mono);
                     s.faderPage = 1;
                   }});

  // An empty prepare is skipped by the test, so the player keeps its defaults.
  cases.push_back({"PLAYER", "no file", K::Player, {}});
  cases.push_back({"PLAYER", "a long file name, loaded", K::Player, [](UtilityPlugin& p, PanelState&) {
                     p.modulePath = kLongPath;
                     p.parameters.storeParameter(kFollowTransport, 1.0);
                   }});
  cases.push_back({"PLAYER", "a long file name, missing", K::Player, [](UtilityPlugin& p, PanelState&) {
                     p.modulePath = kLongPath;
                     p.playerFileMissing = true;
                   }});
  // The notice lives in the panel state, not the plugin, and carries the whole 255-unit name.
  cases.push_back({"PLAYER", "a long file name failed to load", K::Player, [](UtilityPlugin&, PanelState& s) {
                     s.notice = "Cannot load " + Steinberg::utf16ToUtf8(kLongName) +
                                ": the file is larger than the 512 MiB the player may hold decoded";
                   }});
  cases.push_back({"PLAYER", "no file chooser", K::Player, [](UtilityPlugin&, PanelState& s) {
                     s.notice = "No file chooser: zenity: not found; kdialog: not found; xdg-desktop-portal: "
                                "no FileChooser interface on the session bus; GTK file dialog: no display.";
                   }});
  cases.push_back({"RECORDER", "idle", K::Recorder,
                   [](UtilityPlugin& p, PanelState&) { p.parameters.storeParameter(kMaximumTail, 1.0); }});
  // framesWritten and droppedFrames at the largest 64-bit value give the longest counts, 20 digits
  // each.
  cases.push_back({"RECORDER", "recording a long take name", K::Recorder, [](UtilityPlugin& p, PanelState&) {
                     p.armedPath = kLongPath;
                     p.recorder.recording.store(true);
                     p.recorder.framesWritten.store(~std::uint64_t{0});
                     p.recorder.droppedFrames.store(~std::uint64_t{0});
                   }});
  // As in the status test, the disk-full text names the destination file and its frame count. Here
  // both are at their longest.
  cases.push_back({"RECORDER", "disk full", K::Recorder, [](UtilityPlugin& p, PanelState&) {
                     p.recorder.destination = std::filesystem::path(kLongPath);
                     p.recorder.failed.store(true);
                     p.recorder.failError.store(ENOSPC);
                     p.recorder.framesWritten.store(~std::uint64_t{0});
                   }});
  // createFailed with an error selects the cannot-create text, which names the long destination
  // and the error's message.
  cases.push_back({"RECORDER", "cannot create", K::Recorder, [](UtilityPlugin& p, PanelState&) {
                     p.recorder.destination = std::filesystem::path(kLongPath);
                     p.recorder.failed.store(true);
                     p.recorder.createFailed.store(true);
                     p.recorder.failError.store(EACCES);
                   }});
  return cases;
}

class PanelTextFit : public HeadlessTest {
 protected:
  // What one text needs in the font it was drawn with, measured on a context of its own: its
  // width on one line, or its height wrapped at its box's width.
  int needed(const platform::headless::DrawnText& drawn) {
    // A context of its own keeps the measuring font away from the painted context.
    platform::HDC dc = system.CreateCompatibleDC(nullptr);
    platform::HFONT font = system.CreateFontW(drawn.height, 0, 0, 0, drawn.weight, 0, 0, 0, platform::kDefaultCharset,
                                              0, 0, platform::kClearTypeQuality, 0, drawn.face.c_str());
    platform::HGDIOBJ previous = system.SelectObject(dc, font);
    // It stays -1 when the extent call fails.
    int result = -1;
    // Word-broken texts are measured with DrawTextW and the calculate-rectangle flag, which gives
    // the height needed at the box's width. Other texts are measured by the width of their extent.
    if (drawn.format & platform::kDtWordBreak) {
      platform::RECT area{0, 0, drawn.rect.right - drawn.rect.left, 0};
      result = system.DrawTextW(dc, drawn.text.data(), static_cast<int>(drawn.text.size()), &area,
                                platform::kDtCalcRect | platform::kDtWordBreak | platform::kDtNoPrefix);
    } else if (platform::SIZE extent;
               system.GetTextExtentPoint32W(dc, drawn.text.data(), static_cast<int>(drawn.text.size()), &extent)) {
      result = extent.cx;
    }
    // The earlier object is selected back before the font is deleted, so the font is no longer in
    // use by the context.
    system.SelectObject(dc, previous);
    system.DeleteObject(font);
    system.DeleteDC(dc);
    return result;
  }

  // Paints the panel at the scale into a context of its own; the texts it drew.
  std::vector<platform::headless::DrawnText> paintAt(UtilityPlugin& plugin, PanelState& state, double scale) {
    system.reset();
    platform::HDC dc = system.CreateCompatibleDC(nullptr);
    // The bitmap is the panel size scaled by the same factor the canvas applies, so every text is
    // drawn inside it.
    platform::HBITMAP bitmap = system.CreateCompatibleBitmap(dc, plugins::scaleLength(plugins::layout::kPanelWidth, scale),
                                                             plugins::scaleLength(plugins::layout::kPanelHeight, scale));
    platform::HGDIOBJ previous = system.SelectObject(dc, bitmap);
    {
      plugins::DcCanvas canvas(system, dc);
      plugins::ScaledCanvas scaled(canvas, scale);
      plugins::paintPanel(plugin, state, scaled);
    }
    system.SelectObject(dc, previous);
    system.DeleteObject(bitmap);
    system.DeleteDC(dc);
    return system.drawnTexts();
  }

  void expectEveryTextFits(const PanelCase& c, UtilityPlugin& plugin, PanelState& state) {
    // At each of the four scales at least three texts must be drawn, so a painting that shows
    // nothing cannot pass.
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
      const auto texts = paintAt(plugin, state, scale);
      EXPECT_GE(texts.size(), 3u) << c.panel << ", " << c.state;
      for (const auto& drawn : texts) {
        const bool wrapped = (drawn.format & platform::kDtWordBreak) != 0;
        // Wrapped texts are checked by height and single lines by width, the same dimension that
        // needed measures.
        const int room = wrapped ? drawn.rect.bottom - drawn.rect.top : drawn.rect.right - drawn.rect.left;
        const int need = needed(drawn);
        EXPECT_LE(need, room) << c.panel << ", " << c.state << ", at " << scale << "x: \""
                              << Steinberg::utf16ToUtf8(drawn.text) << "\" at " << -drawn.height << " px needs " << need
                              << " px " << (wrapped ? "of height" : "of width") << ", its box has " << room;
      }
    }
  }
};

class EveryPanelState : public PanelTextFit, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EveryPanelState, EveryTextFitsItsBoxAtEveryScale) {
  // at() throws on an index outside the list rather than reading past it.
  const PanelCase c = panelCases().at(GetParam());
  PluginUnderTest plugin(c.kind);
  PanelState state;
  if (c.prepare) c.prepare(*plugin, state);
  expectEveryTextFits(c, *plugin, state);
}

// The range size is taken once, when the suite is instantiated.
INSTANTIATE_TEST_SUITE_P(Panels, EveryPanelState, ::testing::Range<std::size_t>(0, panelCases().size()));

// A file on its way in: the status line names it with the progress while the decode is held.
TEST_F(PanelTextFit, TheLoadingLineOfALongFileNameFits) {
  PluginUnderTest plugin(ModuleKind::Player);
  std::atomic<bool> started{false};
  // The stub reports 100 of 100 bytes, signals that it started, then spins until cancellation is
  // requested and throws DecodeCancelled. The load therefore stays in progress while the panel
  // paints.
  plugin->fileLoader.setDecodeFunction([&](const std::filesystem::path&, std::uint64_t, plugins::DecodeProgress* progress) {
    progress->bytesTotal.store(100);
    progress->bytesDone.store(100);
    started.store(true);
    while (!progress->cancelRequested.load()) std::this_thread::yield();
    throw plugins::DecodeCancelled();
    return plugins::DecodedAudio{};
  });
  plugin->loadingPath = kLongPath;
  // The second argument, 1u << 20, is 1048576.
  plugin->fileLoader.start(std::filesystem::path(kLongPath), 1u << 20);
  while (!started.load()) std::this_thread::yield();
  PanelState state;
  expectEveryTextFits({"PLAYER", "loading a long file name", ModuleKind::Player, {}}, *plugin, state);
  // Cancelling lets the stub's loop end. Without it the loader would keep spinning after the test.
  plugin->cancelFileLoad();
}

// A loaded file's information line at its widest, with the waveform drawn.
TEST_F(PanelTextFit, TheInformationLineOfAWideFileFits) {
  PluginUnderTest plugin(ModuleKind::Player);
  plugins::DecodedAudio audio;
  // 64 channels at 384000 Hz, with 64 * 20000 = 1280000 samples, make 20000 frames.
  audio.channelCount = 64;
  audio.sampleRate = 384000;
  audio.samples.assign(64u * 20000u, 0.25f);
  ScopedLatestAudio latest(*plugin, std::move(audio));
  plugin->modulePath = kLongPath;
  PanelState state;
  expectEveryTextFits({"PLAYER", "a 64-channel file loaded", ModuleKind::Player, {}}, *plugin, state);
}

}  // namespace
}  // namespace varnolith::testing
