// The application object's own costs: an idle frame (logic and drawing
// steps, with the neighbouring modules as they are today) over 20 open
// documents of 100 layers each, the view synchronisation that starts every
// frame when nothing changed, and the command entry around a command that
// does nothing, beside the engine's dispatch of the same command alone.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {
namespace {

using Json = nlohmann::json;

constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};

engine::Enabled always_enabled(const engine::Session&) { return {}; }
engine::Reply do_nothing(engine::Session&, const Json&) { return Json(nullptr); }

const engine::Registry& noop_registry() {
  static const engine::Registry r({engine::CommandSpec{"bench.noop", "Nothing", {}, "{}", &always_enabled,
                                                       &do_nothing, std::nullopt, false}});
  return r;
}

// 20 documents of 100 empty raster layers, the last one active.
engine::Session busy_session() {
  engine::Session s;
  s.prefs.interface.language = "en";
  s.registry = &noop_registry();
  for (int d = 0; d < 20; ++d) {
    doc::Document doc =
        doc::Document::create("doc" + std::to_string(d), 1024, 768, color::ColorMode::Rgb, color::SampleType::U8);
    for (int l = 0; l < 100; ++l) doc.layers.push_back(doc::Layer::raster("L" + std::to_string(l), kRgba8));
    s.add_document(std::move(doc), std::nullopt);
  }
  return s;
}

struct Window {
  NullShell shell{{{1440, 900}, 1.0f, 0.0}};
  std::unique_ptr<QuorvantisApp> app;
  Window() {
    app = QuorvantisApp::create(shell.ctx(), busy_session(), Services{});
    app->background_jobs = true;
    app->attach(shell.ctx());
    for (int i = 0; i < 4; ++i) frame();
  }
  FrameOutput frame() {
    shell.advance(1.0 / 60.0);
    return shell.frame([&](Context& ctx) { app->frame(ctx); });
  }
};

void BM_IdleFrame(benchmark::State& state) {
  Window w;
  for (auto _ : state) benchmark::DoNotOptimize(w.frame().repaint_delay);
  state.counters["ui_ms"] = w.app->perf.ui_ms;
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

void BM_SyncViewsUnchanged(benchmark::State& state) {
  Window w;
  for (auto _ : state) w.app->sync_views();
}
BENCHMARK(BM_SyncViewsUnchanged)->Unit(benchmark::kNanosecond);

void BM_RunCommandNoop(benchmark::State& state) {
  Window w;
  for (auto _ : state) benchmark::DoNotOptimize(w.app->run_command("bench.noop", Json::object()));
}
BENCHMARK(BM_RunCommandNoop)->Unit(benchmark::kMicrosecond);

void BM_DispatchNoop(benchmark::State& state) {
  Window w;
  for (auto _ : state) benchmark::DoNotOptimize(w.app->session.dispatch("bench.noop", Json::object(), true));
}
BENCHMARK(BM_DispatchNoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvantis::ui
