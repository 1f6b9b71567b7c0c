/*
 * Paints the whole editor panel of one module from live plugin parameters and engine state. The
 * header is drawn first over a freshly filled background. One of three bodies follows, chosen by
 * module kind: the paged fader bank, the transport panel for Player and Recorder, or the routing
 * panel for every other kind. The meters are painted last. Parameters are read as normalized
 * values and mapped to pixel positions or text. The only panel-state writes are the fader page
 * clamp and, through paintReadouts, the readout values taken as shown.
 */
#include "editor/paint_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/layout.h"
#include "editor/meters.h"
#include "editor/palette.h"
#include "editor/panel_state.h"
#include "editor/readouts.h"
#include "editor/status_text.h"
#include "params/gain_law.h"
#include "params/parameter_ids.h"
#include "plugin/utility_plugin.h"
#include "vst3/string16.h"

namespace varnolith::plugins {

namespace {

using namespace layout;
using std::int32_t;

// Each byte becomes one UTF-16 unit, so this is right only for ASCII text such as snprintf and
// to_string output.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Formats gainDecibels of the normalized value with one decimal into a fixed buffer, then widens
// it.
std::u16string decibelText(double normalized) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.1f dB", gainDecibels(normalized));
  // A level a hair below 0 dB rounds to zero and must not read as "-0.0".
  if (std::strcmp(buffer, "-0.0 dB") == 0) return u"0.0 dB";
  return ascii(buffer);
}

// 0..63, one less than the number of strips or branches.
int32_t activeIndex(const UtilityPlugin& plugin) {
  return activeStripCount(plugin.parameters.readParameter(kActiveStrips)) - 1;
}

void paintHeader(UtilityPlugin& plugin, Canvas& canvas) {
  // The whole 960-wide panel is cleared first; every later draw paints over it, and the header
  // band covers rows 0 to 87 with its rule on row 87.
  canvas.fillBox(Rect{0, 0, kPanelWidth, kPanelHeight}, palette::kBackground);
  canvas.fillBox(Rect{0, 0, kPanelWidth, 88}, palette::kHeaderBand);
  canvas.drawLabel(Rect{26, 13, 820, 46}, ascii(moduleDisplayName(plugin.kind)), palette::kPrimaryText, 27, true,
                   TextLayout::SingleLine);
  canvas.drawLabel(Rect{28, 49, 890, 75}, u"Independent VST3 module  /  realtime audio  /  host-controlled ports",
                   palette::kSecondaryText, 13, false, TextLayout::SingleLine);
  canvas.drawLine(0, 87, kPanelWidth, 87, palette::kHeaderRule, 1);
}

void paintFaderBank(UtilityPlugin& plugin, PanelState& state, Canvas& canvas) {
  // n is the last strip index, so n / kStripsPerPage is the last page index: with 8 strips a page
  // and 20 strips, n = 19 and the last page is 2.
  const int32_t n = activeIndex(plugin);
  const int32_t strips = n + 1;
  // Pulls the remembered page back into range when the strip count has shrunk since the page was
  // chosen; this write persists in the panel state.
  state.faderPage = std::clamp(state.faderPage, 0, n / kStripsPerPage);

  canvas.drawLabel(Rect{24, 99, 515, 130}, u"Independent strips: each input goes only to its own output.",
                   palette::kAccent, 15, false, TextLayout::SingleLine);
  canvas.drawButton(kFewerStrips, u"\u2212", false);
  canvas.drawButton(kMoreStrips, u"+", false);
  canvas.drawLabel(Rect{756, 101, 930, 135}, ascii(std::to_string(strips) + " strips"), palette::kPrimaryText, 17,
                   true, TextLayout::SingleLine);

  for (int32_t slot = 0; slot < kStripsPerPage; ++slot) {
    // c is the strip index shown in this slot; the break leaves the remaining slots of a partly
    // filled last page empty.
    const int32_t c = state.faderPage * kStripsPerPage + slot;
    if (c >= strips) break;
    const int32_t x = stripX(slot);
    canvas.fillBox(Rect{x - 88, 154, x + 14, 512}, palette::kStripFace);
    canvas.drawLine(x - 88, 154, x + 14, 154, palette::kAccent, 3);
    canvas.drawLabel(Rect{x - 84, 158, x + 10, 181}, ascii("FADER " + std::to_string(c + 1)), palette::kPrimaryText,
                     15, true, TextLayout::SingleLine);
    // Only a one-channel input bus reads as mono; any other count is labelled stereo.
    const bool mono = plugin.inputBusChannelCount(c) == 1;
    canvas.drawLabel(Rect{x - 84, 181, x + 10, 201}, mono ? u"MONO \u2192 MONO" : u"STEREO \u2192 STEREO",
                     palette::kSecondaryText, 10, false, TextLayout::SingleLine);
    // Mute and gain parameters of strip c sit at their base id plus c; a normalized value above
    // 0.5 counts as on.
    const bool muted = plugin.parameters.readParameter(kFaderMuteBase + static_cast<std::uint32_t>(c)) > 0.5;
    canvas.drawButton(muteButton(x), muted ? u"MUTED" : u"Mute", muted);
    canvas.fillBox(Rect{x - 41, kFaderTop, x - 33, 445}, palette::kFaderTrack);
    // Tick marks every 31 pixels from kFaderTop down to row 474.
    for (int32_t y = kFaderTop; y < 475; y += 31) canvas.drawLine(x - 71, y, x - 49, y, palette::kTick, 1);
    const double g = plugin.parameters.readParameter(kFaderGainBase + static_cast<std::uint32_t>(c));
    // A gain of 1 puts the knob centre at kFaderTop and 0 puts it kFaderTravel lower; with a
    // travel of 240, g = 0.5 lands 120 pixels down, truncated toward the top.
    const int32_t ky = kFaderTop + static_cast<int32_t>(std::trunc((1.0 - g) * kFaderTravel));
    canvas.drawKnob(Rect{x - 56, ky - 22, x - 17, ky + 22});
    canvas.drawLabel(Rect{x - 84, 461, x + 10, 491}, decibelText(g), palette::kPrimaryText, 15, true,
                     TextLayout::Centered);
  }

  canvas.drawButton(kPreviousPage, u"\u2039", false);
  canvas.drawButton(kNextPage, u"\u203A", false);
  canvas.drawLabel(Rect{169, 525, 920, 560}, u"No internal summing. Connect strip outputs to SUMMING when needed.",
                   palette::kSecondaryText, 14, false, TextLayout::SingleLine);
}

// Input and Output leave the suffix empty, which hides the count controls; Summing, Breakout and
// every other kind show a count of inputs, lanes or branches.
void paintRouting(UtilityPlugin& plugin, Canvas& canvas) {
  std::u16string description;
  std::u16string suffix;
  switch (plugin.kind) {
    case ModuleKind::Input:
      description = u"Expose audio supplied by the DAW or rack input. Hardware selection belongs to the host.";
      break;
    case ModuleKind::Output:
      description = u"Pass audio to a host-routed output. Hardware selection belongs to the host.";
      break;
    case ModuleKind::Summing:
      description = u"Add independent mono / stereo inputs into one output. Neutral digital addition.";
      suffix = u" active inputs";
      break;
    case ModuleKind::Breakout:
      description =
          u"Separate a multichannel input into individual mono outputs. Each output carries one input lane.";
      suffix = u" enabled output lanes";
      break;
    default:
      description = u"Copy the input to independent output branches. Connect any branch to an effect.";
      suffix = u" active branches";
      break;
  }
  canvas.drawLabel(Rect{28, 112, 920, 190}, description, palette::kPrimaryText, 23, true, TextLayout::Wrapped);
  if (!suffix.empty()) {
    canvas.drawButton(kFewerCount, u"\u2212", false);
    canvas.drawButton(kMoreCount, u"+", false);
    // The count comes from the same active-strips parameter as the fader bank, so it reads 1 to
    // 64.
    canvas.drawLabel(Rect{207, 222, 890, 266}, ascii(std::to_string(activeIndex(plugin) + 1)) + suffix,
                     palette::kAccent, 23, true, TextLayout::SingleLine);
  }
  canvas.drawLabel(Rect{30, 320, 920, 355}, u"Output gain", palette::kSecondaryText, 15, false,
                   TextLayout::SingleLine);
  canvas.fillBox(Rect{kGainLeft, 397, 900, 406}, palette::kGainTrack);
  const double v = plugin.parameters.readParameter(kGain);
  // The normalized gain 0..1 maps the knob centre from kGainLeft to kGainLeft + kGainTravel,
  // truncated to whole pixels.
  const int32_t kx = kGainLeft + static_cast<int32_t>(std::trunc(v * kGainTravel));
  canvas.drawKnob(Rect{kx - 20, 375, kx + 20, 430});
  canvas.drawLabel(Rect{31, 448, 919, 491}, decibelText(v), palette::kAccent, 24, true, TextLayout::SingleLine);
  canvas.drawLabel(Rect{30, 517, 920, 563},
                   u"Extra DAW buses must be enabled by the host. Inactive or disconnected inputs are silent.",
                   palette::kSecondaryText, 14, false, TextLayout::SingleLine);
}

// Player and Recorder share the buttons and status line and differ only in labels and in the body
// below.
void paintTransport(UtilityPlugin& plugin, PanelState& state, Canvas& canvas) {
  const bool player = plugin.kind == ModuleKind::Player;
  canvas.drawButton(kFileButton, player ? u"Open audio\u2026" : u"New WAV file\u2026", false);
  // The run button is drawn lit while the play/record parameter is above 0.5.
  canvas.drawButton(kRunButton, player ? u"Play" : u"Record", plugin.parameters.readParameter(kPlayRecord) > 0.5);
  canvas.drawButton(kStopButton, u"Stop", false);
  canvas.drawButton(kTransportButton, u"Follow DAW transport",
                    plugin.parameters.readParameter(kFollowTransport) > 0.5);
  std::u16string status;
  // A pending notice replaces the composed status until it is cleared.
  const std::string text = state.notice.empty() ? composeStatusText(plugin) : state.notice;
  // Text that fails UTF-8 conversion shows a single replacement character.
  if (!Steinberg::utf8ToUtf16(text, status)) status = u"\uFFFD";
  canvas.drawLabel(Rect{28, 169, 929, 218}, status, palette::kAccent, 15, false, TextLayout::Wrapped);

  if (player) {
    canvas.fillBox(readouts::kWaveformBox, palette::kWaveformField);
    // One atomic load of the decoded file; a null pointer and an empty file both show the prompt
    // instead of a waveform.
    const DecodedAudio* audio = plugin.player.latest.load();
    const std::uint64_t frames = audio ? audio->frameCount() : 0;
    if (frames == 0) {
      canvas.drawLabel(Rect{40, 300, 920, 375}, u"Choose an audio file to see its waveform.", palette::kSecondaryText, 19,
                       false, TextLayout::Centered);
    } else {
      // All columns 1 to kColumns are drawn here, where the incremental repaint redraws only the
      // columns under pending regions.
      paintWaveformColumns(*audio, frames, 1, readouts::kColumns, canvas);
      canvas.drawLabel(Rect{36, 461, 560, 492},
                       ascii(std::to_string(frames) + " frames  /  " + std::to_string(audio->sampleRate) +
                             " Hz  /  " + std::to_string(audio->channelCount) + " channels"),
                       palette::kSecondaryText, 14, false, TextLayout::SingleLine);
    }
    // Readouts come after the waveform so the playhead lands on top of it, and paintReadouts
    // records what it drew as shown.
    paintReadouts(plugin, state, canvas);
    // Left of the meters, in two lines.
    canvas.drawLabel(Rect{28, 523, 560, 575},
                     u"WAV, RF64, AIFF: PCM 16/24/32-bit or float32. FLAC: 16/24-bit. Preloaded, maximum 512 MiB decoded.",
                     palette::kSecondaryText, 14, false, TextLayout::Wrapped);
    // Returning here keeps the recorder's texts and tail controls off the player panel.
    return;
  }

  canvas.drawLabel(Rect{30, 244, 916, 304},
                   u"Prepare the file first. Recording runs on the shared host sample clock.", palette::kPrimaryText,
                   20, true, TextLayout::Wrapped);
  canvas.drawLabel(Rect{30, 324, 916, 392},
                   u"On transport stop, capture the effect tail until 0.5 seconds of silence or the maximum tail. "
                   u"Audio passes through unchanged.",
                   palette::kSecondaryText, 17, false, TextLayout::Wrapped);
  canvas.drawButton(kTailDown, u"Tail \u2212", false);
  canvas.drawButton(kTailUp, u"Tail +", false);
  // Rounded: steps of five seconds land a hair below the whole second (114.999... for 115).
  const long long seconds = std::llround(plugin.parameters.readParameter(kMaximumTail) * 3600.0);
  canvas.drawLabel(Rect{341, 421, 590, 460}, ascii("Maximum tail: " + std::to_string(seconds) + " s"),
                   palette::kAccent, 17, true, TextLayout::SingleLine);
  paintReadouts(plugin, state, canvas);
  canvas.drawLabel(Rect{28, 523, 590, 563}, u"New files only: existing recordings are never intentionally overwritten.",
                   palette::kSecondaryText, 14, false, TextLayout::SingleLine);
}

}  // namespace

// Header, body and meters are painted in that order, so the meters lie above everything the body
// draws.
void paintPanel(UtilityPlugin& plugin, PanelState& state, Canvas& canvas) {
  paintHeader(plugin, canvas);
  switch (plugin.kind) {
    case ModuleKind::FaderBank:
      paintFaderBank(plugin, state, canvas);
      break;
    case ModuleKind::Player:
    case ModuleKind::Recorder:
      paintTransport(plugin, state, canvas);
      break;
    default:
      paintRouting(plugin, canvas);
      break;
  }
  paintMeters(plugin, state, canvas);
}

}  // namespace varnolith::plugins
