#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "quorvantis/algo/camera_raw.h"

namespace camera_raw_settings_test {

using namespace quorvantis::algo::camera_raw;
using nlohmann::json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::expected<CameraRaw, std::string> read(const std::string& text) { return from_json(json::parse(text)); }

// A record with every field away from its default.
CameraRaw busy() {
  CameraRaw s;
  float v = 1.0f;
  quorvantis::base::for_each_field<CameraRaw>([&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    if constexpr (std::is_same_v<M, float>) s.*(f.member) = (v += 1.25f);
  });
  s.curve_splits = {10.5f, 40.0f, 90.0f};
  s.point_curve = {{0, 0}, {128, 140.5f}, {255, 255}};
  s.point_curve_red = {{0, 10}, {255, 250}};
  s.point_curve_blue = {{3.5f, 0.1f}};
  s.hsl_hue = {1, -2, 3, -4, 5, -6, 7, -8};
  s.hsl_sat[3] = 0.1f;
  s.hsl_lum[7] = -100;
  s.grade_shadows = {200, 30, -10};
  s.grade_global = {-30, 5, 0.5f};
  s.vignette_style = "colorPriority";
  s.seed = 4294967295u;
  return s;
}

TEST(CameraRawJson, EmptyObjectGivesTheNeutralDefaults) {
  auto r = read("{}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, CameraRaw{});
  EXPECT_TRUE(r->is_identity());
  EXPECT_TRUE(r->curves_neutral());
  EXPECT_TRUE(r->hsl_neutral());
  EXPECT_TRUE(r->validate());
  EXPECT_EQ(r->grade_blending, 50.0f);
  EXPECT_EQ(r->sharpen_detail, 25.0f);
  EXPECT_EQ(r->vignette_style, "highlightPriority");
}

TEST(CameraRawJson, WrittenRecordsReadBackEqual) {
  for (const CameraRaw& s : {CameraRaw{}, busy()}) {
    const json written = to_json(s);
    EXPECT_EQ(written.size(), 50u);
    auto back = from_json(json::parse(to_json_text(s)));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
  }
}

TEST(CameraRawJson, WrittenFormWidensFloatsAndSortsKeys) {
  CameraRaw s;
  s.exposure = 0.1f;
  s.contrast = 50.0f;
  s.clarity = kNaN;
  s.dehaze = -kInf;
  s.point_curve = {{1.0f, kNaN}};
  const std::string text = to_json_text(s);
  EXPECT_NE(text.find(R"("exposure":0.10000000149011612)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("contrast":50.0)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("clarity":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("dehaze":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("pointCurve":[[1.0,null]])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("seed":0)"), std::string::npos) << text;
  // Keys alphabetically: blacks first, whites last.
  EXPECT_EQ(text.find(R"({"blacks":)"), 0u) << text;
  EXPECT_LT(text.find(R"("vignetteStyle")"), text.find(R"("whites")"));
  // A null does not read back as a float.
  auto back = from_json(json::parse(text));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "invalid type: unit value, expected f32");
}

TEST(CameraRawJson, ArrayFormFollowsDeclarationOrder) {
  auto r = read("[1, 2, 3]");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->temperature, 1.0f);
  EXPECT_EQ(r->tint, 2.0f);
  EXPECT_EQ(r->exposure, 3.0f);
  EXPECT_EQ(r->contrast, 0.0f);
  EXPECT_EQ(r->sharpen_radius, 1.0f);

  // All fifty in order read back; one more is refused.
  const CameraRaw b = busy();
  const json keyed = to_json(b);
  json full = json::array();
  quorvantis::base::for_each_field<CameraRaw>([&](const auto& f) { full.push_back(keyed.at(std::string(f.name))); });
  auto all = from_json(full);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, b);
  full.push_back(0);
  EXPECT_EQ(from_json(full).error(), "invalid length 51, expected fewer elements in array");
}

