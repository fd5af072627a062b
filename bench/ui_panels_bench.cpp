// The dock's tab bodies in the null shell over the 7680 x 4320 document of
// the canvas benchmarks, with 2,000 more layers nested ten deep: UI time of
// a whole frame plus the Layers panel at zoom 1/4, 1 and 8 while its list
// scrolls, during a row drag, the Info panel while the pointer moves (one
// "document.pixel" per pixel), and History with 1,000 states. The budget is
// 16.7 ms a frame; the panels aim under 2 ms.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "compose_scene.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {
namespace {

using Json = base::json::Value;

// Ten groups, each inside the one before, 200 raster layers in each, all
// expanded so that every row is listed.
doc::Document nested_document() {
  doc::Document d = bench_scene::document();
  const color::PixelFormat format{color::ColorMode::Rgb, color::SampleType::U8, true};
  doc::Layer root = doc::Layer::create("Group 0", doc::GroupContent{});
  doc::Layer* at = &root;
  int n = 0;
  for (int depth = 0; depth < 10; ++depth) {
    at->group()->expanded = true;
    for (int i = 0; i < 199; ++i) at->group()->children.push_back(doc::Layer::raster("Layer " + std::to_string(n++), format));
    if (depth + 1 < 10) {
      at->group()->children.push_back(doc::Layer::create("Group " + std::to_string(depth + 1), doc::GroupContent{}));
      at = &at->group()->children.back();
    }
  }
  d.layers.push_back(std::move(root));
  return d;
}

struct PanelWindow {
  NullShell shell{{{1440, 900}, 1.0f, 0.0}};
  std::unique_ptr<QuorvantisApp> app;
  PanelWindow() {
    engine::Session s;
    s.prefs.interface.language = "en";
    s.add_document(nested_document(), std::nullopt);
    app = QuorvantisApp::create(shell.ctx(), std::move(s), Services{});
    app->attach(shell.ctx());
    for (int i = 0; i < 4; ++i) frame(panels::layers);
  }
  // One frame of the program, then the body in a 300 x 800 dock area.
  void frame(void (*body)(QuorvantisApp&, Region&)) {
    shell.advance(1.0 / 60.0);
    shell.frame([&](Context& ctx) {
      app->frame(ctx);
      AreaOptions o;
      o.id = Id::make("bench-dock");
      o.order = Order::Middle;
      o.pos = {1130, 60};
      o.frame = false;
      o.width = 300.0f;
      show_area(ctx, o, [&](Region& r) {
        Region area = r.child_at(Rect::from_min_size(r.cursor(), {300, 800}), Layout::top_down());
        body(*app, area);
      });
    });
  }
  state::View& view() { return app->state.views.front(); }
};

PanelWindow& window() {
  static PanelWindow w;
  return w;
}

void set_zoom(PanelWindow& w, float zoom) {
  w.view() = state::View{};
  w.view().fit_pending = false;
  w.view().zoom = zoom;
  w.view().center = {3840.0f, 2160.0f};
}

void BM_LayersPanelScrollFrame(benchmark::State& state) {
  PanelWindow& w = window();
  set_zoom(w, static_cast<float>(state.range(0)) / 4.0f);
  w.frame(panels::layers);
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.shell.move_to({1280, 500});
    w.shell.wheel({0, (++i / 40) % 2 ? 3.0f : -3.0f});
    state.ResumeTiming();
    w.frame(panels::layers);
  }
}
// Zoom 1/4, 1 and 8, in quarters.
BENCHMARK(BM_LayersPanelScrollFrame)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_LayersPanelRowDragFrame(benchmark::State& state) {
  PanelWindow& w = window();
  set_zoom(w, 1.0f);
  w.frame(panels::layers);
  w.shell.press({1400, 400});
  w.frame(panels::layers);
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.shell.move_to({1400, 300.0f + static_cast<float>(++i % 200)});
    state.ResumeTiming();
    w.frame(panels::layers);
  }
  // Let go outside every row so that nothing moves.
  w.shell.release({10, 10});
  w.frame(panels::layers);
}
BENCHMARK(BM_LayersPanelRowDragFrame)->Unit(benchmark::kMillisecond);

void BM_InfoPanelPointerFrame(benchmark::State& state) {
  PanelWindow& w = window();
  set_zoom(w, 1.0f);
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++i;
    w.app->state.pointer_doc = std::array<double, 2>{100.0 + i % 5000, 100.0 + (i / 5000) % 4000};
    state.ResumeTiming();
    w.frame(panels::info_panel);
  }
}
BENCHMARK(BM_InfoPanelPointerFrame)->Unit(benchmark::kMillisecond);

void BM_HistoryPanel1000StatesFrame(benchmark::State& state) {
  PanelWindow& w = window();
  set_zoom(w, 1.0f);
  engine::DocState& st = w.app->session.docs.front();
  if (st.history.undo_states.size() < 999) {
    st.history.max_states = 1000;
    const std::uint64_t layer = st.document()->layers.front().id.value;
    for (int i = 0; i < 999; ++i)
      (void)w.app->session.execute("layer.setProps", Json{{"layer", layer}, {"opacity", (i % 100) / 100.0}});
    // The canvas composites the changed document once, outside the timing.
    w.frame(panels::history);
  }
  for (auto _ : state) w.frame(panels::history);
  state.counters["states"] = static_cast<double>(st.history.entries().size());
}
BENCHMARK(BM_HistoryPanel1000StatesFrame)->Unit(benchmark::kMillisecond);

// The same frames without a panel: what the program itself costs.
void BM_NoPanelFrame(benchmark::State& state) {
  PanelWindow& w = window();
  set_zoom(w, static_cast<float>(state.range(0)) / 4.0f);
  for (auto _ : state) w.frame([](QuorvantisApp&, Region&) {});
}
BENCHMARK(BM_NoPanelFrame)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvantis::ui
