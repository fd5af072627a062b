// Canvas tool input in the null shell over the 7680 x 4320 document of the
// canvas benchmarks: UI time per frame while a marquee is dragged at zoom
// 1/16, 1/4, 1, 8 and 32; the selection outline rebuilt for a full-canvas
// ellipse and for a noise selection at zoom 1/8, 1 and 8, beside one read
// of the same mask bytes (the physical bound: the tracer must look at them
// once); and 1,000 pointer samples routed in one frame's worth of events.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "ui_window.h"
#include "quorvantis/base/par.h"
#include "quorvantis/engine/doc_state.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/canvas_view.h"
#include "quorvantis/ui/app/tool_input.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {
namespace {

using Json = base::json::Value;

using ToolWindow = bench_window::SceneWindow;

ToolWindow& tool_window() { return bench_window::scene_window(); }

void BM_MarqueeDragFrame(benchmark::State& state) {
  ToolWindow& w = tool_window();
  const float zoom = static_cast<float>(state.range(0)) / 16.0f;
  w.view() = state::View{};
  w.view().fit_pending = false;
  w.view().zoom = zoom;
  w.view().center = {3840.0f, 2160.0f};
  w.app->state.tool = state::Tool::RectMarquee;
  w.frame();
  // A marquee from well outside the view to around its centre.
  const double reach = 1440.0 / zoom;
  canvas::tool_event(*w.app, {canvas::ToolEventKind::Press, 1.0f, {3840.0 - reach, 2160.0 - reach}}, {});
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double d = (++i % 2 ? 1.0 : 2.0) / zoom;
    canvas::tool_event(*w.app, {canvas::ToolEventKind::Drag, 1.0f, {3840.0 + d * 10, 2160.0 + d * 7}}, {});
    state.ResumeTiming();
    w.frame();
  }
  w.app->gesture.reset();
}
// 1/16, 1/4, 1, 8 and 32, in sixteenths.
BENCHMARK(BM_MarqueeDragFrame)->Arg(1)->Arg(4)->Arg(16)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

// The two selections, made once.
const raster::Surface& selection(int kind) {
  static const raster::Surface ellipse = [] {
    engine::Session s;
    s.add_document(bench_scene::document(), std::nullopt);
    (void)s.execute("select.rect", Json::parse(R"({"x":0,"y":0,"width":7680,"height":4320,"ellipse":true})"));
    return *s.active_state()->document()->selection;
  }();
  static const raster::Surface noise = [] {
    raster::Surface m =
        raster::Surface::create(color::PixelFormat{color::ColorMode::Grayscale, color::SampleType::U8, false});
    std::vector<float> row(7680);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::int32_t y = 0; y < 4320; ++y) {
      for (float& v : row) v = u(rng);
      m.write_region({0, y, 7680, y + 1}, row);
    }
    return m;
  }();
  return kind == 0 ? ellipse : noise;
}

// The traced area of a 1440 x 900 canvas at the zoom, centred on the document.
geom::Rect traced(const raster::Surface& mask, float zoom, std::int32_t stride) {
  const double hw = 720.0 / zoom, hh = 450.0 / zoom;
  const geom::Rect region = canvas::outline_region({3840 - hw, 2160 - hh, 3840 + hw, 2160 + hh}, stride);
  return mask.content_bounds().intersect(region);
}

void BM_OutlineRebuild(benchmark::State& state) {
  const raster::Surface& mask = selection(static_cast<int>(state.range(0)));
  const float zoom = static_cast<float>(state.range(1)) / 8.0f;
  const std::int32_t stride = canvas::outline_stride(zoom);
  const geom::Rect trace = traced(mask, zoom, stride);
  // The canvas keeps its outline's storage from one rebuild to the next.
  std::vector<canvas::OutlineSegment> out;
  for (auto _ : state) {
    canvas::trace_outline_into(mask, trace, stride, true, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["segments"] = static_cast<double>(out.size());
}
// Ellipse (0) and noise (1) at 1/8, 1 and 8, in eighths.
BENCHMARK(BM_OutlineRebuild)
    ->ArgsProduct({{0, 1}, {1, 8, 64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One read of the mask bytes the tracer covers, tile by tile on the pool.
void BM_OutlineMaskRead(benchmark::State& state) {
  const raster::Surface& mask = selection(static_cast<int>(state.range(0)));
  const float zoom = static_cast<float>(state.range(1)) / 8.0f;
  const geom::Rect trace = traced(mask, zoom, canvas::outline_stride(zoom));
  std::vector<const raster::Tile*> tiles;
  for (const auto& [coord, tile] : mask.tiles()) {
    const geom::Rect r{coord.tx * 256, coord.ty * 256, coord.tx * 256 + 256, coord.ty * 256 + 256};
    if (!r.intersect(trace).is_empty()) tiles.push_back(tile.get());
  }
  std::vector<std::uint8_t> sink(tiles.size() * 65536);
  for (auto _ : state) {
    base::par::for_each_index(tiles.size(), [&](std::size_t i) {
      std::memcpy(&sink[i * 65536], tiles[i]->data().data(), std::min<std::size_t>(65536, tiles[i]->size()));
    });
    benchmark::DoNotOptimize(sink.data());
  }
  state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(BM_OutlineMaskRead)
    ->ArgsProduct({{0, 1}, {1, 8, 64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 1,000 drag samples routed into a Lasso gesture (no engine work on drags).
void BM_Route1000Samples(benchmark::State& state) {
  ToolWindow& w = tool_window();
  w.app->state.tool = state::Tool::Lasso;
  for (auto _ : state) {
    state.PauseTiming();
    w.app->gesture.reset();
    canvas::tool_event(*w.app, {canvas::ToolEventKind::Press, 1.0f, {100.0, 100.0}}, {});
    state.ResumeTiming();
    w.app->tool_input.batching = true;
    for (int i = 1; i <= 1000; ++i)
      canvas::tool_event(*w.app, {canvas::ToolEventKind::Drag, 1.0f, {100.0 + i * 0.7, 100.0 + (i % 50) * 0.9}}, {});
    w.app->tool_input.batching = false;
    canvas::feed_live_stroke(*w.app);
    benchmark::DoNotOptimize(w.app->gesture->points.data());
  }
  w.app->gesture.reset();
}
BENCHMARK(BM_Route1000Samples)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvantis::ui
