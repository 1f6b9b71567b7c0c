// The desktop chooser as a child process: its command lines, its answers, a killed child and an
// editor closed while it is open.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "platform/x11/file_chooser.h"
#include "platform/x11/portal_chooser.h"

namespace varnolith::platform::x11 {
namespace {

using Strings = std::vector<std::string>;

TEST(FileChooserCommand, ZenityAndKdialogGetTheTitleAndFiltersOfTheDialog) {
  ChooserRequest open;
  open.filters = {{"WAV audio", "*.wav"}};
  ChooserRequest save = open;
  save.save = true;
  save.title = "Take";
  // The pattern list "*.*;*" comes out as "*.* *" for both programs, so semicolon-separated
  // patterns are joined with spaces.
  save.filters.push_back({"All files", "*.*;*"});
  // A nonzero parent window becomes --attach 42. The open request leaves it unset and gets no
  // --attach.
  save.parentWindow = 42;
  struct Case {
    const char* program;
    // Held by reference, which works because open and save are declared above in the same scope
    // and outlive the cases array.
    const ChooserRequest& request;
    Strings expected;
  };
  // The open request sets no title and expects "Open", so that is the default title. Zenity gets
  // one --file-filter per filter as "label | patterns", while kdialog gets one argument with
  // "patterns|label" entries joined by newlines. A program it does not know, such as xdg-open,
  // gives an empty vector.
  const Case cases[] = {
      {"zenity", open, {"zenity", "--file-selection", "--title=Open", "--file-filter=WAV audio | *.wav"}},
      {"zenity",
       save,
       {"zenity", "--file-selection", "--title=Take", "--save", "--file-filter=WAV audio | *.wav",
        "--file-filter=All files | *.* *", "--attach=42"}},
      {"kdialog", open, {"kdialog", "--getopenfilename", ".", "*.wav|WAV audio", "--title", "Open"}},
      {"kdialog",
       save,
       {"kdialog", "--getsavefilename", ".", "*.wav|WAV audio\n*.* *|All files", "--title", "Take", "--attach",
        "42"}},
      {"xdg-open", open, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(chooserCommand(c.program, c.request), c.expected);
  }
}

// Polls as the run loop would: wait for the pipe, then ask.
FileChooser::Outcome await(FileChooser& chooser, std::string& path) {
  // The deadline keeps a hung child from stalling the test forever: once it passes, the latest
  // outcome is returned, even Running, and the expectation fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const FileChooser::Outcome outcome = chooser.poll(path);
    if (outcome != FileChooser::Outcome::Running || std::chrono::steady_clock::now() > deadline) return outcome;
    // With descriptor -1 or the output already closed, ::poll is given zero descriptors and just
    // sleeps 10 ms. So the loop keeps calling chooser.poll until the child is reaped, without
    // spinning.
    pollfd fd{chooser.descriptor(), POLLIN, 0};
    ::poll(&fd, chooser.descriptor() >= 0 && !chooser.outputClosed() ? 1 : 0, 10);
  }
}

TEST(FileChooserProcess, AnswersCancelsAndDeathsAreTold) {
  struct Case {
    const char* script;
    FileChooser::Outcome outcome;
    const char* path;
  };
  // The exit status and output decide the outcome. A printed path with status 0 is Chosen; status
  // 1 is Cancelled. A child ended by a signal, even after printing, is Failed and its partial path
  // is dropped. Status 127, which the shell uses for a command not found, is Failed too.
  const Case cases[] = {
      {"echo '/tmp/a b/take.wav'", FileChooser::Outcome::Chosen, "/tmp/a b/take.wav"},
      {"exit 1", FileChooser::Outcome::Cancelled, ""},
      {"echo /tmp/half.wav; kill -9 $$", FileChooser::Outcome::Failed, ""},  // killed mid-answer
      {"exit 0", FileChooser::Outcome::Cancelled, ""},                      // no path is no choice
      {"exit 127", FileChooser::Outcome::Failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    FileChooser chooser;
    ASSERT_TRUE(chooser.start({"sh", "-c", c.script}));
    std::string path;
    EXPECT_EQ(await(chooser, path), c.outcome);
    EXPECT_EQ(path, c.path);
    // Whatever the outcome, the chooser has reaped the child and closed its pipe by the time poll
    // stops returning Running.
    EXPECT_FALSE(chooser.running());
    EXPECT_EQ(chooser.descriptor(), -1);
  }
  // A program that cannot be started makes start return false itself, rather than a later Failed,
  // and leaves nothing running.
  FileChooser missing;
  EXPECT_FALSE(missing.start({"/nonexistent/zenity"}));
  EXPECT_FALSE(missing.running());
}

TEST(FileChooserProcess, CancelEndsAndReapsAChooserStillOpen) {
  FileChooser chooser;
  // sleep 30 never writes and never exits on its own within the test, so only cancel can end it.
  // The two-second bound shows that cancel ends the child instead of waiting for it.
  ASSERT_TRUE(chooser.start({"sleep", "30"}));
  std::string path;
  EXPECT_EQ(chooser.poll(path), FileChooser::Outcome::Running);
  const auto started = std::chrono::steady_clock::now();
  chooser.cancel();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(chooser.running());
  EXPECT_EQ(chooser.descriptor(), -1);
}

// The portal answers with URIs; only a local file is a path we can open or record to.
TEST(PortalAnswers, FileUrisBecomeLocalPathsAndOtherUrisNone) {
  // The empty string means "no path". It is given for a host other than localhost, a non-file
  // scheme, a cut-off or non-hex escape, an escape that decodes to NUL, and a query. Escapes
  // decode byte by byte, so %C3%A9 yields the two UTF-8 bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"file:///tmp/take.wav", "/tmp/take.wav"},
      {"file:///tmp/a%20b/100%25%20%C3%A9.wav", "/tmp/a b/100% \xC3\xA9.wav"},
      {"file://localhost/tmp/x.wav", "/tmp/x.wav"},
      {"file:///run/user/1000/doc/3f1a/take.wav", "/run/user/1000/doc/3f1a/take.wav"},  // the document portal's
      {"file://otherhost/tmp/x.wav", ""},
      {"https://example.org/x.wav", ""},
      {"file:///tmp/cut%2", ""},
      {"file:///tmp/bad%zz.wav", ""},
      {"file:///tmp/nul%00.wav", ""},
      {"file:///tmp/x.wav?query", ""},
      {"", ""},
  };
  for (const auto& [uri, path] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(pathFromFileUri(uri), path);
  }
  // The X11 window id is written as "x11:" plus lowercase hex without 0x. Window 0 means no parent
  // and gives no string.
  EXPECT_EQ(portalParentWindow(0x3a00007), "x11:3a00007");
  EXPECT_EQ(portalParentWindow(0), "");
}

}  // namespace
}  // namespace varnolith::platform::x11