TEST(CameraRawJson, ObjectKeysMatchExactly) {
  auto r = read(R"({"layer": 7, "Exposure": 2, "EXPOSURE": "x", "exposure": 12, "seed": 4294967295})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exposure, 12.0f);
  EXPECT_EQ(r->seed, 4294967295u);

  auto cased = read(R"({"Exposure": 2})");
  ASSERT_TRUE(cased);
  EXPECT_EQ(cased->exposure, 0.0f);
}

TEST(CameraRawJson, WheelsReadFromObjectsOrShortArrays) {
  auto r = read(R"({"gradeShadows": {"hue": 200, "tone": 3}, "gradeMidtones": [10, 20], "gradeGlobal": []})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->grade_shadows, (Wheel{200, 0, 0}));
  EXPECT_EQ(r->grade_midtones, (Wheel{10, 20, 0}));
  EXPECT_EQ(r->grade_global, Wheel{});
}

TEST(CameraRawJson, StyleTextIsKeptWhateverItSays) {
  auto r = read(R"({"vignetteStyle": "PaintOverlay"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->vignette_style, "PaintOverlay");
  EXPECT_EQ(from_json(to_json(*r))->vignette_style, "PaintOverlay");
}

TEST(CameraRawJson, ReadFailuresNameWhatWasWrong) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"exposure": "1"})", R"(invalid type: string "1", expected f32)"},
      {R"({"seed": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"seed": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"seed": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"hslHue": [1, 2, 3, 4, 5, 6, 7]})", "invalid length 7, expected an array of length 8"},
      {R"({"hslLum": [1, 2, 3, 4, 5, 6, 7, 8, 9]})", "invalid length 9, expected fewer elements in array"},
      {R"({"hslSat": 3})", "invalid type: integer `3`, expected an array of length 8"},
      {R"({"curveSplits": [1, 2]})", "invalid length 2, expected an array of length 3"},
      {R"({"gradeMidtones": [1, 2, 3, 4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"gradeMidtones": "warm"})", R"(invalid type: string "warm", expected struct Wheel)"},
      {R"({"gradeMidtones": {"sat": true}})", "invalid type: boolean `true`, expected f32"},
      {R"({"pointCurve": {"a": 1}})", "invalid type: map, expected a sequence"},
      {R"({"pointCurveRed": [[0, 0], [1]]})", "invalid length 1, expected an array of length 2"},
      {R"({"pointCurveRed": [[0, 0, 0]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"pointCurveGreen": [5]})", "invalid type: integer `5`, expected an array of length 2"},
      {R"({"vignetteStyle": 1})", "invalid type: integer `1`, expected a string"},
      {R"("CameraRaw")", R"(invalid type: string "CameraRaw", expected struct CameraRaw)"},
  };
  for (const Case& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Numbers beyond single precision would be stored as infinities that are
// then written as null and never read again: they are refused instead.
TEST(CameraRawJson, NumbersBeyondSinglePrecisionAreRefused) {
  const char* fields[] = {"exposure", "sharpenDetail", "pixelScale", "curveSplits", "hslHue", "pointCurve",
                          "gradeGlobal"};
  for (const char* key : fields) {
    for (double big : {1e39, -1e39}) {
      json v = big;
      if (std::string(key) == "curveSplits") v = json::array({1, big, 3});
      if (std::string(key) == "hslHue") v = json::array({0, 0, 0, 0, 0, 0, 0, big});
      if (std::string(key) == "pointCurve") v = json::array({json::array({0, 0}), json::array({big, 1})});
      if (std::string(key) == "gradeGlobal") v = json::object({{"lum", big}});
      auto r = from_json(json{{key, v}});
      ASSERT_FALSE(r) << key << " " << big;
      EXPECT_EQ(r.error().rfind("invalid value: floating point `", 0), 0u) << r.error();
      EXPECT_TRUE(r.error().ends_with("`, expected f32")) << r.error();
    }
  }
  // The largest single-precision magnitudes still read and round-trip.
  for (double edge : {3.4028234663852886e38, -3.4028235e38, 3.40282356e38}) {
    auto r = from_json(json{{"exposure", edge}, {"hslSat", json::array({edge, 0, 0, 0, 0, 0, 0, 0})}});
    ASSERT_TRUE(r) << edge << " " << r.error();
    EXPECT_TRUE(std::isfinite(r->exposure));
    auto back = from_json(to_json(*r));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *r);
  }
}

TEST(CameraRawNeutrality, OnlyTheControlsThatDevelopCount) {
  CameraRaw s;
  s.grade_shadows.hue = 120;
  s.grade_global.hue = -30;
  s.grade_balance = 60;
  s.sharpen_radius = 3;
  s.grain_size = 90;
  s.curve_splits = {5, 6, 7};
  s.seed = 99;
  s.pixel_scale = 0.25f;
  s.vignette_style = "paintOverlay";
  EXPECT_TRUE(s.is_identity());

  struct Case {
    const char* name;
    void (*change)(CameraRaw&);
  } cases[] = {
      {"temperature", [](CameraRaw& r) { r.temperature = 1; }},
      {"saturation", [](CameraRaw& r) { r.saturation = -0.5f; }},
      {"nan exposure", [](CameraRaw& r) { r.exposure = kNaN; }},
      {"curveDarks", [](CameraRaw& r) { r.curve_darks = 3; }},
      {"hslLum", [](CameraRaw& r) { r.hsl_lum[7] = 1; }},
      {"wheel sat", [](CameraRaw& r) { r.grade_midtones.sat = 10; }},
      {"wheel lum", [](CameraRaw& r) { r.grade_global.lum = -1; }},
      {"sharpen", [](CameraRaw& r) { r.sharpen_amount = 40; }},
      {"noise colour", [](CameraRaw& r) { r.noise_color = 1; }},
      {"grain", [](CameraRaw& r) { r.grain_amount = 1; }},
      {"vignette", [](CameraRaw& r) { r.vignette_amount = -1; }},
      {"bent curve", [](CameraRaw& r) { r.point_curve_green = {{0, 0}, {255, 254}}; }},
  };
  for (const Case& c : cases) {
    CameraRaw t = s;
    c.change(t);
    EXPECT_FALSE(t.is_identity()) << c.name;
  }
  CameraRaw neg_zero;
  neg_zero.exposure = -0.0f;
  EXPECT_TRUE(neg_zero.is_identity());
}

