#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorvantis/doc/analysis.h"
#include "records_util.h"

namespace quorvantis::doc::analysis {
namespace {

using namespace qv_records;

struct Case {
  std::string_view text;
  std::string_view message;
};

TEST(Notes, Json) {
  auto n = parse_read<Note>("{}");
  ASSERT_TRUE(n.has_value()) << n.error().message;
  EXPECT_EQ(*n, Note{});
  EXPECT_EQ(n->color, (color::Color{color::ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f}, 1.0f}));
  EXPECT_EQ(parse_read<Note>(R"({"text": "check"})")->text, "check");
  Note full{"Ann", default_count_color(), "Fix the \"sky\"", {10.5, 20}, {30.5, 40, 270.5, 180}, true, "D:20240102030405Z"};
  EXPECT_EQ(compact(full),
            R"({"author":"Ann","color":{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0},"text":"Fix the \"sky\"",)"
            R"("position":[10.5,20.0],"popup":[30.5,40.0,270.5,180.0],"open":true,"modified":"D:20240102030405Z"})");
  expect_round_trip(std::vector<Note>{full, Note{}});
  EXPECT_EQ(compact(std::vector<Note>{}), "[]");
  const Case cases[] = {
      {R"({"position": [10]})", "invalid length 1, expected an array of length 2"},
      {R"({"popup": [0, 0, 10]})", "invalid length 3, expected an array of length 4"},
      {R"({"open": null})", "invalid type: unit value, expected a boolean"},
      {R"({"color": {"mode": "Rgb"}})", "missing field `c`"},
      {R"(["a", null])", "invalid type: unit value, expected struct Color"},
      {R"(["", {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, "", [0, 0], [0, 0, 0, 0], false, "", 8])",
       "invalid length 8, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct Note"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Note>(c.text), c.message) << c.text;
  EXPECT_EQ(read_error<std::vector<Note>>("{}"), "invalid type: map, expected a sequence");
}

TEST(MeasurementScale, DescriptiveText) {
  struct TextCase {
    double pixels;
    double logical;
    std::string_view units;
    std::string_view text;
  };
  const TextCase cases[] = {
      {1.0, 1.0, "pixels", "1 pixels = 1.0000 pixels"},
      {150, 2.54, "cm", "150 pixels = 2.5400 cm"},
      {72.5, 1, "inches", "72.5 pixels = 1.0000 inches"},
      {0.1, 1.0 / 3.0, "mm", "0.1 pixels = 0.3333 mm"},
      {2.0, 2.00005, "m", "2 pixels = 2.0000 m"},
      {1e21, 1, "km", "9223372036854775807 pixels = 1.0000 km"},
      {-3, 0.00005, "u", "-3 pixels = 0.0001 u"},
      {1e-7, 0.00015, "u", "0.0000001 pixels = 0.0001 u"},
      {std::nan(""), std::numeric_limits<double>::infinity(), "u", "NaN pixels = inf u"},
  };
  for (const TextCase& c : cases) EXPECT_EQ((MeasurementScale{c.pixels, c.logical, std::string(c.units)}.describe()), c.text);
}

TEST(MeasurementScale, DefaultTest) {
  EXPECT_TRUE(MeasurementScale{}.is_default());
  EXPECT_FALSE((MeasurementScale{1.0, 1.0, "Pixels"}.is_default()));
  EXPECT_FALSE((MeasurementScale{1.0, 1.00001, "pixels"}.is_default()));
  EXPECT_FALSE((MeasurementScale{1.0, 1.0, "pixels "}.is_default()));
  auto cm = parse_read<MeasurementScale>(R"({"units": "cm"})");
  ASSERT_TRUE(cm.has_value());
  EXPECT_FALSE(cm->is_default());
  EXPECT_EQ(cm->describe(), "1 pixels = 1.0000 cm");
}

TEST(Measurement, Json) {
  EXPECT_EQ(*parse_read<Measurement>("{}"), Measurement{});
  EXPECT_EQ(*parse_read<Measurement>(R"({"ruler": null})"), Measurement{});
  EXPECT_EQ(compact(Measurement{}),
            R"({"scale":{"pixel_length":1.0,"logical_length":1.0,"units":"pixels"},"count_groups":[],)"
            R"("active_count_group":0,"ruler":null})");
  auto g = parse_read<CountGroup>("{}");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(*g, (CountGroup{"Count Group 1", default_count_color(), 1, 8, true, {}}));
  EXPECT_EQ(parse_read<MeasurementScale>(R"({"pixel_length": 3})")->pixel_length, 3.0);
  EXPECT_FALSE(parse_read<Ruler>(R"({"start": [0, 0], "end": [1, 1]})")->protractor.has_value());
  Measurement m;
  m.scale = MeasurementScale{150, 2.54, "cm"};
  m.count_groups = {CountGroup{"Trees", default_note_color(), 3, 12, false, {{1.5, 2}, {3, 4.25}}}, CountGroup{}};
  m.active_count_group = 1;
  m.ruler = Ruler{{0, 0}, {10, 5}, std::pair<double, double>{0, 10}};
  expect_round_trip(m);
  m.ruler->protractor.reset();
  EXPECT_TRUE(compact(m).ends_with(R"("active_count_group":1,"ruler":{"start":[0.0,0.0],"end":[10.0,5.0],"protractor":null}})"));
  EXPECT_EQ(m.active_group(), &m.count_groups[1]);
  m.active_count_group = 7;  // kept as read, never used out of range
  expect_round_trip(m);
  EXPECT_EQ(m.active_group(), nullptr);
  const Case cases[] = {
      {R"({"ruler": {"start": [0, 0]}})", "missing field `end`"},
      {R"({"ruler": {"start": [0, 0], "end": [1, 1], "protractor": [5]}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"ruler": [[0, 0]]})", "invalid length 1, expected struct Ruler with 3 elements"},
      {R"({"count_groups": [{"marker_size": -1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"count_groups": [{"marker_size": 2.5}]})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"count_groups": [{"points": [[1, 2, 3]]}]})", "invalid length 3, expected fewer elements in array"},
      {R"({"count_groups": null})", "invalid type: unit value, expected a sequence"},
      {R"({"scale": {"units": null}})", "invalid type: unit value, expected a string"},
      {R"({"active_count_group": 1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"([{}, [], 0, null, 5])", "invalid length 5, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Measurement>(c.text), c.message) << c.text;
}

TEST(Measurement, NonFiniteNumbersAreRefusedWithTheirPath) {
  Measurement m;
  m.count_groups = {CountGroup{}, CountGroup{}};
  m.count_groups[1].points = {{0, 0}, {1, std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(json::to_json_text(m).error().path, "count_groups[1].points[1][1]");
  m.scale.logical_length = std::nan("");
  EXPECT_EQ(json::find_non_finite(m)->path, "scale.logical_length");
}

}  // namespace
}  // namespace quorvantis::doc::analysis
