// The desktop chooser against a stub file-chooser portal on a session bus of the test's own: what
// the portal is asked, its answers, a user who never answers, and the way on to zenity and
// kdialog (stub scripts) when the portal cannot serve, with the reasons kept for the status line.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/x11/desktop_chooser.h"
#include "support/session_bus.h"

namespace varnolith::platform::x11 {
namespace {

namespace fs = std::filesystem;
using testing::SessionBus;
using testing::StubPortal;
using Clock = std::chrono::steady_clock;

// One dbus session bus serves the whole suite, with its files under a per-process temporary
// folder. Each test points DBUS_SESSION_BUS_ADDRESS at that bus and PATH at one folder of stub
// chooser scripts, and cases may change both.
class PortalChooserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = fs::temp_directory_path() / ("varnolith-portal-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    bus = new SessionBus(folder / "bus");
    // Stub choosers: zenity answers; or zenity breaks and kdialog answers; or none at all.
    script(folder / "zenity-answers" / "zenity", "echo /from/zenity.wav");
    script(folder / "kdialog-answers" / "zenity", "exit 3");
    script(folder / "kdialog-answers" / "kdialog", "echo /from/kdialog.wav");
    fs::create_directories(folder / "no-choosers");
  }
  static void TearDownTestSuite() {
    delete bus;
    bus = nullptr;
    fs::remove_all(folder);
  }
  void SetUp() override {
    // The bus is started once in SetUpTestSuite. If it did not come up, every test stops here
    // instead of failing later.
    ASSERT_TRUE(bus->running()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    ::setenv("PATH", (folder / "zenity-answers").c_str(), 1);
  }

  static void script(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    // The shebang and owner execute permission let the script be run when found on PATH.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A fresh log for one stub.
  static fs::path log(const std::string& name) {
    const fs::path file = folder / (name + ".log");
    // Removing the old log keeps text from an earlier case from satisfying the checks of this one.
    fs::remove(file);
    return file;
  }
  // Polls as the run loop's timer would until the chooser ends or `limit` passes.
  static DesktopChooser::Outcome await(DesktopChooser& chooser, std::string& path,
                                       Clock::duration limit = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + limit;
    DesktopChooser::Outcome outcome = DesktopChooser::Outcome::Running;
    while (outcome == DesktopChooser::Outcome::Running && Clock::now() < deadline) {
      ::poll(nullptr, 0, 5);
      outcome = chooser.poll(path);
    }
    return outcome;
  }
  // Waits up to ten seconds for `text` to appear in `file`.
  static bool appears(const fs::path& file, const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The whole file is read again on each pass, since the stub appends to it while the test
    // waits.
    while (read(file).find(text) == std::string::npos) {
      if (Clock::now() > deadline) return false;
      ::poll(nullptr, 0, 5);
    }
    return true;
  }

  static ChooserRequest openRequest() {
    ChooserRequest request;
    request.filters = {{"WAV audio", "*.wav;*.WAV"}};
    // The parent window 0x2a appears in the portal call as "parent_window x11:2a".
    request.parentWindow = 0x2a;
    return request;
  }

  static inline fs::path folder;
  static inline SessionBus* bus = nullptr;
};

TEST_F(PortalChooserTest, ThePortalIsAskedForTheDialogAndItsAnswerTaken) {
  ChooserRequest save = openRequest();
  save.save = true;
  save.title = "New take";
  save.initialPath = "/home/me/takes/take 1.wav";
  struct Case {
    const char* mode;
    const char* uri;
    ChooserRequest request;
    DesktopChooser::Outcome outcome;
    const char* path;
    std::vector<std::string> asked;  // lines the stub noted
  };
  // The stub notes one line per option. Each semicolon-separated pattern of the request's filter
  // is listed on its own, and the only filter is also the current one.
  const std::vector<std::string> open = {"method OpenFile\n", "parent_window x11:2a\n", "title Open\n",
                                         "modal true\n", "multiple false\n",
                                         "filters WAV audio: 0/*.wav 0/*.WAV\n",
                                         "current_filter WAV audio: 0/*.wav 0/*.WAV\n"};
  // A save request sends SaveFile with no "Open" default title. Its initialPath is split into
  // current_name and current_folder, and the answer's URI is decoded to the same path.
  const Case cases[] = {
      {"answer", "file:///tmp/a%20b/100%25%20take.wav", openRequest(), DesktopChooser::Outcome::Chosen,
       "/tmp/a b/100% take.wav", open},
      {"answer", "file:///home/me/takes/take%201.wav", save, DesktopChooser::Outcome::Chosen,
       "/home/me/takes/take 1.wav",
       {"method SaveFile\n", "parent_window x11:2a\n", "title New take\n", "modal true\n",
        "current_name take 1.wav\n", "current_folder /home/me/takes\n"}},
      {"cancel", "", openRequest(), DesktopChooser::Outcome::Cancelled, "", open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.uri);
    const fs::path noted = log("asked");
    StubPortal portal(VARNOLITH_PORTAL_STUB, bus->address(), c.mode, noted, c.uri);
    ASSERT_TRUE(portal.running());
    DesktopChooser chooser;
    ASSERT_EQ(chooser.start(c.request), DesktopChooser::Outcome::Running);
    std::string path;
    EXPECT_EQ(await(chooser, path), c.outcome);
    EXPECT_EQ(path, c.path);
    // No failures are recorded because the portal served the request itself.
    EXPECT_EQ(chooser.failures(), "");
    EXPECT_FALSE(chooser.running());
    const std::string asked = read(noted);
    for (const std::string& line : c.asked) EXPECT_NE(asked.find(line), std::string::npos) << line << "in\n" << asked;
    EXPECT_NE(asked.find("handle_token varnolith"), std::string::npos) << asked;
    // A request that got its answer is not closed; Close is sent only for requests left open.
    EXPECT_EQ(asked.find("close "), std::string::npos) << "an answered request needs no Close";
  }
}

TEST_F(PortalChooserTest, AUserWhoNeverAnswersKeepsTheChooserOpenUntilItIsClosed) {
  const fs::path noted = log("never");
  StubPortal portal(VARNOLITH_PORTAL_STUB, bus->address(), "never", noted);
  ASSERT_TRUE(portal.running());
  DesktopChooser chooser;
  ASSERT_EQ(chooser.start(openRequest()), DesktopChooser::Outcome::Running);
  std::string path;
  // Longer than any reply may take: only the user's answer is awaited without limit.
  EXPECT_EQ(await(chooser, path, PortalChooser::kReplyTimeout + std::chrono::milliseconds(500)),
            DesktopChooser::Outcome::Running);
  EXPECT_TRUE(chooser.running());
  chooser.cancel();
  EXPECT_FALSE(chooser.running());
  // cancel returns at once, but the stub may note the Close a little later, hence the wait.
  ASSERT_TRUE(appears(noted, "close ")) << read(noted);
  const std::string asked = read(noted);
  const std::size_t request = asked.find("request ");
  ASSERT_NE(request, std::string::npos) << asked;
  // The stub noted "request " followed by the request object's path. The 8 is the length of
  // "request ", so this takes the path up to the newline, and the Close must name that same path.
  const std::string requestPath = asked.substr(request + 8, asked.find('\n', request) - request - 8);
  EXPECT_NE(asked.find("close " + requestPath + "\n"), std::string::npos) << asked;
}

TEST_F(PortalChooserTest, WhenThePortalCannotServeZenityThenKdialogIsAskedAndTheReasonsKept) {
  struct Case {
    const char* what;
    // Each case reaches the chooser fallback in a different way. failures lists what was tried and
    // why it failed, in order, joined by "; ".
    const char* mode;     // the stub's, empty: no portal on the bus
    const char* address;  // DBUS_SESSION_BUS_ADDRESS: "bus" ours, "" unset, else as given
    const char* choosers;  // the PATH folder
    DesktopChooser::Outcome outcome;
    const char* path;
    const char* failures;
  };
  const std::string nowhere = "unix:path=" + (folder / "no-such-socket").string();
  const Case cases[] = {
      {"no portal on the bus", "", "bus", "zenity-answers", DesktopChooser::Outcome::Chosen, "/from/zenity.wav",
       "portal not running"},
      {"the call errs", "error", "bus", "zenity-answers", DesktopChooser::Outcome::Chosen, "/from/zenity.wav",
       "portal error (NotAllowed)"},
      {"the portal fails", "fail", "bus", "zenity-answers", DesktopChooser::Outcome::Chosen, "/from/zenity.wav",
       "portal failed"},
      {"no reply to the call", "silent", "bus", "zenity-answers", DesktopChooser::Outcome::Chosen,
       "/from/zenity.wav", "portal did not reply"},
      {"the portal ends while the user chooses", "never", "bus", "zenity-answers", DesktopChooser::Outcome::Chosen,
       "/from/zenity.wav", "portal went away"},
      {"no bus where the address says", "", nowhere.c_str(), "zenity-answers", DesktopChooser::Outcome::Chosen,
       "/from/zenity.wav", "portal unavailable (no session bus)"},
      {"no bus address at all", "", "", "zenity-answers", DesktopChooser::Outcome::Chosen, "/from/zenity.wav",
       "portal unavailable (no session bus)"},
      {"zenity breaks", "", "bus", "kdialog-answers", DesktopChooser::Outcome::Chosen, "/from/kdialog.wav",
       "portal not running; zenity failed"},
      {"nothing answers", "", "bus", "no-choosers", DesktopChooser::Outcome::Unavailable, "",
       "portal not running; zenity not found; kdialog not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<StubPortal> portal;
    const fs::path noted = log("fallback");
    // An empty mode starts no stub, so the bus has no portal on it.
    if (*c.mode) {
      portal.emplace(VARNOLITH_PORTAL_STUB, bus->address(), c.mode, noted);
      ASSERT_TRUE(portal->running());
    }
    const std::string address = c.address;
    if (address.empty()) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      ::setenv("XDG_RUNTIME_DIR", (folder / "no-choosers").c_str(), 1);  // no bus socket there
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address == "bus" ? bus->address().c_str() : c.address, 1);
    }
    ::setenv("PATH", (folder / c.choosers).c_str(), 1);
    const auto started = Clock::now();
    DesktopChooser chooser;
    std::string path;
    DesktopChooser::Outcome outcome = chooser.start(openRequest());
    // In "never" mode the stub replies with a request and then waits. Polling until the stub notes
    // it means the dialog is up, and resetting the stub ends its process, so the chooser must
    // notice that the portal went away and move on to zenity.
    if (std::string(c.mode) == "never") {
      // The dialog is up (the portal replied); then the portal's process ends.
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (read(noted).find("request ") == std::string::npos && Clock::now() < deadline) {
        ::poll(nullptr, 0, 5);
        outcome = chooser.poll(path);
      }
      ASSERT_EQ(outcome, DesktopChooser::Outcome::Running) << read(noted);
      portal.reset();
    }
    // start may already give a final outcome, as when no bus exists. Only Running still needs
    // polling.
    if (outcome == DesktopChooser::Outcome::Running) outcome = await(chooser, path);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(chooser.failures(), c.failures);
    EXPECT_FALSE(chooser.running());
    if (std::string(c.mode) == "silent") {
      // A silent portal is given up only after kReplyTimeout, and the request sent to it is then
      // closed.
      EXPECT_GE(Clock::now() - started, PortalChooser::kReplyTimeout);
      // The portal may still show its dialog: the request it was sent is closed.
      EXPECT_TRUE(appears(noted, "close ")) << read(noted);
    }
  }
}

}  // namespace
}  // namespace varnolith::platform::x11
