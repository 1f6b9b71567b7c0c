// The status line of PLAYER and RECORDER for every state.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "editor/editor_fixture.h"
#include "editor/status_text.h"
#include "player/wav_decoder.h"
#include "recorder/recorder_engine.h"

namespace varnolith::testing {
namespace {

using plugins::composeStatusText;

// Each case builds a fresh plugin. The text is the last path component, taken after either kind of
// separator or after a drive colon, followed by the state. So "D:loop.wav" gives loop.wav and
// "mixed/dir\\name.wav" gives name.wav. UTF-16 letters outside ASCII come out as UTF-8 in the
// expected char string. An empty path gives the prompt whatever the playing and missing flags say.
TEST(StatusText, Player) {
  const struct {
    std::u16string path;
    bool playing;
    bool missing;  // restored from a session whose file is not on this machine
    const char* text;
  } cases[] = {
      {u"", false, false, "Choose an audio file. Disk is never read in the audio callback."},
      {u"", true, false, "Choose an audio file. Disk is never read in the audio callback."},  // path cleared by a restore
      {u"C:\\Audio\\Drums.wav", false, false, "Drums.wav | Ready"},
      {u"C:\\Audio\\Drums.wav", true, false, "Drums.wav | Playing"},
      {u"/home/me/takes/bass.wav", false, false, "bass.wav | Ready"},
      {u"D:loop.wav", false, false, "loop.wav | Ready"},
      {u"mixed/dir\\name.wav", false, false, "name.wav | Ready"},
      {u"C:\\M\u00FCsik\\\u00C9t\u00E9.wav", true, false, "\u00C9t\u00E9.wav | Playing"},
      {u"E:\\Session\\loop.wav", false, true, "loop.wav | File not found"},
      {u"", false, true, "Choose an audio file. Disk is never read in the audio callback."},
  };
  for (const auto& c : cases) {
    PluginUnderTest plugin(ModuleKind::Player);
    plugin->modulePath = c.path;
    plugin->playerFileMissing = c.missing;
    // playing is an atomic stored directly. With a non-empty path and missing false, it alone
    // chooses Playing over Ready.
    plugin->player.playing.store(c.playing);
    EXPECT_EQ(composeStatusText(*plugin), c.text);
  }
}

// The cases read as a priority list. Failed wins over recording, recording wins over ready, and
// ready wins over finalized. A finalized take is named only when its file was created, it was not
// removed and the module path is non-empty. Every other combination falls back to the prompt for a
// new destination. A frame count at the largest 64-bit value is printed in full.
TEST(StatusText, RecorderFollowsTheFirstRuleThatApplies) {
  struct Flags {
    // takeRemoved defaults to false, so most cases list only five flags, in the order failed,
    // recording, ready, finalized, fileCreated.
    bool failed, recording, ready, finalized, fileCreated, takeRemoved = false;
  };
  // The chosen destination is the module's path; the status names the take actually written.
  const std::u16string dest = u"C:\\rec\\dest.wav";
  // take2 differs from dest, so the cases show that the status names the armed take and not the
  // module path.
  const std::u16string take2 = u"C:\\rec\\dest-take2.wav";
  const struct {
    Flags flags;
    std::u16string path;
    std::uint64_t written, dropped;
    std::string text;
    std::u16string take = {};  // the take in effect; the path itself when empty
  } cases[] = {
      {{false, false, false, true, false}, u"", 0, 0, "Choose a NEW WAV destination before playback"},  // new instance
      {{false, false, true, false, true}, u"C:\\rec\\take.wav", 0, 0, "take.wav | Armed and ready"},
      {{false, true, true, false, true}, u"C:\\rec\\take.wav", 48000, 0, "take.wav | Recording 48000 frames; dropped 0"},
      {{false, true, false, false, true}, u"C:\\rec\\take.wav", 18446744073709551615ull, 7,
       "take.wav | Recording 18446744073709551615 frames; dropped 7"},
      // Failed without a recorded reason: the text still names one.
      {{true, true, true, false, true}, u"C:\\rec\\take.wav", 5, 5, "Recording failed: " + std::string(std::strerror(EIO))},
      {{true, false, false, true, false}, u"C:\\rec\\take.wav", 0, 0, "Recording failed: " + std::string(std::strerror(EIO))},
      {{false, false, false, true, true}, u"C:\\rec\\take-take2.wav", 0, 0, "Finalized take-take2.wav"},
      {{false, false, false, true, true}, u"", 0, 0, "Choose a NEW WAV destination before playback"},
      {{false, false, false, true, true}, dest, 0, 0, "Finalized dest-take2.wav", take2},
      {{false, true, true, false, true}, dest, 9, 0, "dest-take2.wav | Recording 9 frames; dropped 0", take2},
      {{false, false, true, false, true}, dest, 0, 0, "dest-take2.wav | Armed and ready", take2},
      // The take closed without a frame and was removed: nothing on disk to name.
      {{false, false, false, true, true, true}, dest, 0, 0, "Choose a NEW WAV destination before playback", take2},
      {{false, false, false, true, true}, u"", 0, 0, "Choose a NEW WAV destination before playback", take2},
      {{false, false, false, false, true}, u"C:\\rec\\take.wav", 0, 0, "Choose a NEW WAV destination before playback"},
      {{false, false, false, true, false}, u"C:\\rec\\take.wav", 0, 0, "Choose a NEW WAV destination before playback"},
  };
  for (const auto& c : cases) {
    PluginUnderTest plugin(ModuleKind::Recorder);
    auto& r = plugin->recorder;
    // Each flag is stored straight into the recorder's atomics rather than reached by running an
    // engine, so every combination is set on its own.
    r.failed.store(c.flags.failed);
    r.recording.store(c.flags.recording);
    r.ready.store(c.flags.ready);
    r.finalized.store(c.flags.finalized);
    r.fileCreated.store(c.flags.fileCreated);
    r.takeRemoved.store(c.flags.takeRemoved);
    // The armed path is the take when a case gives one, otherwise the module path. In the take2
    // cases the module path still decides between the prompt (when empty) and a named status.
    plugin->armedPath = c.take.empty() ? c.path : c.take;
    r.framesWritten.store(c.written);
    r.droppedFrames.store(c.dropped);
    plugin->modulePath = c.path;
    EXPECT_EQ(composeStatusText(*plugin), c.text);
  }
}

// The disk fills up, or fails, after `dataBytes` bytes of samples: that write is cut there, later
// ones fail with `error`. With 0 it gives out in the middle of the header, while the take is created.
class DiskAfter : public plugins::RecorderFileFaults {
 public:
  // With dataBytes 8004, limit_ is kTakeHeaderBytes + 8004. With 0, it is half the header, so the
  // header write itself is cut.
  DiskAfter(std::uint64_t dataBytes, int error)
      : limit_(dataBytes == 0 ? plugins::kTakeHeaderBytes / 2 : plugins::kTakeHeaderBytes + dataBytes), error_(error) {}
  // Reads, and writes ending at or before the limit, pass untouched. A write starting at or past
  // the limit returns the error. A write crossing the limit is shortened in place so it ends
  // exactly at the limit, and it then proceeds as a short write. For example, a 256-byte write
  // starting 10 bytes below the limit becomes a 10-byte write, and the next write fails.
  int before(plugins::FileOperation op, std::uint64_t position, std::size_t& bytes) noexcept override {
    if (op != plugins::FileOperation::Write || position + bytes <= limit_) return 0;
    if (position >= limit_) return error_;
    bytes = static_cast<std::size_t>(limit_ - position);
    return 0;
  }

