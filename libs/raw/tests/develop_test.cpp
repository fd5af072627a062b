#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raw/develop.h"
#include "quorvantis/raw/dng.h"

namespace quorvantis::raw::develop {
namespace {

using sensor::Sensor;

// A mosaic sensor whose stored value at (x, y) is f(x, y, colour).
template <class F>
Sensor bayer(std::uint64_t w, std::uint64_t h, F f, const std::string& pattern = "RGGB") {
  Sensor s;
  s.width = w;
  s.height = h;
  s.cfa = *sensor::Cfa::bayer(pattern);
  s.data.resize(w * h);
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) s.data[y * w + x] = static_cast<std::uint16_t>(f(x, y, s.cfa->color_at(x, y)));
  s.active = s.crop = {0, 0, w, h};
  s.white = {1000, 1000, 1000};
  return s;
}

Sensor linear(std::vector<std::uint16_t> rgb, std::uint64_t w) {
  Sensor s;
  s.samples = 3;
  s.width = w;
  s.height = rgb.size() / 3 / w;
  s.data = std::move(rgb);
  s.active = s.crop = {0, 0, s.width, s.height};
  s.white = {1000, 1000, 1000};
  return s;
}

// A calibration whose balanced camera RGB is ProPhoto: the output matrix is the identity.
color::ColorInfo prophoto_camera() {
  color::ColorInfo c;
  color::Mat3 to_xyz = *color::invert(color::xyz_d50_to_prophoto());
  c.calibrations = {{to_xyz, 5000, color::xyz_d50_to_prophoto(), color::kIdentity}};
  c.as_shot_neutral = color::Vec3{1, 1, 1};
  return c;
}

std::string error_of(const Result<Developed>& r) { return r ? std::string("ok") : r.error().text(); }

TEST(RawDevelop, Refusals) {
  Sensor good = bayer(8, 6, [](auto...) { return 500; });
  struct Case {
    const char* what;
    Sensor s;
    DevelopOptions o;
    std::string want;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change, std::string want) {
    Case c{what, good, {}, std::move(want)};
    change(c.s, c.o);
    cases.push_back(std::move(c));
  };
  const std::string outside = "malformed camera raw: crop lies outside the sensor data";
  add("crop width 0", [](Sensor& s, auto&) { s.crop.width = 0; }, outside);
  add("crop one column past", [](Sensor& s, auto&) { s.crop = {1, 0, 8, 6}; }, outside);
  add("crop overflowing", [](Sensor& s, auto&) { s.crop.x = UINT64_MAX; }, outside);
  add("data one short", [](Sensor& s, auto&) { s.data.pop_back(); }, outside);
  add("two samples", [](Sensor& s, auto& o) { s.samples = 2; s.data.resize(96); o.limits.max_width = 1; },
      "unsupported camera raw: 2 samples per pixel");
  add("one sample without a pattern", [](Sensor& s, auto&) { s.cfa.reset(); }, "unsupported camera raw: 1 samples per pixel");
  add("22 bytes per pixel", [](Sensor&, DevelopOptions& o) { o.limits.max_bytes = 22 * 48 - 1; },
      "camera raw exceeds limits: 1056 bytes exceed 1055");
  add("custom zero", [](Sensor&, DevelopOptions& o) { o.white_balance = white_balance::Custom{{2, 0, 1.5}}; },
      "malformed camera raw: white-balance multipliers must be positive");
  add("custom negative", [](Sensor&, DevelopOptions& o) { o.white_balance = white_balance::Custom{{2, -1, 1.5}}; },
      "malformed camera raw: white-balance multipliers must be positive");
  for (const Case& c : cases) EXPECT_EQ(error_of(develop_sensor(c.s, c.o)), c.want) << c.what;
}

TEST(RawDevelop, WhiteBalanceSources) {
  const std::string grey_warning = "no as-shot white balance in the file; estimated automatically (grey world)";
  struct Case {
    const char* what;
    std::optional<color::Vec3> neutral;
    std::optional<color::Vec3> multipliers;
    WhiteBalance wb;
    std::array<double, 3> want;
    bool warned;
  };
  const Case cases[] = {
      {"as-shot neutral", color::Vec3{0.5, 1, 0.8}, std::nullopt, white_balance::AsShot{}, {2, 1, 1.25}, false},
      {"multipliers only", std::nullopt, color::Vec3{2, 1, 1.5}, white_balance::AsShot{}, {2, 1, 1.5}, false},
      {"neutral with a zero", color::Vec3{0.5, 0, 0.8}, color::Vec3{2, 1, 1.5}, white_balance::AsShot{}, {2, 1, 1.25}, true},
      {"grey world", color::Vec3{0.9, 1, 0.9}, std::nullopt, white_balance::GreyWorld{}, {2, 1, 1.25}, false},
      {"custom", std::nullopt, std::nullopt, white_balance::Custom{{3, 1.5, 1.5}}, {2, 1, 1}, false},
  };
  // The scene is grey, seen by a camera that answers (0.5, 1, 0.8) to it.
  const double response[3] = {0.5, 1, 0.8};
  Sensor s = bayer(32, 24, [&](auto, auto, int k) { return std::lround(400 * response[k]); });
  for (const Case& c : cases) {
    s.color.as_shot_neutral = c.neutral;
    s.color.as_shot_multipliers = c.multipliers;
    DevelopOptions o;
    o.white_balance = c.wb;
    auto r = develop_sensor(s, o);
    ASSERT_TRUE(r) << c.what << ": " << error_of(r);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r->wb_multipliers[k], c.want[k], 1e-6) << c.what << " " << k;
    EXPECT_EQ(!r->warnings.empty() && r->warnings.back() == grey_warning, c.warned) << c.what;
  }
  auto n = normalize({1 / 2.0, 1, 1 / 1.5});
  EXPECT_NEAR((*n)[2], 0.6667, 1e-4);
  EXPECT_FALSE(normalize({0.0001, 1, 1}));
  EXPECT_FALSE(normalize({NAN, 1, 1}));
}

