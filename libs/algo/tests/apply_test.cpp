// The tiled driver: routes, tiles, selections, cancellation, progress,
// failures and batch sizes.

#include "quorvantis/algo/apply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "quorvantis/algo/blur2.h"
#include "quorvantis/base/par.h"
#include "support.h"

namespace quorvantis::algo {
namespace {

namespace f = filters;
using color::ColorMode;
using color::PixelFormat;
using color::SampleType;
using raster::Surface;

const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};
const Rect kBounds{0, 0, 420, 330};

// Noise of 8-bit levels in float samples, with a transparent patch and a
// few fully transparent pixels.
Surface source(const PixelFormat& format = kRgbaF, const Rect& rect = kBounds) {
  return qvtest::surface(format, rect, [](auto x, auto y, auto c) {
    if (c == 3) return (x > 300 && y < 60) || (x + y) % 23 == 0 ? 0.0f : std::max(qvtest::noise8(x, y, 9), 0.3f);
    return qvtest::noise8(x, y, c);
  });
}

struct Named {
  const char* name;
  FilterParams params;
};

// Every filter whose kernel is built, with settings that exercise it.
std::vector<Named> built_filters() {
  using namespace params_ext;
  return {
      {"gaussian 2", f::GaussianBlur{2}},
      {"gaussian 6 (box route)", f::GaussianBlur{6}},
      {"box 3", f::BoxBlur{3}},
      {"box 7 (box route)", f::BoxBlur{7}},
      {"motion", f::MotionBlur{30, 12}},
      {"radial", f::RadialBlur{4, RadialMethod::Spin, RadialQuality::Draft, 0.4f, 0.6f}},
      {"surface", f::SurfaceBlur{3, 25}},
      {"surface histogram", f::SurfaceBlur{6, 10}},
      {"unsharp", f::UnsharpMask{120, 1.5f, 2}},
      {"smart sharpen", f::SmartSharpen{120, 1.5f, 40}},
      {"high pass", f::HighPass{2}},
      {"add noise", f::AddNoise{30, Distribution::Gaussian, false, 5}},
      {"median", f::Median{3}},
      {"dust", f::DustAndScratches{2, 20}},
      {"solarize", f::Solarize{}},
      {"invert", f::Invert{}},
      {"reduce noise", f::ReduceNoise{6, 30, 50, 20, true}},
      {"smart blur", f::SmartBlur{4, 30, BlurQuality::Medium, SmartBlurMode::Normal}},
      {"lens blur", f::LensBlur{6, 6, 20, 10, DepthSource::Transparency, 100, false, 50, 200, 10, Distribution::Uniform,
                                false, 3, nullptr}},
      {"shape blur", f::ShapeBlur{5, BlurShape::Star}},
      {"tilt-shift", f::TiltShift{8, 0.5f, 0.5f, 20, 0.1f, 0.2f}},
      {"iris", f::IrisBlur{{IrisPin{.blur = 8}}}},
      {"field", f::FieldBlur{{FieldPin{0.2f, 0.3f, 2}, FieldPin{0.8f, 0.7f, 9}}}},
      {"spin", f::SpinBlur{{SpinPin{.blurAngle = 20}}}},
      {"path", f::PathBlur{{BlurPath{{{0.1f, 0.2f}, {0.9f, 0.6f}}, 12, 30}}}},
  };
}

FilterResult run(const Surface& src, const FilterParams& p, const Rect& region, std::int32_t edge,
                 const Surface* selection = nullptr, const FilterHooks& hooks = raster::interrupt::default_hooks(),
                 const RunTrace* trace = nullptr) {
  return apply_tiled_with(src, p, region, kBounds, selection, edge, std::nullopt, hooks, trace);
}

Route route_of(const Surface& src, const FilterParams& p, const Rect& region,
               const std::optional<Rect>& clip = std::nullopt) {
  Route seen = Route::General;
  RunTrace trace;
  trace.route = [&](Route r) { seen = r; };
  EXPECT_TRUE(
      apply_tiled_with(src, p, region, kBounds, nullptr, 256, clip, raster::interrupt::default_hooks(), &trace));
  return seen;
}

TEST(Apply, EmptyRegionCallsNoHook) {
  const Surface src = source();
  int calls = 0;
  const auto cancelled = [&] { return ++calls, false; };
  const auto progress = [&](float) { ++calls; };
  const auto r = run(src, f::GaussianBlur{3}, Rect{10, 10, 10, 50}, 256, nullptr, FilterHooks{cancelled, progress});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, src);
  EXPECT_EQ(calls, 0);
}

