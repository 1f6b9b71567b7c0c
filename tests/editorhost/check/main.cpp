// editorhost-check: opens one bundle's editor in the VST 3 SDK's own editor host, on an Xvfb of
// its own, and checks what a user would see and do: the whole panel as the bundle's snapshot
// shows it, clicks, drags, wheel notches and double-clicks that change it, a right-click with no
// host menu that changes nothing, PLAYER's and RECORDER's file chooser answered and
// cancelled with the host alive, and closing the window ending the host with exit code 0.
//
//   editorhost-check --tools DIR --bundle B.vst3 --work DIR                      (Linux editorhost)
//   editorhost-check --tools DIR --bundle B.vst3 --work DIR --wine WINE --scale S [--reference PNG]
//                                                            (windows/editorhost.exe under Wine)
// Exit 0: passed; 1: failed (each failure on a line of its own); 77: the SDK tools are absent.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "x_session.h"

namespace fs = std::filesystem;
using namespace varnolith::editorhost;

namespace {

constexpr int kSkip = 77;
int failures = 0;

void fail(const std::string& what) {
  std::cout << "FAILED: " << what << std::endl;
  ++failures;
}

struct Options {
  fs::path tools;
  fs::path bundle;
  fs::path work;
  std::string wine;  // empty: the Linux host
  double scale = 1.0;
  fs::path reference;
};

// One thing a user does, in panel units (the panel at scale 1), and where the panel must change.
struct Step {
  // Wheel: x2 notches up. RightClick: the host has no menu to show, so nothing may change.
  enum class Kind { Click, Drag, ChooseFile, CancelChooser, Wheel, DoubleClick, RightClick } kind;
  int x1, y1, x2, y2;
  Box changes;
  const char* what;
  bool asFirstShown = false;  // `changes` must then look as when the panel was first shown
};

constexpr Box kWhole{0, 0, 960, 580};

std::vector<Step> stepsFor(const std::string& name) {
  using K = Step::Kind;
  const Step gainDrag{K::Drag, 900, 400, 300, 400, {17, 360, 925, 445}, "gain slider dragged to the left"};
  const Step moreInputs{K::Click, 146, 244, 0, 0, kWhole, "one bus more"};
  const Box gainRow{17, 360, 925, 445};
  if (name == "VarnolithInput" || name == "VarnolithOutput") {
    return {gainDrag,
            {K::Wheel, 300, 400, 2, 0, gainRow, "two wheel notches up on the gain slider"},
            {K::DoubleClick, 300, 400, 0, 0, gainRow, "gain slider double-clicked back to 0 dB", true},
            {K::RightClick, 500, 400, 0, 0, kWhole, "gain slider right-clicked"}};
  }
  if (name == "VarnolithSumming" || name == "VarnolithBreakout" || name == "VarnolithDistributor") {
    return {moreInputs, gainDrag};
  }
  if (name == "VarnolithFaderBank") {
    return {{K::Click, 76, 218, 0, 0, {38, 204, 114, 235}, "mute of strip 1"},
            {K::Drag, 77, 258, 77, 400, {30, 240, 120, 470}, "fader 1 pulled down"},
            {K::Wheel, 77, 300, 3, 0, {30, 240, 120, 470}, "three wheel notches up on fader 1"},
            {K::DoubleClick, 77, 300, 0, 0, {30, 240, 120, 470}, "fader 1 double-clicked back to 0 dB", true},
            {K::RightClick, 77, 300, 0, 0, kWhole, "fader 1 right-clicked"}};
  }
  if (name == "VarnolithPlayer") {
    return {{K::ChooseFile, 100, 130, 0, 0, kWhole, "Open audio: a file chosen"},
            {K::CancelChooser, 100, 130, 0, 0, kWhole, "Open audio: the chooser cancelled"},
            {K::Click, 600, 133, 0, 0, {498, 112, 770, 155}, "follow transport"}};
  }
  if (name == "VarnolithRecorder") {
    return {{K::ChooseFile, 100, 130, 0, 0, kWhole, "New WAV file: a file chosen"},
            {K::CancelChooser, 100, 130, 0, 0, kWhole, "New WAV file: the chooser cancelled"},
            {K::Click, 250, 440, 0, 0, kWhole, "maximum tail up"}};
  }
  return {};
}

// A short 16-bit stereo WAV for PLAYER to load.
void writeWav(const fs::path& file) {
  const std::uint32_t frames = 4800;
  const std::uint32_t bytes = frames * 4;
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v));
  }
}

// A zenity on PATH that answers its n-th call with the file answer-<n> (cancels without one) and
// counts its calls.
fs::path stubChooser(const fs::path& dir) {
  fs::create_directories(dir);
  std::ofstream script(dir / "zenity");
  script << "#!/bin/sh\ncd '" << dir.string() << "' || exit 2\n"
         << "n=$(($(cat calls 2>/dev/null || echo 0) + 1))\n"
         << "if [ -f answer-$n ]; then cat answer-$n; status=0; else status=1; fi\n"
         << "echo $n > calls\nexit $status\n";
  script.close();
  fs::permissions(dir / "zenity", fs::perms::owner_all);
  return dir;
}

