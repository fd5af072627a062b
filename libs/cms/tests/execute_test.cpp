#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "profile_fixture.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/cms/gamut.h"
#include "quorvantis/cms/lut3d.h"
#include "quorvantis/cms/transform.h"

namespace quorvantis::cms::transform {
namespace {

using builtin::Builtin;
using pipeline::Pipeline;
using pipeline::Stage;

const profile::Profile& builtin_profile(Builtin b) { return *builtin::profile(b); }

Transform make(Builtin from, Builtin to, bool exact = true) {
  return Transform::with_options(builtin_profile(from), builtin_profile(to),
                                 TransformOptions{Intent::RelativeColorimetric, true, exact})
      .value();
}

// One transform of each compiled form.
struct Forms {
  Transform shaper = make(Builtin::Srgb, Builtin::DisplayP3);  // curves, matrix, output tables
  Transform rgb_to_cmyk = make(Builtin::Srgb, Builtin::CoatedCmyk);  // 3-input grid
  Transform cmyk_to_rgb = make(Builtin::CoatedCmyk, Builtin::Srgb);  // 4-input grid, output tables
  Transform exact = make(Builtin::Srgb, Builtin::LabD50);            // pipeline core
  Transform gray_grid;                                               // 1-input grid
  Forms() {
    profile::Profile g = test::gray(profile::Pcs::Lab, curve::Identity{});
    g.a2b[0] = test::sampled_lut(1, 3, 5, profile::LutKind::LutAB, [](auto in, auto out) {
      out[0] = in[0];
      out[1] = out[2] = 0.5f;
    });
    gray_grid = Transform::with_options(g, builtin_profile(Builtin::LabD50), TransformOptions{}).value();
  }
  std::vector<const Transform*> all() const { return {&shaper, &rgb_to_cmyk, &cmyk_to_rgb, &exact, &gray_grid}; }
};

const Forms& forms() {
  static const Forms f;
  return f;
}

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

std::uint8_t store8(float v) { return base::sat_cast<std::uint8_t>(base::clamp_keep_nan(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

TEST(Execute, ExtraChannels) {
  const Transform& t = forms().shaper;
  const std::vector<std::uint8_t> src{10, 20, 30, 40, 50, 60, 70, 80};
  for (bool copy : {true, false}) {
    std::vector<std::uint8_t> dst(8, 77);
    t.convert_u8(src, 4, dst, 4, copy);
    EXPECT_EQ(dst[3], copy ? 40 : 77);
    EXPECT_EQ(dst[7], copy ? 80 : 77);
  }
  // A wider destination takes only what both strides hold.
  std::vector<std::uint8_t> wide(12, 77);
  t.convert_u8(src, 4, wide, 6, true);
  EXPECT_EQ(wide[3], 40);
  EXPECT_EQ(wide[4], 77);
}

TEST(Execute, OnlyTheSmallerPixelCount) {
  const Transform& t = forms().rgb_to_cmyk;
  const auto src = random_bytes(3 * 10, 1);
  std::vector<std::uint8_t> dst(4 * 7 + 2, 9);
  t.convert_u8(src, 3, dst, 4, false);
  EXPECT_EQ(dst[28], 9);  // the partial pixel at the end is left alone
  std::vector<std::uint8_t> big(4 * 12, 9);
  t.convert_u8(std::span(src).first(3 * 7), 3, big, 4, false);
  for (std::size_t i = 28; i < big.size(); ++i) EXPECT_EQ(big[i], 9) << i;
  EXPECT_EQ(std::vector<std::uint8_t>(big.begin(), big.begin() + 28), std::vector<std::uint8_t>(dst.begin(), dst.begin() + 28));
}

TEST(Execute, EightBitPathMatchesEvalFast) {
  const auto src = random_bytes(4 * 4000, 2);
  for (const Transform* t : forms().all()) {
    std::vector<std::uint8_t> dst(4000 * t->outputs);
    t->run_u8(std::span(src).first(4000 * t->inputs), t->inputs, dst, t->outputs, 0);
    const bool grid = std::holds_alternative<Core::Clut>(t->core.kind);
    for (std::size_t p = 0; p < 4000; ++p) {
      std::array<float, 16> in{}, out{};
      for (std::size_t c = 0; c < t->inputs; ++c) in[c] = static_cast<float>(src[p * t->inputs + c]) / 255.0f;
      t->eval_fast(in, out);
      for (std::size_t c = 0; c < t->outputs; ++c) {
        const int want = store8(out[c]), got = dst[p * t->outputs + c];
        // The shaper reads its 256-entry byte tables instead of the 4097-entry ones.
        if (grid || std::holds_alternative<Core::Pipeline>(t->core.kind))
          ASSERT_EQ(got, want) << p;
        else
          ASSERT_LE(std::abs(got - want), 1) << p;
      }
    }
  }
  // 8-bit white through the RGB grid reaches its top node, the pinned paper white.
  std::vector<std::uint8_t> cmyk(4, 99);
  forms().rgb_to_cmyk.run_u8(std::vector<std::uint8_t>{255, 255, 255}, 3, cmyk, 4, 0);
  EXPECT_EQ(cmyk, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// The 8-bit loop over a three-channel shaper core gives exactly its byte
// tables, matrix and output curves for every colour, with the fourth byte
// copied: through the byte steps the display pairs get, and without them.
TEST(Execute, EightBitShaperGivesItsTablesBits) {
  const std::pair<Builtin, Builtin> pairs[] = {{Builtin::Srgb, Builtin::DisplayP3},
                                               {Builtin::AdobeRgbCompat, Builtin::Srgb},
                                               {Builtin::Srgb, Builtin::ProphotoCompat}};
  constexpr std::size_t kColours = std::size_t{1} << 24;
  std::vector<std::uint8_t> src(4 * kColours), dst(4 * kColours);
  for (std::size_t p = 0; p < kColours; ++p) {
    src[p * 4] = static_cast<std::uint8_t>(p), src[p * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
    src[p * 4 + 2] = static_cast<std::uint8_t>(p >> 16), src[p * 4 + 3] = static_cast<std::uint8_t>(p * 7);
  }
  for (const auto& [from, to] : pairs) {
    Transform with = make(from, to, false);
    ASSERT_EQ(with.byte_steps.size(), 3u) << static_cast<int>(from) << " " << static_cast<int>(to);
    Transform without = with;
    without.byte_steps.clear();
    const auto& sh = std::get<ShaperTables>(with.core.kind);
    ASSERT_TRUE(sh.matrix && with.output_tables);
    for (const Transform* t : {&with, &without}) {
      const std::size_t step = t == &with ? 1 : 97;  // the plain loop on a sample
      std::fill(dst.begin(), dst.end(), std::uint8_t{0});
      t->convert_u8(src, 4, dst, 4, true);
      for (std::size_t p = 0; p < kColours; p += step) {
        std::array<float, 16> v{}, r{}, out{};
        for (std::size_t c = 0; c < 3; ++c) v[c] = sh.lut8[c][src[p * 4 + c]];
        apply_matrix(sh.matrix, v, r, 3);
        t->finish(r, out);
        for (std::size_t c = 0; c < 3; ++c)
          ASSERT_EQ(dst[p * 4 + c], store8(out[c])) << static_cast<int>(from) << " " << static_cast<int>(to) << " " << p;
        ASSERT_EQ(dst[p * 4 + 3], src[p * 4 + 3]) << p;
      }
    }
  }
}

// The 8-bit loop over pipeline cores looks up the first stage and adds a
// following matrix up from looked-up products; RGB to Lab runs fused. Each
// gives exactly the pipeline's result.
TEST(Execute, EightBitPipelineCoresGiveThePipelinesBits) {
  const Transform lab_to_rgb = make(Builtin::LabD50, Builtin::Srgb);
  const Transform gray_to_lab = make(Builtin::Sgray, Builtin::LabD50);
  const Transform rgb_to_xyz = Transform::from_pipeline(
      Pipeline{{Stage::Curves{std::vector<curve::Curve>(3, builtin::srgb_curve())}, Stage::matrix3({0.4, 0.3, 0.2, 0.2, 0.7, 0.1, 0.0, 0.1, 0.7}),
                Stage::LabToXyz{}},
               3, 3},
      {});
  for (const Transform* t : {&forms().exact, &lab_to_rgb, &gray_to_lab, &rgb_to_xyz}) {
    ASSERT_TRUE(std::holds_alternative<Core::Pipeline>(t->core.kind));
    ASSERT_FALSE(t->byte_tables.lead.empty());
    const std::size_t n = 1 << 16;
    auto src = random_bytes(n * 4, 9);
    for (std::size_t i = 0; i < 4 * 256; ++i) src[i] = static_cast<std::uint8_t>(i % 256);  // every byte in each channel
    std::vector<std::uint8_t> dst(n * 4, 0);
    t->run_u8(src, 4, dst, 4, 1);
    for (std::size_t p = 0; p < n; ++p) {
      std::array<float, 16> in{}, out{};
      for (std::size_t c = 0; c < t->inputs; ++c) in[c] = static_cast<float>(src[p * 4 + c]) / 255.0f;
      t->pipeline.eval(in, out);
      for (std::size_t c = 0; c < t->outputs; ++c) ASSERT_EQ(dst[p * 4 + c], store8(out[c])) << p;
      ASSERT_EQ(dst[p * 4 + t->outputs], src[p * 4 + t->inputs]);  // the extra sample
    }
  }
  EXPECT_EQ(forms().exact.byte_tables.products.size(), 9u);
  EXPECT_TRUE(gray_to_lab.byte_tables.products.empty());  // a 3 x 1 matrix follows the grey curve
}

TEST(Execute, ParallelSplitGivesTheSameResult) {
  for (const Transform* t : {&forms().rgb_to_cmyk, &forms().cmyk_to_rgb}) {
    for (std::size_t n : {kParallelThreshold - 1, kParallelThreshold, 3 * kChunkPixels + 5}) {
      const auto src = random_bytes(n * t->inputs, static_cast<unsigned>(n));
      std::vector<std::uint8_t> serial(n * t->outputs), parallel(n * t->outputs);
      t->run_u8(src, t->inputs, serial, t->outputs, 0);
      t->convert_u8(src, t->inputs, parallel, t->outputs, false);
      EXPECT_EQ(serial, parallel) << n;

      std::vector<float> fsrc(src.begin(), src.end()), fs(n * t->outputs), fp(n * t->outputs);
      for (float& v : fsrc) v /= 255.0f;
      t->run_f32(fsrc, t->inputs, fs, t->outputs, 0);
      t->convert_f32(fsrc, t->inputs, fp, t->outputs, false);
      EXPECT_EQ(fs, fp) << n;
      std::vector<float> in_place = fsrc;
      if (t->inputs >= t->outputs) {
        t->apply(in_place, t->inputs);
        for (std::size_t p = 0; p < n; ++p)
          for (std::size_t c = 0; c < t->outputs; ++c) ASSERT_EQ(in_place[p * t->inputs + c], fs[p * t->outputs + c]);
      }
    }
  }
}

TEST(Execute, IntegerStoresRoundHalfUp) {
  const Transform t = Transform::from_pipeline(Pipeline{{Stage::Matrix{{}, {0.998, 0.999, -0.2, 0.5}, 4, 0}}, 1, 4}, {});
  std::vector<std::uint8_t> b(4);
  t.run_u8(std::vector<std::uint8_t>{7}, 1, b, 4, 0);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{254, 255, 0, 128}));
  std::vector<std::uint16_t> w(4);
  t.run_u16(std::vector<std::uint16_t>{7}, 1, w, 4, 0);
  EXPECT_EQ(w, (std::vector<std::uint16_t>{65404, 65469, 0, 32768}));
}

TEST(Execute, FloatPathsAndExactFloat) {
  const std::vector<curve::Curve> square{curve::Gamma{2.0}};
  const Pipeline p{{Stage::Curves{square}}, 1, 1};
  const Transform fast = Transform::from_pipeline(p, {});
  const Transform exact = Transform::from_pipeline(p, TransformOptions{Intent::RelativeColorimetric, false, true});
  std::vector<float> a(1), b(1);
  fast.run_f32(std::vector<float>{1.2f}, 1, a, 1, 0);
  exact.run_f32(std::vector<float>{1.2f}, 1, b, 1, 0);
  const auto& lut = std::get<ShaperTables>(fast.core.kind).lut[0];
  EXPECT_EQ(a[0], lut[4095] + (lut[4096] - lut[4095]) * (4096.0f * 1.2f - 4095.0f));  // extrapolated
  EXPECT_EQ(b[0], static_cast<float>(std::pow(static_cast<double>(1.2f), 2.0)));   // the exact curve

  // apply: 10 floats of stride 3 are 3 pixels; the last float stays.
  std::vector<float> buf(10, 0.5f);
  buf[9] = 42.0f;
  forms().exact.apply(buf, 3);
  EXPECT_EQ(buf[9], 42.0f);
  EXPECT_NEAR(buf[0], 0.5338f, 1e-3);  // sRGB mid grey: L* 53.4
}

TEST(Execute, BytesMany) {
  const Transform& t = forms().cmyk_to_rgb;
  const std::vector<float> cmyk{0.1f, 0.2f, 0.3f, 0.4f, 0.9f, 0.0f, 0.5f, 0.1f};
  std::vector<std::uint8_t> u8_src{10, 20, 30, 40, 200, 0, 100, 5};
  std::vector<std::uint16_t> w{1000, 20000, 30000, 40000, 60000, 0, 1, 65535};
  std::vector<std::uint8_t> u16_src(w.size() * 2 + 1);  // a stray byte at the end
  std::memcpy(u16_src.data(), w.data(), w.size() * 2);
  std::vector<std::uint8_t> f_src(cmyk.size() * 4);
  std::memcpy(f_src.data(), cmyk.data(), f_src.size());

  std::vector<std::uint8_t> d8(6), d16(12), df(24, 0xAB);
  const std::vector<BytesJob> j8{{u8_src, d8}}, j16{{u16_src, d16}}, jf{{f_src, df}};
  t.convert_bytes_many(0, j8, 4, 3, false);
  t.convert_bytes_many(1, j16, 4, 3, false);
  t.convert_bytes_many(2, jf, 4, 3, false);

  std::vector<std::uint8_t> e8(6);
  t.run_u8(u8_src, 4, e8, 3, 0);
  EXPECT_EQ(d8, e8);
  std::vector<std::uint16_t> e16(6), got16(6);
  t.run_u16(w, 4, e16, 3, 0);
  std::memcpy(got16.data(), d16.data(), 12);
  EXPECT_EQ(got16, e16);
  std::vector<float> ef(6), gotf(6);
  t.run_f32(cmyk, 4, ef, 3, 0);
  std::memcpy(gotf.data(), df.data(), 24);
  EXPECT_EQ(gotf, ef);
}

TEST(Execute, CallerErrors) {
  const Transform& t = forms().rgb_to_cmyk;
  std::vector<std::uint8_t> b(64);
  std::vector<float> f(64);
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const base::ContractViolation& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { t.convert_u8(b, 2, b, 4, false); }), "pixel stride smaller than the channel count");
  EXPECT_EQ(message([&] { t.convert_f32(f, 3, f, 3, false); }), "pixel stride smaller than the channel count");
  EXPECT_EQ(message([&] { t.convert_bytes_many(0, {}, 3, 2, false); }), "pixel stride smaller than the channel count");
  EXPECT_EQ(message([&] { t.apply(f, 3); }), "stride too small");
  EXPECT_EQ(message([&] { t.run_u8(b, 0, b, 4, 0); }), "chunk size must be non-zero");
  EXPECT_EQ(message([&] { t.run_u8(b, 3, b, 4, 1); }), "pixel stride smaller than the channel count");
}

// NaN, infinities and values far outside 0..1 through every path: no crash,
// no read outside the tables, integer stores within range, and finite
// out-of-range values through the grids behave like the clamped values.
TEST(Execute, NonFiniteAndOutOfRangeInputs) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 1.5f, -0.5f, -0.0f};
  const auto check = gamut::GamutCheck::create(builtin_profile(Builtin::Srgb), builtin_profile(Builtin::CoatedCmyk), 5.0f).value();
  for (const Transform* t : forms().all()) {
    for (float v : values) {
      for (bool exact : {false, true}) {
        Transform copy = *t;
        copy.options.exact_float = exact;
        std::vector<float> in(4, v), out(4, 0.0f);
        copy.eval_fast(in, out);
        copy.pipeline.eval(in, out);
        std::vector<float> px(4 * kParallelThreshold, v), dst(4 * kParallelThreshold);
        copy.run_f32(px, 4, dst, 4, 0);
        copy.convert_f32(px, 4, dst, 4, true);
        copy.apply(px, 4);
        std::vector<std::uint8_t> bytes(16 * 4);
        std::memcpy(bytes.data(), in.data(), 16);
        std::vector<std::uint8_t> dbytes(16);
        const std::vector<BytesJob> jobs{{bytes, dbytes}};
        copy.convert_bytes_many(2, jobs, 4, 4, true);
      }
      if (std::holds_alternative<Core::Clut>(t->core.kind) && std::isfinite(v)) {
        std::vector<float> a(4), b(4);
        t->eval_fast(std::vector<float>(4, v), a);
        t->eval_fast(std::vector<float>(4, std::clamp(v, 0.0f, 1.0f)), b);
        EXPECT_EQ(a, b) << v;
      }
      const float d = check.delta_e(std::vector<float>{v, v, v});
      if (std::isfinite(v)) {
        EXPECT_EQ(d, check.delta_e(std::vector<float>(3, std::clamp(v, 0.0f, 1.0f)))) << v;
      }
    }
    // Every byte value through the 8-bit path, and the extremes of 16 bits.
    std::vector<std::uint8_t> all(256 * 4), out8(256 * 4);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i / 4 + (i % 4) * 61);
    t->run_u8(all, 4, out8, 4, 0);
    std::vector<std::uint16_t> w{0, 65535, 65535, 0}, o16(4);
    t->run_u16(w, 4, o16, 4, 0);
  }
  const Transform& rgb = forms().shaper;
  const auto lut = lut3d::Lut3d::from_transform(rgb, 3);
  EXPECT_EQ(lut.to_rgba8().size(), 27u * 4);
}

}  // namespace
}  // namespace quorvantis::cms::transform
