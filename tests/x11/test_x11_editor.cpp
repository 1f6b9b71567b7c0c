// The editor in a real X server: every panel as the headless painter draws it, clicks and drags
// reaching the host, the desktop chooser answering, and attach/remove repeats leaking nothing.
#include <cairo.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "support/wav_file.h"
#include "xvfb.h"

namespace varnolith::testing {
namespace {

namespace fs = std::filesystem;

class X11Editor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Xvfb();
    folder = fs::temp_directory_path() / ("varnolith-x11-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    fs::remove_all(folder);
  }
  void SetUp() override { ASSERT_TRUE(server->running()) << "Xvfb is missing: run scripts/install-deps.sh"; }

  // Runs `varnolith-host editor` on the test's display, with `path` first on PATH.
  static CommandResult editor(const std::string& kind, const std::string& arguments, const std::string& path = "") {
    std::string command = "DISPLAY=" + server->display() + noBus();
    if (!path.empty()) command += " PATH=" + path + ":$PATH";
    command += std::string(" ") + VARNOLITH_HOST + " editor " + VARNOLITH_BUNDLES + "/Varnolith" + kind + ".vst3 " +
               arguments;
    return runCommand(command);
  }

  // No session bus: a desktop's file-chooser portal would be asked before the stub choosers
  // (test_x11_portal.cpp has a bus and a portal of its own).
  static std::string noBus() { return " DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus").string(); }

  // A chooser named `program` (zenity unless told) that notes its arguments and answers `answer`
  // (or cancels when empty).
  static fs::path stubChooser(const std::string& name, const std::string& answer,
                              const std::string& program = "zenity") {
    const fs::path dir = folder / name;
    fs::create_directories(dir);
    std::ofstream script(dir / program);
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << (dir / "arguments").string() << "\n";
    script << (answer.empty() ? "exit 1\n" : "echo '" + answer + "'\n");
    script.close();
    fs::permissions(dir / program, fs::perms::owner_all);
    return dir;
  }

  // The headless painter's PNGs of every panel, made once for the suite.
  static fs::path snapshots() {
    const fs::path dir = folder / "snapshots";
    if (!fs::exists(dir / "player-default.png")) {
      const CommandResult painted = runCommand(std::string(VARNOLITH_SNAPSHOT) + " " + dir.string());
      EXPECT_EQ(painted.status, 0) << painted.output;
    }
    return dir;
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static inline Xvfb* server = nullptr;
  static inline fs::path folder;
};

// Pixels that differ between two PNGs of the same size, in rows top..bottom-1 (all rows when
// bottom is 0); -1 when they cannot be compared.
long differingPixels(const fs::path& a, const fs::path& b, int top = 0, int bottom = 0) {
  cairo_surface_t* first = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* second = cairo_image_surface_create_from_png(b.c_str());
  long differing = -1;
  if (cairo_surface_status(first) == CAIRO_STATUS_SUCCESS && cairo_surface_status(second) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(first) == cairo_image_surface_get_width(second) &&
      cairo_image_surface_get_height(first) == cairo_image_surface_get_height(second)) {
    differing = 0;
    const int width = cairo_image_surface_get_width(first);
    for (int y = top; y < (bottom ? bottom : cairo_image_surface_get_height(first)); ++y) {
      const auto* p = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(first) +
                                                             y * cairo_image_surface_get_stride(first));
      const auto* q = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(second) +
                                                             y * cairo_image_surface_get_stride(second));
      for (int x = 0; x < width; ++x) differing += (p[x] & 0xFFFFFF) != (q[x] & 0xFFFFFF) ? 1 : 0;
    }
  }
  cairo_surface_destroy(first);
  cairo_surface_destroy(second);
  return differing;
}

TEST_F(X11Editor, EveryPanelOnScreenEqualsTheHeadlessSnapshot) {
  const fs::path painted = snapshots();
  const std::pair<const char*, const char*> kinds[] = {
      {"Input", "input"},   {"Output", "output"},     {"Summing", "summing"},      {"Breakout", "breakout"},
      {"Player", "player"}, {"Recorder", "recorder"}, {"FaderBank", "fader-bank"}, {"Distributor", "distributor"}};
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(kind);
    const fs::path shot = folder / (std::string(name) + "-x11.png");
    const CommandResult run = editor(kind, "--screenshot " + shot.string());
    ASSERT_EQ(run.status, 0) << run.output;
    // An XEmbed client: embedders refuse a child without it.
    EXPECT_NE(run.output.find("_XEMBED_INFO version 0 flags 1"), std::string::npos) << run.output;
    EXPECT_EQ(differingPixels(shot, painted / (std::string(name) + "-default.png")), 0);
  }
}