int chooserCalls(const fs::path& dir) {
  std::ifstream in(dir / "calls");
  int n = 0;
  in >> n;
  return n;
}

fs::path snapshotOf(const fs::path& bundle, bool twice) {
  const fs::path folder = bundle / "Contents" / "Resources" / "Snapshots";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const bool doubled = name.ends_with("_snapshot_2.0x.png");
    if ((twice && doubled) || (!twice && name.ends_with("_snapshot.png"))) return entry.path();
  }
  return {};
}

// Grabs until `done` accepts the picture or the time is up; the last picture stays in `image`.
template <typename Accept>
bool grabUntil(XServer& x, ::Window window, Image& image, int timeoutMs, Accept done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (x.grab(window, image) && done(image)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

Box scaled(Box b, double scale) {
  return {static_cast<int>(b.left * scale), static_cast<int>(b.top * scale), static_cast<int>(std::ceil(b.right * scale)),
          static_cast<int>(std::ceil(b.bottom * scale))};
}


int run(const Options& o) {
  const std::string name = o.bundle.stem().string();
  const bool windows = !o.wine.empty();
  const fs::path host = o.tools / (windows ? "windows/editorhost.exe" : "linux/editorhost");
  if (!fs::exists(host)) {
    std::cout << "SDK host tools not found at " << o.tools.string() << ": skipped" << std::endl;
    return kSkip;
  }
  fs::create_directories(o.work);
  const int width = static_cast<int>(std::lround(960 * o.scale));
  const int height = static_cast<int>(std::lround(580 * o.scale));
  const fs::path referencePath = !o.reference.empty() ? o.reference : snapshotOf(o.bundle, o.scale == 2.0);
  Image reference;
  if (!loadPng(referencePath.string(), reference) || reference.width != width || reference.height != height) {
    fail("no " + std::to_string(width) + " x " + std::to_string(height) + " snapshot at '" + referencePath.string() + "'");
    return 1;
  }

  XServer x;
  if (!x.running()) {
    fail("Xvfb did not start (scripts/install-deps.sh installs it)");
    return 1;
  }
  const fs::path chooser = stubChooser(o.work / "chooser");
  fs::remove(chooser / "calls");
  std::vector<std::string> environment = {"DISPLAY=" + x.name()};
  std::vector<std::string> argv;
  if (windows) {
    argv = {o.wine, host.string(), "Z:" + fs::absolute(o.bundle).string()};
  } else {
    const char* path = std::getenv("PATH");
    environment.push_back("PATH=" + chooser.string() + ":" + (path ? path : "/usr/bin:/bin"));
    // No session bus: a desktop's file-chooser portal would be asked before the stub zenity.
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (o.work / "no-bus").string());
    argv = {host.string(), o.bundle.string()};
  }
  Process process(argv, environment, (o.work / "host.log").string());
  if (!process.started()) {
    fail("could not start " + host.string());
    return 1;
  }
  std::string seen = "no window";
  const ::Window window = x.waitForWindow("Editor", width, height, windows ? 60000 : 15000, seen);
  if (window == None) {
    fail("no " + std::to_string(width) + " x " + std::to_string(height) + " host window; seen: " + seen +
         (process.alive() ? "" : ", host ended with " + std::to_string(process.wait(0))));
    std::cout << process.output();
    return 1;
  }
  // The SDK's Linux host embeds into a container of its own with a one-pixel border: the panel
  // starts where the embedded window does, and is compared there. Under Wine the panel is the
  // window's client area.
  int dx = 0;
  int dy = 0;
  x.embeddedOffset(window, dx, dy);
  Image shown;
  // The Linux host shows our own pixels: every one must match. Wine's GDI sets text with another
  // rasteriser than our headless painter, so there only the pixels away from text and edges count
  // (most of the panel); of those, 1 in 500 may differ where Wine's text runs a little wider. A
  // clipped, misplaced or wrongly scaled panel differs in a third of them or more.
  const std::vector<bool> flat = flatPixels(reference, 3);
  const std::vector<bool>* compared = windows ? &flat : nullptr;
  const long allowed = windows ? static_cast<long>(std::count(flat.begin(), flat.end(), true) / 500) : 0;
  // The Linux host's own container border clips the panel's last column and row, whatever the
  // plug-in: there the covered part is compared, and the panel must start at the border.
  if (!windows && (dx > 1 || dy > 1)) {
    fail("the panel starts at (" + std::to_string(dx) + ", " + std::to_string(dy) + ") of the host window");
  }
  auto differing = [&](const Image& i) { return differingPixelsAt(i, reference, dx, dy, windows, compared); };
  if (windows) {
    std::cout << "comparing " << std::count(flat.begin(), flat.end(), true) << " of " << flat.size()
              << " pixels (those away from text and edges)" << std::endl;
  }
  if (!grabUntil(x, window, shown, 10000, [&](const Image& i) { return differing(i) <= allowed || !process.alive(); }) ||
      differing(shown) > allowed) {
    savePng((o.work / "shown.png").string(), shown);
    fail("the host window is not the panel: " + std::to_string(differing(shown)) + " pixels differ from " +
         referencePath.string() + " (allowed " + std::to_string(allowed) + "), see " + (o.work / "shown.png").string());
  }
  std::cout << "panel shown at " << width << " x " << height << " from (" << dx << ", " << dy << ") of the host window, "
            << differing(shown) << " pixels differ from the snapshot" << std::endl;

  for (const Step& step : windows ? std::vector<Step>{} : stepsFor(name)) {
    Image before;
    x.grab(window, before);
    const Box region = scaled(step.changes, o.scale);
    auto p = [&](int v) { return static_cast<int>(std::lround(v * o.scale)); };
    const int calls = chooserCalls(chooser);
    switch (step.kind) {
      case Step::Kind::ChooseFile: {
        fs::path answer = o.work / (name == "VarnolithPlayer" ? "tone.wav" : "take.wav");
        fs::remove(answer);
        if (name == "VarnolithPlayer") writeWav(answer);
        std::ofstream(chooser / ("answer-" + std::to_string(calls + 1))) << answer.string() << "\n";
        x.click(window, p(step.x1), p(step.y1));
        break;
      }
      case Step::Kind::CancelChooser:
      case Step::Kind::Click:
        x.click(window, p(step.x1), p(step.y1));
        break;
      case Step::Kind::Drag:
        x.drag(window, p(step.x1), p(step.y1), p(step.x2), p(step.y2));
        break;
      case Step::Kind::Wheel:
        x.press(window, p(step.x1), p(step.y1), 4, step.x2);
        break;
      case Step::Kind::DoubleClick:
        x.press(window, p(step.x1), p(step.y1), 1, 2);
        break;
      case Step::Kind::RightClick:
        x.press(window, p(step.x1), p(step.y1), 3, 1);
        break;
    }
    Image after;
    if (step.kind == Step::Kind::RightClick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      x.grab(window, after);
      if (differingPixels(after, before) != 0) fail(std::string(step.what) + ": the panel changed");
    } else if (step.kind == Step::Kind::CancelChooser) {
      // Nothing to see: wait for the chooser to have answered, then for a few of the editor's ticks.
      const bool asked = grabUntil(x, window, after, 5000, [&](const Image&) { return chooserCalls(chooser) > calls; });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      x.grab(window, after);
      if (!asked) fail(std::string(step.what) + ": the chooser was never started");
      if (differingPixels(after, before) != 0) fail(std::string(step.what) + ": the panel changed");
    } else if (!grabUntil(x, window, after, 5000, [&](const Image& i) {
                 return differingPixels(i, before, region) > 0 &&
                        (!step.asFirstShown || differingPixels(i, shown, region) == 0);
               })) {
      fail(std::string(step.what) + (step.asFirstShown && differingPixels(after, before, region) > 0
                                         ? ": the panel changed there, but not back to how it was first shown"
                                         : ": the panel did not change there"));
    }
    if (step.kind == Step::Kind::ChooseFile && name == "VarnolithPlayer") {
      // The file loads off the host's UI thread: the panel shows the load, then the file. The next
      // step starts from the panel at rest: unchanged for a second, ten of the editor's ticks, since
      // a loaded machine can hold the load's last step back for several of them.
      Image previous = after;
      auto since = std::chrono::steady_clock::now();
      const bool rests = grabUntil(x, window, after, 5000, [&](const Image& i) {
        if (differingPixels(i, previous) != 0) {
          previous = i;
          since = std::chrono::steady_clock::now();
          return false;
        }
        return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(1000);
      });
      if (!rests) fail(std::string(step.what) + ": the panel never came to rest after the file was chosen");
    }
    if (!process.alive()) {
      fail(std::string(step.what) + ": the host ended with " + std::to_string(process.wait(0)));
      std::cout << process.output();
      return 1;
    }
    std::cout << step.what << ": done, host alive" << std::endl;
  }

  x.requestClose(window);
  const int status = process.wait(windows ? 30000 : 10000);
  const std::string output = process.output();
  if (status != 0) fail("closing the window ended the host with " + std::to_string(status) + " (0 expected)");
  for (const char* sign : {"free()", "double free", "Segmentation", "Unhandled", "failed", "error"}) {
    if (output.find(sign) != std::string::npos) fail(std::string("the host said '") + sign + "'");
  }
  if (failures) {
    std::cout << "host output:\n" << output;
  } else {
    std::cout << "closed: exit code 0" << std::endl;
  }
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--tools") o.tools = value;
    else if (key == "--bundle") o.bundle = value;
    else if (key == "--work") o.work = value;
    else if (key == "--wine") o.wine = value;
    else if (key == "--scale") o.scale = std::stod(value);
    else if (key == "--reference") o.reference = value;
    else {
      std::cerr << "unknown option " << key << "\n";
      return 2;
    }
  }
  if (o.tools.empty() || o.bundle.empty() || o.work.empty() || argc % 2 == 0) {
    std::cerr << "usage: editorhost-check --tools DIR --bundle B.vst3 --work DIR [--wine WINE --scale S "
                 "[--reference PNG]]\n";
    return 2;
  }
  return run(o);
}
