// The canvas's placing aids in the null shell over the 7680 x 4320 document
// of the canvas benchmarks: UI time per frame with 1,000 guides (lines or
// dashed), a 1-pixel grid in dots and rulers in millimetres at zoom 1/16,
// 1/4, 1, 8 and 32 (the drawing is bound by the screen, not the document);
// and the cost of
// one snapped pointer event against 100 layers and 1,000 guides; and the
// crop-beyond rebuild beside the renders it is made of.

#include <chrono>

#include <benchmark/benchmark.h>

#include "quorvantis/compose/reduced.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/ui/app/crop_beyond.h"
#include "quorvantis/ui/app/document_area.h"
#include "quorvantis/ui/app/snap_ui.h"
#include "quorvantis/ui/app/tool_input.h"
#include "ui_window.h"

namespace quorvantis::ui {
namespace {

using bench_window::SceneWindow;

void with_aids(SceneWindow& w, bool on, engine::prefs::LineStyle guide_style = engine::prefs::LineStyle::Lines) {
  auto& vo = w.app->state.view_options;
  vo.rulers = on;
  vo.show.grid = on;
  vo.show.guides = on;
  auto& prefs = w.app->session.prefs;
  prefs.units_and_rulers.rulers = engine::prefs::Unit::Mm;
  prefs.guides_grid_and_slices.grid_unit = engine::prefs::Unit::Pixels;
  prefs.guides_grid_and_slices.gridline_every = 1.0;
  prefs.guides_grid_and_slices.grid_style = engine::prefs::LineStyle::Dots;
  prefs.guides_grid_and_slices.guide_style = guide_style;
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

// Guides in their default style (lines) or dashed (range 1): every one of
// the 1,000 crosses the screen at the small zooms.
void BM_PlacingAidsFrame(benchmark::State& state) {
  SceneWindow& w = bench_window::scene_window();
  ensure_guides(w);
  with_aids(w, true, state.range(1) ? engine::prefs::LineStyle::DashedLines : engine::prefs::LineStyle::Lines);
  w.view() = state::View{};
  w.view().fit_pending = false;
  w.view().zoom = static_cast<float>(state.range(0)) / 16.0f;
  w.frame();
  for (auto _ : state) w.frame();
  with_aids(w, false);
}
// 1/16, 1/4, 1, 8 and 32, in sixteenths.
BENCHMARK(BM_PlacingAidsFrame)
    ->ArgsProduct({{1, 4, 16, 128, 512}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A window over a 7680 x 4320 document of 100 small filled layers spread
// over it, with the scene's 1,000 guides shown.
struct SnapWindow {
  NullShell shell{{{1440, 900}, 1.0f, 0.0}};
  std::unique_ptr<QuorvantisApp> app;
  SnapWindow() {
    engine::Session s;
    s.prefs.interface.language = "en";
    doc::Document d = doc::Document::create("snap", 7680, 4320, color::ColorMode::Rgb, color::SampleType::U8);
    const std::array<float, 4> grey{0.5f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 100; ++i) {
      raster::Surface px = raster::Surface::create(d.layer_format());
      const std::int32_t x = (i % 10) * 760 + 37, y = (i / 10) * 430 + 23;
      px.fill_rect({x, y, x + 64 + i, y + 48 + i}, grey);
      d.layers.push_back(doc::Layer::create("L" + std::to_string(i), doc::LayerContent(std::move(px))));
    }
    for (int i = 0; i < 500; ++i) {
      d.guides.vertical.push_back(static_cast<float>(i) * 15.36f);
      d.guides.horizontal.push_back(static_cast<float>(i) * 8.64f);
    }
    s.add_document(std::move(d), std::nullopt);
    app = QuorvantisApp::create(shell.ctx(), std::move(s), Services{});
    app->attach(shell.ctx());
    for (int i = 0; i < 4; ++i) {
      shell.advance(1.0 / 60.0);
      shell.frame([&](Context& ctx) { app->frame(ctx); });
    }
  }
};

// One pointer event of a marquee drag, snapped against guides, document
// bounds and the 100 layers' edges and centres (targets built at the press).
void BM_SnappedPointerEvent(benchmark::State& state) {
  static SnapWindow w;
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
}
BENCHMARK(BM_SnappedPointerEvent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvantis::ui

namespace quorvantis::ui {
namespace {

// A 7680 x 4320 document whose one layer reaches 1,024 pixels beyond the
// left and right edges in a 512-pixel band.
const engine::SharedDocument& beyond_document() {
  static const engine::SharedDocument d = [] {
    doc::Document doc =
        doc::Document::create("beyond", 7680, 4320, color::ColorMode::Rgb, color::SampleType::U8);
    raster::Surface s = raster::Surface::create(doc.layer_format());
    const std::array<float, 4> blue{0.2f, 0.5f, 0.8f, 1.0f};
    s.fill_rect({-1024, 0, 8704, 512}, blue);
    doc.layers.push_back(doc::Layer::create("band", doc::LayerContent(std::move(s))));
    return std::make_shared<const doc::Document>(std::move(doc));
  }();
  return d;
}

double ms_of(auto&& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The rebuild beside its renders alone, each timed in turn within every
// iteration so that the machine's load falls on all sides alike (the
// reported time is the first):
//   rebuild_ms  the rebuild: bounds, proxy, renders and display pictures;
//   renders_ms  the rebuild's own renders: render_reduced_in_bands of the same
//               reduced pieces from the same proxy, made beforehand;
//   full_ms     the same pieces rendered at full size from the document;
//   ratio       rebuild_ms / renders_ms; ratio_full rebuild_ms / full_ms.
void BM_CropBeyondRebuild(benchmark::State& state) {
  const engine::SharedDocument& shared = beyond_document();
  const doc::Document& d = *shared;
  const auto bounds = engine::extra_cmds::reveal_all_bounds(d);
  const std::uint32_t level = canvas::beyond_level(bounds);
  const doc::Document proxy = level >= 2 ? compose::proxy::proxy_document(d, level) : d;
  const auto built = canvas::build_beyond_canvas(shared, nullptr);
  if (!built) return state.SkipWithError(built.error().c_str());
  std::vector<geom::Rect> reduced;
  for (const canvas::BeyondPiece& p : built->pieces) reduced.push_back(p.reduced);
  const auto pieces = canvas::ring(bounds, {0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)});
  const auto render = [](const doc::Document& source, const geom::Rect& r) {
    benchmark::DoNotOptimize(compose::render_reduced_in_bands(source, r, static_cast<std::uint32_t>(r.width()),
                                                              static_cast<std::uint32_t>(r.height()), std::nullopt));
  };
  double rebuild = 0.0, renders = 0.0, full = 0.0;
  for (auto _ : state) {
    const double t = ms_of([&] { benchmark::DoNotOptimize(canvas::build_beyond_canvas(shared, nullptr)); });
    rebuild += t;
    state.SetIterationTime(t / 1000.0);
    renders += ms_of([&] {
      for (const geom::Rect& r : reduced) render(proxy, r);
    });
    full += ms_of([&] {
      for (const geom::Rect& p : pieces) render(d, p);
    });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rebuild_ms"] = rebuild / n;
  state.counters["renders_ms"] = renders / n;
  state.counters["full_ms"] = full / n;
  state.counters["ratio"] = rebuild / renders;
  state.counters["ratio_full"] = rebuild / full;
}
BENCHMARK(BM_CropBeyondRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);

// Rebuilds alone, one after another as the frame makes them: the stored
// value stays until the new one replaces it. (Which memory goes back to the
// system between rebuilds, to be faulted in again, depends on what else
// lives on the heap, so this figure moves with the benchmarks run before.)
void BM_CropBeyondRebuildAlone(benchmark::State& state) {
  auto stored = canvas::build_beyond_canvas(beyond_document(), nullptr);
  for (auto _ : state) {
    stored = canvas::build_beyond_canvas(beyond_document(), nullptr);
    benchmark::DoNotOptimize(stored);
  }
}
BENCHMARK(BM_CropBeyondRebuildAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvantis::ui
