// The editor thread's cost while a panel with moving meters is shown, through the real view in the
// headless window system (the drawing the X11 embedding presents): each iteration is one second of
// the view's timers (the meters' 33 ms tick, the 100 ms repaint) with the audio's peaks moving. The
// counter core_pct is the thread's CPU time per second shown, in % of one core.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <ctime>

#include "params/parameter_ids.h"
#include "platform/headless/headless_window_system.h"
#include "plugin/utility_plugin.h"
#include "vst3/iplugviewcontentscalesupport.h"

namespace {

using namespace varnolith;
using plugins::ModuleKind;
using plugins::UtilityPlugin;

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// SUMMING with its 64 inputs active (its meters show the output's channels).
void sixtyFourChannels(UtilityPlugin& plugin) { plugin.parameters.storeParameter(plugins::kActiveStrips, 1.0); }

void eightStrips(UtilityPlugin& plugin) { plugin.parameters.storeParameter(plugins::kActiveStrips, 7.0 / 63.0); }

void showPanel(benchmark::State& state, ModuleKind kind, void (*prepare)(UtilityPlugin&), double scale) {
  auto& system = platform::headless::instance();
  auto plugin = Steinberg::IPtr<UtilityPlugin>::adopt(new UtilityPlugin(kind));
  if (plugin->initialize(nullptr) != Steinberg::kResultOk) return state.SkipWithError("initialize");
  prepare(*plugin.get());
  auto view = Steinberg::IPtr<Steinberg::IPlugView>::adopt(plugin->createView("editor"));
  auto scaling = Steinberg::queryInterfacePtr<Steinberg::IPlugViewContentScaleSupport>(view.get());
  Steinberg::ViewRect size;
  if (!scaling || scaling->setContentScaleFactor(static_cast<float>(scale)) != Steinberg::kResultOk ||
      view->getSize(&size) != Steinberg::kResultOk) {
    return state.SkipWithError("scale");
  }
  platform::HWND host = system.createHostWindow(size.getWidth(), size.getHeight());
  if (view->attached(host, "HWND") != Steinberg::kResultOk) return state.SkipWithError("attached");
  system.pump();

  // Each meter swings between -40 dBFS and full scale at its own pace, as program material does.
  std::uint64_t shownMs = 0;
  const auto moveAudio = [&] {
    for (std::size_t m = 0; m < plugins::LevelMeters::kMeters; ++m) {
      const double phase = shownMs * 0.001 * (0.7 + 0.05 * static_cast<double>(m));
      const float peak = static_cast<float>(0.01 + 0.99 * (0.5 + 0.5 * std::sin(phase * 6.283)));
      plugin->meters.raise(m, std::bit_cast<std::uint32_t>(peak));
    }
  };
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = threadSeconds();
    for (std::uint32_t elapsed = 0; elapsed < 1000;) {
      const std::uint32_t step = std::min<std::uint32_t>(33, 1000 - elapsed);
      moveAudio();
      system.advanceTime(step);
      system.pump();
      elapsed += step;
      shownMs += step;
    }
    cpu += threadSeconds() - start;
  }
  state.counters["core_pct"] = cpu / static_cast<double>(state.iterations()) * 100.0;
  view->removed();
  scaling.reset();
  view.reset();
  system.DestroyWindow(host);
  plugin->terminate();
}

void faderBank(benchmark::State& state) { showPanel(state, ModuleKind::FaderBank, eightStrips, state.range(0) / 100.0); }
void summing(benchmark::State& state) { showPanel(state, ModuleKind::Summing, sixtyFourChannels, state.range(0) / 100.0); }

BENCHMARK(faderBank)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(summing)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