 private:
  std::uint64_t limit_;
  int error_;
};

// Each case drives a bare engine with the fault installed through test seams. The expected text
// comes from recorderFailureText, not from a plugin.
TEST(StatusText, ARecorderFailureSaysWhatHappenedAndTheTakeSoFarOpens) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "varnolith-status-failure";
  // The directory is cleared first, so a file left by an earlier run cannot decide the existence
  // check.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A frame of two float channels is 8 bytes here. So 1000 * 8 + 4 admits 1000 whole frames and
  // half of the next, and the expected text counts only the 1000. With 300 * 8 the error is EIO,
  // which gives the general failure text. The disk-full wording with a frame count appears only
  // for ENOSPC after data.
  const struct {
    const char* name;
    int error;
    std::uint64_t dataBytes;  // where the disk gives out; 0: already while creating the take
    std::string text;
  } cases[] = {
      {"full.wav", ENOSPC, 1000 * 8 + 4, "Disk full: recording stopped, 1000 frames kept in full.wav"},
      {"failing.wav", EIO, 300 * 8, "Recording failed: " + std::string(std::strerror(EIO))},
      {"never.wav", ENOSPC, 0, "Cannot create never.wav: " + std::string(std::strerror(ENOSPC))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    DiskAfter faults(c.dataBytes, c.error);
    plugins::RecorderTestSeams seams;
    seams.fileFaults = &faults;
    plugins::RecorderEngine engine(seams);
    std::string thrown;
    try {
      // Two channels at 48000 Hz. A failure while creating the take is reported by throwing, and
      // the message is kept for comparison.
      engine.prepareDestination(path, 2, 48000);
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    // Only the creation-failure case has a message to compare, and its file must be gone. The data
    // cases must have created the take without throwing.
    if (c.dataBytes == 0) {
      EXPECT_EQ(thrown, c.text) << "the file interface's message says the same";
      EXPECT_FALSE(std::filesystem::exists(path)) << "a take without its header is not left behind";
    } else {
      ASSERT_EQ(thrown, "");
      engine.startCapture(0);
      const std::vector<float> block(256, 0.5f);
      const float* in[] = {block.data(), block.data()};
      // At most 8 blocks of 256 frames (2048 frames, past both data limits) are captured. The loop
      // stops as soon as the engine clears recording after a failed write.
      for (std::uint64_t s = 0; s < 8 * 256 && engine.recording.load(); s += 256) {
        engine.capture(in, 2, 256, s);
        // The wait lasts until the read position catches the write position or recording stops, so
        // each block has been taken from the ring before the next is pushed.
        while (engine.recording.load() && engine.readPosition.load() != engine.writePosition.load()) {
          std::this_thread::yield();
        }
      }
      engine.finish();
      // Whatever the disk took is a valid take with exactly the frames the text names.
      const auto audio = plugins::decodeWavFile(path, plugins::kPreloadLimitBytes);
      // Two channels, so half the decoded samples are frames, and that count must equal
      // framesWritten. The size check shows no partial frame stays: full.wav holds the header plus
      // 8000 data bytes, though the fault admitted 8004.
      EXPECT_EQ(audio.samples.size() / 2, engine.framesWritten.load());
      EXPECT_EQ(std::filesystem::file_size(path), plugins::kTakeHeaderBytes + engine.framesWritten.load() * 8);
    }
    // Every case ends with failed set, including the one that never created its file.
    EXPECT_TRUE(engine.failed.load());
    EXPECT_EQ(plugins::recorderFailureText(engine), c.text);
  }
  std::filesystem::remove_all(dir);
}

// All six kinds get one fixed line that does not depend on any path or recorder state.
TEST(StatusText, OtherKinds) {
  for (ModuleKind kind : {ModuleKind::Input, ModuleKind::Output, ModuleKind::Summing, ModuleKind::Breakout,
                          ModuleKind::FaderBank, ModuleKind::Distributor}) {
    PluginUnderTest plugin(kind);
    EXPECT_EQ(composeStatusText(*plugin), "Host audio ports | Digital processing | No extra hardware engine");
  }
}

TEST(StatusText, UnpairedSurrogateBecomesReplacementCharacter) {
  PluginUnderTest plugin(ModuleKind::Player);
  // A high surrogate followed by '.' has no pair, so it becomes one U+FFFD, which is three bytes
  // in UTF-8.
  plugin->modulePath = std::u16string(u"C:\\a\\bad") + char16_t(0xD800) + u".wav";
  EXPECT_EQ(composeStatusText(*plugin), "bad\xEF\xBF\xBD.wav | Ready");
  // A lone low surrogate, then a high surrogate followed by a non-surrogate, give two replacement
  // characters.
  plugin->modulePath = std::u16string(u"/x/") + char16_t(0xDC00) + char16_t(0xD83D) + u"end.wav";
  // The literal is split because a hex escape keeps consuming hex digits, and the 'e' of "end"
  // would join \xBD.
  EXPECT_EQ(composeStatusText(*plugin), "\xEF\xBF\xBD\xEF\xBF\xBD" "end.wav | Ready");
}

class StatusPainting : public HeadlessTest {};

TEST_F(StatusPainting, UnpairedSurrogateInThePathStillPaints) {
  PluginUnderTest plugin(ModuleKind::Player);
  plugin->modulePath = std::u16string(u"C:\\a\\bad") + char16_t(0xD800) + u".wav";
  // The same path must reach the painted texts as UTF-16 with U+FFFD in place of the bad unit.
  AttachedEditor editor(*plugin);
  const auto texts = editor.paintedTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"bad\uFFFD.wav | Ready"), texts.end());
  EXPECT_EQ(system.pixel(editor.window(), 5, 570), platform::rgb(18, 30, 36));
}

}  // namespace
}  // namespace varnolith::testing