TEST(CameraRawNeutrality, PointCurvesOnTheDiagonalAreNeutral) {
  struct Case {
    Curve curve;
    bool neutral;
  } cases[] = {
      {{{0, 0}, {255, 255}}, true},
      {{{0, 0}, {128, 128.0005f}, {255, 255}}, true},
      {{{0, 0}, {255, 254}}, false},
      {{{40, 200}}, true},  // a single point changes nothing
      {{{0, 0}, {255, kNaN}}, false},
  };
  for (const Case& c : cases) {
    CameraRaw s;
    s.point_curve_blue = c.curve;
    EXPECT_EQ(s.curves_neutral(), c.neutral) << ::testing::PrintToString(c.curve);
  }
  CameraRaw hsl;
  hsl.hsl_sat[4] = kNaN;
  EXPECT_FALSE(hsl.hsl_neutral());
}

TEST(CameraRawCurves, ValidationRules) {
  Curve sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({static_cast<float>(i * 10), static_cast<float>(i)});
  seventeen = sixteen;
  seventeen.push_back({kNaN, -5});  // the count is refused before any coordinate
  const std::string coords = "curve coordinates must be finite and in 0..=255";
  const std::string rising = "curve inputs must increase by at least one level";
  struct Case {
    Curve curve;
    std::string error;  // empty: valid
  } cases[] = {
      {{}, ""},
      {{{3, 4}}, "a nonempty curve needs at least two points"},
      {sixteen, ""},
      {seventeen, "at most 16 curve points"},
      {{{-1, 0}, {10, 10}}, coords},
      {{{0, 0}, {255.5f, 10}}, coords},
      {{{0, kNaN}, {10, 10}}, coords},
      {{{0, 0}, {kInf, 10}}, coords},
      {{{-0.0f, 0}, {255, 255}}, ""},
      {{{0, 0}, {0.5f, 10}}, rising},
      {{{0, 0}, {1, 10}}, ""},
      {{{10, 0}, {5, 10}}, rising},
      {{{10, 0}, {10, 10}, {300, 0}}, coords},  // coordinates are checked before order
  };
  for (const Case& c : cases) {
    auto r = validate_curve(c.curve);
    if (c.error.empty())
      EXPECT_TRUE(r) << ::testing::PrintToString(c.curve) << " " << r.error();
    else
      EXPECT_EQ(r ? std::string("ok") : r.error(), c.error) << ::testing::PrintToString(c.curve);
  }
}

TEST(CameraRawCurves, RecordValidationNamesTheFirstBadCurve) {
  CameraRaw s;
  s.point_curve = {{0, 0}, {255, 255}};
  s.point_curve_red = {{9, 9}};
  s.point_curve_blue = {{0, 0}, {0, 1}};
  EXPECT_EQ(s.validate().error(), "pointCurveRed: a nonempty curve needs at least two points");

  // A curve the window opened with never blocks the commit until it is edited.
  CameraRaw opened;
  opened.point_curve_green = {{0, 0}, {0.5f, 3}};
  CameraRaw edited = opened;
  EXPECT_FALSE(edited.validate());
  EXPECT_TRUE(edited.validate_changes(opened));
  edited.point_curve_green[1][1] = 4;
  EXPECT_EQ(edited.validate_changes(opened).error(), "pointCurveGreen: curve inputs must increase by at least one level");
  // NaN never equals itself, so such a curve is always checked.
  opened.point_curve_green = {{kNaN, 0}, {10, 3}};
  EXPECT_FALSE(opened.validate_changes(opened));
}

TEST(CameraRawRecord, CloneIsIndependent) {
  CameraRaw a = busy();
  CameraRaw b = a.clone();
  b.point_curve[1][1] = 3;
  b.vignette_style = "paintOverlay";
  EXPECT_EQ(a.point_curve[1][1], 140.5f);
  EXPECT_EQ(a.vignette_style, "colorPriority");
}

TEST(CameraRawRecord, ParameterSpecListsEveryKeyButPixelScaleInOrder) {
  std::size_t at = 0;
  std::size_t keys = 0;
  quorvantis::base::for_each_field<CameraRaw>([&](const auto& f) {
    if (f.name == "pixelScale") {
      EXPECT_EQ(kParamSpec.find("pixelScale"), std::string_view::npos);
      return;
    }
    const std::size_t pos = kParamSpec.find("\"" + std::string(f.name) + "\":");
    ASSERT_NE(pos, std::string_view::npos) << f.name;
    EXPECT_GT(pos, at) << f.name;
    at = pos;
    ++keys;
  });
  EXPECT_EQ(keys, 49u);
  EXPECT_TRUE(kParamSpec.starts_with(R"({"temperature":-100..100=0,)"));
  EXPECT_TRUE(kParamSpec.ends_with(R"("seed":u32=0})"));
}

}  // namespace camera_raw_settings_test
