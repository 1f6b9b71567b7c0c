// The editor in a sandboxed host's situation: `varnolith-host editor` under an Xvfb of the test's
// own with a stub file-chooser portal on a session bus of its own. The portal's answer reaches the
// PLAYER and the RECORDER, also from a portal the bus starts on demand, the portal learns the host's
// window, an editor closed while the user still chooses closes the request, and without a portal
// zenity (a stub script) is asked instead.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <vector>

#include "support/session_bus.h"
#include "support/wav_file.h"
#include "xvfb.h"

namespace varnolith::testing {
namespace {

namespace fs = std::filesystem;

class X11Portal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = fs::temp_directory_path() / ("varnolith-x11-portal-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    server = new Xvfb();
    bus = new SessionBus(folder / "bus");
    // A tone in a folder and file whose names need escaping in a URI.
    tone = folder / "my loops" / "100% tone.wav";
    fs::create_directories(tone.parent_path());
    std::vector<float> samples;
    for (int i = 0; i < 48000; ++i) {
      const float v = 0.5f * static_cast<float>(std::sin(i * 0.05));
      samples.push_back(v);
      samples.push_back(v);
    }
    writeFloatWav(tone, 2, 48000, samples);
  }
  static void TearDownTestSuite() {
    delete bus;
    delete server;
    bus = nullptr;
    server = nullptr;
    fs::remove_all(folder);
  }
  void SetUp() override {
    ASSERT_TRUE(server->running()) << "Xvfb is missing: run scripts/install-deps.sh";
    ASSERT_TRUE(bus->running()) << "dbus-daemon did not start";
  }

  // Runs `varnolith-host editor` with our bus (or `busVariable` for the bus settings) and only
  // `choosers` on PATH.
  static CommandResult editor(const std::string& kind, const std::string& arguments, const fs::path& choosers,
                              const std::string& busVariable = "") {
    const std::string busSetting =
        busVariable.empty() ? "DBUS_SESSION_BUS_ADDRESS='" + bus->address() + "'" : busVariable;
    return runCommand("env " + busSetting + " DISPLAY=" + server->display() + " PATH=" + choosers.string() + " " +
                      VARNOLITH_HOST + " editor " + VARNOLITH_BUNDLES + "/Varnolith" + kind + ".vst3 " + arguments);
  }
  // A folder with a zenity that notes it ran and answers `answer`.
  static fs::path stubZenity(const std::string& name, const std::string& answer) {
    const fs::path dir = folder / name;
    fs::create_directories(dir);
    std::ofstream(dir / "zenity") << "#!/bin/sh\n: > '" << (dir / "ran").string() << "'\necho '" << answer
                                  << "'\n";
    fs::permissions(dir / "zenity", fs::perms::owner_all);
    return dir;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static fs::path log(const std::string& name) {
    const fs::path file = folder / (name + ".log");
    fs::remove(file);
    return file;
  }
  // Waits up to ten seconds for `text` to appear in `file` (the stub notes what it received on its own time).
  static bool appears(const fs::path& file, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read(file).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::poll(nullptr, 0, 5);
    }
    return true;
  }
  static bool played(const CommandResult& run) {
    std::smatch peak;
    return run.output.find("performEdit 3 1") != std::string::npos &&
           std::regex_search(run.output, peak, std::regex("output peak ([0-9.e-]+)")) && std::stod(peak[1]) > 0.1;
  }