TEST(RawDevelop, GreyWorldEstimate) {
  Sensor s = bayer(40, 30, [](auto, auto, int k) { return k == 0 ? 250 : k == 1 ? 500 : 400; });
  auto g = grey_world(s, {});
  EXPECT_NEAR(g[0], 0.5, 1e-6);
  EXPECT_NEAR(g[1], 1, 1e-6);
  EXPECT_NEAR(g[2], 0.8, 1e-6);
  Sensor dark = bayer(40, 30, [](auto...) { return 2; });  // at or below 0.002 of the range
  EXPECT_EQ(grey_world(dark, {}), (std::array<double, 3>{1, 1, 1}));
  // Through a table: every stored value maps to its linear value.
  std::vector<std::uint16_t> table(1001);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(i / 2);
  Sensor lin = bayer(40, 30, [](auto, auto, int k) { return k == 1 ? 800 : 400; });
  auto t = grey_world(lin, table);
  EXPECT_NEAR(t[0], 0.5, 1e-6);
  DevelopOptions o;
  o.white_balance = white_balance::GreyWorld{};
  auto r = develop_sensor(dark, o);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->warnings.empty());
}

TEST(RawDevelop, OutputCurveAndClipping) {
  // Linear 0, 0.25 and 1 become 0, 30339 and 65535.
  Sensor s = linear({0, 0, 0, 250, 250, 250, 1000, 1000, 1000}, 3);
  s.color = prophoto_camera();
  auto r = develop_sensor(s, {});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->pixels, (std::vector<std::uint16_t>{0, 0, 0, 30339, 30339, 30339, 65535, 65535, 65535}));
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_FALSE(r->cfa_pattern);

  GammaLut lut = GammaLut::with_curve({});
  ASSERT_EQ(lut.table.size(), 4098u);
  EXPECT_EQ(lut.table[0], 0);
  EXPECT_EQ(lut.table[4096], 65535);
  EXPECT_EQ(lut.table[4097], 65535);
  // A curve through (0.25, 0.5): below its first point it is a straight line to 0.
  std::vector<sensor::ToneCurvePoint> curve{{0.25f, 0.5f}, {1, 1}};
  GammaLut bent = GammaLut::with_curve(curve);
  EXPECT_FLOAT_EQ(bent.table[1024], std::pow(0.125f, 0.5555556f) * 65535);  // x = 1/16 -> 1/8
  EXPECT_FLOAT_EQ(bent.table[2048], std::pow(0.5f, 0.5555556f) * 65535);
  EXPECT_FLOAT_EQ(bent.table[4096], 65535);
  // Between points the curve is straight in log2 of its input.
  std::vector<sensor::ToneCurvePoint> three{{0.25f, 0.5f}, {0.5f, 0.6f}, {1, 1}};
  const float y = 0.5f + 0.1f * (std::log2(0.390625f) + 2.0f);
  EXPECT_NEAR(GammaLut::with_curve(three).table[2560], std::pow(y, 0.5555556f) * 65535, 0.05);

  // Exposure saturates at 10 EV; a sample at white clips to 1 after its gain.
  Sensor mid = linear({10, 10, 10}, 1);
  mid.color = prophoto_camera();
  DevelopOptions plus20, plus10;
  plus20.exposure = 20;
  plus10.exposure = 10;
  EXPECT_EQ(develop_sensor(mid, plus20)->pixels, develop_sensor(mid, plus10)->pixels);
  mid.baseline_exposure = 1;
  EXPECT_GT(develop_sensor(mid, {})->pixels[0], develop_sensor(linear({10, 10, 10}, 1), {})->pixels[0]);
  Sensor white = linear({1000, 1000, 1000}, 1);
  DevelopOptions boosted;
  boosted.white_balance = white_balance::Custom{{2, 1, 1}};
  EXPECT_EQ(develop_sensor(white, boosted)->pixels, develop_sensor(white, {})->pixels);
}

