// Fails every allocation in turn while the editor's host calls and the file hand-over run on a
// plug-in in this process: setModuleFile (the PLAYER decodes and hands its file over, the RECORDER
// arms a new file), then createView, attached and removed on the headless window system. Every
// pass must leave no window, class registration or drawing object behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/editor_class.h"
#include "faults/allocation_sweep.h"
#include "faults/failing_allocator.h"
#include "platform/constants.h"
#include "platform/headless/headless_window_system.h"
#include "params/module_kind.h"
#include "plugin/utility_plugin.h"
#include "support/host_objects.h"
#include "support/wav_file.h"

// Full stacks through Cairo, so that lsan.supp can name the window-system call of a known leak.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif

namespace varnolith::plugins {
// Test names and messages show the kind's number.
inline void PrintTo(ModuleKind kind, std::ostream* out) { *out << static_cast<int>(kind); }
}  // namespace varnolith::plugins

namespace varnolith::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using plugins::ModuleKind;
using plugins::UtilityPlugin;
namespace fs = std::filesystem;

StepResult codeResult(tresult result) { return result == kResultOk ? StepResult::Ok : StepResult::Failed; }

struct EditorPass {
  IPtr<HostApplication> host = makeHostObject<HostApplication>();
  IPtr<UtilityPlugin> plugin;
  IPlugView* view = nullptr;
  platform::HWND hostWindow = nullptr;
  std::string errorText;
};

