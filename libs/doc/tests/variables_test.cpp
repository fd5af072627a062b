#include <gtest/gtest.h>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/variables.h"
#include "records_util.h"

namespace quorvantis::doc::variables {
namespace {

using namespace qv_records;

Variables worked_example() {
  Variables v;
  v.defs = {VariableDef{"headline", LayerId{12}, TextReplacementVar{}},
            VariableDef{"photo", LayerId{15}, PixelReplacementVar{PixelMethod::Fill, PixelAlign::Center, true}}};
  v.data_sets = {DataSet{"Set 1",
                         {DataValue{"headline", Value{std::in_place_index<1>, "Summer sale"}},
                          DataValue{"photo", Value{std::in_place_index<2>, "/tmp/beach.jpg"}},
                          DataValue{"nobody", Value{std::in_place_index<0>, false}}}}};
  v.active = 0;
  return v;
}

TEST(Variables, WrittenForm) {
  EXPECT_EQ(compact(Variables{}), R"({"defs":[],"data_sets":[],"active":null})");
  EXPECT_EQ(compact(worked_example()),
            R"({"defs":[{"name":"headline","layer":12,"kind":{"type":"textReplacement"}},)"
            R"({"name":"photo","layer":15,"kind":{"type":"pixelReplacement","method":"fill","align":"center",)"
            R"("clip":true}}],"data_sets":[{"name":"Set 1","values":[{"variable":"headline","kind":"text",)"
            R"("value":"Summer sale"},{"variable":"photo","kind":"pixels","value":"/tmp/beach.jpg"},)"
            R"({"variable":"nobody","kind":"visibility","value":false}]}],"active":0})");
  expect_round_trip(worked_example());
  expect_round_trip(worked_example(), Context::Buffered);
  EXPECT_EQ(base::debug_text(worked_example().defs[1].kind),
            "PixelReplacement { method: fill, align: center, clip: true }");
}

TEST(Variables, ReadingDefaults) {
  EXPECT_EQ(*parse_read<Variables>("{}"), Variables{});
  auto kind = parse_read<VarKind>(R"({"type": "pixelReplacement"})");
  ASSERT_TRUE(kind.has_value()) << kind.error().message;
  EXPECT_EQ(*kind, (VarKind{PixelReplacementVar{PixelMethod::Fit, PixelAlign::Center, false}}));
  EXPECT_EQ(compact(*kind), R"({"type":"pixelReplacement","method":"fit","align":"center","clip":false})");
  EXPECT_EQ(*parse_read<VarKind>(R"({"align": {"topRight": {}}, "type": "pixelReplacement", "method": {"asIs": null}})"),
            (VarKind{PixelReplacementVar{PixelMethod::AsIs, PixelAlign::TopRight, false}}));
  EXPECT_EQ(*parse_read<VarKind>(R"(["pixelReplacement", "conform"])"),
            (VarKind{PixelReplacementVar{PixelMethod::Conform, PixelAlign::Center, false}}));
  EXPECT_EQ(*parse_read<VarKind>(R"({"type": "visibility", "method": "nonsense"})"), VarKind{VisibilityVar{}});
  EXPECT_EQ(*parse_read<VarKind>(R"(["textReplacement"])"), VarKind{TextReplacementVar{}});
  EXPECT_EQ(*parse_read<DataSet>(R"({"name": "s"})"), (DataSet{"s", {}}));
  EXPECT_EQ(parse_read<DataValue>(R"({"variable": "v", "kind": {"visibility": {}}, "value": true})")->value,
            (Value{std::in_place_index<0>, true}));
  auto far = parse_read<Variables>(R"({"data_sets": [["a"], ["b"]], "active": 5})");
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->active, 5u);
  EXPECT_EQ(far->active_set(), nullptr);  // checked where used
  EXPECT_EQ(compact(*far), R"({"defs":[],"data_sets":[{"name":"a","values":[]},{"name":"b","values":[]}],"active":5})");
  far->active = 1;
  EXPECT_EQ(far->active_set()->name, "b");
}

TEST(Variables, ReadingFailures) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"defs": [{"name": "a", "kind": {"type": "visibility"}}]})", "missing field `layer`"},
      {R"({"data_sets": [{"values": []}]})", "missing field `name`"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "text"}]}]})", "missing field `value`"},
      {R"({"data_sets": [{"name": "s", "values": null}]})", "invalid type: unit value, expected a sequence"},
      {R"({"defs": [{"name": "a", "layer": 1, "kind": "visibility"}]})",
       R"(invalid type: string "visibility", expected internally tagged enum VarKind)"},
      {R"({"defs": [{"name": "a", "layer": 1, "kind": {"method": "fit"}}]})", "missing field `type`"},
      {R"({"defs": [{"name": "a", "layer": 1, "kind": {"type": {"visibility": null}}}]})",
       "invalid type: map, expected variant identifier"},
      {R"({"defs": [{"name": "a", "layer": 1, "kind": {"type": "Visibility"}}]})",
       "unknown variant `Visibility`, expected one of `visibility`, `textReplacement`, `pixelReplacement`"},
      {R"({"defs": [{"name": "a", "layer": 1, "kind": {"type": "pixelReplacement", "align": "Center"}}]})",
       "unknown variant `Center`, expected one of `topLeft`, `topCenter`, `topRight`, `centerLeft`, `center`, "
       "`centerRight`, `bottomLeft`, `bottomCenter`, `bottomRight`"},
      {R"({"defs": [{"name": "a", "layer": 1, "kind": ["pixelReplacement", "fit", "center", false, 1]}]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"defs": [{"name": "a", "layer": 1, "kind": ["visibility", "fit"]}]})",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"defs": [{"name": "a", "layer": -1, "kind": {"type": "visibility"}}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"defs": [{"name": "a", "layer": 1.5, "kind": {"type": "visibility"}}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "visibility", "value": "yes"}]}]})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "pixels", "value": true}]}]})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"data_sets": [{"name": "s", "values": [{"variable": "v", "kind": "image", "value": "x"}]}]})",
       "unknown variant `image`, expected one of `visibility`, `text`, `pixels`"},
      {R"({"data_sets": [{"name": "s", "values": [["v", "text", "x"]]}]})",
       "invalid type: sequence, expected struct DataValue"},
      {R"({"active": -2})", "invalid value: integer `-2`, expected u64"},
      {R"([[], [], null, 4])", "invalid length 4, expected fewer elements in array"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Variables>(c.text), c.message) << c.text;
}

TEST(Variables, DisplayNames) {
  EXPECT_EQ(display_name(PixelMethod::AsIs), "AsIs");
  EXPECT_EQ(display_name(PixelAlign::BottomCenter), "BottomCenter");
  EXPECT_EQ(base::enum_name(PixelAlign::BottomCenter), "bottomCenter");
}

}  // namespace
}  // namespace quorvantis::doc::variables