// A desktop scale the host tells after it made its window from getSize: the view asks the frame
// for the scaled size, the host's window and the editor's X child follow, and the whole panel is
// drawn at that scale.
TEST_F(X11Editor, AScaleToldAfterTheWindowWasMadeResizesTheHostWindowAndTheChild) {
  const fs::path reference = folder / "input-1.5.png";
  const CommandResult painted =
      runCommand(std::string(VARNOLITH_SNAPSHOT) + " --kind 1 --scale 1.5 " + reference.string());
  ASSERT_EQ(painted.status, 0) << painted.output;
  const fs::path shot = folder / "input-1.5-x11.png";
  const CommandResult run = editor("Input", "--scale 1.5 --drag 1350,600,450,600 --screenshot " + shot.string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("resizeView 1440 870"), std::string::npos) << run.output;
  EXPECT_TRUE(std::regex_search(run.output, std::regex("performEdit 1 0\\.[0-3]"))) << "window pixels reach the slider";
  // The slider and its value moved: compare everything but their rows.
  EXPECT_EQ(differingPixels(shot, reference, 0, 540), 0) << "the 1440 x 870 panel, whole";
  EXPECT_EQ(differingPixels(shot, reference, 750, 870), 0);
}

TEST_F(X11Editor, ClicksAndDragsReachTheHostThroughPerformEdit) {
  struct Case {
    const char* kind;
    const char* steps;
    const char* expected;  // a line the host must print
  };
  const Case cases[] = {
      {"FaderBank", "--click 76,218", "performEdit 200 1"},                              // mute, strip 1
      {"FaderBank", "--click 720,117 --click 119,541 --click 76,218", "performEdit 208 1"},  // page 2, mute strip 9
      {"FaderBank", "--drag 77,258,77,400", "performEdit 100 0\\.[0-4]"},                // fader 1 pulled down
      {"Output", "--drag 900,400,300,400", "performEdit 1 0\\.[0-3]"},                   // gain slider to the left
      {"Summing", "--click 146,244", "performEdit 0 0\\.12698"},  // one input more: 8 of 64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.steps);
    const CommandResult run = editor(c.kind, std::string(c.steps) + " --settle 150");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex(c.expected))) << run.output;
  }
}

TEST_F(X11Editor, WheelNotchesAndADoubleClickResetReachTheHostAsOneGestureEach) {
  struct Case {
    const char* kind;
    const char* steps;
    const char* expected;  // the host's lines, in order
  };
  const Case cases[] = {
      // Gain at 0 dB (15/17), two notches up: +1 dB and +2 dB, then the pause closes the gesture.
      {"Input", "--wheel 400,400,2 --wait 600",
       "beginEdit 1\nperformEdit 1 0\\.892157\nperformEdit 1 0\\.901961\nendEdit 1\n"},
      {"FaderBank", "--wheel 77,300,-1 --wait 600", "beginEdit 100\nperformEdit 100 0\\.872549\nendEdit 100\n"},
      {"Summing", "--wheel 100,244,1 --wait 600", "beginEdit 0\nperformEdit 0 0\\.126984\nendEdit 0\n"},
      // Fader 1 pulled down, then a double click on its readout: back to 0 dB in one edit.
      {"FaderBank", "--drag 77,280,77,400 --click 77,475 --click 77,475",
       "performEdit 100 0\\.[0-7]\\d*\nendEdit 100\nbeginEdit 100\nperformEdit 100 0\\.882353\nendEdit 100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.steps);
    const CommandResult run = editor(c.kind, std::string(c.steps) + " --settle 150");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex(c.expected))) << run.output;
  }
}

