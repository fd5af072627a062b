// Raw Develop on a 6000 x 4000 (24 MP) picture with every stage on at
// typical values: each stage alone and the whole development, at one thread
// and on the whole pool; the Gaussian of sigma 10 on a 24 MP plane beside
// `vips gaussblur 10` (libvips-tools; skipped when absent); and the window's
// preview case, a 900 x 600 proxy with all stages on 4 threads.
// The counter MPx/s is megapixels per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/algo/camera_raw.h"
#include "quorvantis/base/par.h"

namespace {

using namespace quorvantis;
namespace cr = algo::camera_raw;

constexpr std::size_t kW = 6000, kH = 4000;

// A photograph-like picture: smooth gradients with texture and a few hard
// edges, values mostly inside 0..1.
std::vector<float> make_picture(std::size_t w, std::size_t h) {
  std::vector<float> px(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t k = static_cast<std::uint32_t>(x * 73856093u ^ y * 19349663u) * 2654435761u;
      const float n = static_cast<float>(k >> 8) * 0x1p-24f;
      const float fx = static_cast<float>(x) / static_cast<float>(w), fy = static_cast<float>(y) / static_cast<float>(h);
      const float edge = ((x / 400 + y / 300) % 2) ? 0.15f : 0.0f;
      float* p = px.data() + (y * w + x) * 4;
      p[0] = 0.15f + 0.6f * fx + edge + 0.05f * n;
      p[1] = 0.25f + 0.4f * fy + edge + 0.05f * n;
      p[2] = 0.35f + 0.3f * (1.0f - fx) + 0.05f * n;
      p[3] = 1.0f;
    }
  return px;
}

const std::vector<float>& picture() {
  static const std::vector<float> p = make_picture(kW, kH);
  return p;
}

cr::CameraRaw typical() {
  cr::CameraRaw s;
  s.temperature = 12;
  s.tint = -6;
  s.exposure = 0.3f;
  s.dehaze = 20;
  s.contrast = 15;
  s.highlights = -40;
  s.shadows = 35;
  s.whites = 10;
  s.blacks = -8;
  s.texture = 20;
  s.clarity = 25;
  s.vibrance = 20;
  s.saturation = 5;
  s.curve_lights = 10;
  s.point_curve = {{0, 0}, {64, 58}, {192, 200}, {255, 255}};
  s.hsl_hue[2] = 10;
  s.hsl_sat[4] = -20;
  s.hsl_lum[5] = 10;
  s.grade_shadows = {220, 15, 0};
  s.grade_highlights = {45, 10, 0};
  s.sharpen_amount = 40;
  s.sharpen_masking = 20;
  s.noise_luminance = 20;
  s.noise_color = 25;
  s.vignette_amount = -20;
  s.grain_amount = 15;
  return s;
}

enum Stage : int { kWhiteBalance, kDehaze, kTone, kColour, kDetail, kVignette, kGrain, kClamp, kAll };
constexpr const char* kStageNames[] = {"white balance", "dehaze",  "tone",  "colour", "detail",
                                       "vignette",      "grain",   "clamp", "all"};

void run_stage(Stage st, std::span<float> px, std::size_t w, std::size_t h, const cr::CameraRaw& s) {
  const cr::Scale sc = cr::Scale::of(s, w, h);
  switch (st) {
    case kWhiteBalance: cr::white_balance_exposure(px, w, s); break;
    case kDehaze: cr::dehaze(px, w, h, s); break;
    case kTone: cr::tone(px, w, h, s, sc); break;
    case kColour: cr::colour(px, w, s); break;
    case kDetail: cr::detail(px, w, h, s, sc); break;
    case kVignette: cr::vignette(px, w, h, s); break;
    case kGrain: cr::grain(px, w, s, sc); break;
    case kClamp: cr::final_clamp(px, w); break;
    case kAll: cr::develop(px, w, h, s, false); break;
  }
}

// Limits the pool to `threads` while `limit` lives (0: the whole pool).
void limit_to(std::optional<base::par::ThreadLimit>& limit, std::int64_t threads) {
  if (threads > 0) limit.emplace(static_cast<std::size_t>(threads));
}

// Args: stage, threads (0: the whole pool).
void BM_CameraRawStage(benchmark::State& state) {
  const auto st = static_cast<Stage>(state.range(0));
  std::optional<base::par::ThreadLimit> limit;
  limit_to(limit, state.range(1));
  const cr::CameraRaw s = typical();
  std::vector<float> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = picture();
    state.ResumeTiming();
    run_stage(st, work, kW, kH, s);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetLabel(kStageNames[st]);
  state.counters["MPx/s"] = benchmark::Counter(double(kW * kH) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(base::par::thread_count());
}
BENCHMARK(BM_CameraRawStage)
    ->ArgsProduct({{kWhiteBalance, kDehaze, kTone, kColour, kDetail, kVignette, kGrain, kClamp, kAll}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

std::vector<float> luminance_plane() {
  const auto& px = picture();
  std::vector<float> p(kW * kH);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = 0.2126f * px[4 * i] + 0.7152f * px[4 * i + 1] + 0.0722f * px[4 * i + 2];
  return p;
}

// Args: threads (0: the whole pool).
void BM_CameraRawGauss10(benchmark::State& state) {
  std::optional<base::par::ThreadLimit> limit;
  limit_to(limit, state.range(0));
  const std::vector<float> plane = luminance_plane();
  for (auto _ : state) {
    auto out = cr::gauss(plane, kW, kH, 10.0f);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MPx/s"] = benchmark::Counter(double(kW * kH) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(base::par::thread_count());
}
BENCHMARK(BM_CameraRawGauss10)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same plane through `vips gaussblur 10`, image files on tmpfs; the
// time is that of the whole command (start, load, blur, save).
void BM_VipsGaussblur10(benchmark::State& state) {
  if (std::system("command -v vips >/dev/null 2>&1") != 0) {
    state.SkipWithError("vips not found (libvips-tools)");
    for (auto _ : state) {
    }
    return;
  }
  const std::string dir = "/dev/shm/qv-camera-raw-bench";
  std::system(("mkdir -p " + dir).c_str());
  {
    const std::vector<float> plane = luminance_plane();
    std::ofstream(dir + "/plane.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size() * sizeof(float)));
  }
  const std::string load = "vips rawload " + dir + "/plane.raw " + dir + "/plane.v " + std::to_string(kW) + " " +
                           std::to_string(kH) + " 1 --format float --interpretation b-w";
  if (std::system(load.c_str()) != 0) {
    state.SkipWithError("vips rawload failed");
    for (auto _ : state) {
    }
    return;
  }
  const std::string blur = "vips gaussblur " + dir + "/plane.v " + dir + "/out.v 10";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(blur.c_str()) != 0) state.SkipWithError("vips gaussblur failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::system(("rm -rf " + dir).c_str());
  state.counters["MPx/s"] = benchmark::Counter(double(kW * kH) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VipsGaussblur10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The window's preview: a 900 x 600 proxy with every stage, on 4 threads.
void BM_CameraRawPreview(benchmark::State& state) {
  std::optional<base::par::ThreadLimit> limit;
  limit_to(limit, state.range(0));
  constexpr std::size_t w = 900, h = 600;
  const std::vector<float> proxy = make_picture(w, h);
  cr::CameraRaw s = typical();
  s.pixel_scale = 900.0f / static_cast<float>(kW);
  std::vector<float> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = proxy;
    state.ResumeTiming();
    cr::develop(work, w, h, s, false);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["threads"] = static_cast<double>(base::par::thread_count());
}
BENCHMARK(BM_CameraRawPreview)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
