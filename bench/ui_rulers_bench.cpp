// The canvas's placing aids in the null shell over the 7680 x 4320 document
// of the canvas benchmarks: UI time per frame with 1,000 guides, a 1-pixel
// grid in dots and rulers in millimetres at zoom 1/16, 1/4, 1, 8 and 32
// (the drawing is bound by the screen, not the document); and the cost of
// one snapped pointer event with 100 layers to snap to.

#include <benchmark/benchmark.h>

#include "quorvantis/ui/app/snap_ui.h"
#include "quorvantis/ui/app/tool_input.h"
#include "ui_window.h"

namespace quorvantis::ui {
namespace {

using bench_window::SceneWindow;

void with_aids(SceneWindow& w, bool on) {
  auto& vo = w.app->state.view_options;
  vo.rulers = on;
  vo.show.grid = on;
  vo.show.guides = on;
  auto& prefs = w.app->session.prefs;
  prefs.units_and_rulers.rulers = engine::prefs::Unit::Mm;
  prefs.guides_grid_and_slices.grid_unit = engine::prefs::Unit::Pixels;
  prefs.guides_grid_and_slices.gridline_every = 1.0;
  prefs.guides_grid_and_slices.grid_style = engine::prefs::LineStyle::Dots;
  prefs.guides_grid_and_slices.guide_style = engine::prefs::LineStyle::DashedLines;
}

void ensure_guides(SceneWindow& w) {
  const doc::Guides& now = w.doc().document()->guides;
  if (now.vertical.size() + now.horizontal.size() >= 1000) return;
  auto d = std::make_shared<doc::Document>(*w.doc().document());
  d->guides = {};
  for (int i = 0; i < 500; ++i) {
    d->guides.vertical.push_back(static_cast<float>(i) * 15.36f);
    d->guides.horizontal.push_back(static_cast<float>(i) * 8.64f);
  }
  w.doc().set_document(std::move(d));
}

void BM_PlacingAidsFrame(benchmark::State& state) {
  SceneWindow& w = bench_window::scene_window();
  ensure_guides(w);
  with_aids(w, true);
  w.view() = state::View{};
  w.view().fit_pending = false;
  w.view().zoom = static_cast<float>(state.range(0)) / 16.0f;
  w.frame();
  for (auto _ : state) w.frame();
  with_aids(w, false);
}
// 1/16, 1/4, 1, 8 and 32, in sixteenths.
BENCHMARK(BM_PlacingAidsFrame)->Arg(1)->Arg(4)->Arg(16)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_SnappedPointerEvent(benchmark::State& state) {
  SceneWindow& w = bench_window::scene_window();
  ensure_guides(w);
  QuorvantisApp& app = *w.app;
  app.state.view_options.show.guides = true;
  app.state.tool = state::Tool::RectMarquee;
  (void)snap_ui::filter_event(app, {canvas::ToolEventKind::Press, 1.0f, {100.0, 100.0}}, {});
  double x = 0.0;
  for (auto _ : state) {
    x = x > 7000.0 ? 0.0 : x + 3.7;
    benchmark::DoNotOptimize(snap_ui::filter_event(app, {canvas::ToolEventKind::Drag, 1.0f, {x, x * 0.5}}, {}));
  }
  (void)snap_ui::filter_event(app, {canvas::ToolEventKind::Release, 1.0f, {x, x * 0.5}}, {});
  app.state.view_options.show.guides = false;
}
BENCHMARK(BM_SnappedPointerEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvantis::ui
