// The CPU canvas's display conversion: CanvasDisplay::to_rgba8 of a
// composited 7680 x 4320 float RGBA buffer in adobe-rgb-compat shown on an
// sRGB monitor (relative colorimetric, black-point compensation), beside
// Little CMS with the same intent and compensation, on the same rows and the
// same pool (so with the same threads), two ways:
//   lcms_float  the float pixels straight to 8-bit RGBA;
//   lcms_8bit   the compositor's 8-bit bytes (as ours starts) converted
//               8-bit to 8-bit, the same two steps as ours.
// Also the encoded path of a linear document, which needs no transform.
// Counters: megapixels per second, ratios (Little CMS time / ours) and the
// largest channel difference from each peer result in 8-bit steps. Against
// lcms_float it can reach some 15 steps in channels near 0 of colours at
// the edge of the sRGB gamut, where the 8-bit rounding of the source
// values (ours and lcms_8bit alike) is amplified by the matrix and by the
// steep start of the sRGB curve.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "quorvantis/base/par.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/engine/display_color.h"
#include "quorvantis/engine/services.h"

#if QV_BENCH_LCMS
#include <lcms2.h>
#endif

// A named namespace: the benchmarks are built as one unity file.
namespace display_color_bench {

using namespace quorvantis;
using cms::builtin::Builtin;

constexpr std::int32_t kWidth = 7680, kHeight = 4320;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const compose::Buffer& composite() {
  static const compose::Buffer buffer = [] {
    compose::Buffer b = compose::Buffer::uninitialized({0, 0, kWidth, kHeight});
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto& p : b.pixels) p = {u(rng), u(rng), u(rng), 1.0f};
    return b;
  }();
  return buffer;
}

engine::display_color::CanvasDisplayPtr display_of(Builtin document_profile) {
  static engine::ColorState color;  // monitor: sRGB (no display is known)
  doc::Document d = doc::Document::create("bench", 16, 16, color::ColorMode::Rgb, color::SampleType::F32);
  d.icc_profile = cms::builtin::profile(document_profile)->to_bytes();
  return color.canvas_display_for(d, std::nullopt).value();
}

void BM_ToRgba8(benchmark::State& state, Builtin document_profile) {
  const compose::Buffer& src = composite();
  const auto shown = display_of(document_profile);
  compose::Rgba8Image ours;
  double t_ours = 0;
#if QV_BENCH_LCMS
  const auto bytes_of = [](Builtin b) { return cms::builtin::profile(b)->to_bytes(); };
  const auto in_bytes = bytes_of(document_profile), out_bytes = bytes_of(Builtin::Srgb);
  cmsHPROFILE in = cmsOpenProfileFromMem(in_bytes->data(), static_cast<cmsUInt32Number>(in_bytes->size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(out_bytes->data(), static_cast<cmsUInt32Number>(out_bytes->size()));
  const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA;
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_FLT, out, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, flags);
  cmsHTRANSFORM t8 = cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, flags);
  std::vector<std::uint8_t> theirs(kPixels * 4);
  compose::Rgba8Image theirs8;
  double t_theirs = 0, t_theirs8 = 0;
#endif
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours = shown->to_rgba8(src);
    const double s = seconds_since(t0);
    t_ours += s;
    state.SetIterationTime(s);
    benchmark::DoNotOptimize(ours.bytes.data());
#if QV_BENCH_LCMS
    t0 = Clock::now();
    base::par::for_each_range(static_cast<std::size_t>(kHeight), 8, [&](std::size_t y0, std::size_t y1) {
      cmsDoTransform(t, src.pixels.data() + y0 * kWidth, theirs.data() + y0 * kWidth * 4,
                     static_cast<cmsUInt32Number>((y1 - y0) * kWidth));
    });
    t_theirs += seconds_since(t0);
    t0 = Clock::now();
    theirs8 = src.to_rgba8();
    base::par::for_each_range(static_cast<std::size_t>(kHeight), 8, [&](std::size_t y0, std::size_t y1) {
      std::uint8_t* rows = theirs8.bytes.data() + y0 * kWidth * 4;
      cmsDoTransform(t8, rows, rows, static_cast<cmsUInt32Number>((y1 - y0) * kWidth));
    });
    t_theirs8 += seconds_since(t0);
#endif
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(kPixels) / 1e6;
  state.counters["ours_Mpx/s"] = n / t_ours;
  state.counters["threads"] = static_cast<double>(base::par::thread_count());
  state.counters["transform"] = shown->transform ? 1 : 0;
#if QV_BENCH_LCMS
  state.counters["lcms_float_Mpx/s"] = n / t_theirs;
  state.counters["ratio_float"] = t_theirs / t_ours;
  state.counters["lcms_8bit_Mpx/s"] = n / t_theirs8;
  state.counters["ratio_8bit"] = t_theirs8 / t_ours;
  const auto worst_of = [&](const std::vector<std::uint8_t>& peer) {
    int worst = 0;
    for (std::size_t i = 0; i < peer.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<int>(ours.bytes[i]) - static_cast<int>(peer[i])));
    return worst;
  };
  state.counters["max_diff_float"] = worst_of(theirs);
  state.counters["max_diff_8bit"] = worst_of(theirs8.bytes);
  cmsDeleteTransform(t);
  cmsDeleteTransform(t8);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