TEST(Apply, ThreadCountDoesNotChangeResults) {
  const Surface src = source();
  const Rect region{15, 7, 405, 320};
  for (const Named& n : built_filters()) {
    std::optional<Surface> one;
    {
      base::par::ThreadLimit limit(1);
      auto r = run(src, n.params, region, 256);
      ASSERT_TRUE(r) << n.name << ": " << r.error().message;
      one = std::move(*r);
    }
    auto many = run(src, n.params, region, 256);
    ASSERT_TRUE(many) << n.name;
    EXPECT_EQ(*many, *one) << n.name;
  }
}

TEST(Apply, TileEdgesAgree) {
  const Surface src = source();
  const Rect region{15, 7, 405, 320};
  for (const Named& n : built_filters()) {
    const auto at256 = run(src, n.params, region, 256);
    ASSERT_TRUE(at256) << n.name;
    // Add Noise and Median do not depend on the tiling at all.
    const bool exact =
        std::holds_alternative<f::AddNoise>(n.params.filter) || std::holds_alternative<f::Median>(n.params.filter);
    for (std::int32_t edge : {320, 2048}) {
      const auto other = run(src, n.params, region, edge);
      ASSERT_TRUE(other) << n.name;
      if (exact)
        EXPECT_EQ(*other, *at256) << n.name << " " << edge;
      else
        EXPECT_LT(qvtest::max_diff(*other, *at256, kBounds), 1e-5f) << n.name << " " << edge;
    }
    // Outside the region nothing changes.
    EXPECT_EQ(*at256->read_region(Rect{0, 0, 420, 7}), *src.read_region(Rect{0, 0, 420, 7})) << n.name;
  }
}

TEST(Apply, Selections) {
  const Surface src = source();
  const Rect region{30, 20, 390, 300};
  const PixelFormat mask_format{ColorMode::Grayscale, SampleType::F32, false};
  const Surface all = Surface::with_default(mask_format, std::vector<float>{1.0f});
  const Surface none = Surface::with_default(mask_format, std::vector<float>{0.0f});
  const Surface half = Surface::with_default(mask_format, std::vector<float>{0.5f});
  for (const FilterParams& p : {FilterParams(f::GaussianBlur{2}), FilterParams(f::GaussianBlur{9}),
                                FilterParams(f::Median{2}), FilterParams(f::RadialBlur{10, {}, {}, 0.5f, 0.5f})}) {
    const auto plain = run(src, p, region, 256);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*run(src, p, region, 256, &all), *plain) << p.label();
    EXPECT_EQ(*run(src, p, region, 256, &none), src) << p.label();
    const auto mixed = run(src, p, region, 256, &half);
    ASSERT_TRUE(mixed);
    const Rect probe{100, 100, 101, 101};
    const auto a = *src.read_region(probe), b = *plain->read_region(probe), m = *mixed->read_region(probe);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(m[c], a[c] + (b[c] - a[c]) * 0.5f, 1e-6f) << p.label();
  }
}

TEST(Apply, Routes) {
  const Surface src = source();
  const Rect region{50, 40, 370, 290};
  struct Case {
    FilterParams params;
    Route route;
  };
  const Case cases[] = {{f::GaussianBlur{4}, Route::General},
                        {f::GaussianBlur{4.01f}, Route::Box},
                        {f::BoxBlur{4.4f}, Route::General},
                        {f::BoxBlur{4.6f}, Route::Box},
                        {f::MotionBlur{0, 20}, Route::General}};
  for (const Case& c : cases) EXPECT_EQ(route_of(src, c.params, region), c.route) << c.params.serialize().dump();
  EXPECT_EQ(first_route(f::MotionBlur{0, 20}), Route::Fft);
}