// A right-click asks the host's component handler for its menu, for the parameter of the control
// under the pointer, and pops it up there in the view's pixels; the editor lets go of the menu and
// of IComponentHandler3 (the host fails otherwise). Nothing is edited.
TEST_F(X11Editor, ARightClickShowsTheHostsMenuForTheControlUnderThePointer) {
  struct Case {
    const char* kind;
    const char* steps;
    const char* expected;  // the host's menu lines; empty: no menu asked for
  };
  const Case cases[] = {
      {"Output", "--right-click 600,400", "createContextMenu 1\npopup 600 400\nmenu released\n"},      // gain slider
      {"FaderBank", "--right-click 77,300", "createContextMenu 100\npopup 77 300\nmenu released\n"},  // fader 1
      {"FaderBank", "--right-click 176,220", "createContextMenu 201\npopup 176 220\nmenu released\n"},  // mute 2
      {"Summing", "--right-click 146,244", "createContextMenu 0\npopup 146 244\nmenu released\n"},  // input count
      {"Recorder", "--right-click 250,440", "createContextMenu 401\npopup 250 440\nmenu released\n"},  // tail
      {"Input", "--scale 1.5 --right-click 1350,600", "createContextMenu 1\npopup 1350 600\nmenu released\n"},
      {"Input", "--right-click 400,300", ""},  // above the slider
      {"FaderBank", "--right-click 100,540", ""},  // a page button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.steps);
    const CommandResult run = editor(c.kind, std::string(c.steps) + " --settle 150");
    ASSERT_EQ(run.status, 0) << run.output;
    if (*c.expected) {
      EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output.find("createContextMenu"), std::string::npos) << run.output;
    }
    EXPECT_EQ(run.output.find("performEdit"), std::string::npos) << run.output;
  }
}

