// The canvas's UI time per frame in the null shell over a 7680 x 4320 RGB8
// document of 8 layers: a frame with nothing changed, frames after a wheel
// zoom to 1/16, 1/4, 1, 8 and 32, a view turned by 30 degrees, a mirrored
// view, a frame after a 512 x 512 layer change (the damaged rectangle set
// as the engine reports it), and a frame after a display change (another
// monitor profile: a full refresh through the new display transform). The
// counters report what reached the texture registry.
//
// BM_CanvasOneLayerHalf: a full refresh of a one-layer 7680 x 4320 document
// shown whole at 1/2 in a window large enough for it; bench/peers/vips_shrink.sh
// runs `vips shrink` by 2 of the same pixels beside it.

#include <benchmark/benchmark.h>

#include "ui_window.h"

namespace quorvantis::ui {
namespace {

using CanvasWindow = bench_window::SceneWindow;

CanvasWindow& canvas_window() { return bench_window::scene_window(); }

// Runs `change` before every timed frame and reports the texels uploaded
// per frame.
template <class F>
void canvas_frames(benchmark::State& state, F change) {
  CanvasWindow& w = canvas_window();
  w.view() = state::View{};
  w.app->state.view_options.flip_horizontal = false;
  w.frame();
  const std::uint64_t before = w.uploaded();
  for (auto _ : state) {
    state.PauseTiming();
    change(w);
    state.ResumeTiming();
    w.frame();
  }
  state.counters["texels/frame"] =
      benchmark::Counter(static_cast<double>(w.uploaded() - before), benchmark::Counter::kAvgIterations);
}

void BM_CanvasUnchanged(benchmark::State& state) {
  canvas_frames(state, [](CanvasWindow&) {});
}
BENCHMARK(BM_CanvasUnchanged)->Unit(benchmark::kMillisecond);

void BM_CanvasZoomed(benchmark::State& state) {
  const float zoom = static_cast<float>(state.range(0)) / 16.0f;
  canvas_frames(state, [zoom](CanvasWindow& w) {
    w.view().fit_pending = false;
    w.view().zoom = zoom;
  });
}
// 1/16, 1/4, 1, 8 and 32, in sixteenths.
BENCHMARK(BM_CanvasZoomed)->Arg(1)->Arg(4)->Arg(16)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_CanvasRotated(benchmark::State& state) {
  canvas_frames(state, [](CanvasWindow& w) { w.view().rotation = 30.0f; });
}
BENCHMARK(BM_CanvasRotated)->Unit(benchmark::kMillisecond);

void BM_CanvasMirrored(benchmark::State& state) {
  canvas_frames(state, [](CanvasWindow& w) { w.app->state.view_options.flip_horizontal = true; });
}
BENCHMARK(BM_CanvasMirrored)->Unit(benchmark::kMillisecond);

void BM_CanvasAfterLayerChange(benchmark::State& state) {
  canvas_frames(state, [](CanvasWindow& w) {
    w.doc().revision += 1;
    w.doc().damage = engine::Damage::area({1024, 1024, 1536, 1536});
  });
}
BENCHMARK(BM_CanvasAfterLayerChange)->Unit(benchmark::kMillisecond);

void BM_CanvasAfterDisplayChange(benchmark::State& state) {
  // Another monitor profile gives another display signature: everything is
  // drawn again, through the new display transform.
  canvas_frames(state, [](CanvasWindow& w) {
    std::string& monitor = w.app->session.color.settings.monitor_profile;
    monitor = monitor == "display-p3" ? "rec2020" : "display-p3";
  });
}
BENCHMARK(BM_CanvasAfterDisplayChange)->Unit(benchmark::kMillisecond)->Iterations(3);


void BM_CanvasOneLayerHalf(benchmark::State& state) {
  NullShell shell{{{3900, 2300}, 1.0f, 0.0}};
  engine::Session s;
  s.prefs.interface.language = "en";
  s.add_document(bench_scene::document(bench_scene::kWidth, bench_scene::kHeight, 1), std::nullopt);
  auto app = QuorvantisApp::create(shell.ctx(), std::move(s), Services{});
  app->attach(shell.ctx());
  auto frame = [&] {
    shell.advance(1.0 / 60.0);
    shell.frame([&](Context& ctx) { app->frame(ctx); });
  };
  for (int i = 0; i < 4; ++i) frame();
  state::View& view = app->state.views.front();
  view.fit_pending = false;
  view.zoom = 0.5f;
  view.center = {bench_scene::kWidth / 2.0f, bench_scene::kHeight / 2.0f};
  frame();
  const std::uint64_t before = shell.textures().uploaded_texels();
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& [key, cache] : app->canvas_caches) cache.stamp ^= 1;
    state.ResumeTiming();
    frame();
  }
  state.counters["texels/frame"] = benchmark::Counter(
      static_cast<double>(shell.textures().uploaded_texels() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CanvasOneLayerHalf)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quorvantis::ui