TEST(Apply, MotionTransformRouteAndItsFallbacks) {
  base::par::ThreadLimit limit(8);
  const Surface src = source();
  const FilterParams motion = f::MotionBlur{30, 800};
  EXPECT_EQ(route_of(src, motion, Rect{20, 20, 220, 220}), Route::Fft);
  EXPECT_EQ(route_of(src, motion, Rect{20, 20, 80, 80}), Route::General);  // 3600 pixels
  EXPECT_EQ(route_of(src, motion, Rect{20, 20, 220, 220}, Rect{0, 0, 200, 400}), Route::General);
  // The transform route computes what the direct kernel does.
  const Rect region{20, 20, 220, 220};
  const auto fft = run(src, motion, region, 256);
  ASSERT_TRUE(fft);
  std::optional<Surface> direct;
  {
    base::par::ThreadLimit three(3);  // fewer than 4 threads never take the transforms
    auto r = run(src, motion, region, 256);
    ASSERT_TRUE(r);
    direct = std::move(*r);
  }
  EXPECT_LT(qvtest::max_diff(*fft, *direct, kBounds), 1e-4f);
}

TEST(Apply, BoxRouteKeepsPixelsBesideTheRegion) {
  const Surface src = source();
  const Rect region{100, 90, 300, 230};  // not on the 256-pixel grid
  const auto r = run(src, f::GaussianBlur{12}, region, 256);
  ASSERT_TRUE(r);
  for (const Rect& outside :
       {Rect{0, 0, 420, 90}, Rect{0, 90, 100, 230}, Rect{300, 90, 420, 230}, Rect{0, 230, 420, 330}})
    EXPECT_EQ(*r->read_region(outside), *src.read_region(outside));
  EXPECT_GT(qvtest::max_diff(*r, src, region), 0.01f);
  // The same blur computed per tile agrees.
  const auto tiles = run(src, f::GaussianBlur{12}, Rect{100, 90, 300, 230}, 256);
  EXPECT_LT(qvtest::max_diff(*tiles, *r, kBounds), 1e-5f);
}

TEST(Apply, ClipEndsTheSource) {
  const Rect clip{60, 50, 300, 250};
  const Surface inside = source();
  // The same pixels inside the clip, something else outside it.
  Surface wild = inside;
  wild.fill_rect(Rect{0, 0, 420, 50}, std::vector<float>{1, 0, 1, 1});
  wild.fill_rect(Rect{300, 0, 420, 330}, std::vector<float>{0, 1, 0, 1});
  // The source as the clip sees it: its edge pixels repeated.
  const auto clamped = image::Image::read_clamped(inside, kBounds, clip);
  Surface edge = Surface::create(kRgbaF);
  edge.write_region(kBounds, clamped->data);
  for (const FilterParams& p : {FilterParams(f::GaussianBlur{3}), FilterParams(f::GaussianBlur{7})}) {
    const auto a = apply_in(wild, p, Rect{0, 0, 420, 330}, kBounds, nullptr, clip);
    const auto b = apply(edge, p, clip, kBounds, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_LT(qvtest::max_diff(*a, *b, clip), 1e-6f) << p.label();
    EXPECT_EQ(*a->read_region(Rect{0, 0, 420, 50}), *wild.read_region(Rect{0, 0, 420, 50}));
  }
}

// A cancel question that answers false `allowed` times, then true.
struct CountingHooks {
  std::atomic<long> calls{0};
  long allowed = -1;  // -1: never cancels
  std::mutex mutex;
  std::vector<float> progress;
  std::function<bool()> cancel = [this] { return allowed >= 0 && calls.fetch_add(1) >= allowed; };
  std::function<void(float)> sink = [this](float p) {
    std::lock_guard lock(mutex);
    progress.push_back(p);
  };
  FilterHooks hooks() { return FilterHooks{cancel, sink}; }
};

TEST(Apply, CancellationAtEveryCheck) {
  base::par::ThreadLimit limit(8);
  const Surface src = source();
  const Rect region{20, 20, 400, 310};
  const FilterParams cases[] = {f::GaussianBlur{2}, f::GaussianBlur{8}, f::ShapeBlur{3, params_ext::BlurShape::Circle},
                                f::RadialBlur{5, {}, {}, 0.5f, 0.5f}, f::MotionBlur{10, 800}};
  for (const FilterParams& p : cases) {
    // Count the checks of a run that is never stopped.
    CountingHooks counting;
    std::atomic<long> checks{0};
    const std::function<bool()> count = [&] { return ++checks, false; };
    ASSERT_TRUE(run(src, p, region, 256, nullptr, FilterHooks{count, counting.sink}));
    ASSERT_FALSE(counting.progress.empty());
    EXPECT_EQ(counting.progress.back(), 1.0f) << p.label();
    EXPECT_TRUE(std::is_sorted(counting.progress.begin(), counting.progress.end())) << p.label();
    const long n = checks.load();
    ASSERT_GT(n, 2);
    for (long k : {0L, 1L, 2L, n / 3, n / 2, n - 2, n - 1}) {
      CountingHooks h;
      h.allowed = k;
      const auto r = run(src, p, region, 256, nullptr, h.hooks());
      ASSERT_FALSE(r) << p.label() << " at check " << k << " of " << n;
      EXPECT_TRUE(r.error().is_cancelled()) << p.label() << " " << k << ": " << r.error().message;
      EXPECT_TRUE(std::is_sorted(h.progress.begin(), h.progress.end()));
      for (float v : h.progress) EXPECT_LT(v, 1.0f);
    }
  }
}

TEST(Apply, FailuresAreNotCancellations) {
  const Surface src = source();
  const Rect region{0, 0, 300, 300};
  {
    shape_blur::TableLimit limit(1000);
    const auto r = run(src, f::ShapeBlur{20, params_ext::BlurShape::Circle}, region, 256);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().is_cancelled());
    EXPECT_NE(r.error().message.find("Shape Blur"), std::string::npos) << r.error().message;
  }
  {
    const auto r = apply(src, f::Twirl{30}, region, kBounds, nullptr);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().is_cancelled());
    EXPECT_EQ(r.error().message, "Twirl produced no pixels for the 256 x 256 tile at (0, 0)");
  }
  {
    // The whole source of a large canvas cannot be read in 16 MB.
    const Rect big{0, 0, 6000, 6000};
    ::setenv("QUORVANTIS_RAM_MB", "16", 1);
    const auto r = apply_tiled_with(src, f::RadialBlur{10, {}, {}, 0.5f, 0.5f}, region, big, nullptr, 256, std::nullopt,
                                    raster::interrupt::default_hooks());
    ::unsetenv("QUORVANTIS_RAM_MB");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().is_cancelled());
    EXPECT_NE(r.error().message.find("Radial Blur needs"), std::string::npos) << r.error().message;
  }
}

