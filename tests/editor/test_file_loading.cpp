// The PLAYER's "Open audio…" from the editor: the press returns while the file decodes, the panel
// keeps repainting with the load's progress, the repaint timer installs the file, a second choice
// cancels the first, a failure names the file and the reason, and closing the editor cancels and
// joins the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "editor/editor_fixture.h"
#include "support/slow_decode.h"

namespace varnolith::testing {
namespace {

using platform::headless::FileDialogAnswer;

class FileLoading : public HeadlessTest {
 protected:
  // Chooses `path` in the Open dialog: the press on "Open audio…".
  void open(AttachedEditor& editor, const std::u16string& path) {
    system.queueFileDialog({FileDialogAnswer::Kind::Choose, path});
    editor.press(100, 130);
  }
  static bool shows(AttachedEditor& editor, std::u16string_view text) {
    const auto texts = editor.paintedTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

TEST_F(FileLoading, ThePressReturnsWhileTheFileDecodesAndThePanelShowsTheLoad) {
  SlowDecode slow;
  PluginUnderTest plugin(ModuleKind::Player);
  plugin->fileLoader.setDecodeFunction(slow.function());
  AttachedEditor editor(*plugin);
  open(editor, u"/music/x.wav");
  // Back from the press with the decode still held on its worker.
  ASSERT_TRUE(slow.waitStarted("/music/x.wav"));
  EXPECT_EQ(slow.running(), 1);
  EXPECT_TRUE(plugin->modulePath.empty());
  EXPECT_TRUE(system.messageBoxes().empty());

  // The timer goes on repainting, and each paint shows the progress of the moment.
  ASSERT_TRUE(slow.setPercent("/music/x.wav", 37));
  const int paints = system.paintCount(editor.window());
  editor.tick();
  EXPECT_GT(system.paintCount(editor.window()), paints) << "the panel repaints while the file loads";
  EXPECT_TRUE(shows(editor, u"Loading x.wav \u2026 37 %"));
  ASSERT_TRUE(slow.setPercent("/music/x.wav", 80));
  editor.tick();
  EXPECT_TRUE(shows(editor, u"Loading x.wav \u2026 80 %"));
  EXPECT_TRUE(shows(editor, u"Choose an audio file to see its waveform.")) << "no file yet";

  slow.release("/music/x.wav", constantAudio(4800, 0.5f));
  ASSERT_TRUE(editor.finishLoadByTimer(*plugin));
  EXPECT_EQ(plugin->modulePath, u"/music/x.wav");
  EXPECT_EQ(plugin->player.frameCount.load(), 4800u);
  EXPECT_TRUE(shows(editor, u"x.wav | Ready"));
  EXPECT_TRUE(shows(editor, u"4800 frames  /  48000 Hz  /  1 channels"));
  EXPECT_TRUE(system.messageBoxes().empty());
}

TEST_F(FileLoading, ASecondChoiceCancelsTheFirst) {
  SlowDecode slow;
  PluginUnderTest plugin(ModuleKind::Player);
  plugin->fileLoader.setDecodeFunction(slow.function());
  AttachedEditor editor(*plugin);
  open(editor, u"/music/first.wav");
  ASSERT_TRUE(slow.waitStarted("/music/first.wav"));
  open(editor, u"/music/second.wav");
  ASSERT_TRUE(slow.waitStarted("/music/second.wav"));
  EXPECT_TRUE(shows(editor, u"Loading second.wav \u2026 0 %"));

  slow.release("/music/second.wav", constantAudio(200, 0.5f));
  ASSERT_TRUE(editor.finishLoadByTimer(*plugin));
  ASSERT_TRUE(slow.waitIdle());
  EXPECT_TRUE(slow.calls().front().sawCancel) << "the first decode was asked to stop";
  EXPECT_EQ(plugin->modulePath, u"/music/second.wav");
  EXPECT_EQ(plugin->player.frameCount.load(), 200u);
  EXPECT_TRUE(shows(editor, u"second.wav | Ready"));
  EXPECT_EQ(plugin->fileLoader.workerCount(), 0u);
}

TEST_F(FileLoading, AFailureNamesTheFileAndTheReasonAndKeepsThePreviousFile) {
  SlowDecode slow;
  PluginUnderTest plugin(ModuleKind::Player);
  plugin->fileLoader.setDecodeFunction(slow.function());
  slow.release("/music/good.wav", constantAudio(300, 0.5f));
  AttachedEditor editor(*plugin);
  open(editor, u"/music/good.wav");
  ASSERT_TRUE(editor.finishLoadByTimer(*plugin));

  open(editor, u"/music/broken.wav");
  ASSERT_TRUE(slow.waitStarted("/music/broken.wav"));
  slow.fail("/music/broken.wav", "Unsupported WAV encoding");
  ASSERT_TRUE(editor.finishLoadByTimer(*plugin));
  const auto boxes = system.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VARNOLITH PLAYER");
  EXPECT_EQ(boxes[0].text, "Cannot load broken.wav: Unsupported WAV encoding");
  EXPECT_EQ(boxes[0].type, platform::kMbOk | platform::kMbIconError);
  EXPECT_EQ(boxes[0].owner, editor.window());
  EXPECT_TRUE(shows(editor, u"Cannot load broken.wav: Unsupported WAV encoding"));
  EXPECT_EQ(plugin->modulePath, u"/music/good.wav");
  EXPECT_EQ(plugin->player.frameCount.load(), 300u);
  // The notice stays until the next press, then the line tells the state again.
  editor.tick();
  EXPECT_TRUE(shows(editor, u"Cannot load broken.wav: Unsupported WAV encoding"));
  editor.press(420, 133);  // "Stop"
  EXPECT_TRUE(shows(editor, u"good.wav | Ready"));
}

TEST_F(FileLoading, ClosingTheEditorCancelsAndJoinsTheLoad) {
  SlowDecode slow;
  PluginUnderTest plugin(ModuleKind::Player);
  plugin->fileLoader.setDecodeFunction(slow.function());
  {
    AttachedEditor editor(*plugin);
    open(editor, u"/music/x.wav");
    ASSERT_TRUE(slow.waitStarted("/music/x.wav"));
    EXPECT_EQ(plugin->fileLoader.workerCount(), 1u);
  }
  EXPECT_EQ(slow.running(), 0) << "the editor closed before the load ended";
  EXPECT_TRUE(slow.calls().front().sawCancel);
  EXPECT_EQ(plugin->fileLoader.workerCount(), 0u);
  EXPECT_FALSE(plugin->fileLoader.loading());
  EXPECT_TRUE(plugin->modulePath.empty());
  EXPECT_EQ(plugin->player.frameCount.load(), 0u);
}

}  // namespace
}  // namespace varnolith::testing