TEST(RawDevelop, CalibrationFallback) {
  Sensor s = linear({100, 200, 300}, 1);
  s.color.as_shot_neutral = color::Vec3{1, 1, 1};
  auto dng = develop_sensor(s, {});
  ASSERT_TRUE(dng);
  EXPECT_TRUE(dng->warnings.empty());
  s.kind = RawKind::Cr2;
  s.warnings = {"from the decoder"};
  auto cr2 = develop_sensor(s, {});
  ASSERT_TRUE(cr2);
  EXPECT_EQ(cr2->warnings, (std::vector<std::string>{
                               "from the decoder", "no colour calibration for this camera; camera colours are treated as sRGB primaries"}));
  EXPECT_EQ(cr2->pixels, dng->pixels);
  EXPECT_EQ(cr2->kind, RawKind::Cr2);
}

TEST(RawDevelop, OrientationAndRecord) {
  // 6 x 4 crop, orientation 6: 4 x 6 result whose first row is the first column read from the bottom.
  Sensor s = linear({}, 1);
  s.width = 6;
  s.height = 4;
  s.data.resize(6 * 4 * 3);
  for (std::size_t i = 0; i < 24; ++i)
    for (int k = 0; k < 3; ++k) s.data[i * 3 + k] = static_cast<std::uint16_t>(i * 40);
  s.active = s.crop = {0, 0, 6, 4};
  s.color = prophoto_camera();
  s.orientation = 6;
  s.make = "M";
  auto flat = [&](bool orient) {
    DevelopOptions o;
    o.orient = orient;
    return *develop_sensor(s, o);
  };
  Developed up = flat(false), turned = flat(true);
  EXPECT_EQ(up.width, 6u);
  EXPECT_EQ(up.orientation, 6);
  ASSERT_EQ(turned.width, 4u);
  ASSERT_EQ(turned.height, 6u);
  for (std::uint64_t x = 0; x < 4; ++x) EXPECT_EQ(turned.pixels[3 * x], up.pixels[3 * ((3 - x) * 6 + 0)]) << x;
  EXPECT_EQ(turned.make, "M");
  EXPECT_EQ(turned.sensor_width, 6u);

  // Each orientation is a transform that its inverse undoes; 1, 0 and 9 leave the pixels.
  std::vector<std::uint16_t> px(3 * 3 * 2);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint16_t>(i);
  const std::pair<std::uint16_t, std::uint16_t> inverse[] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 8}, {8, 6}, {7, 7}};
  for (auto [o, back] : inverse) {
    Oriented a = orient(px, 3, 2, o);
    EXPECT_EQ(a.width, o >= 5 ? 2u : 3u);
    Oriented b = orient(a.pixels, a.width, a.height, back);
    EXPECT_EQ(b.pixels, px) << o;
    EXPECT_NE(a.pixels, px) << o;
  }
  for (std::uint16_t o : {0, 1, 9}) EXPECT_EQ(orient(px, 3, 2, o).pixels, px) << o;
  // Mirror left-right moves the first pixel to the end of its row; transpose swaps rows and columns.
  EXPECT_EQ(orient(px, 3, 2, 2).pixels[6], px[0]);
  EXPECT_EQ(orient(px, 3, 2, 5).pixels[3], px[9]);
}

