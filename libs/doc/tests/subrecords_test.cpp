#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/debug.h"
#include "quorvantis/doc/blending.h"
#include "quorvantis/doc/channels.h"
#include "quorvantis/doc/fill.h"
#include "quorvantis/doc/guides.h"
#include "quorvantis/doc/locks.h"
#include "quorvantis/doc/mask.h"
#include "quorvantis/doc/mode.h"
#include "quorvantis/doc/smart_object.h"
#include "records_util.h"

namespace quorvantis::doc {
namespace {

using namespace qv_records;
using advanced::Knockout;
using blend_if::BlendRange;
using blend_if::RangePair;
using mode::ColorTable;
using mode::Duotone;
using mode::DuotoneInk;
using mode::StackMode;

template <class T>
std::string pretty(const T& v) {
  auto t = json::to_json_text(v, json::Writer::Style::Pretty);
  return t ? *t : "<refused at " + t.error().path + ">";
}

// ---- masks, locks, labels ----

TEST(LayerMask, CoverageThroughDensityAndEnabled) {
  EXPECT_EQ(LayerMask::reveal_all().value(-1000000, 5), 1.0f);
  EXPECT_TRUE(LayerMask::reveal_all().surface.tiles().empty());
  EXPECT_EQ(LayerMask::hide_all().value(3, 3), 0.0f);

  LayerMask off = LayerMask::hide_all();
  off.enabled = false;
  std::vector<float> v;
  ASSERT_TRUE(off.values_into({0, 0, 3, 2}, v));
  EXPECT_EQ(v, std::vector<float>(6, 1.0f));
  EXPECT_EQ(off.value(0, 0), 1.0f);

  LayerMask quarter = LayerMask::hide_all();
  quarter.density = 0.25f;
  EXPECT_EQ(quarter.value(7, 7), 0.75f);
  ASSERT_TRUE(quarter.values_into({0, 0, 2, 2}, v));
  EXPECT_EQ(v, std::vector<float>(4, 0.75f));

  LayerMask grey = LayerMask::reveal_all();
  const float half[1] = {128.0f / 255.0f};
  grey.surface.write_pixel(1, 0, half);
  EXPECT_FLOAT_EQ(grey.value(1, 0), 128.0f / 255.0f);
  grey.density = 0.5f;
  EXPECT_NEAR(grey.value(1, 0), 0.75098f, 1e-5);

  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  for (bool enabled : {true, false}) {
    off.enabled = enabled;
    v.assign(3, 9.0f);
    ASSERT_TRUE(off.values_into({4, 4, 4, 10}, v));
    EXPECT_TRUE(v.empty());
    // A region far beyond memory is refused, not allocated.
    v.assign(3, 9.0f);
    EXPECT_FALSE(off.values_into({kMin, kMin, kMax, kMax}, v));
    EXPECT_EQ(v, std::vector<float>(3, 9.0f));
  }
}

TEST(LayerMask, OnlyTheFirstSampleOfEachPixelCounts) {
  LayerMask m = LayerMask::reveal_all();
  m.surface = raster::Surface::create({color::ColorMode::Rgb, color::SampleType::F32, true});
  const float px[4] = {0.25f, 0.9f, 0.9f, 0.1f};
  m.surface.write_pixel(1, 0, px);
  std::vector<float> v;
  ASSERT_TRUE(m.values_into({0, 0, 2, 1}, v));
  EXPECT_EQ(v, (std::vector<float>{0.0f, 0.25f}));
}

TEST(Locks, LabelIdsAndJson) {
  EXPECT_EQ(label_from_id("fuchsia"), LabelColor::Fuchsia);
  EXPECT_EQ(label_from_id("gray"), LabelColor::Gray);
  for (std::string_view bad : {"Fuchsia", "grey", " red", ""}) EXPECT_EQ(label_from_id(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_read<LabelColor>(R"("Fuchsia")"), LabelColor::Fuchsia);
  EXPECT_EQ(parse_read<LabelColor>(R"({"Gray": null})"), LabelColor::Gray);
  EXPECT_EQ(read_error<LabelColor>(R"("fuchsia")"),
            "unknown variant `fuchsia`, expected one of `None`, `Red`, `Orange`, `Yellow`, `Green`, `Blue`, `Violet`, "
            "`Gray`, `Seafoam`, `Indigo`, `Magenta`, `Fuchsia`");
  EXPECT_EQ(read_error<LabelColor>("7"), "invalid type: integer `7`, expected string or map");
  EXPECT_EQ(parse_read<Locks>("[false, true, false, false, false]"), (Locks{false, true, false, false, false}));
}

// ---- blending options ----

TEST(BlendIf, SetPadsAndTrimsDefaultPairs) {
  RangePair p{BlendRange{{10, 20}, {255, 255}}, BlendRange{}};
  RangePair q{BlendRange{}, BlendRange{{0, 0}, {200, 255}}};
  BlendIf b;
  EXPECT_TRUE(b.is_default());
  b.set(2, p);
  EXPECT_EQ(b.ranges, (std::vector<RangePair>{RangePair{}, RangePair{}, p}));
  EXPECT_FALSE(b.is_default());
  b.set(2, RangePair{});
  EXPECT_TRUE(b.ranges.empty());
  // A channel whose list length would wrap is refused before anything changes.
  EXPECT_THROW(b.set(std::numeric_limits<std::size_t>::max(), p), base::ContractViolation);
  EXPECT_TRUE(b.ranges.empty());

  BlendIf two{{p, q}};
  two.set(0, RangePair{});
  EXPECT_EQ(two.ranges, (std::vector<RangePair>{RangePair{}, q}));
  EXPECT_TRUE((BlendIf{{RangePair{}, RangePair{}}}).is_default());
}

TEST(Knockout, FromNameIgnoresAsciiCaseOnly) {
  EXPECT_EQ(advanced::knockout_from_name("Deep"), Knockout::Deep);
  EXPECT_EQ(advanced::knockout_from_name("SHALLOW"), Knockout::Shallow);
  EXPECT_EQ(advanced::knockout_from_name(" none"), std::nullopt);
  EXPECT_EQ(advanced::knockout_from_name(""), std::nullopt);
}

// ---- reading: every record, both contexts ----

struct ReadCase {
  std::string_view text;
  std::string_view direct;    // message in the direct context, "<read>" when it reads
  std::string_view buffered;  // the same in the buffered context
};

template <class T>
void check_reads(std::span<const ReadCase> cases) {
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_error<T>(c.text, Context::Direct), c.direct) << c.text;
    EXPECT_EQ(read_error<T>(c.text, Context::Buffered), c.buffered) << c.text;
  }
}

TEST(SubRecordJson, Locks) {
  const ReadCase cases[] = {
      {R"({"transparency": true, "pixels": false, "position": false, "artboard": false, "all": true, "x": [1]})",
       "<read>", "<read>"},
      {R"({"transparency": true, "position": false, "artboard": false})", "missing field `pixels`",
       "missing field `pixels`"},
      {R"({"transparency": "yes", "pixels": 3, "position": false, "artboard": false, "all": false})",
       "invalid type: integer `3`, expected a boolean", "invalid type: integer `3`, expected a boolean"},
      {R"({"transparency": true, "pixels": false, "position": false, "artboard": false, "All": false})",
       "missing field `all`", "missing field `all`"},
      {"[true]", "invalid length 1, expected struct Locks with 5 elements",
       "invalid length 1, expected struct Locks with 5 elements"},
      {"[true, false, false, false, false, false]", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {"null", "invalid type: unit value, expected struct Locks", "invalid type: unit value, expected struct Locks"},
  };
  check_reads<Locks>(cases);
}

TEST(SubRecordJson, Guides) {
  auto g = parse_read<Guides>(R"({"horizontal": [1, 2.5], "vertical": []})");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(*g, (Guides{{1.0f, 2.5f}, {}}));
  const ReadCase cases[] = {
      {R"({"horizontal": []})", "missing field `vertical`", "missing field `vertical`"},
      {R"([[1], [2], [3]])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"horizontal": [true], "vertical": []})", "invalid type: boolean `true`, expected f32",
       "invalid type: boolean `true`, expected f32"},
      {"[[]]", "invalid length 1, expected struct Guides with 2 elements",
       "invalid length 1, expected struct Guides with 2 elements"},
  };
  check_reads<Guides>(cases);
}

TEST(SubRecordJson, AdvancedBlending) {
  for (std::string_view text : {"{}", "[]"}) EXPECT_EQ(parse_read<AdvancedBlending>(text), AdvancedBlending{}) << text;
  AdvancedBlending deep;
  deep.knockout = Knockout::Deep;
  EXPECT_EQ(parse_read<AdvancedBlending>(R"(["deep"])"), deep);
  EXPECT_EQ(parse_read<AdvancedBlending>(R"({"knockout": {"deep": null}})"), deep);
  EXPECT_EQ(parse_read<AdvancedBlending>(R"({"BlendInterior": true})"), AdvancedBlending{});
  const ReadCase cases[] = {
      {R"({"knockout": "Deep"})", "unknown variant `Deep`, expected one of `none`, `shallow`, `deep`",
       "unknown variant `Deep`, expected one of `none`, `shallow`, `deep`"},
      {R"({"knockout": {"deep": 1}})", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit"},
      {R"({"knockout": {}})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {R"({"knockout": 2})", "invalid type: integer `2`, expected string or map",
       "invalid type: integer `2`, expected string or map"},
      {R"({"blendClipped": null})", "invalid type: unit value, expected a boolean",
       "invalid type: unit value, expected a boolean"},
      {R"(["none", false, true, true, false, false, 1])", "invalid length 7, expected fewer elements in array",
       "invalid length 7, expected 6 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected struct AdvancedBlending",
       "invalid type: boolean `true`, expected struct AdvancedBlending"},
  };
  check_reads<AdvancedBlending>(cases);
}

TEST(SubRecordJson, BlendIfAndRanges) {
  auto b = parse_read<BlendIf>(R"({"ranges": [[{"black": [0, 10], "white": [250, 255]}, [[0, 0], [255, 255]]]]})");
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_EQ(b->ranges.size(), 1u);
  EXPECT_EQ(b->ranges[0][0].black, (std::array<std::uint8_t, 2>{0, 10}));
  EXPECT_TRUE(parse_read<BlendIf>(R"({"ranges": []})")->ranges.empty());
  constexpr std::string_view r = R"({"black": [0, 0], "white": [255, 255]})";
  const ReadCase cases[] = {
      {"{}", "missing field `ranges`", "missing field `ranges`"},
      {R"({"ranges": {}})", "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
      {R"({"ranges": [[{"black": [0, 0], "white": [255, 255]}]]})", "invalid length 1, expected an array of length 2",
       "invalid length 1, expected an array of length 2"},
      {R"({"ranges": [5]})", "invalid type: integer `5`, expected an array of length 2",
       "invalid type: integer `5`, expected an array of length 2"},
      {R"({"ranges": [[{"black": [256, 0], "white": [255, 255]}, {"black": [0, 0], "white": [255, 255]}]]})",
       "invalid value: integer `256`, expected u8", "invalid value: integer `256`, expected u8"},
      {R"({"ranges": [[{"black": [0.0, 0], "white": [255, 255]}, {"black": [0, 0], "white": [255, 255]}]]})",
       "invalid type: floating point `0.0`, expected u8", "invalid type: floating point `0.0`, expected u8"},
      {R"({"ranges": [[{"black": [0, 0]}, {"black": [0, 0], "white": [255, 255]}]]})", "missing field `white`",
       "missing field `white`"},
  };
  check_reads<BlendIf>(cases);
  std::string three = std::string(R"({"ranges": [[)") + std::string(r) + "," + std::string(r) + "," + std::string(r) + "]]}";
  EXPECT_EQ(read_error<BlendIf>(three), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_error<BlendIf>(three, Context::Buffered), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(read_error<BlendRange>(R"({"black": [0]})"), "invalid length 1, expected an array of length 2");
}

TEST(SubRecordJson, ColorTableAndDuotone) {
  for (std::string_view text :
       {R"({"colors": [[0, 0, 0], [255, 255, 255]]})", R"({"colors": [[0, 0, 0], [255, 255, 255]], "transparent": null})",
        R"([[[0, 0, 0], [255, 255, 255]]])"}) {
    auto t = parse_read<ColorTable>(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_EQ(t->colors.size(), 2u);
    EXPECT_EQ(t->transparent, std::nullopt);
  }
  EXPECT_EQ(parse_read<std::optional<ColorTable>>("null").value(), std::nullopt);
  EXPECT_EQ(parse_read<std::optional<Duotone>>("null").value(), std::nullopt);
  const ReadCase tables[] = {
      {R"({"colors": [[0, 0]]})", "invalid length 2, expected an array of length 3",
       "invalid length 2, expected an array of length 3"},
      {R"({"colors": [], "transparent": 300})", "invalid value: integer `300`, expected u8",
       "invalid value: integer `300`, expected u8"},
      {R"({"transparent": 1})", "missing field `colors`", "missing field `colors`"},
      {"[[], 1, 2]", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  };
  check_reads<ColorTable>(tables);
  const ReadCase inks[] = {
      {R"({"name": "Black", "color": [0, 0, 0]})", "missing field `curve`", "missing field `curve`"},
      {R"({"name": "Black", "color": [0, 0], "curve": []})", "invalid length 2, expected an array of length 3",
       "invalid length 2, expected an array of length 3"},
      {R"(["Black", [0, 0, 0]])", "invalid length 2, expected struct DuotoneInk with 3 elements",
       "invalid length 2, expected struct DuotoneInk with 3 elements"},
      {R"({"name": "Black", "color": [0, 0, 0], "curve": [{"input": 0}]})", "missing field `output`",
       "missing field `output`"},
  };
  check_reads<DuotoneInk>(inks);
  const ReadCase duotones[] = {
      {R"({"psd_raw": null})", "missing field `inks`", "missing field `inks`"},
      {R"({"inks": [], "psd_raw": [1, -1]})", "invalid value: integer `-1`, expected u8",
       "invalid value: integer `-1`, expected u8"},
      {"[[]]", "<read>", "<read>"},
  };
  check_reads<Duotone>(duotones);
}

TEST(SubRecordJson, SmartFiltersAndStackMode) {
  auto list = parse_read<std::vector<SmartFilter>>(
      R"([{"command": "gaussian_blur", "params": {"radius": 2.5}, "blend": "Multiply", "opacity": 0.5,
           "visible": false, "extra": 1},
          ["unsharp_mask", [1, "x"], "Normal", 1, true]])");
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].blend, color::blend::BlendMode::Multiply);
  EXPECT_FALSE((*list)[0].visible);
  EXPECT_EQ((*list)[1].params, JsonValue(json::Value::parse(R"([1, "x"])")));
  expect_round_trip(*list);

  const ReadCase cases[] = {
      {R"({"command": "c", "params": null, "blend": "Normal", "opacity": 1})", "missing field `visible`",
       "missing field `visible`"},
      {R"(["c", {}, "Normal", 1])", "invalid length 4, expected struct SmartFilter with 5 elements",
       "invalid length 4, expected struct SmartFilter with 5 elements"},
      {R"({"command": "c", "params": 1, "blend": "normal", "opacity": 1, "visible": true})",
       "unknown variant `normal`, expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, "
       "`ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, `LighterColor`, "
       "`Overlay`, `SoftLight`, `HardLight`, `VividLight`, `LinearLight`, `PinLight`, `HardMix`, `Difference`, "
       "`Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`",
       "unknown variant `normal`, expected one of `PassThrough`, `Normal`, `Dissolve`, `Darken`, `Multiply`, "
       "`ColorBurn`, `LinearBurn`, `DarkerColor`, `Lighten`, `Screen`, `ColorDodge`, `LinearDodge`, `LighterColor`, "
       "`Overlay`, `SoftLight`, `HardLight`, `VividLight`, `LinearLight`, `PinLight`, `HardMix`, `Difference`, "
       "`Exclusion`, `Subtract`, `Divide`, `Hue`, `Saturation`, `Color`, `Luminosity`"},
  };
  check_reads<SmartFilter>(cases);
  EXPECT_EQ(read_error<std::vector<SmartFilter>>("{}"), "invalid type: map, expected a sequence");

  EXPECT_EQ(parse_read<StackMode>(R"("Mean")"), StackMode::Mean);
  EXPECT_EQ(parse_read<std::optional<StackMode>>("null").value(), std::nullopt);
  EXPECT_EQ(read_error<StackMode>(R"("mean")"),
            "unknown variant `mean`, expected one of `Entropy`, `Kurtosis`, `Maximum`, `Mean`, `Median`, `Minimum`, "
            "`Range`, `Skewness`, `StandardDeviation`, `Summation`, `Variance`");
  EXPECT_EQ(compact(StackMode::StandardDeviation), R"("StandardDeviation")");
}

TEST(SubRecordJson, ColorIndicates) {
  EXPECT_EQ(parse_read<ColorIndicates>(R"("selectedAreas")"), ColorIndicates::SelectedAreas);
  EXPECT_EQ(parse_read<ColorIndicates>(R"({"maskedAreas": null})"), ColorIndicates::MaskedAreas);
  EXPECT_EQ(read_error<ColorIndicates>(R"("SelectedAreas")"),
            "unknown variant `SelectedAreas`, expected `maskedAreas` or `selectedAreas`");
}

// ---- pretty writers ----

TEST(PrettyWriters, Goldens) {
  EXPECT_EQ(pretty(Locks{true, false, false, false, true}),
            "{\n  \"transparency\": true,\n  \"pixels\": false,\n  \"position\": false,\n  \"artboard\": false,\n"
            "  \"all\": true\n}");
  EXPECT_EQ(pretty(Guides{{1.5f}, {}}), "{\n  \"horizontal\": [\n    1.5\n  ],\n  \"vertical\": []\n}");
  EXPECT_EQ(pretty(AdvancedBlending{}),
            "{\n  \"knockout\": \"none\",\n  \"blendInterior\": false,\n  \"blendClipped\": true,\n"
            "  \"transparencyShapes\": true,\n  \"layerMaskHidesEffects\": false,\n  \"vectorMaskHidesEffects\": false\n}");
  EXPECT_EQ(pretty(BlendIf{{RangePair{}}}),
            "{\n  \"ranges\": [\n    [\n      {\n        \"black\": [\n          0,\n          0\n        ],\n"
            "        \"white\": [\n          255,\n          255\n        ]\n      },\n      {\n"
            "        \"black\": [\n          0,\n          0\n        ],\n        \"white\": [\n          255,\n"
            "          255\n        ]\n      }\n    ]\n  ]\n}");
  EXPECT_EQ(pretty(LabelColor::Seafoam), "\"Seafoam\"");
  EXPECT_EQ(pretty(ColorTable{{{1, 2, 3}}, 0}),
            "{\n  \"colors\": [\n    [\n      1,\n      2,\n      3\n    ]\n  ],\n  \"transparent\": 0\n}");
  EXPECT_EQ(pretty(DuotoneInk::create("Black", {0.0f, 0.5f, 1.0f})),
            "{\n  \"name\": \"Black\",\n  \"color\": [\n    0.0,\n    0.5,\n    1.0\n  ],\n  \"curve\": [\n    {\n"
            "      \"input\": 0.0,\n      \"output\": 0.0\n    },\n    {\n      \"input\": 1.0,\n"
            "      \"output\": 1.0\n    }\n  ]\n}");
  SmartFilter f{"blur", JsonValue(json::Value::parse(R"({"r": 1})")), color::blend::BlendMode::Screen, 0.5f, true};
  EXPECT_EQ(pretty(f),
            "{\n  \"command\": \"blur\",\n  \"params\": {\n    \"r\": 1\n  },\n  \"blend\": \"Screen\",\n"
            "  \"opacity\": 0.5,\n  \"visible\": true\n}");
}

TEST(PrettyWriters, DocumentEntries) {
  auto entries = [](const std::optional<ColorTable>& t, const std::optional<Duotone>& d) {
    json::Writer w(json::Writer::Style::Pretty);
    w.begin_object();
    w.key("name");
    w.string("x");
    mode::write_color_table_entry(w, t);
    mode::write_duotone_entry(w, d);
    w.end_object();
    return w.take();
  };
  EXPECT_EQ(entries(std::nullopt, std::nullopt), "{\n  \"name\": \"x\",\n  \"color_table\": null,\n  \"duotone\": null\n}");
  EXPECT_EQ(entries(ColorTable{}, Duotone{}),
            "{\n  \"name\": \"x\",\n  \"color_table\": {\n    \"colors\": [],\n    \"transparent\": null\n  },\n"
            "  \"duotone\": {\n    \"inks\": [],\n    \"psd_raw\": null\n  }\n}");
}

TEST(PrettyWriters, NonFiniteIsWrittenAsNullAndDoesNotReadBack) {
  GradientFill g;
  g.scale = 1.0f;
  g.opacity_stops = {{0.0f, std::numeric_limits<float>::quiet_NaN()}};
  json::Writer w(json::Writer::Style::Pretty);
  json::write(w, Fill{g});
  std::string text = w.take();
  EXPECT_NE(text.find("\"opacity_stops\": [\n      [\n        0.0,\n        null\n      ]\n    ]"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"scale\": 1.0"), std::string::npos);
  EXPECT_NE(text.find("\"angle\": 0.0"), std::string::npos);
  EXPECT_EQ(read_error<Fill>(text), "invalid type: unit value, expected f32");
}

TEST(PrettyWriters, EveryRecordReadsBackEqual) {
  Duotone d{{DuotoneInk::create("Cyan", {0.0f, 1.0f, 1.0f}), DuotoneInk{"Spot \"7\"", {0.25f, 0.5f, 0.125f}, {}}},
            std::vector<std::uint8_t>{0, 8, 255}};
  auto round = [](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    auto back = parse_read<T>(pretty(v));
    ASSERT_TRUE(back.has_value()) << pretty(v);
    EXPECT_TRUE(*back == v) << pretty(v);
  };
  round(d);
  round(std::optional<Duotone>{});
  round(ColorTable{{{0, 0, 0}, {255, 128, 1}}, 1});
  round(Locks{false, true, true, false, true});
  round(AdvancedBlending{Knockout::Shallow, true, false, false, true, true});
  round(BlendIf{{RangePair{BlendRange{{1, 2}, {3, 4}}, BlendRange{{5, 6}, {7, 8}}}}});
  round(Guides{{-3.0f, 0.1f}, {1e-7f}});
  round(std::optional<StackMode>{StackMode::Variance});
}

// ---- duotone ----

TEST(Duotone, Render) {
  auto near3 = [](std::array<float, 3> a, std::array<float, 3> b) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
  };
  Duotone black{{DuotoneInk::create("Black", {0, 0, 0})}, std::nullopt};
  for (float g : {0.0f, 0.25f, 0.5f, 1.0f}) near3(black.render(g), {g, g, g});
  near3(black.render(-3.0f), {0, 0, 0});
  near3(black.render(7.0f), {1, 1, 1});
  near3(black.render(std::numeric_limits<float>::quiet_NaN()), {0, 0, 0});
  near3(Duotone{}.render(0.3f), {1, 1, 1});

  Duotone flat{{DuotoneInk{"Red", {1, 0, 0}, {{0.5f, 0.5f}}}}, std::nullopt};
  for (float g : {0.0f, 0.6f, 1.0f}) near3(flat.render(g), {1.0f, 0.5f, 0.5f});

  // Inputs closer than 0.000001: the step is divided by 0.000001, not by its
  // own width, so the output rises only a little.
  float next = std::nextafter(0.5f, 1.0f);
  Duotone step{{DuotoneInk{"K", {0, 0, 0}, {{0.5f, 0.0f}, {next, 1.0f}}}}, std::nullopt};
  float e = (next - 0.5f) / 0.000001f;
  near3(step.render(1.0f - next), {1.0f - e, 1.0f - e, 1.0f - e});
  near3(step.render(0.25f), {0, 0, 0});  // past both points: the last output
  near3(step.render(0.5f), {1, 1, 1});   // at the first point: its output

  // Two inks multiply: cyan and magenta at full strength give blue.
  Duotone two{{DuotoneInk::create("C", {0, 1, 1}), DuotoneInk::create("M", {1, 0, 1})}, std::nullopt};
  near3(two.render(0.0f), {0, 0, 1});
  near3(two.render(0.5f), {0.5f, 0.5f, 1.0f});
}

TEST(Duotone, EqualityAndCopies) {
  Duotone a{{DuotoneInk::create("Black", {0, 0, 0})}, std::nullopt};
  Duotone b = a;
  b.psd_raw = std::vector<std::uint8_t>{1};
  EXPECT_NE(a, b);
  Duotone c = b;
  EXPECT_EQ(b, c);
  c.psd_raw->push_back(2);  // each copy owns its bytes
  EXPECT_EQ(b.psd_raw->size(), 1u);
  Duotone nan = a;
  nan.inks[0].curve[0].input = std::numeric_limits<float>::quiet_NaN();
  Duotone nan_copy = nan;
  EXPECT_NE(nan, nan_copy);
  EXPECT_EQ(DuotoneInk::create("X", {0.2f, 0.3f, 0.4f}).curve, adjust::identity_curve());
}

TEST(AlphaChannel, CopySharesTilesAndWritesApart) {
  AlphaChannel a{"Alpha 1", raster::Surface::create({color::ColorMode::Grayscale, color::SampleType::U8, false}),
                 std::nullopt, color::Color{}, 0.5f, ColorIndicates::SelectedAreas};
  const float v[1] = {1.0f};
  a.surface.write_pixel(3, 3, v);
  a.surface.write_pixel(300, 3, v);
  AlphaChannel b = a;
  EXPECT_EQ(b.surface.find_tile({0, 0}), a.surface.find_tile({0, 0}));
  const float z[1] = {0.0f};
  b.surface.write_pixel(3, 3, z);
  float out[1];
  a.surface.read_pixel(3, 3, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NE(b.surface.find_tile({0, 0}), a.surface.find_tile({0, 0}));
  EXPECT_EQ(b.surface.find_tile({1, 0}), a.surface.find_tile({1, 0}));
}

}  // namespace
}  // namespace quorvantis::doc
