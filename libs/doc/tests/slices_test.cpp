#include <gtest/gtest.h>

#include "quorvantis/doc/slices.h"
#include "records_util.h"

namespace quorvantis::doc::slices {
namespace {

using namespace qv_records;

Slice user_slice(std::uint32_t id, Rect r, std::string name = "") {
  Slice s;
  s.id = id;
  s.rect = r;
  s.name = std::move(name);
  return s;
}

TEST(Slices, AutoSlicesFillTheUncoveredCanvas) {
  struct Case {
    Rect canvas;
    std::vector<Rect> occupied;
    std::vector<Rect> want;
  };
  const Case cases[] = {
      {{0, 0, 100, 100},
       {{20, 20, 60, 60}},
       {{0, 0, 100, 20}, {0, 20, 20, 60}, {60, 20, 100, 60}, {0, 60, 100, 100}}},
      {{0, 0, 100, 100}, {{0, 0, 50, 50}, {0, 50, 50, 100}}, {{50, 0, 100, 100}}},
      {{0, 0, 100, 100}, {}, {{0, 0, 100, 100}}},
      {{0, 0, 0, 100}, {}, {}},
      {{0, 0, 100, 100}, {{-50, -50, 200, 200}}, {}},
      // Overlapping slices: only what neither covers.
      {{0, 0, 10, 10}, {{0, 0, 6, 6}, {4, 4, 10, 10}}, {{6, 0, 10, 4}, {0, 6, 4, 10}}},
      // Outside the canvas: no edges, no cover.
      {{0, 0, 10, 10}, {{20, 20, 30, 30}, {5, 5, 5, 9}}, {{0, 0, 10, 10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(auto_slices(c.canvas, c.occupied), c.want);
}

TEST(Slices, Resolution) {
  Slices set;
  set.list = {user_slice(7, {20, 20, 60, 60}, "Logo")};
  auto r = resolve("Holiday Photo.psd", geom::Size{100, 100}, set);
  ASSERT_EQ(r.size(), 5u);
  const Rect rects[] = {{0, 0, 100, 20}, {0, 20, 20, 60}, {20, 20, 60, 60}, {60, 20, 100, 60}, {0, 60, 100, 100}};
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].number, i + 1);
    EXPECT_EQ(r[i].rect, rects[i]);
  }
  EXPECT_EQ(r[2], (ResolvedSlice{"Logo", 7, 3, {20, 20, 60, 60}, SliceOrigin::User, SliceKind::Image}));
  EXPECT_EQ(r[0], (ResolvedSlice{"Holiday_Photo_01", std::nullopt, 1, {0, 0, 100, 20}, SliceOrigin::Auto, SliceKind::Image}));

  // One entry takes the bare base name, also a stored unnamed slice.
  Slices whole;
  whole.list = {user_slice(1, {-10, -10, 500, 500})};
  whole.list[0].kind = SliceKind::Table;
  whole.list[0].origin = SliceOrigin::Layer;
  auto one = resolve("a.b.c", geom::Size{40, 30}, whole);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (ResolvedSlice{"a_b", 1, 1, {0, 0, 40, 30}, SliceOrigin::Layer, SliceKind::Table}));
  EXPECT_EQ(resolve("x", geom::Size{40, 30}, Slices{})[0].name, "x");
  EXPECT_TRUE(resolve("x", geom::Size{0, 30}, Slices{}).empty());

  // Outside or empty slices take no number; equal corners keep list order.
  Slices tie;
  tie.list = {user_slice(1, {200, 0, 300, 10}), user_slice(2, {0, 0, 10, 10}, "second"),
              user_slice(3, {0, 0, 5, 5}, "third"), user_slice(4, {3, 3, 3, 9})};
  auto t = resolve("doc", geom::Size{10, 10}, tie);
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].id, 2u);
  EXPECT_EQ(t[1].id, 3u);
  for (const auto& e : t) EXPECT_TRUE(!e.id || *e.id == 2 || *e.id == 3);
}

TEST(Slices, HundredsAreNotCutToTwoDigits) {
  Slices many;
  for (std::uint32_t i = 0; i < 120; ++i) many.list.push_back(user_slice(i + 1, {std::int32_t(i), 0, std::int32_t(i + 1), 1}));
  auto r = resolve("Grid", geom::Size{120, 1}, many);
  ASSERT_EQ(r.size(), 120u);
  EXPECT_EQ(r[8].name, "Grid_09");
  EXPECT_EQ(r[99].name, "Grid_100");
}

TEST(Slices, BaseName) {
  struct Case {
    std::string_view name;
    std::string_view base;
  };
  const Case cases[] = {
      {"Holiday Photo.psd", "Holiday_Photo"},
      {"a.b.c", "a_b"},
      {".psd", "Untitled"},
      {"", "Untitled"},
      {"Caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac_x", "Caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac_x"},
      {"\xd9\xa3 \xe2\x85\xa2!", "\xd9\xa3_\xe2\x85\xa2_"},  // Arabic-Indic three, Roman numeral three
      {"bad\xff" "byte", "bad_byte"},
      {"\xe2\x82\xac", "_"},
      {"a\xe2\x82z", "a_z"},  // a cut sequence is one character
  };
  for (const Case& c : cases) EXPECT_EQ(base_name(c.name), c.base) << c.name;
}

TEST(Slices, Json) {
  EXPECT_EQ(*parse_read<Slice>("{}"), Slice{});
  EXPECT_EQ(parse_read<Slice>("{}")->origin, SliceOrigin::User);
  EXPECT_EQ(parse_read<Slice>(R"({"origin": "auto", "layer": null, "background": null})")->origin, SliceOrigin::Auto);
  Slice full = user_slice(9, {1, 2, 3, 4}, "Nav");
  full.group_id = 2;
  full.origin = SliceOrigin::Layer;
  full.layer = LayerId{12};
  full.kind = SliceKind::NoImage;
  full.url = "https://example.org";
  full.cell_text_is_html = true;
  full.cell_text = "<b>x</b>";
  full.horizontal_align = 4;
  full.background = std::array<std::uint8_t, 4>{255, 16, 32, 48};
  full.outsets = {-1, 2, -3, 4};
  EXPECT_EQ(compact(full),
            R"({"id":9,"groupId":2,"origin":"layer","layer":12,"name":"Nav","rect":{"x0":1,"y0":2,"x1":3,"y1":4},)"
            R"("kind":"noImage","url":"https://example.org","target":"","message":"","alt":"","cellTextIsHtml":true,)"
            R"("cellText":"<b>x</b>","horizontalAlign":4,"verticalAlign":0,"background":[255,16,32,48],)"
            R"("outsets":[-1,2,-3,4]})");
  expect_round_trip(Slices{"Set", {full, Slice{}}});
  EXPECT_EQ(*parse_read<Slices>("{}"), Slices{});
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"name": null})", "invalid type: unit value, expected a string"},
      {R"({"background": [1, 2, 3]})", "invalid length 3, expected an array of length 4"},
      {R"({"horizontalAlign": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"origin": "User"})", "unknown variant `User`, expected one of `auto`, `layer`, `user`"},
      {R"({"kind": {"table": null}, "outsets": [0, 0, 0, 2147483648]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"("slice")", R"(invalid type: string "slice", expected struct Slice)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<Slice>(c.text), c.message) << c.text;
  EXPECT_EQ(read_error<Slices>("[]"), "<read>");
  EXPECT_EQ(read_error<Slices>(R"(["g", [], 3])"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_error<Slices>("7"), "invalid type: integer `7`, expected struct Slices");
}

}  // namespace
}  // namespace quorvantis::doc::slices