TEST(RawDevelop, CfaPhaseOfTheCrop) {
  Sensor s = bayer(10, 8, [](auto...) { return 300; });
  s.color = prophoto_camera();
  s.crop = {0, 1, 8, 6};
  auto r = develop_sensor(s, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cfa_pattern, "GBRG");
  s.crop = {1, 1, 8, 6};
  EXPECT_EQ(develop_sensor(s, {})->cfa_pattern, "BGGR");
}

TEST(RawDevelop, LinearisationAndBlackLevels) {
  // Stored values 999 and above read the table's last entry.
  Sensor s = linear({999, 999, 999, 1005, 1005, 1005, 500, 500, 500}, 3);
  s.color = prophoto_camera();
  std::vector<std::uint16_t> table(1000);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(i / 2);
  table.back() = 250;
  s.linearization = table;
  auto r = develop_sensor(s, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pixels[0], 30339);
  EXPECT_EQ(r->pixels[3], 30339);
  EXPECT_EQ(r->pixels[6], 30339);

  // A 2 x 2 black pattern takes the fast path; the same levels with zero
  // deltas take the general one. Both agree to a step of the output.
  Sensor b = bayer(24, 16, [](auto x, auto y, int) { return 100 + 20 * (x % 2) + 10 * (y % 2) + 3 * x + 5 * y; });
  b.color = prophoto_camera();
  b.black = sensor::BlackLevels{{12, 40, 7, 30}, {}, {}, 2, 2};
  b.active = {1, 1, 23, 15};
  b.crop = {3, 2, 18, 12};
  Sensor general = b;
  general.black.delta_h.assign(23, 0.0f);
  for (DemosaicMethod m : {DemosaicMethod::Bilinear, DemosaicMethod::Ahd}) {
    DevelopOptions o;
    o.demosaic = m;
    auto fast = develop_sensor(b, o), slow = develop_sensor(general, o);
    ASSERT_TRUE(fast && slow);
    for (std::size_t i = 0; i < fast->pixels.size(); ++i)
      ASSERT_LE(std::abs(int(fast->pixels[i]) - int(slow->pixels[i])), 1) << i;
  }
}

