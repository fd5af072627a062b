// Stamping and the pixel commands of the extra table on large layers:
// - Stamp Visible of 8 layers at 7680 x 4320 as the command runs it, beside
//   flatten_to_surface of the same document (the work it consists of);
// - Equalize of a 6000 x 4000 RGBA 8-bit layer, beside ImageMagick's
//   `convert -equalize` on the same pixels as a PPM file (a whole process:
//   start, read, equalize, write; skipped without ImageMagick);
// - Clouds on 6000 x 4000 with one thread and with every thread.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/session.h"

namespace layer_extra_bench {

using namespace quorvantis;

constexpr std::int32_t kStampW = 7680, kStampH = 4320;
constexpr std::int32_t kW = 6000, kH = 4000;

// Runs the command once per iteration and undoes it untimed; releasing the
// undone result belongs to the next command, so it happens untimed too.
template <class Command>
void timed_and_undone(benchmark::State& state, engine::Session& s, Command&& command) {
  for (auto _ : state) {
    auto r = command(s);
    if (!r) state.SkipWithError(r.error().message().c_str());
    state.PauseTiming();
    s.undo();
    s.active_state()->history.redo_states.clear();
    state.ResumeTiming();
  }
}

doc::Document eight_layers() {
  doc::Document d = doc::Document::create("stamp", kStampW, kStampH, color::ColorMode::Rgb, color::SampleType::U8);
  for (int i = 0; i < 8; ++i) {
    doc::Layer l = doc::Layer::raster("L" + std::to_string(i), d.layer_format());
    const float v = 0.1f * float(i + 1);
    std::get<raster::Surface>(l.content).fill_rect({i * 300, i * 200, kStampW - i * 300, kStampH - i * 200},
                                                   std::array<float, 4>{v, 1 - v, 0.5f, 0.8f});
    l.opacity = 0.9f;
    if (i % 2) l.blend = color::blend::BlendMode::Multiply;
    d.layers.push_back(std::move(l));
  }
  return d;
}

void BM_StampVisible(benchmark::State& state) {
  engine::Session s;
  s.add_document(eight_layers(), std::nullopt);
  timed_and_undone(state, s, [](engine::Session& session) {
    return engine::stamp_cmds::stamp_visible(session, nlohmann::json::object());
  });
  state.counters["MPx/s"] =
      benchmark::Counter(double(kStampW) * kStampH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StampVisible)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StampVisibleFlattenOnly(benchmark::State& state) {
  const doc::Document d = eight_layers();
  for (auto _ : state) benchmark::DoNotOptimize(compose::flatten_to_surface(d, d.layer_format(), std::nullopt));
  state.counters["MPx/s"] =
      benchmark::Counter(double(kStampW) * kStampH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StampVisibleFlattenOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// A smooth two-way ramp with a little noise, so every bin is used unevenly.
float ramp(std::int32_t x, std::int32_t y, int c) {
  const float v =
      0.15f + 0.5f * float(x) / kW + 0.2f * float(y) / kH + 0.03f * float((x * 7 + y * 13 + c * 5) % 11) / 11;
  return std::min(v, 1.0f);
}

doc::Document photo() {
  doc::Document d = doc::Document::create("photo", kW, kH, color::ColorMode::Rgb, color::SampleType::U8);
  doc::Layer l = doc::Layer::raster("photo", d.layer_format());
  std::vector<float> px(std::size_t{kW} * kH * 4);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      float* p = &px[(std::size_t(y) * kW + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = ramp(x, y, c);
      p[3] = 1.0f;
    }
  std::get<raster::Surface>(l.content).write_region({0, 0, kW, kH}, px);
  d.layers.push_back(std::move(l));
  return d;
}

void BM_Equalize(benchmark::State& state) {
  engine::Session s;
  s.add_document(photo(), std::nullopt);
  timed_and_undone(state, s, [](engine::Session& session) {
    return engine::extra_cmds::equalize(session, nlohmann::json::object());
  });
  state.counters["MPx/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Equalize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EqualizeImageMagick(benchmark::State& state) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / "qv-bench-equalize";
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.ppm", out = dir / "out.ppm";
  {
    std::ofstream f(in, std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) f.put(static_cast<char>(static_cast<int>(ramp(x, y, c) * 255 + 0.5f)));
  }
  const std::string cmd = "convert '" + in.string() + "' -equalize '" + out.string() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
  state.counters["MPx/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EqualizeImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Argument: the thread limit, 0 for every thread of the pool.
void BM_Clouds(benchmark::State& state) {
  std::optional<base::par::ThreadLimit> limit;
  if (state.range(0) > 0) limit.emplace(static_cast<std::size_t>(state.range(0)));
  doc::Document d = doc::Document::create("clouds", kW, kH, color::ColorMode::Rgb, color::SampleType::U8);
  d.layers.push_back(doc::Layer::raster("L", d.layer_format()));
  engine::Session s;
  s.add_document(std::move(d), std::nullopt);
  timed_and_undone(state, s, [](engine::Session& session) {
    return engine::extra_cmds::clouds(session, nlohmann::json{{"seed", 7}}, false);
  });
  state.counters["threads"] = double(base::par::thread_count());
  state.counters["MPx/s"] = benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Clouds)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace layer_extra_bench