TEST_F(X11Editor, WithoutAHostMenuARightClickLeavesThePanelAsItWas) {
  const fs::path reference = snapshots() / "fader-bank-default.png";
  struct Case {
    const char* menus;
    const char* expected;  // the host's lines
  };
  const Case cases[] = {{"none", ""}, {"null", "createContextMenu 100\ncreateContextMenu 200\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menus);
    const fs::path shot = folder / (std::string("no-menu-") + c.menus + ".png");
    const CommandResult run = editor("FaderBank", std::string("--context-menu ") + c.menus +
                                                      " --right-click 77,300 --right-click 60,220 --screenshot " +
                                                      shot.string());
    ASSERT_EQ(run.status, 0) << run.output;
    if (*c.expected) {
      EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.output.find("createContextMenu"), std::string::npos) << run.output;
    }
    EXPECT_EQ(run.output.find("popup"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("performEdit"), std::string::npos) << run.output;
    EXPECT_EQ(differingPixels(shot, reference), 0);
  }
}

TEST_F(X11Editor, TheDesktopChooserAnswersThePlayerAndTheFilePlays) {
  const fs::path tone = folder / "tone.wav";
  std::vector<float> samples;
  for (int i = 0; i < 48000; ++i) {
    const float v = 0.5f * static_cast<float>(std::sin(i * 0.05));
    samples.push_back(v);
    samples.push_back(v);
  }
  writeFloatWav(tone, 2, 48000, samples);
  const fs::path chooser = stubChooser("open", tone.string());
  const CommandResult run =
      // The wait after Open covers the chooser, the load off the UI thread and the tick that installs it.
      editor("Player", "--process --click 100,130 --wait 600 --click 285,133 --wait 400", chooser.string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("performEdit 3 1"), std::string::npos) << run.output;  // Play was allowed
  std::smatch peak;
  ASSERT_TRUE(std::regex_search(run.output, peak, std::regex("output peak ([0-9.e-]+)"))) << run.output;
  EXPECT_GT(std::stod(peak[1]), 0.1);
  const std::string arguments = read(chooser / "arguments");
  EXPECT_NE(arguments.find("--title=Open\n"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("--file-filter=WAV, AIFF or FLAC audio | *.wav *.wave *.rf64 *.bwf *.aif *.aiff *.aifc "
                           "*.flac\n"),
            std::string::npos)
      << arguments;
  EXPECT_EQ(arguments.find("--save"), std::string::npos) << arguments;
}

TEST_F(X11Editor, TheRecorderSavesWhereTheChooserSaysAndRecords) {
  const fs::path take = folder / "take.wav";
  const fs::path chooser = stubChooser("save", take.string());
  const CommandResult run =
      editor("Recorder", "--process --click 100,130 --wait 400 --click 285,133 --wait 300", chooser.string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("performEdit 3 1"), std::string::npos) << run.output;  // Record was allowed
  EXPECT_TRUE(fs::exists(take));
  const std::string arguments = read(chooser / "arguments");
  EXPECT_NE(arguments.find("--save\n"), std::string::npos) << arguments;
  EXPECT_NE(arguments.find("--title=Save As\n"), std::string::npos) << arguments;
}

TEST_F(X11Editor, ACancelledChooserLeavesThePlayerAsItWas) {
  const fs::path chooser = stubChooser("cancel", "");
  const CommandResult run = editor("Player", "--click 100,130 --wait 300 --click 285,133", chooser.string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("performEdit"), std::string::npos) << run.output;  // Play refused: no file
  EXPECT_TRUE(fs::exists(chooser / "arguments"));
}

// The chooser belongs to the window the host gave `attached`, so the desktop keeps it above that
// window. The stub is alone on PATH: a zenity installed on the machine would be found before kdialog.
TEST_F(X11Editor, TheChooserIsAttachedToTheHostsWindow) {
  struct Case {
    const char* program;
    const char* attach;  // the argument lines before the window id
  };
  const Case cases[] = {{"zenity", "--attach="}, {"kdialog", "--attach\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path chooser = stubChooser(std::string("attach-") + c.program, "", c.program);
    const CommandResult run = runCommand("DISPLAY=" + server->display() + noBus() + " PATH=" + chooser.string() + " " +
                                         VARNOLITH_HOST + " editor " + VARNOLITH_BUNDLES +
                                         "/VarnolithPlayer.vst3 --click 100,130 --wait 300");
    ASSERT_EQ(run.status, 0) << run.output;
    std::smatch window;
    ASSERT_TRUE(std::regex_search(run.output, window, std::regex("host window ([0-9]+)"))) << run.output;
    ASSERT_NE(window[1], "0");
    const std::string arguments = read(chooser / "arguments");
    EXPECT_NE(arguments.find(std::string("\n") + c.attach + window[1].str() + "\n"), std::string::npos)
        << "window " << window[1] << ", arguments:\n" << arguments;
  }
}

TEST_F(X11Editor, WithoutAChooserOnThePathTheStatusLineChanges) {
  const fs::path empty = folder / "no-chooser";
  fs::create_directories(empty);
  const fs::path shot = folder / "no-chooser.png";
  // Only the host's own directory stays reachable: no zenity, no kdialog.
  const CommandResult run = runCommand("DISPLAY=" + server->display() + noBus() + " PATH=" + empty.string() + " " +
                                       VARNOLITH_HOST + " editor " + VARNOLITH_BUNDLES +
                                       "/VarnolithPlayer.vst3 --click 100,130 --screenshot " + shot.string());
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path reference = snapshots() / "player-default.png";
  EXPECT_GT(differingPixels(shot, reference, 169, 218), 100) << "the status line shows the notice";
  EXPECT_EQ(differingPixels(shot, reference, 230, 580), 0) << "nothing else changed";
}

TEST_F(X11Editor, ClosingTheEditorWhileTheChooserIsOpenEndsTheChooser) {
  const fs::path dir = folder / "slow";
  fs::create_directories(dir);
  {
    std::ofstream script(dir / "zenity");
    script << "#!/bin/sh\necho $$ > " << (dir / "pid").string() << "\nexec sleep 30\n";
  }
  fs::permissions(dir / "zenity", fs::perms::owner_all);
  const auto started = std::chrono::steady_clock::now();
  const CommandResult run = editor("Player", "--click 100,130 --wait 300", dir.string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const pid_t chooser = std::stoi(read(dir / "pid"));
  EXPECT_NE(::kill(chooser, 0), 0) << "the chooser was ended with the editor";
}

TEST_F(X11Editor, AttachRemoveCyclesLeakNoDescriptorsWindowsOrRegistrations) {
  const CommandResult run = editor("FaderBank", "--cycles 200 --settle 50");
  ASSERT_EQ(run.status, 0) << run.output;  // sanitizer builds fail here on a leak
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(run.output, counts,
                                std::regex("descriptors before (\\d+) after (\\d+) registrations (\\d+) child windows (\\d+)")))
      << run.output;
  // Not more after than before: the race detector's runtime may close a descriptor of its own.
  EXPECT_LE(std::stoi(counts[2]), std::stoi(counts[1]));
  EXPECT_EQ(counts[3], "0");
  EXPECT_EQ(counts[4], "0");
}

}  // namespace
}  // namespace varnolith::testing