#endif
}

// The 8-bit step alone on the calling thread: 4 Mpx of random bytes through
// the display transform (Transform::run_u8) beside Little CMS's 8-bit path.
void BM_EightBitStep(benchmark::State& state) {
  constexpr std::size_t kStepPixels = std::size_t{1} << 22;
  const auto shown = display_of(Builtin::AdobeRgbCompat);
  std::vector<std::uint8_t> src(kStepPixels * 4), ours(kStepPixels * 4);
  std::mt19937 rng(3);
  for (auto& b : src) b = static_cast<std::uint8_t>(rng());
  double t_ours = 0;
#if QV_BENCH_LCMS
  const auto in_bytes = cms::builtin::profile(Builtin::AdobeRgbCompat)->to_bytes();
  const auto out_bytes = cms::builtin::profile(Builtin::Srgb)->to_bytes();
  cmsHPROFILE in = cmsOpenProfileFromMem(in_bytes->data(), static_cast<cmsUInt32Number>(in_bytes->size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(out_bytes->data(), static_cast<cmsUInt32Number>(out_bytes->size()));
  cmsHTRANSFORM t8 = cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
  std::vector<std::uint8_t> theirs(kStepPixels * 4);
  double t_theirs = 0;
#endif
  for (auto _ : state) {
    auto t0 = Clock::now();
    shown->transform->run_u8(src, 4, ours, 4, 1);
    const double s = seconds_since(t0);
    t_ours += s;
    state.SetIterationTime(s);
    benchmark::DoNotOptimize(ours.data());
#if QV_BENCH_LCMS
    t0 = Clock::now();
    cmsDoTransform(t8, src.data(), theirs.data(), static_cast<cmsUInt32Number>(kStepPixels));
    t_theirs += seconds_since(t0);
    benchmark::DoNotOptimize(theirs.data());
#endif
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(kStepPixels) / 1e6;
  state.counters["ours_Mpx/s"] = n / t_ours;
#if QV_BENCH_LCMS
  state.counters["lcms_8bit_Mpx/s"] = n / t_theirs;
  state.counters["ratio_8bit"] = t_theirs / t_ours;
  cmsDeleteTransform(t8);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
#endif
}

BENCHMARK(BM_EightBitStep)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToRgba8, adobe_rgb_compat_to_srgb, Builtin::AdobeRgbCompat)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToRgba8, linear_srgb_encoded, Builtin::LinearSrgb)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace display_color_bench