TEST(Apply, BatchesStayWithinTheBudget) {
  // Shape Blur radius 1000 reads a halo of 1001 around each tile and builds
  // 8-byte prefix tables over it: about 49 MB per 16-pixel tile of one
  // channel, so 64 threads cannot all run at once.
  const PixelFormat grey{ColorMode::Grayscale, SampleType::U8, false};
  const Surface src = source(grey, Rect{0, 0, 64, 64});
  const FilterParams p = f::ShapeBlur{1000, params_ext::BlurShape::Square};
  const Rect region{0, 0, 64, 64};
  std::vector<BatchInfo> batches;
  RunTrace trace;
  trace.batch = [&](const BatchInfo& b) { batches.push_back(b); };
  std::optional<Surface> wide;
  {
    base::par::ThreadLimit limit(64);
    auto r = apply_tiled_with(src, p, region, kBounds, nullptr, 16, std::nullopt, raster::interrupt::default_hooks(),
                              &trace);
    ASSERT_TRUE(r);
    wide = std::move(*r);
  }
  ASSERT_FALSE(batches.empty());
  std::size_t tiles = 0;
  for (const BatchInfo& b : batches) {
    EXPECT_LE(b.bytes, kBatchBudget);
    tiles += b.tiles;
  }
  EXPECT_EQ(tiles, 16u);
  EXPECT_GT(batches.front().tiles, 1u);
  EXPECT_LT(batches.front().tiles, 16u);
  base::par::ThreadLimit one(1);
  const auto single = run(src, p, region, 16);
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, *wide);
}

TEST(Apply, EightBitResultsAreEncodedOnce) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const Surface src = source(rgba8);
  const auto r = apply(src, f::Invert{}, kBounds, kBounds, nullptr);
  ASSERT_TRUE(r);
  const auto a = *src.read_region(Rect{5, 5, 6, 6}), b = *r->read_region(Rect{5, 5, 6, 6});
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(b[c], 1.0f - a[c], 0.5f / 255.0f);
  EXPECT_EQ(b[3], a[3]);
}

}  // namespace
}  // namespace quorvantis::algo
