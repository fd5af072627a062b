// The adjustment parameter reader and writer: the typed key readers, every
// kind's keys with their clamps, roundings and messages, the written key
// order, reading back what was written, and the Curves eyedroppers.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine_fixtures.h"
#include "quorvantis/engine/adjust_params.h"

namespace qv_engine::adjust_params_cases {
namespace {

namespace ap = adjust_params;
namespace da = doc::adjust;
using color::ColorMode;

std::string message_of(const EngineError& e) { return e.message(); }

// ---- typed readers ----

TEST(AdjustReader, Numbers) {
  const json p = json::parse(R"({"big": 1e9, "text": "12", "none": null, "five": [1,2,3,4,5],
                                 "mixed": ["a",1,2,3], "four": [1,2,3,4e7], "arr": [1], "one": 1})");
  const ap::Reader r("adjustment `exposure`", p);
  EXPECT_EQ(*r.num("big", 0, -100, 100), 100.0f);
  EXPECT_EQ(*r.num("none", 500, -100, 100), 100.0f);  // the default clamped
  EXPECT_EQ(message_of(r.num("text", 0, 0, 1).error()),
            "invalid parameters for `adjustment `exposure``: `text` must be a number");
  EXPECT_EQ(message_of(r.numbers("five", 4).error()),
            "invalid parameters for `adjustment `exposure``: `five` must be an array of 4 numbers");
  EXPECT_EQ(message_of(r.numbers("mixed", 4).error()),
            "invalid parameters for `adjustment `exposure``: `mixed` must be a number");
  EXPECT_EQ(**r.numbers("four", 4), (std::vector<float>{1, 2, 3, 1'000'000}));
  EXPECT_FALSE(r.numbers("missing", 4)->has_value());
  EXPECT_EQ(message_of(r.object("arr").error()), "invalid parameters for `adjustment `exposure``: `arr` must be an object");
  EXPECT_FALSE(r.object("none")->has_value());
  EXPECT_EQ(message_of(r.boolean("one", false).error()),
            "invalid parameters for `adjustment `exposure``: `one` must be true or false");
  // A non-finite number built in memory is refused like a non-number.
  EXPECT_FALSE(ap::num_in("c", "k", json(std::numeric_limits<double>::infinity()), 0, 1));
  EXPECT_FALSE(ap::num_in("c", "k", json(std::numeric_limits<double>::quiet_NaN()), 0, 1));
}

TEST(AdjustReader, Colours) {
  const float a = 170.0f / 255.0f;
  struct Case {
    const char* value;
    std::optional<ap::Rgb> expected;
  } cases[] = {
      {R"("#FFAA00")", ap::Rgb{1, a, 0}},        {R"("ffaa00")", ap::Rgb{1, a, 0}},
      {R"("##ffaa00")", ap::Rgb{1, a, 0}},       {R"("#ffaa00cc")", ap::Rgb{1, a, 0}},
      {R"("#FFaa00")", ap::Rgb{1, a, 0}},        {R"("#ffaa0")", std::nullopt},
      {R"("#ffaa0g")", std::nullopt},           {R"("#fa0")", std::nullopt},
      {"[2, 0.5, -1]", ap::Rgb{1, 0.5f, 0}},     {"[0.2, 0.4]", std::nullopt},
      {"[0.1, 0.2, 0.3, 0.4]", ap::Rgb{0.1f, 0.2f, 0.3f}}, {"[2, -1, 0.5, 9]", ap::Rgb{1, 0, 0.5f}},
      {R"([0.1, "x", 0.3])", std::nullopt},     {"7", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = ap::color_of("adjustment `blackWhite`", "tintColor", json::parse(c.value));
    if (c.expected) {
      ASSERT_TRUE(got) << c.value;
      EXPECT_EQ(*got, *c.expected) << c.value;
    } else {
      ASSERT_FALSE(got) << c.value;
      EXPECT_EQ(message_of(got.error()),
                "invalid parameters for `adjustment `blackWhite``: `tintColor` must be \"#rrggbb\" or [r, g, b] in 0..1");
    }
  }
}

TEST(AdjustReader, LevelsChannelAndPresets) {
  const auto chan = [](const char* text) {
    const json p = json::parse(text);
    return *ap::levels_channel(ap::Reader("c", p), da::LevelsChannel{});
  };
  EXPECT_EQ(chan(R"({"inBlack": 200, "inWhite": 100})").in_black, 200.0f / 255.0f);
  EXPECT_EQ(chan(R"({"inBlack": 200, "inWhite": 100})").in_white, 202.0f / 255.0f);
  EXPECT_EQ(chan(R"({"inBlack": 255})").in_black, 253.0f / 255.0f);
  EXPECT_EQ(chan("{}"), da::LevelsChannel{});
  EXPECT_EQ(chan(R"({"outBlack": 255, "outWhite": 0})").out_black, 1.0f);  // an inverted output stays
  EXPECT_EQ(ap::photo_filters().size(), 20u);
  EXPECT_EQ(ap::photo_filter_preset("underwater")->label, "Underwater");
  EXPECT_FALSE(ap::photo_filter_preset("Warming85"));
  EXPECT_EQ(ap::eyedropper_point(json(1), json(2.5)), (std::pair<double, double>{1, 2.5}));
  EXPECT_FALSE(ap::eyedropper_point(json(1), json("2")));
}

// ---- from_params ----

da::Adjustment read(std::string_view kind, const char* params, const da::Adjustment* base = nullptr,
                    ColorMode mode = ColorMode::Rgb) {
  auto r = ap::from_params(kind, json::parse(params), base, mode);
  EXPECT_TRUE(r) << kind << " " << params << ": " << (r ? "" : r.error().message());
  return r ? *r : da::Adjustment(da::Invert{});
}

TEST(AdjustFromParams, SimpleKinds) {
  EXPECT_EQ(std::get<da::BrightnessContrast>(read("brightnessContrast", R"({"contrast": -80})")).contrast, -50.0f);
  EXPECT_EQ(std::get<da::BrightnessContrast>(read("brightnessContrast", R"({"legacy": true, "contrast": -80})")).contrast,
            -80.0f);
  EXPECT_EQ(std::get<da::Exposure>(read("exposure", R"({"gamma": 20})")).gamma, 9.99f);
  EXPECT_EQ(std::get<da::Posterize>(read("posterize", R"({"levels": 3.5})")).levels, 4u);
  EXPECT_EQ(std::get<da::Posterize>(read("posterize", R"({"levels": 1})")).levels, 2u);
  const da::Adjustment eight = da::Posterize{8};
  EXPECT_EQ(std::get<da::Posterize>(read("posterize", "{}", &eight)).levels, 8u);
  EXPECT_EQ(std::get<da::Threshold>(read("threshold", R"({"level": 127.6})")).level, 128.0f / 255.0f);
  EXPECT_EQ(ap::to_params(read("threshold", R"({"level": 127.6})")).dump(), R"({"level":128.0})");
  EXPECT_TRUE(std::holds_alternative<da::Invert>(read("invert", R"({"anything": 1})")));
  // A base of another kind is ignored.
  const da::Adjustment other = da::Invert{};
  EXPECT_EQ(std::get<da::Posterize>(read("posterize", "{}", &other)).levels, 4u);
  // Null counts as an empty object; base values stay where keys are absent.
  const da::Adjustment bc = da::BrightnessContrast{20, 30, true};
  EXPECT_EQ(std::get<da::BrightnessContrast>(read("brightnessContrast", R"({"brightness": 5})", &bc)),
            (da::BrightnessContrast{5, 30, true}));
  EXPECT_EQ(std::get<da::Vibrance>(read("vibrance", "null")), da::Vibrance{});
}

TEST(AdjustFromParams, ColourKinds) {
  const auto hs = std::get<da::HueSaturation>(read("hueSaturation", R"({"colorize": true, "hue": 400})"));
  EXPECT_EQ(hs.hue, 360.0f);
  da::HueSaturation colorized;
  colorized.colorize = true;
  colorized.hue = -30;
  const da::Adjustment hs_base = colorized;
  EXPECT_EQ(std::get<da::HueSaturation>(read("hueSaturation", "{}", &hs_base)).hue, 330.0f);
  const auto wrapped = std::get<da::HueSaturation>(read("hueSaturation", R"({"reds": {"range": [350, 10, 20, 30]}})"));
  EXPECT_EQ(wrapped.ranges[0].bounds, da::HueRange::canonical_bounds({350, 10, 20, 30}));
  EXPECT_EQ(std::get<da::ColorBalance>(read("colorBalance", R"({"shadows": [150, 0, 0]})")).shadows,
            (std::array<float, 3>{100, 0, 0}));
  // Black & White: a colour alone adds no tint; the flag alone uses the default colour.
  EXPECT_FALSE(std::get<da::BlackWhite>(read("blackWhite", R"({"tintColor": "#ff0000"})")).tint);
  EXPECT_EQ(std::get<da::BlackWhite>(read("blackWhite", R"({"tint": true})")).tint, da::kDefaultBlackWhiteTint);
  EXPECT_EQ(std::get<da::PhotoFilter>(read("photoFilter", R"({"filter": "sepia", "color": "#000000"})")).color,
            (ap::Rgb{0, 0, 0}));
  EXPECT_EQ(std::get<da::PhotoFilter>(read("photoFilter", R"({"filter": "deepRed"})")).color, (ap::Rgb{1, 0, 0}));
  EXPECT_EQ(std::get<da::PhotoFilter>(read("photoFilter", R"({"density": 40})")).density, 0.4f);
  EXPECT_EQ(std::get<da::ChannelMixer>(read("channelMixer", R"({"monochrome": true})")).matrix[0], da::kDefaultMonochromeRow);
  EXPECT_EQ(std::get<da::ChannelMixer>(read("channelMixer", R"({"monochrome": true, "gray": null})")).matrix[0],
            (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(std::get<da::ChannelMixer>(read("channelMixer", R"({"red": [250, 0, 0, 0]})")).matrix[0],
            (std::array<float, 4>{2, 0, 0, 0}));
  const auto gm = std::get<da::GradientMap>(
      read("gradientMap", R"({"stops": [[1, "#ffff00"], [-3, [0, 0, 1]], {"location": 0.5, "color": "#ff0000"}]})"));
  ASSERT_EQ(gm.stops.size(), 3u);
  EXPECT_EQ(gm.stops[0], (da::GradientMapStop{0.0f, {0, 0, 1}}));
  EXPECT_EQ(gm.stops[2], (da::GradientMapStop{1.0f, {1, 1, 0}}));
  const auto ties = std::get<da::GradientMap>(read("gradientMap", R"({"stops": [[0.5, "#010101"], [0.5, "#020202"]]})"));
  EXPECT_EQ(ties.stops[0].second[0], 1.0f / 255.0f);  // equal locations keep their order
}

TEST(AdjustFromParams, Refusals) {
  std::string stops65 = "[";
  for (int i = 0; i < 65; ++i) stops65 += std::string(i ? "," : "") + "[0.5, \"#000000\"]";
  stops65 += "]";
  struct Case {
    std::string kind;
    std::string params;
    std::string message;
  } cases[] = {
      {"levels", "[1, 2]", "invalid parameters for `adjustment `levels``: params must be an object"},
      {"Levels", "{}", "invalid parameters for `adjustment`: unknown adjustment kind `Levels`"},
      {"exposure", R"({"gamma": "2"})", "invalid parameters for `adjustment `exposure``: `gamma` must be a number"},
      {"levels", R"({"gamma": "2"})", "invalid parameters for `adjustment `levels``: `gamma` must be a number"},
      {"levels", R"({"red": 3})", "invalid parameters for `adjustment `levels``: `red` must be an object"},
      {"hueSaturation", R"({"reds": 3})", "invalid parameters for `adjustment `hueSaturation``: `reds` must be an object"},
      {"hueSaturation", R"({"reds": {"hue": "x"}})",
       "invalid parameters for `adjustment `hueSaturation``: `hue` must be a number"},
      {"colorBalance", R"({"shadows": [10, 20]})",
       "invalid parameters for `adjustment `colorBalance``: `shadows` must be an array of 3 numbers"},
      {"photoFilter", R"({"filter": 3})", "invalid parameters for `adjustment `photoFilter``: `filter` must be a preset id"},
      {"photoFilter", R"({"filter": "Sepia"})", "invalid parameters for `adjustment `photoFilter``: unknown filter `Sepia`"},
      {"gradientMap", R"({"stops": )" + stops65 + "}",
       "invalid parameters for `adjustment `gradientMap``: `stops` must be an array of 2..=64 [location 0..1, colour] pairs"},
      {"gradientMap", R"({"stops": [[0, "#000"], [1, "#ffffff"]]})",
       "invalid parameters for `adjustment `gradientMap``: `stops` must be \"#rrggbb\" or [r, g, b] in 0..1"},
      {"curves", R"({"points": [[0, 0]]})",
       "invalid parameters for `adjustment `curves``: `points` must be an array of 2..=19 [input, output] pairs in 0..255"},
      {"curves", R"({"red": [[0, 0], [1, "x"]]})",
       "invalid parameters for `adjustment `curves``: `red` must be an array of 2..=19 [input, output] pairs in 0..255"},
  };
  for (const Case& c : cases) {
    auto r = ap::from_params(c.kind, json::parse(c.params), nullptr, ColorMode::Rgb);
    ASSERT_FALSE(r) << c.kind << " " << c.params;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(AdjustFromParams, LevelsSpaces) {
  da::Levels cmyk;
  cmyk.space = da::ToneSpace::Cmyk;
  cmyk.master.gamma = 2.0f;
  cmyk.per_channel[1].gamma = 3.0f;
  cmyk.black.gamma = 4.0f;
  const da::Adjustment base = cmyk;
  const auto l = std::get<da::Levels>(read("levels", R"({"red": {"gamma": 1.5}})", &base));
  EXPECT_EQ(l.space, da::ToneSpace::Rgb);
  EXPECT_EQ(l.master.gamma, 2.0f);
  EXPECT_EQ(l.per_channel[0].gamma, 1.5f);
  EXPECT_EQ(l.per_channel[1], da::LevelsChannel{});
  EXPECT_EQ(l.black, da::LevelsChannel{});

  // In Lab the top level is the lightness channel, written at both places.
  const auto lab = read("levels", R"({"gamma": 2})", nullptr, ColorMode::Lab);
  EXPECT_EQ(std::get<da::Levels>(lab).per_channel[0].gamma, 2.0f);
  EXPECT_EQ(std::get<da::Levels>(lab).master.gamma, 1.0f);
  const json written = ap::to_params(lab);
  EXPECT_EQ(written["gamma"], 2.0);
  EXPECT_EQ(written["lightness"]["gamma"], 2.0);
  EXPECT_EQ(ap::space_of(json::parse(R"({"lightness": {}, "red": {}})"), std::nullopt, ColorMode::Rgb), da::ToneSpace::Rgb);
  EXPECT_EQ(ap::space_of(json::parse(R"({"lightness": {}})"), std::nullopt, ColorMode::Rgb), da::ToneSpace::Lab);
  EXPECT_EQ(ap::space_of(json::parse(R"({"black": null})"), da::ToneSpace::Lab, ColorMode::Rgb), da::ToneSpace::Lab);
}

TEST(AdjustFromParams, CurvePoints) {
  const auto merged = std::get<da::Curves>(read("curves", R"({"points": [[0, 0], [0.3, 50], [255, 255]]})"));
  EXPECT_EQ(merged.master, da::identity_curve());
  std::string twenty = "[";
  for (int i = 0; i < 20; ++i) twenty += std::string(i ? "," : "") + "[" + std::to_string(i * 13) + ", 0]";
  EXPECT_FALSE(ap::from_params("curves", json{{"points", json::parse(twenty + "]")}}, nullptr, ColorMode::Rgb));
  // 64 pairs that merge into 10 points are accepted; 65 pairs are not.
  json pairs = json::array();
  for (int i = 0; i < 64; ++i) pairs.push_back(json::array({(i % 10) * 25, 0}));
  EXPECT_EQ(std::get<da::Curves>(*ap::from_params("curves", json{{"points", pairs}}, nullptr, ColorMode::Rgb)).master.size(), 10u);
  pairs.push_back(json::array({0, 0}));
  EXPECT_FALSE(ap::from_params("curves", json{{"points", pairs}}, nullptr, ColorMode::Rgb));
  // A CMYK black curve at the identity is no curve, written as the identity.
  const auto cmyk = read("curves", R"({"black": [[0, 0], [255, 255]]})");
  EXPECT_TRUE(std::get<da::Curves>(cmyk).black.empty());
  EXPECT_EQ(ap::to_params(cmyk)["black"].dump(), "[[0.0,0.0],[255.0,255.0]]");
  EXPECT_TRUE(std::get<da::Curves>(read("curves", "{}")).black.empty());
}

// ---- writing and reading back ----

TEST(AdjustToParams, KeyOrderAndRoundings) {
  EXPECT_EQ(ap::to_params(da::BrightnessContrast{}).dump(), R"({"brightness":0.0,"contrast":0.0,"legacy":false})");
  EXPECT_EQ(ap::to_params(da::PhotoFilter{{0, 0, 0}, 0.123f, true})["density"].dump(), "12.300000190734863");
  EXPECT_EQ(ap::to_params(da::PhotoFilter{}).dump(),
            R"({"color":"#ec8a00","density":25.0,"preserveLuminosity":true})");
  EXPECT_EQ(ap::to_params(da::BlackWhite{})["tintColor"], "#e1d3b3");
  EXPECT_EQ(ap::to_params(da::Invert{}).dump(), "{}");
  EXPECT_EQ(ap::to_params(da::Unsupported{"abcd", {1, 2}}).dump(), "{}");
  EXPECT_EQ(ap::to_params(da::Posterize{7}).dump(), R"({"levels":7})");
  EXPECT_EQ(ap::to_params(da::Exposure{std::numeric_limits<float>::infinity(), 0, 1})["exposure"], nullptr);
  da::ColorLookup lookup;
  lookup.tetrahedral = true;
  EXPECT_EQ(ap::to_params(lookup).dump(), R"({"dither":false,"interpolation":"tetrahedral"})");
  EXPECT_EQ(ap::to_params(da::Exposure{0.1f, 0, 1})["exposure"].dump(), "0.10000000149011612");
}

TEST(AdjustToParams, ReadsBackToTheSameRecord) {
  da::Levels levels;
  levels.master = {10.0f / 255, 240.0f / 255, 1.25f, 5.0f / 255, 250.0f / 255};
  levels.per_channel[2] = {0, 200.0f / 255, 0.5f, 0, 1};
  da::Levels lab_levels;
  lab_levels.space = da::ToneSpace::Lab;
  lab_levels.per_channel[0].gamma = 1.5f;
  da::Levels cmyk_levels;
  cmyk_levels.space = da::ToneSpace::Cmyk;
  cmyk_levels.black.out_white = 128.0f / 255;
  da::Curves curves;
  curves.master = {{0, 0}, {64.0f / 255, 32.0f / 255}, {1, 1}};
  curves.per_channel[1] = {{0, 1}, {1, 0}};
  curves.black.clear();
  da::Curves cmyk_curves;
  cmyk_curves.space = da::ToneSpace::Cmyk;
  cmyk_curves.black = {{0, 0}, {1, 0.5f}};
  da::HueSaturation hs;
  hs.hue = 20;
  hs.ranges[2].saturation = -40;
  hs.ranges[4].bounds = {200, 230, 250, 280};
  da::BlackWhite bw;
  bw.weights[3] = -150;
  bw.tint = std::array<float, 3>{1, 128.0f / 255, 0};
  da::ChannelMixer mixer;
  mixer.monochrome = true;
  mixer.matrix[0] = {0.5f, 0.25f, 0.25f, 0};
  da::GradientMap gm;
  gm.stops = {{0, {1, 0, 0}}, {0.25f, {0, 1, 0}}, {1, {0, 0, 1}}};
  gm.reverse = true;
  da::SelectiveColor sc;
  sc.relative = false;
  sc.adjustments[7] = {10, -20, 30, -40};
  const da::Adjustment records[] = {
      da::BrightnessContrast{-30, 80, true}, levels, lab_levels, cmyk_levels, curves, cmyk_curves,
      da::Exposure{1.5f, -0.25f, 2.2f}, da::Vibrance{30, -10}, hs, da::ColorBalance{{1, 2, 3}, {}, {-100, 0, 50}, false},
      bw, da::PhotoFilter{{0, 1, 0}, 0.5f, false}, mixer, da::Invert{}, da::Posterize{12},
      da::Threshold{200.0f / 255}, gm, sc,
  };
  for (const da::Adjustment& r : records) {
    const json written = ap::to_params(r);
    auto back = ap::from_params(ap::kind_name(r), written, nullptr, ColorMode::Rgb);
    ASSERT_TRUE(back) << written.dump();
    EXPECT_EQ(*back, r) << ap::kind_name(r) << " " << written.dump();
  }
}

// Color Lookup writes its settings only, so it reads back over its record.
TEST(AdjustToParams, ColorLookupReadsBackOverItsRecord) {
  const da::Adjustment look = std::get<da::ColorLookup>(*ap::from_params(
      "colorLookup", json{{"lut", "fadedFilm"}, {"tetrahedral", true}, {"dither", true}}, nullptr, ColorMode::Rgb));
  const auto back = ap::from_params("colorLookup", ap::to_params(look), &look, ColorMode::Rgb);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, look);
  EXPECT_EQ(std::get<da::ColorLookup>(*back).lut.get(), std::get<da::ColorLookup>(look).lut.get());
}

TEST(AdjustToParams, UserKeys) {
  const json p = json::parse(R"({"layer": 3, "__kind": "curves", "coalesce": "x", "channel": 1, "targetChannel": 0,
                                 "points": [[0, 0], [255, 255]]})");
  EXPECT_EQ(ap::user_keys(p).dump(), R"({"points":[[0,0],[255,255]]})");
  EXPECT_EQ(ap::user_keys(json(5)), json::object());
}

// ---- eyedroppers ----

TEST(CurvesEyedropper, Points) {
  const auto white = *ap::curves_eyedropper(json::object(), ap::Point::White, {0.5f, 0.5f, 0.5f}, ColorMode::Rgb);
  for (const auto& c : white.per_channel) EXPECT_EQ(c, (std::vector<da::CurvePoint>{{0, 0}, {0.5f, 1}}));
  EXPECT_EQ(white.master.back().output, 1.0f);
  const auto crowded = *ap::curves_eyedropper(json::object(), ap::Point::White, {0, 0, 0}, ColorMode::Rgb);
  for (const auto& c : crowded.per_channel) EXPECT_EQ(c, (std::vector<da::CurvePoint>{{0, 1}, {1, 1}}));
  const auto black = *ap::curves_eyedropper(json::object(), ap::Point::Black, {1, 1, 1}, ColorMode::Rgb);
  for (const auto& c : black.per_channel) EXPECT_EQ(c, (std::vector<da::CurvePoint>{{0, 0}, {1, 0}}));
  const auto gray_doc = *ap::curves_eyedropper(json::object(), ap::Point::Black, {0.2f, 0.3f, 0.4f}, ColorMode::Grayscale);
  EXPECT_NEAR(gray_doc.master.front().input, 0.3f, 1e-6);

  // Gray point: each colour curve maps its component to the luminance.
  const auto gray = *ap::curves_eyedropper(json::object(), ap::Point::Gray, {0.6f, 0.4f, 0.2f}, ColorMode::Rgb);
  const float t = 0.2126f * 0.6f + 0.7152f * 0.4f + 0.0722f * 0.2f;
  EXPECT_EQ(gray.per_channel[0][1].input, 0.6f);
  EXPECT_NEAR(gray.per_channel[0][1].output, t, 1e-6);
  // A curve already holding 19 points has its interior point nearest the sample replaced.
  json nineteen = json::array();
  for (int i = 0; i < 19; ++i) nineteen.push_back(json::array({i * 255.0 / 18, i * 255.0 / 18}));
  const auto full = *ap::curves_eyedropper(json{{"red", nineteen}}, ap::Point::Gray, {0.52f, 0.5f, 0.5f}, ColorMode::Rgb);
  ASSERT_EQ(full.per_channel[0].size(), 19u);
  EXPECT_EQ(full.per_channel[0][9].input, 0.52f);

  struct Case {
    ap::Point point;
    ap::Rgb sample;
    ColorMode mode;
    const char* message;
  } refusals[] = {
      {ap::Point::Gray, {0.5f, 0.5f, 0.5f}, ColorMode::Grayscale, "Neutral Gray is unavailable for Grayscale documents"},
      {ap::Point::White, {0.5f, 0.5f, 0.5f}, ColorMode::Cmyk, "only RGB and Grayscale documents are supported"},
      {ap::Point::White, {NAN, 0.5f, 0.5f}, ColorMode::Rgb, "sample components must be finite"},
  };
  for (const Case& c : refusals)
    EXPECT_EQ(ap::curves_eyedropper(json::object(), c.point, c.sample, c.mode).error().message(),
              std::string("invalid parameters for `curves eyedropper`: ") + c.message);
}

TEST(CurvesEyedropper, SamplesTheComposite) {
  doc::Document d = document(1);
  const float px[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  std::get<raster::Surface>(d.layers[0].content).fill_rect(geom::Rect{0, 0, 10, 10}, px);
  Session s;
  const auto none = ap::curves_eyedropper_from_params(s, json{{"eyedropper", {{"point", "white"}, {"at", {1, 1}}}}});
  EXPECT_TRUE(none.error().is<EngineError::NoDocument>());
  s.add_document(std::move(d), std::nullopt);
  const auto picked = ap::curves_eyedropper_from_params(s, json{{"eyedropper", {{"point", "white"}, {"at", {2.5, 3}}}}});
  ASSERT_TRUE(picked && *picked);
  EXPECT_NEAR((*picked)->per_channel[0][1].input, 128.0f / 255.0f, 1e-6);
  EXPECT_FALSE(*ap::curves_eyedropper_from_params(s, json{{"points", {{0, 0}, {255, 255}}}}));

  struct Case {
    const char* eyedropper;
    const char* message;
  } cases[] = {
      {"null", "`eyedropper.point` must be \"black\", \"gray\" or \"white\""},
      {R"({"point": "grey", "at": [1, 1]})", "`eyedropper.point` must be \"black\", \"gray\" or \"white\""},
      {R"({"point": "white"})", "`eyedropper` needs `at` [x, y] or `color` [r, g, b]"},
      {R"({"point": "white", "at": [-1, 5]})", "`eyedropper.at` is outside the image"},
      {R"({"point": "white", "at": [512, 0]})", "`eyedropper.at` is outside the image"},
      {R"({"point": "white", "at": [2.5]})", "`eyedropper.at` must be [x, y] in document pixels"},
      {R"({"point": "white", "color": [1, 0.5]})", "`eyedropper.color` must be [r, g, b] in 0..1"},
      {R"({"point": "white", "at": [100, 100]})", "the sampled pixel is transparent"},
  };
  for (const Case& c : cases) {
    const auto r = ap::curves_eyedropper_from_params(s, json{{"eyedropper", json::parse(c.eyedropper)}});
    ASSERT_FALSE(r) << c.eyedropper;
    EXPECT_EQ(r.error().message(), std::string("invalid parameters for `curves eyedropper`: ") + c.message);
  }
}

}  // namespace
}  // namespace qv_engine::adjust_params_cases
