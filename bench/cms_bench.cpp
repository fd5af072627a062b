// Colour transforms over an 8K RGB8 image (7680 x 4320): sRGB to the coated
// CMYK condition and to Lab, relative colorimetric with black-point
// compensation, through our compiled transforms and, in the same binary,
// through Little CMS (cmsDoTransform on the same rows, on the same pool, so
// both use the same number of threads).
//
// Counters per benchmark: both engines' rates in megapixels per second, their
// ratio (ours / Little CMS), and each engine's accuracy: the mean and largest
// CIE76 difference of its 8-bit result from its own full-precision pipeline,
// over a sample of the image. "lcms_exact" runs Little CMS without
// optimisation, which is as exact as our pipeline core. The "_1_thread"
// variants limit both engines to one thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/transform.h"

#if QV_BENCH_LCMS
#include <lcms2.h>
#endif

namespace {

using namespace quorvantis;
using cms::builtin::Builtin;

constexpr std::size_t kWidth = 7680, kHeight = 4320, kPixels = kWidth * kHeight;

const std::vector<std::uint8_t>& image() {
  static const std::vector<std::uint8_t> img = [] {
    std::vector<std::uint8_t> v(kPixels * 3);
    std::mt19937 rng(7);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return img;
}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double delta_e(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct Accuracy {
  double mean = 0, max = 0;
};

enum class Target { Cmyk, Lab };

const cms::profile::Profile& target_profile(Target t) {
  return *cms::builtin::profile(t == Target::Cmyk ? Builtin::CoatedCmyk : Builtin::LabD50);
}

#if QV_BENCH_LCMS

struct LcmsProfile {
  cmsHPROFILE h;
  explicit LcmsProfile(const cms::profile::Profile& p)
      : h(cmsOpenProfileFromMem(p.encoded->data(), static_cast<cmsUInt32Number>(p.encoded->size()))) {}
  explicit LcmsProfile(cmsHPROFILE p) : h(p) {}
  ~LcmsProfile() { cmsCloseProfile(h); }
  LcmsProfile(const LcmsProfile&) = delete;
  LcmsProfile& operator=(const LcmsProfile&) = delete;
};

// Lab of a destination device value, the same for both engines' results.
struct ToLab {
  LcmsProfile dst, lab{cmsCreateLab4Profile(nullptr)};
  cmsHTRANSFORM t;
  explicit ToLab(Target target) : dst(target_profile(target)) {
    t = cmsCreateTransform(dst.h, target == Target::Cmyk ? TYPE_CMYK_DBL : TYPE_Lab_DBL, lab.h, TYPE_Lab_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  }
  ~ToLab() { cmsDeleteTransform(t); }
  ToLab(const ToLab&) = delete;
  ToLab& operator=(const ToLab&) = delete;
  // Device values as 0..1 (ours) to Lab.
  void operator()(const double* device, Target target, double* lab_out) const {
    double d[4];
    if (target == Target::Cmyk) {
      for (int i = 0; i < 4; ++i) d[i] = device[i] * 100.0;
    } else {
      d[0] = device[0] * 100.0, d[1] = device[1] * 255.0 - 128.0, d[2] = device[2] * 255.0 - 128.0;
    }
    cmsDoTransform(t, d, lab_out, 1);
  }
};

struct LcmsPair {
  LcmsProfile src{*cms::builtin::profile(Builtin::Srgb)}, dst;
  cmsHTRANSFORM fast, exact;
  explicit LcmsPair(Target target) : dst(target_profile(target)) {
    const cmsUInt32Number out8 = target == Target::Cmyk ? TYPE_CMYK_8 : TYPE_Lab_8;
    const cmsUInt32Number outf = target == Target::Cmyk ? TYPE_CMYK_DBL : TYPE_Lab_DBL;
    const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;
    fast = cmsCreateTransform(src.h, TYPE_RGB_8, dst.h, out8, INTENT_RELATIVE_COLORIMETRIC, flags);
    exact = cmsCreateTransform(src.h, TYPE_RGB_DBL, dst.h, outf, INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_NOOPTIMIZE);
  }
  ~LcmsPair() {
    cmsDeleteTransform(fast);
    cmsDeleteTransform(exact);
  }
  LcmsPair(const LcmsPair&) = delete;
  LcmsPair& operator=(const LcmsPair&) = delete;
};

// Rows of the image through a Little CMS transform, in parallel on our pool.
void lcms_convert(cmsHTRANSFORM t, const std::uint8_t* src, std::uint8_t* dst, std::size_t out_channels) {
  base::par::for_each_range(kHeight, 8, [&](std::size_t y0, std::size_t y1) {
    cmsDoTransform(t, src + y0 * kWidth * 3, dst + y0 * kWidth * out_channels,
                   static_cast<cmsUInt32Number>((y1 - y0) * kWidth));
  });
}

// Each engine's 8-bit result against its own full pipeline, over every
// 997th pixel.
void accuracy(Target target, const cms::transform::Transform& ours, const LcmsPair& theirs, const std::vector<std::uint8_t>& our_out,
              const std::vector<std::uint8_t>& their_out, std::size_t channels, Accuracy& a_ours, Accuracy& a_theirs) {
  const ToLab to_lab(target);
  const auto& img = image();
  std::size_t n = 0;
  for (std::size_t p = 0; p < kPixels; p += 997, ++n) {
    std::array<float, 16> in{}, exact{};
    for (int c = 0; c < 3; ++c) in[c] = static_cast<float>(img[p * 3 + c]) / 255.0f;
    ours.pipeline.eval(in, exact);
    double e[4], q[4], ref[3], got[3];
    for (std::size_t c = 0; c < channels; ++c) e[c] = exact[c], q[c] = our_out[p * channels + c] / 255.0;
    to_lab(e, target, ref);
    to_lab(q, target, got);
    const double d_ours = delta_e(ref, got);

    double rgb[3] = {in[0], in[1], in[2]}, lexact[4];
    cmsDoTransform(theirs.exact, rgb, lexact, 1);
    double their_exact[4], their_q[4];
    for (std::size_t c = 0; c < channels; ++c) their_q[c] = their_out[p * channels + c] / 255.0;
    if (target == Target::Cmyk) {
      for (int c = 0; c < 4; ++c) their_exact[c] = lexact[c] / 100.0;
    } else {
      their_exact[0] = lexact[0] / 100.0, their_exact[1] = (lexact[1] + 128.0) / 255.0, their_exact[2] = (lexact[2] + 128.0) / 255.0;
    }
    to_lab(their_exact, target, ref);
    to_lab(their_q, target, got);
    const double d_theirs = delta_e(ref, got);
    a_ours.mean += d_ours, a_theirs.mean += d_theirs;
    a_ours.max = std::max(a_ours.max, d_ours), a_theirs.max = std::max(a_theirs.max, d_theirs);
  }
  a_ours.mean /= static_cast<double>(n);
  a_theirs.mean /= static_cast<double>(n);
}

#endif

// threads 0: the whole pool; otherwise both engines limited to that many.
void BM_Rgb8To(benchmark::State& state, Target target, std::size_t threads) {
  std::optional<base::par::ThreadLimit> limit;
  if (threads != 0) limit.emplace(threads);
  const auto& src = image();
  const std::size_t channels = target == Target::Cmyk ? 4 : 3;
  const auto ours = cms::transform::cached(*cms::builtin::profile(Builtin::Srgb), target_profile(target),
                                           cms::transform::TransformOptions::from_word(cms::transform::kUsualOptions))
                        .value();
  std::vector<std::uint8_t> out(kPixels * channels);
#if QV_BENCH_LCMS
  const LcmsPair theirs(target);
  std::vector<std::uint8_t> their_out(kPixels * channels);
  double t_theirs = 0, t_exact = 0;
#endif
  double t_ours = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours->convert_u8(src, 3, out, channels, false);
    const double s = seconds_since(t0);
    t_ours += s;
    state.SetIterationTime(s);
#if QV_BENCH_LCMS
    t0 = Clock::now();
    lcms_convert(theirs.fast, src.data(), their_out.data(), channels);
    t_theirs += seconds_since(t0);
#endif
    benchmark::DoNotOptimize(out.data());
  }
  const double n = static_cast<double>(state.iterations()) * kPixels / 1e6;
  state.counters["ours_Mpx/s"] = n / t_ours;
  state.counters["threads"] = static_cast<double>(base::par::thread_count());
#if QV_BENCH_LCMS
  // The unoptimised Little CMS transform, once: it is slow.
  if (threads == 0) {
    std::vector<std::uint8_t> exact_out(kPixels * channels);
    cmsHTRANSFORM exact8 = cmsCreateTransform(theirs.src.h, TYPE_RGB_8, theirs.dst.h, channels == 4 ? TYPE_CMYK_8 : TYPE_Lab_8,
                                              INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    const auto t0 = Clock::now();
    lcms_convert(exact8, src.data(), exact_out.data(), channels);
    t_exact = seconds_since(t0);
    cmsDeleteTransform(exact8);
  }
  state.counters["lcms_Mpx/s"] = n / t_theirs;
  state.counters["ratio"] = t_theirs / t_ours;
  if (t_exact > 0) {
    state.counters["lcms_exact_Mpx/s"] = kPixels / 1e6 / t_exact;
    state.counters["ratio_vs_exact"] = t_exact * static_cast<double>(state.iterations()) / t_ours;
  }
  Accuracy a, b;
  accuracy(target, *ours, theirs, out, their_out, channels, a, b);
  state.counters["ours_dE_mean"] = a.mean;
  state.counters["ours_dE_max"] = a.max;
  state.counters["lcms_dE_mean"] = b.mean;
  state.counters["lcms_dE_max"] = b.max;
#endif
}

BENCHMARK_CAPTURE(BM_Rgb8To, Cmyk, Target::Cmyk, 0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rgb8To, Lab, Target::Lab, 0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rgb8To, Cmyk_1_thread, Target::Cmyk, 1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rgb8To, Lab_1_thread, Target::Lab, 1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
