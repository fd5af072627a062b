// The window frame's UI time per frame in the null shell over the 7680 x
// 4320 document of the canvas benchmarks: title, options and status bars,
// toolbar and the dock with all six groups open, at zoom 1/4, 1 and 8, and
// while a dock splitter is dragged. The budget of a frame is 16.7 ms; the
// chrome aims at under 2 ms (compare with BM_CanvasZoomed at the same
// zooms). "texels/frame" shows that no chrome action re-renders the canvas.

#include <benchmark/benchmark.h>

#include "quorvantis/ui/app/dock.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/theme.h"
#include "ui_window.h"

namespace quorvantis::ui {
namespace {

bench_window::SceneWindow& chrome_window(ThemeKind theme) {
  bench_window::SceneWindow& w = bench_window::scene_window();
  state::Panels& p = w.app->state.panels;
  p.layers = p.history = p.properties = p.color = p.navigator = p.character = true;
  p.toolbar = p.options_bar = p.status_bar = p.dock = true;
  w.app->set_theme(w.shell.ctx(), theme);
  return w;
}

void BM_ChromeZoomed(benchmark::State& state) {
  bench_window::SceneWindow& w = chrome_window(state.range(1) ? ThemeKind::Pro : ThemeKind::Studio);
  w.view() = state::View{};
  w.view().fit_pending = false;
  w.view().zoom = static_cast<float>(state.range(0)) / 4.0f;
  w.frame();
  w.frame();
  const std::uint64_t before = w.uploaded();
  for (auto _ : state) w.frame();
  state.counters["ui_ms"] = w.app->perf.ui_ms;
  state.counters["dock_width"] = w.app->chrome.dock.width();
  state.counters["texels/frame"] =
      benchmark::Counter(static_cast<double>(w.uploaded() - before), benchmark::Counter::kAvgIterations);
}
// Zoom in quarters (1/4, 1, 8); the second argument picks the Pro theme.
BENCHMARK(BM_ChromeZoomed)->Args({1, 0})->Args({4, 0})->Args({32, 0})->Args({4, 1})->Unit(benchmark::kMillisecond);

void BM_ChromeSplitterDrag(benchmark::State& state) {
  bench_window::SceneWindow& w = chrome_window(ThemeKind::Studio);
  w.view() = state::View{};
  w.frame();
  w.frame();
  // The first splitter lies just below the first group's card.
  const Rect dock = w.app->chrome.dock;
  if (dock.width() <= 0.0f) {
    state.SkipWithError("no dock");
    return;
  }
  const dock::Rows rows = w.app->state.dock_layout.heights_for(
      std::vector<dock::Group>(dock::kGroups.begin(), dock::kGroups.end()), dock.height() - 16.0f, 40.0f);
  Vec2 at{dock.center().x, dock.min.y + 8.0f + rows.front().second + 3.0f};
  w.shell.press(at);
  w.frame();
  const std::uint64_t before = w.uploaded();
  float step = 1.0f;
  for (auto _ : state) {
    at.y += step;
    step = -step;
    w.shell.move_to(at);
    w.frame();
  }
  w.shell.release(at);
  w.frame();
  state.counters["ui_ms"] = w.app->perf.ui_ms;
  state.counters["dock_width"] = w.app->chrome.dock.width();
  state.counters["texels/frame"] =
      benchmark::Counter(static_cast<double>(w.uploaded() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChromeSplitterDrag)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvantis::ui