class EditorAllocationFailure : public ::testing::TestWithParam<ModuleKind> {
 protected:
  void SetUp() override {
    system.reset();
    dir = fs::temp_directory_path() / ("varnolith-editor-faults-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    wav = dir / "loop.wav";
    writeFloatWav(wav, 2, 48000, std::vector<float>(2 * 4800, 0.25f));
    drawingObjectsBefore = system.drawingObjectCount();
  }
  void TearDown() override {
    system.reset();
    fs::remove_all(dir);
  }

  std::vector<SweepStep> steps(EditorPass& p, bool paint) {
    std::vector<SweepStep> list;
    list.push_back({"initialize", [&p] { return codeResult(p.plugin->initialize(p.host.get())); }});
    list.push_back({"setupProcessing", [&p] {
                      ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
                      return codeResult(p.plugin->setupProcessing(setup));
                    }});
    const ModuleKind kind = GetParam();
    if (kind == ModuleKind::Player || kind == ModuleKind::Recorder) {
      // Made here: the host's own allocations are not the ones under test.
      const std::u16string file = (kind == ModuleKind::Player ? wav : dir / "armed.wav").u16string();
      list.push_back({"setModuleFile", [&p, file] {
                        p.errorText.clear();
                        if (!p.plugin->setModuleFile(file, p.errorText)) {
                          return p.errorText.empty() ? StepResult::Wrong : StepResult::Failed;
                        }
                        // The PLAYER's file is installed once its worker has decoded it.
                        const plugins::FileLoadReport report = p.plugin->finishFileLoad(true);
                        using Outcome = plugins::FileLoadReport::Outcome;
                        if (report.outcome == Outcome::Failed) return StepResult::Failed;
                        return report.outcome == Outcome::Loading ? StepResult::Wrong : StepResult::Ok;
                      }});
    }
    list.push_back({"setActive(true)", [&p] { return codeResult(p.plugin->setActive(1)); }});
    list.push_back({"createView", [&p] {
                      p.view = p.plugin->createView(kEditor);
                      return p.view ? StepResult::Ok : StepResult::Failed;
                    }});
    list.push_back({"attached", [&p] { return codeResult(p.view->attached(p.hostWindow, "HWND")); }});
    if (paint) {
      // No result code here: a paint that meets a failure must only leave the window alive.
      list.push_back({"WM_PAINT", [this, &p] {
                        const auto children = system.children(p.hostWindow);
                        if (children.empty()) return StepResult::Wrong;
                        system.InvalidateRect(children.front(), nullptr, 0);
                        system.pump();
                        return system.IsWindow(children.front()) ? StepResult::Ok : StepResult::Wrong;
                      }});
    }
    list.push_back({"removed", [&p] { return codeResult(p.view->removed()); }});
    list.push_back({"setActive(false)", [&p] { return codeResult(p.plugin->setActive(0)); }});
    list.push_back({"terminate", [&p] { return codeResult(p.plugin->terminate()); }});
    return list;
  }

  std::string finish(EditorPass*& pass, bool afterKnownEscape) {
    if (pass->view) pass->view->release();
    pass->view = nullptr;
    system.DestroyWindow(pass->hostWindow);
    system.pump();
    std::string left;
    if (system.windowCount() != 0) left += "a window outlived the pass; ";
    if (plugins::editorClassUserCount() != 0) left += "the class registration outlived the pass; ";
    // Counted from the pass's start: what a known escape left stays in the window system.
    if (system.drawingObjectCount() != drawingObjectsBefore) left += "drawing objects leaked; ";
    drawingObjectsBefore = system.drawingObjectCount();
    if (afterKnownEscape && !left.empty()) {
      ++leftAfterKnownEscape;
      left.clear();
    }
    delete pass;
    pass = nullptr;
    system.reset();
    if (GetParam() == ModuleKind::Recorder) fs::remove(dir / "armed.wav");
    return left;
  }

  platform::headless::HeadlessWindowSystem& system = platform::headless::instance();
  fs::path dir;
  fs::path wav;
  std::size_t drawingObjectsBefore = 0;
  long leftAfterKnownEscape = 0;  // passes whose known escape left windows or drawing objects
};

TEST_P(EditorAllocationFailure, FileHandOverAndViewReportItAndLeaveNothingBehind) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "one thread's allocations are swept: the debug and asan presets run it, TSan only slows it";
#endif
  const bool full = longSweep();
  EditorPass* pass = nullptr;
  for (bool persistent : {false, true}) {
    if (persistent && !full) break;
    SweepPlan plan;
    plan.persistent = persistent;
    plan.begin = [&] {
      pass = new EditorPass;
      pass->plugin = IPtr<UtilityPlugin>::adopt(new UtilityPlugin(GetParam()));
      pass->hostWindow = system.createHostWindow(1000, 700);
      // GLib ends the process when malloc fails (g_malloc), so painting through Pango is swept
      // only where C++ allocations alone fail (the sanitizer builds).
      return steps(*pass, full && !kFailsMalloc);
    };
    plan.end = [&](bool afterKnownEscape) { return finish(pass, afterKnownEscape); };
    // The headless window system throws std::bad_alloc where the calls it stands in for return a
    // failure; the view's attached and removed turn that into a result code, so neither is known.
    // With a paint, the window procedure too: it lets the exceptions of painting out (the guard
    // around the window procedures is being built elsewhere) and leaves its drawing objects.
    plan.knownEscapes = {"WM_PAINT"};
    const SweepFigures figures = sweepAllocations(plan);
    for (const std::string& problem : figures.problems) ADD_FAILURE() << problem;
    EXPECT_GT(figures.allocations, 0);
    const std::string name = plugins::moduleDisplayName(GetParam());
    std::printf("[ sweep    ] editor %s%s: %ld allocations swept, %ld failures reported\n", name.c_str(),
                persistent ? " (every allocation from N on fails)" : "", figures.allocations, figures.reported);
    for (const auto& [step, count] : figures.absorbed) {
      std::printf("[ absorbed ] editor %s: %ld failures absorbed by %s\n", name.c_str(), count, step.c_str());
    }
    for (const auto& [step, count] : figures.escapes) {
      std::printf("[ KNOWN    ] editor %s: %ld exceptions thrown out of %s\n", name.c_str(), count, step.c_str());
    }
    if (leftAfterKnownEscape != 0) {
      std::printf("[ KNOWN    ] editor %s: %ld passes left windows or drawing objects after such an exception\n",
                  name.c_str(), leftAfterKnownEscape);
      leftAfterKnownEscape = 0;
    }
  }
}

std::vector<ModuleKind> sweptKinds() {
  if (longSweep()) {
    return {ModuleKind::Input,    ModuleKind::Output,   ModuleKind::Summing,   ModuleKind::Breakout,
            ModuleKind::Player,   ModuleKind::Recorder, ModuleKind::FaderBank, ModuleKind::Distributor};
  }
  return {ModuleKind::Input, ModuleKind::Player, ModuleKind::Recorder};
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditorAllocationFailure, ::testing::ValuesIn(sweptKinds()));

}  // namespace
}  // namespace varnolith::testing
