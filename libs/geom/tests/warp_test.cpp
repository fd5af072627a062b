#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json.h"
#include "quorvantis/geom/warp.h"

namespace quorvantis::geom::warp {
namespace {

constexpr double kWarpNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWarpInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;

void expect_warp_near(Point got, Point want, double tol, const std::string& where = {}) {
  EXPECT_NEAR(got.x, want.x, tol) << where;
  EXPECT_NEAR(got.y, want.y, tol) << where;
}

Warp style_warp(WarpStyle s, double bend, Bounds b = {0, 0, 200, 100}, bool vertical = false) {
  return Warp{s, bend, 0, 0, vertical, b, std::nullopt};
}

constexpr WarpStyle kParametric[] = {WarpStyle::Arc,        WarpStyle::ArcLower,   WarpStyle::ArcUpper, WarpStyle::Arch,
                                     WarpStyle::Bulge,      WarpStyle::ShellLower, WarpStyle::ShellUpper,
                                     WarpStyle::Flag,       WarpStyle::Wave,       WarpStyle::Fish,     WarpStyle::Rise,
                                     WarpStyle::Fisheye,    WarpStyle::Inflate,    WarpStyle::Squeeze,  WarpStyle::Twist};

TEST(WarpStyle, IdentifiersComeFromThePsdKeys) {
  const char* const ids[] = {"none",       "custom",     "arc",  "arcLower", "arcUpper", "arch",
                             "bulge",      "shellLower", "shellUpper", "flag", "wave",     "fish",
                             "rise",       "fisheye",    "inflate",    "squeeze", "twist"};
  for (std::size_t i = 0; i < kWarpStyleCount; ++i) {
    const auto s = static_cast<WarpStyle>(i);
    EXPECT_EQ(id(s), ids[i]);
    std::string key = "warp" + std::string(ids[i]);
    key[4] = static_cast<char>(key[4] - 'a' + 'A');
    EXPECT_EQ(psd_key(s), key);
  }
  EXPECT_EQ(*base::json::to_json_text(WarpStyle::ArcLower), R"("arcLower")");
  EXPECT_EQ(base::json::read_text<WarpStyle>(R"({"shellUpper": null})"), WarpStyle::ShellUpper);
  EXPECT_EQ(base::debug_text(WarpStyle::Twist), "twist");
}

TEST(WarpStyle, ParseIsLenientAboutCaseAndWhiteSpaceOnly) {
  struct Case {
    const char* text;
    std::optional<WarpStyle> expected;
  };
  const Case cases[] = {
      {"shell upper", WarpStyle::ShellUpper},
      {"WARPSHELLUPPER", WarpStyle::ShellUpper},
      {"shellupper", WarpStyle::ShellUpper},
      {"  warp Arc\tLower\n", WarpStyle::ArcLower},
      {"ARC LOWER", WarpStyle::ArcLower},
      {"\u3000arc\u00a0lo\u2009wer\u2029\u0085\u1680\u202f\u205f\u200a\u2000\u2028", WarpStyle::ArcLower},
      {"nOnE", WarpStyle::None},
      {"warpCustom", WarpStyle::Custom},
      {"t w i s t", WarpStyle::Twist},
      {"", std::nullopt},
      {"warp", std::nullopt},
      {"arc2", std::nullopt},
      {"arc-lower", std::nullopt},
      {"\u200barc", std::nullopt},  // zero width space is not white space
      {"\xef\xbc\xa1rc", std::nullopt},  // full-width A is not lower-cased
      {"\xe2\x80", std::nullopt},   // a cut-off character
      {"arc\xc2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_style(c.text), c.expected) << c.text;
}

TEST(StyleWarp, CreateNormalisesAndGivesNothingForIdentity) {
  const auto sw = StyleWarp::create(WarpStyle::Flag, 250, -50, kWarpNaN, true, {10, 20, 50, 40});
  ASSERT_TRUE(sw.has_value());
  EXPECT_EQ(*sw, (StyleWarp{30, 30, 20, 10, 1, -0.5, 0, WarpStyle::Flag, true}));
  EXPECT_FALSE(StyleWarp::create(WarpStyle::Arc, 50, 0, 0, false, {0, 0, 0, 10}));
  EXPECT_FALSE(StyleWarp::create(WarpStyle::Arc, 50, 0, 0, false, {0, 10, 10, 0}));
  EXPECT_FALSE(StyleWarp::create(WarpStyle::Arc, 50, 0, 0, false, {0, 0, kWarpNaN, 10}));
  EXPECT_FALSE(StyleWarp::create(WarpStyle::Arc, 0, kWarpInf, -kWarpInf, false, {0, 0, 10, 10}));
  EXPECT_EQ(normalise_percent(-250), -1);
  EXPECT_EQ(normalise_percent(42), 0.42);
}

TEST(WarpMap, BendIsClampedAndNonFiniteBendIsZero) {
  const Point p{30, 20};
  EXPECT_EQ(style_warp(WarpStyle::Bulge, 250).map(p), style_warp(WarpStyle::Bulge, 100).map(p));
  EXPECT_EQ(style_warp(WarpStyle::Bulge, -250).map(p), style_warp(WarpStyle::Bulge, -100).map(p));
  for (double bend : {0.0, kWarpNaN, kWarpInf, -kWarpInf}) {
    const Warp w = style_warp(WarpStyle::Arc, bend);
    EXPECT_EQ(w.map(p), p) << bend;
    EXPECT_TRUE(w.is_identity()) << bend;
  }
  // A bend too small for the arc still counts: the warp is not the identity.
  const Warp tiny = style_warp(WarpStyle::Arc, 0.00005);
  EXPECT_EQ(tiny.map(p), p);
  EXPECT_FALSE(tiny.is_identity());
}

TEST(WarpMap, ArcBendsTheCentreLineIntoAHalfCircle) {
  const Warp w = style_warp(WarpStyle::Arc, 100);
  const double r = 200 / kPi;
  expect_warp_near(w.map({100, 50}), {100, 50}, 1e-12);
  expect_warp_near(w.map({0, 50}), {100 - r, 50 + r}, 1e-9);
  expect_warp_near(w.map({200, 50}), {100 + r, 50 + r}, 1e-9);
  expect_warp_near(w.map({0, 50}), {36.338, 113.662}, 1e-3);
  // Every centre-line point lands on the circle about (100, 50 + r).
  for (double x = 0; x <= 200; x += 25) {
    const Point q = w.map({x, 50});
    EXPECT_NEAR(std::hypot(q.x - 100, q.y - (50 + r)), r, 1e-9) << x;
  }
  // Vertical: the same bend with the roles of x and y swapped.
  const Warp v = style_warp(WarpStyle::Arc, 100, {0, 0, 100, 200}, true);
  expect_warp_near(v.map({50, 0}), {50 + r, 100 - r}, 1e-9);
}

TEST(WarpMap, VerticalWarpsSwapOnlyTheFrame) {
  const Point probes[] = {{10, 10}, {100, 50}, {170, 80}, {-40, 130}, {260, -20}};
  for (WarpStyle s : kParametric) {
    Warp h{s, 70, 30, -40, false, {0, 0, 200, 100}, std::nullopt};
    Warp v = h;
    v.vertical = true;
    v.bounds = {0, 0, 100, 200};
    for (Point p : probes) {
      const Point a = h.map(p), b = v.map({p.y, p.x});
      EXPECT_EQ(a.x, b.y) << id(s);
      EXPECT_EQ(a.y, b.x) << id(s);
    }
  }
}

TEST(WarpMap, FlagKeepsNodesAndMovesTheCrest) {
  const Warp w = style_warp(WarpStyle::Flag, 100);
  for (double x : {0.0, 100.0, 200.0}) expect_warp_near(w.map({x, 50}), {x, 50}, 1e-12);
  expect_warp_near(w.map({150, 50}), {150, 25}, 1e-12);  // half the half height towards y0
  expect_warp_near(w.map({50, 50}), {50, 75}, 1e-12);
}

TEST(WarpMap, TwistTurnsInsideTheInscribedEllipseOnly) {
  const Warp w = style_warp(WarpStyle::Twist, 100);
  for (Point p : {Point{0, 50}, Point{100, 0}, Point{200, 50}, Point{100, 100}, Point{0, 0}, Point{-30, 170}})
    EXPECT_EQ(w.map(p), p);
  EXPECT_EQ(w.map({100, 50}), (Point{100, 50}));
  // Near the centre the turn approaches b * pi / 2, clockwise on screen.
  const Point q = w.map({101, 50});
  const double r = 1.0 / 100;
  EXPECT_NEAR(std::atan2(q.y - 50, q.x - 100), kPi / 2 * (1 - r) * (1 - r), 1e-12);
  EXPECT_NEAR(std::hypot(q.x - 100, q.y - 50), 1, 1e-12);
}

TEST(WarpMap, DistortionsScaleWithAFloorOf005) {
  Warp w = style_warp(WarpStyle::Bulge, 0);
  w.h_distort = 100;
  EXPECT_FALSE(w.is_identity());
  expect_warp_near(w.map({0, 100}), {0, 50 + 50 * 0.05}, 1e-12);  // u = -1: across scale max(0, 0.05)
  expect_warp_near(w.map({200, 100}), {200, 150}, 1e-12);          // u = 1: across scale 2
  expect_warp_near(w.map({100, 0}), {100, 0}, 1e-12);
  // The vertical distortion scales along the warp with the across value just distorted.
  Warp both = w;
  both.v_distort = -100;
  expect_warp_near(both.map({200, 100}), {100 + 100 * 0.05, 150}, 1e-12);
}

TEST(WarpMap, CustomWarps) {
  const Bounds b{10, 20, 310, 170};
  Warp w{WarpStyle::Custom, 0, 0, 0, false, b, std::nullopt};
  EXPECT_EQ(w.map({42, 43}), (Point{42, 43}));
  EXPECT_TRUE(w.is_identity());

  // A custom warp carries a mesh converted from a style warp.
  const Warp arc = style_warp(WarpStyle::Arc, 60, b);
  w.mesh = arc.to_mesh(8, 4);
  EXPECT_FALSE(w.is_identity());
  for (Point p : {Point{10, 20}, Point{160, 95}, Point{310, 170}, Point{47.5, 132.5}})
    expect_warp_near(w.map(p), arc.map(p), 1e-9);  // cell corners and thirds are exact samples
  expect_warp_near(w.map({200, 60}), arc.map({200, 60}), 0.05);
  expect_warp_near(w.map({-1000, 20}), w.map({10, 20}), 1e-12);  // clamped onto the border

  Warp flat = w;
  flat.bounds = {10, 20, 10, 170};
  EXPECT_EQ(flat.map({42, 43}), (Point{42, 43}));
  EXPECT_TRUE(flat.is_identity());

  // A mesh beside another style takes no part.
  Warp other = w;
  other.style = WarpStyle::Arch;
  EXPECT_TRUE(other.is_identity());
  EXPECT_EQ(other.map({42, 43}), (Point{42, 43}));
  EXPECT_EQ(other.to_mesh(1, 1), BezierMesh::identity(b, 1, 1));
}

TEST(WarpIsIdentity, CustomMeshWithinOneBillionth) {
  const Bounds b{0, 0, 300, 150};
  Warp w{WarpStyle::Custom, 0, 0, 0, false, b, BezierMesh::identity(b, 3, 2)};
  EXPECT_TRUE(w.is_identity());
  struct Case {
    double shift;
    bool identity;
  };
  for (const Case& c : {Case{1e-8, false}, Case{1e-10, true}, Case{-1e-8, false}}) {
    Warp moved = w;
    moved.mesh->points[17].y += c.shift;
    EXPECT_EQ(moved.is_identity(), c.identity) << c.shift;
  }
  Warp split = w;
  ASSERT_TRUE(split.mesh->split_u(0.1));  // compared on the mesh's own knots
  EXPECT_TRUE(split.is_identity());
}

TEST(WarpToMesh, KnotCountsAndEquivalence) {
  const Bounds b{0, 0, 200, 100};
  const Warp wave = style_warp(WarpStyle::Wave, 40, b);
  struct Case {
    std::uint32_t cols, rows;
    std::size_t nu, nv;
  };
  for (const Case& c : {Case{0, 100, 2, 65}, Case{3, 1, 4, 2}, Case{64, 65, 65, 65}}) {
    const BezierMesh m = wave.to_mesh(c.cols, c.rows);
    EXPECT_EQ(m.us.size(), c.nu);
    EXPECT_EQ(m.vs.size(), c.nv);
    EXPECT_TRUE(m.is_valid());
  }
  const BezierMesh m = wave.to_mesh(6, 3);
  for (double u : {0.0, 0.5, 1.0})
    for (double v : {0.0, 1.0 / 3, 1.0}) expect_warp_near(m.eval(u, v), wave.map({200 * u, 100 * v}), 1e-9);

  // Warps without effect give the identity mesh of their bounds.
  const Warp identities[] = {
      Warp{WarpStyle::None, 80, 0, 0, false, b, std::nullopt},
      Warp{WarpStyle::Custom, 0, 0, 0, false, b, std::nullopt},
      style_warp(WarpStyle::Arc, 0, b),
  };
  for (const Warp& w : identities) EXPECT_EQ(w.to_mesh(5, 2), BezierMesh::identity(b, 5, 2)) << id(w.style);
  // A custom warp gives its own mesh whatever the grid asked for.
  const Warp custom{WarpStyle::Custom, 0, 0, 0, false, b, m};
  EXPECT_EQ(custom.to_mesh(1, 1), m);
}

// A custom warp whose mesh is damaged behaves as one without a mesh.
TEST(WarpCustom, DamagedMeshesCountAsAbsent) {
  const Bounds b{0, 0, 120, 60};
  const BezierMesh good = style_warp(WarpStyle::Bulge, 50, b).to_mesh(2, 2);
  BezierMesh few = good;
  few.points.resize(good.points.size() - 1);
  BezierMesh one_knot = good;
  one_knot.us = {0};
  BezierMesh nan = good;
  nan.points[8].x = kWarpNaN;
  BezierMesh unsorted = good;
  unsorted.vs = {0, 1, 0.5};
  BezierMesh no_points = good;
  no_points.points.clear();
  struct Case {
    const char* name;
    BezierMesh mesh;
  };
  const Case cases[] = {{"too few points", few},     {"one knot", one_knot}, {"NaN coordinate", nan},
                        {"unsorted knots", unsorted}, {"no points", no_points}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Warp w{WarpStyle::Custom, 0, 0, 0, false, b, c.mesh};
    for (Point p : {Point{0, 0}, Point{60, 30}, Point{119, 59}, Point{500, -3}}) EXPECT_EQ(w.map(p), p);
    EXPECT_TRUE(w.is_identity());
    EXPECT_EQ(w.to_mesh(3, 2), BezierMesh::identity(b, 3, 2));
  }
}

TEST(WarpEquality, EveryFieldAndTheMesh) {
  const Warp a = style_warp(WarpStyle::Arc, 10);
  Warp b = a;
  EXPECT_EQ(a, b);
  b.mesh = BezierMesh::identity(a.bounds, 1, 1);
  EXPECT_NE(a, b);
  Warp c = b;
  EXPECT_EQ(b, c);
  c.mesh->points[0].x = 1;
  EXPECT_NE(b, c);
  Warp nan = a;
  nan.bend = kWarpNaN;
  EXPECT_NE(nan, nan);
}

TEST(WarpJson, DefaultsAndTheWrittenForm) {
  auto w = base::json::read_text<Warp>(R"({"style":"arc","bounds":[0,0,10,10]})");
  ASSERT_TRUE(w.has_value()) << w.error().message;
  EXPECT_EQ(*w, (Warp{WarpStyle::Arc, 0, 0, 0, false, {0, 0, 10, 10}, std::nullopt}));
  EXPECT_EQ(*base::json::to_json_text(*w),
            R"({"style":"arc","bend":0.0,"hDistort":0.0,"vDistort":0.0,"vertical":false,"bounds":[0.0,0.0,10.0,10.0],"mesh":null})");

  const Warp full{WarpStyle::Custom, 12.5, -3, 7, true, {1, 2, 30, 40}, BezierMesh::identity({1, 2, 30, 40}, 2, 1)};
  EXPECT_EQ(base::json::read_text<Warp>(*base::json::to_json_text(full, base::json::Writer::Style::Pretty)), full);

  struct Case {
    const char* text;
    Warp expected;
  };
  const Warp six{WarpStyle::Twist, 1, 2, 3, true, {0, 0, 4, 4}, std::nullopt};
  Warp seven = six;
  seven.mesh = BezierMesh::identity({0, 0, 4, 4}, 1, 1);
  const std::string seven_text = R"(["twist", 1, 2, 3, true, [0, 0, 4, 4], )" + *base::json::to_json_text(*seven.mesh) + "]";
  const Case cases[] = {
      {R"(["twist", 1, 2, 3, true, [0, 0, 4, 4]])", six},
      {R"(["twist", 1, 2, 3, true, [0, 0, 4, 4], null])", six},
      {seven_text.c_str(), seven},
      {R"({"style": {"twist": null}, "hDistort": 2, "vDistort": 3, "bend": 1, "vertical": true, "bounds": [0, 0, 4, 4], "x": 1})",
       six},
  };
  for (const Case& c : cases) EXPECT_EQ(base::json::read_text<Warp>(c.text), c.expected) << c.text;
}

TEST(WarpJson, Refusals) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"style":"Arc","bounds":[0,0,10,10]})",
       "unknown variant `Arc`, expected one of `none`, `custom`, `arc`, `arcLower`, `arcUpper`, `arch`, `bulge`, "
       "`shellLower`, `shellUpper`, `flag`, `wave`, `fish`, `rise`, `fisheye`, `inflate`, `squeeze`, `twist`"},
      {R"({"style":"arc"})", "missing field `bounds`"},
      {R"({"bounds":[0,0,10,10]})", "missing field `style`"},
      {R"({"style":"arc","bounds":[0,0,10]})", "invalid length 3, expected an array of length 4"},
      {R"({"style":"arc","bounds":[0,0,10,10],"bend":"5"})", R"(invalid type: string "5", expected f64)"},
      {R"({"style":"arc","bounds":[0,0,10,10],"vertical":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"style":{"arc":1},"bounds":[0,0,10,10]})", "invalid type: integer `1`, expected unit"},
      {R"({"style":"custom","bounds":[0,0,10,10],"mesh":{"us":[0,1],"vs":[0,1]}})", "missing field `points`"},
      {R"(["arc", 0, 0, 0, false])", "invalid length 5, expected struct Warp with 7 elements"},
      {R"(["arc", 0, 0, 0, false, [0,0,1,1], null, 1])", "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = base::json::read_text<Warp>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace quorvantis::geom::warp