  static inline fs::path folder;
  static inline fs::path tone;
  static inline Xvfb* server = nullptr;
  static inline SessionBus* bus = nullptr;
};

// The chosen file loads off the UI thread and is installed at the editor's next tick: the wait
// after Open covers the chooser's answer, the load and that tick before Play is pressed.
constexpr const char* kOpenAndPlay = "--process --click 100,130 --wait 600 --click 285,133 --wait 400";

TEST_F(X11Portal, ThePortalsChoicePlaysAndThePortalKnowsTheHostsWindow) {
  const fs::path noted = log("player");
  StubPortal portal(VARNOLITH_PORTAL_STUB, bus->address(), "answer", noted,
                    "file://" + (folder / "my%20loops" / "100%25%20tone.wav").string());
  ASSERT_TRUE(portal.running());
  const fs::path zenity = stubZenity("unused", "/nothing.wav");
  const CommandResult run = editor("Player", kOpenAndPlay, zenity);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(played(run)) << run.output;
  EXPECT_FALSE(fs::exists(zenity / "ran")) << "the portal answered: no zenity";
  std::smatch window;
  ASSERT_TRUE(std::regex_search(run.output, window, std::regex("host window ([0-9]+)"))) << run.output;
  char hex[32];
  std::snprintf(hex, sizeof hex, "x11:%lx", std::stoul(window[1]));
  const std::string asked = read(noted);
  EXPECT_NE(asked.find("method OpenFile\n"), std::string::npos) << asked;
  EXPECT_NE(asked.find(std::string("parent_window ") + hex + "\n"), std::string::npos) << hex << "\n" << asked;
}

TEST_F(X11Portal, TheRecorderRecordsWhereThePortalSaysAndACancelLeavesThePlayerAsItWas) {
  const fs::path take = folder / "take one.wav";
  {
    const fs::path noted = log("recorder");
    StubPortal portal(VARNOLITH_PORTAL_STUB, bus->address(), "answer", noted,
                      "file://" + (folder / "take%20one.wav").string());
    ASSERT_TRUE(portal.running());
    const CommandResult run =
        editor("Recorder", "--process --click 100,130 --wait 400 --click 285,133 --wait 300", folder / "no-choosers");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("performEdit 3 1"), std::string::npos) << run.output;  // Record was allowed
    EXPECT_TRUE(fs::exists(take));
    EXPECT_NE(read(noted).find("method SaveFile\n"), std::string::npos) << read(noted);
  }
  {
    const fs::path noted = log("cancel");
    StubPortal portal(VARNOLITH_PORTAL_STUB, bus->address(), "cancel", noted);
    ASSERT_TRUE(portal.running());
    const fs::path zenity = stubZenity("after-cancel", tone.string());
    // Only Open: Play refused for want of a file would show its message box through zenity.
    const CommandResult run = editor("Player", "--process --click 100,130 --wait 400", zenity);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(read(noted).find("method OpenFile\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(zenity / "ran")) << "a cancel is the user's answer: no other chooser";
    const CommandResult play = editor("Player", "--process --click 100,130 --wait 400 --click 285,133",
                                      folder / "no-choosers");
    ASSERT_EQ(play.status, 0) << play.output;
    EXPECT_EQ(play.output.find("performEdit"), std::string::npos) << play.output;  // Play refused: no file
  }
}

// Desktops start the portal when the first request for it arrives (D-Bus activation). That
// request is the portal's to answer: its name appearing on the bus is no portal going away.
TEST_F(X11Portal, APortalStartedOnDemandAnswersTheFirstRequest) {
  const fs::path take = folder / "on demand.wav";
  struct Case {
    const char* kind;
    const char* method;
    std::string uri;
    const char* arguments;
  };
  const Case cases[] = {
      {"Player", "OpenFile", "file://" + (folder / "my%20loops" / "100%25%20tone.wav").string(),
       "--process --click 100,130 --wait 1500 --click 285,133 --wait 400"},
      {"Recorder", "SaveFile", "file://" + (folder / "on%20demand.wav").string(),
       "--process --click 100,130 --wait 1500 --click 285,133 --wait 300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path noted = log(std::string("activated-") + c.kind);
    // A bus of its own: the portal it starts stays on it until the bus ends.
    SessionBus activating(folder / (std::string("activating-") + c.kind),
                          ActivatableService{"org.freedesktop.portal.Desktop",
                                             {VARNOLITH_PORTAL_STUB, "answer", noted.string(), c.uri}});
    ASSERT_TRUE(activating.running());
    const fs::path zenity = stubZenity(std::string("activated-zenity-") + c.kind, tone.string());
    const CommandResult run =
        editor(c.kind, c.arguments, zenity, "DBUS_SESSION_BUS_ADDRESS='" + activating.address() + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(zenity / "ran")) << "the portal answered: no zenity\n" << run.output;
    EXPECT_NE(read(noted).find(std::string("method ") + c.method + "\n"), std::string::npos) << read(noted);
    if (std::string(c.kind) == "Player") {
      EXPECT_TRUE(played(run)) << run.output;
    } else {
      EXPECT_NE(run.output.find("performEdit 3 1"), std::string::npos) << run.output;  // Record was allowed
      EXPECT_TRUE(fs::exists(take));
    }
  }
}

TEST_F(X11Portal, ClosingTheEditorWhileTheUserStillChoosesClosesTheRequest) {
  const fs::path noted = log("never");
  StubPortal portal(VARNOLITH_PORTAL_STUB, bus->address(), "never", noted);
  ASSERT_TRUE(portal.running());
  const CommandResult run = editor("Player", "--click 100,130 --wait 400", folder / "no-choosers");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string asked = read(noted);
  std::smatch request;
  ASSERT_TRUE(std::regex_search(asked, request, std::regex("request (\\S+)\n"))) << asked;
  EXPECT_TRUE(appears(noted, "close " + request[1].str() + "\n")) << read(noted);
}

TEST_F(X11Portal, WithoutAPortalOrABusZenityIsAsked) {
  struct Case {
    const char* what;
    std::string busVariable;
  };
  const Case cases[] = {
      {"no portal on the bus", ""},
      {"no bus at all", "-u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=" + (folder / "no-choosers").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zenity = stubZenity(std::string("fallback-") + (c.busVariable.empty() ? "portal" : "bus"),
                                       tone.string());
    const CommandResult run = editor("Player", kOpenAndPlay, zenity, c.busVariable);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(zenity / "ran"));
    EXPECT_TRUE(played(run)) << run.output;
  }
}

}  // namespace
}  // namespace varnolith::testing