TEST(RawDevelop, GainRows) {
  Sensor s = bayer(16, 12, [](auto...) { return 0; });
  s.active = {2, 1, 10, 8};
  opcodes::GainMap m;
  m.top = 0;
  m.left = 0;
  m.bottom = 8;
  m.right = 10;
  m.plane = 0;
  m.planes = 1;
  m.row_pitch = 2;
  m.col_pitch = 1;
  m.map_points_v = 1;
  m.map_points_h = 2;
  m.map_spacing_v = m.map_spacing_h = 1;
  m.map_planes = 1;
  m.gains = {1, 3};
  s.gain_maps = {m};
  EXPECT_FALSE(gain_row(s, 0, 0, 16, 0));  // above the active area
  EXPECT_FALSE(gain_row(s, 2, 0, 16, 0));  // row 1 of the area: not on the pitch
  EXPECT_FALSE(gain_row(s, 1, 0, 16, 1));  // another plane
  auto g = gain_row(s, 1, 0, 16, 0);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->size(), 16u);
  EXPECT_EQ((*g)[0], 1);   // left of the active area
  EXPECT_EQ((*g)[12], 1);  // right of the map
  for (int cc = 0; cc < 10; ++cc) EXPECT_FLOAT_EQ((*g)[2 + cc], 1 + 2 * ((cc + 0.5f) / 10)) << cc;
  s.gain_maps.push_back(m);  // two maps that apply multiply together
  auto twice = gain_row(s, 1, 2, 3, 0);
  ASSERT_TRUE(twice);
  EXPECT_FLOAT_EQ((*twice)[1], (1 + 2 * 0.15f) * (1 + 2 * 0.15f));

  // Development multiplies the rows a map covers.
  Sensor flat = bayer(16, 12, [](auto...) { return 200; });
  flat.color = prophoto_camera();
  Sensor mapped = flat;
  opcodes::GainMap half = m;
  half.row_pitch = 1;
  half.bottom = 6;
  half.gains = {2, 2};
  mapped.gain_maps = {half};
  mapped.active = {0, 0, 16, 12};
  DevelopOptions o;
  o.demosaic = DemosaicMethod::Bilinear;
  auto a = develop_sensor(flat, o), b = develop_sensor(mapped, o);
  ASSERT_TRUE(a && b);
  EXPECT_GT(b->pixels[(2 * 16 + 4) * 3 + 1], a->pixels[(2 * 16 + 4) * 3 + 1]);
  EXPECT_EQ(b->pixels[(10 * 16 + 4) * 3 + 1], a->pixels[(10 * 16 + 4) * 3 + 1]);
}

TEST(RawDevelop, SameResultOnOneThreadAndMany) {
  rawtest::DngLayout layout;
  layout.width = 70;
  layout.height = 90;
  layout.bits = 14;
  layout.data = rawtest::mosaic(70, 90, "GRBG", 14, 512, {0.5, 1, 0.8}, 7);
  layout.cfa = "GRBG";
  layout.tile_width = 32;
  layout.tile_height = 32;
  layout.storage = rawtest::Storage::Ljpeg;
  layout.raw_tags = {{50714, rawtest::longs({512})}, {51009, rawtest::undefined({0, 0, 0, 0})}};
  rawtest::Bytes file = rawtest::make_dng(layout);
  for (DemosaicMethod m : {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd})
    for (auto wb : {WhiteBalance{white_balance::AsShot{}}, WhiteBalance{white_balance::GreyWorld{}}}) {
      DevelopOptions o;
      o.demosaic = m;
      o.white_balance = wb;
      auto decode_develop = [&] {
        auto s = dng::decode(rawtest::view(file), {});
        EXPECT_TRUE(s);
        return develop_sensor(*s, o)->pixels;
      };
      auto many = decode_develop();
      std::vector<std::uint16_t> one;
      {
        base::par::ThreadLimit limit(1);
        one = decode_develop();
      }
      EXPECT_EQ(many, one) << int(m);
    }
  // A crop wider than 65,536 pixels goes one row per band.
  Sensor wide = bayer(70001, 2, [](auto x, auto, int) { return 100 + x % 700; });
  wide.color = prophoto_camera();
  auto w = develop_sensor(wide, {});
  ASSERT_TRUE(w) << error_of(w);
  EXPECT_EQ(w->width, 70001u);
}

}  // namespace
}  // namespace quorvantis::raw::develop
