#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/text.h"
#include "records_util.h"

namespace quorvantis::doc::text {
namespace {

using namespace qv_records;

struct Case {
  std::string_view text;
  std::string_view message;
  Context ctx = Context::Direct;
};

constexpr std::string_view kDefaultCharStyleJson =
    R"({"font_family":"","font_style":"","postscript_name":null,"weight":400,"italic":false,"size_pt":12.0,)"
    R"("color":{"mode":"Rgb","c":[0.0,0.0,0.0,0.0],"alpha":1.0},"tracking":0.0,"leading_pt":null,)"
    R"("baseline_shift_pt":0.0,"horizontal_scale":1.0,"vertical_scale":1.0,"underline":false,"strikethrough":false,)"
    R"("faux_bold":false,"faux_italic":false,"kerning":"Metrics","kern":0.0,"caps":"Normal","ligatures":true,)"
    R"("discretionary_ligatures":false,"features":[],"variations":[],"language":null})";

TEST(CharStyle, DefaultsAndTheWrittenForm) {
  EXPECT_EQ(*parse_read<CharStyle>("{}"), CharStyle{});
  EXPECT_EQ(*parse_read<CharStyle>("[]"), CharStyle{});
  EXPECT_EQ(compact(CharStyle{}), kDefaultCharStyleJson);
  CharStyle s;
  s.style_sheet = 3;
  EXPECT_TRUE(compact(s).ends_with(R"("language":null,"style_sheet":3})"));
  auto trio = parse_read<CharStyle>(R"(["Arial", "Bold", null])");
  ASSERT_TRUE(trio.has_value()) << trio.error().message;
  CharStyle expected;
  expected.font_family = "Arial";
  expected.font_style = "Bold";
  EXPECT_EQ(*trio, expected);
  auto loose = parse_read<CharStyle>(R"({"alpha": 0.5, "size_pt": 12, "leading_pt": null, "style_sheet": null})");
  ASSERT_TRUE(loose.has_value());
  EXPECT_EQ(*loose, CharStyle{});
}

TEST(CharStyle, RoundTripsAndComparesEveryField) {
  CharStyle s;
  s.font_family = "Noto Sans";
  s.postscript_name = "NotoSans-Bold";
  s.weight = 700;
  s.color = color::Color{color::ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.9f};
  s.leading_pt = 14.5f;
  s.kerning = Kerning::Optical;
  s.caps = Caps::SmallCaps;
  s.features = {{"ss01", 1}, {"liga", 0}, {"ss01", 2}};
  s.variations = {{"wght", 650.0f}, {"", 0.1f}};
  s.language = "fr";
  s.style_sheet = 0;
  expect_round_trip(s);
  expect_round_trip(s, Context::Buffered);
  CharStyle t = s;
  t.color.c[3] = 0.5f;
  EXPECT_NE(s, t);
  t = s;
  std::swap(t.features[0], t.features[1]);
  EXPECT_NE(s, t);
}

TEST(CharStyle, ReadingFailures) {
  const Case cases[] = {
      {R"({"weight": 400.0})", "invalid type: floating point `400.0`, expected u16"},
      {R"({"weight": 70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"underline": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"size_pt": null})", "invalid type: unit value, expected f32"},
      {R"({"style_sheet": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"kerning": "metrics"})", "unknown variant `metrics`, expected one of `Metrics`, `Optical`, `Off`"},
      {R"({"caps": "smallCaps"})", "unknown variant `smallCaps`, expected one of `Normal`, `SmallCaps`, `AllCaps`"},
      {R"({"caps": {"SmallCaps": {}}})", "invalid type: map, expected unit"},
      {R"({"caps": {"SmallCaps": 1}})", "invalid type: integer `1`, expected unit", Context::Buffered},
      {R"({"caps": {}})", "invalid value: map, expected map with a single key"},
      {R"({"caps": {"SmallCaps": null, "AllCaps": null}})", "invalid value: map, expected map with a single key"},
      {R"({"kerning": 0})", "invalid type: integer `0`, expected string or map"},
      {R"({"features": null})", "invalid type: unit value, expected a sequence"},
      {R"({"features": [["ss01"]]})", "invalid length 1, expected struct FontFeature with 2 elements"},
      {R"({"features": [["ss01", 2, 3]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"features": [["ss01", 2, 3]]})", "invalid length 3, expected 2 elements in sequence", Context::Buffered},
      {R"({"features": [{"value": 1}]})", "missing field `tag`"},
      {R"({"features": [{"tag": "liga"}]})", "missing field `value`"},
      {R"({"features": [{"tag": 5, "value": 1}]})", "invalid type: integer `5`, expected a string"},
      {R"({"features": [["liga", 65536]]})", "invalid value: integer `65536`, expected u16"},
      {R"({"features": [["liga", -1]]})", "invalid value: integer `-1`, expected u16"},
      {R"({"features": [["liga", 1.0]]})", "invalid type: floating point `1.0`, expected u16"},
      {R"({"features": ["liga"]})", R"(invalid type: string "liga", expected struct FontFeature)"},
      {R"({"variations": [{"axis": "wght", "value": "650"}]})", R"(invalid type: string "650", expected f32)"},
      {R"({"variations": [{"axis": "wght", "value": null}]})", "invalid type: unit value, expected f32"},
      {R"(7)", "invalid type: integer `7`, expected struct CharStyle"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<CharStyle>(c.text, c.ctx), c.message) << c.text;
  EXPECT_EQ(read_error<CharStyle>(R"(["", "", null, 400, false, 12, {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1},
      0, null, 0, 1, 1, false, false, false, false, "Metrics", 0, "Normal", true, false, [], [], null, null, 1])"),
            "invalid length 26, expected fewer elements in array");
}

TEST(CharStyle, AttributeEnumerationsAndLists) {
  auto s = parse_read<CharStyle>(R"({"kerning": {"Off": null}, "caps": {"SmallCaps": {}},
      "features": [["ss01", 2], {"tag": "liga", "value": 65535, "note": [1]}], "variations": [["wght", 650]]})",
                                 Context::Buffered);
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->kerning, Kerning::Off);
  EXPECT_EQ(s->caps, Caps::SmallCaps);
  EXPECT_EQ(s->features, (std::vector<FontFeature>{{"ss01", 2}, {"liga", 65535}}));
  EXPECT_EQ(s->variations, (std::vector<FontVariation>{{"wght", 650.0f}}));
  EXPECT_EQ(compact(s->features), R"([{"tag":"ss01","value":2},{"tag":"liga","value":65535}])");
  EXPECT_EQ(parse_read<CharStyle>(R"({"variations": [["x", 0.1]]})")->variations[0].value, 0.1f);
}

TEST(CharStyle, NonFiniteNumbersAreRefusedWithTheirPath) {
  CharStyle s;
  s.variations = {{"wght", 1.0f}, {"wdth", std::nanf("")}};
  EXPECT_EQ(base::json::to_json_text(s).error().path, "variations[1].value");
  EXPECT_EQ(to_json_value(s).error().path, "variations[1].value");
  s.variations.clear();
  s.leading_pt = std::numeric_limits<float>::infinity();
  EXPECT_EQ(to_json_value(s).error().path, "leading_pt");
  // Out of single-precision range reads as infinite, and is then refused.
  auto huge = parse_read<CharStyle>(R"({"size_pt": 1e300})");
  ASSERT_TRUE(huge.has_value());
  EXPECT_TRUE(std::isinf(huge->size_pt));
  EXPECT_EQ(base::json::find_non_finite(*huge)->path, "size_pt");
}

TEST(StyleValues, SortedKeysAndExactlyWidenedFloats) {
  CharStyle s;
  s.tracking = 0.1f;
  auto v = to_json_value(s);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->get().size(), 24u);
  EXPECT_EQ(v->get().dump().substr(0, 60), R"({"baseline_shift_pt":0.0,"caps":"Normal","color":{"alpha":1.)");
  EXPECT_EQ(v->get()["tracking"].get<double>(), static_cast<double>(0.1f));
  EXPECT_TRUE(v->get()["weight"].is_number_unsigned());
  EXPECT_EQ(*base::json::read<CharStyle>(v->get()), s);

  ParagraphStyle p;
  auto pv = to_json_value(p);
  ASSERT_TRUE(pv.has_value());
  EXPECT_EQ(pv->get().dump(),
            R"({"align":"Left","auto_leading":1.2000000476837158,"direction":"Auto","end_indent_pt":0.0,)"
            R"("first_line_indent_pt":0.0,"hyphenate":false,"space_after_pt":0.0,"space_before_pt":0.0,)"
            R"("start_indent_pt":0.0})");
  p.style_sheet = 4;
  pv = to_json_value(p);
  EXPECT_EQ(pv->get()["style_sheet"], 4);
  EXPECT_EQ(*base::json::read<ParagraphStyle>(pv->get()), p);
}

TEST(ParagraphStyle, DefaultsFormsAndFailures) {
  EXPECT_EQ(compact(ParagraphStyle{}),
            R"({"align":"Left","first_line_indent_pt":0.0,"start_indent_pt":0.0,"end_indent_pt":0.0,)"
            R"("space_before_pt":0.0,"space_after_pt":0.0,"auto_leading":1.2,"direction":"Auto","hyphenate":false})");
  EXPECT_EQ(*parse_read<ParagraphStyle>("[]"), ParagraphStyle{});
  EXPECT_EQ(*parse_read<ParagraphStyle>(R"({"alignment": "Center"})"), ParagraphStyle{});
  ParagraphStyle centred;
  centred.align = TextAlign::Center;
  centred.first_line_indent_pt = 12.0f;
  EXPECT_EQ(*parse_read<ParagraphStyle>(R"(["Center", 12, 0])"), centred);
  EXPECT_EQ(parse_read<ParagraphStyle>(R"({"align": {"JustifyAll": null}, "space_before_pt": 6})")->space_before_pt, 6.0f);
  ParagraphStyle zero;
  zero.style_sheet = 0;
  EXPECT_NE(zero, ParagraphStyle{});
  EXPECT_TRUE(compact(zero).ends_with(R"("hyphenate":false,"style_sheet":0})"));
  expect_round_trip(zero);
  const Case cases[] = {
      {R"({"align": "justifyAll"})",
       "unknown variant `justifyAll`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, `JustifyCenter`, "
       "`JustifyRight`, `JustifyAll`"},
      {R"({"direction": "ltr"})", "unknown variant `ltr`, expected one of `Auto`, `Ltr`, `Rtl`"},
      {R"({"hyphenate": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"style_sheet": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"style_sheet": -1})", "invalid value: integer `-1`, expected u32"},
      {R"(["Left", 0, 0, 0, 0, 0, 1.2, "Auto", false, null, 1])", "invalid length 11, expected fewer elements in array"},
      {R"("Left")", R"(invalid type: string "Left", expected struct ParagraphStyle)"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<ParagraphStyle>(c.text, c.ctx), c.message) << c.text;
}

// ---- text layer ----

CharStyle family(std::string f) {
  CharStyle s;
  s.font_family = std::move(f);
  return s;
}

TextLayer layer(std::string text, std::vector<std::uint64_t> lens) {
  TextLayer t;
  t.text = std::move(text);
  t.font_family = "base";
  t.size_pt = 30.0f;
  t.color = color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 1};
  for (std::size_t i = 0; i < lens.size(); ++i) {
    t.runs.push_back(TextRun{lens[i], family("s" + std::to_string(i))});
    ParagraphStyle p;
    p.style_sheet = static_cast<std::uint32_t>(i);
    t.paragraphs.push_back(ParagraphRun{lens[i], p});
  }
  return t;
}

TEST(TextLayer, RunNormalisation) {
  struct RunCase {
    std::string text;
    std::vector<std::uint64_t> lens;
    std::vector<std::pair<std::uint64_t, std::string>> want;  // length, family
  };
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  const RunCase cases[] = {
      {"", {}, {{0, "base"}}},
      {"", {5, 2}, {{0, "s0"}}},
      {"abc", {}, {{3, "base"}}},
      {"abc", {1, 1}, {{1, "s0"}, {2, "s1"}}},
      {"abc", {2, 5, 4}, {{2, "s0"}, {1, "s1"}}},
      {"abc", {0, 3, 0}, {{3, "s1"}}},
      {"abc", {0, 0}, {{3, "base"}}},
      {"a\xc3\xa9" "b", {2, 1}, {{3, "s0"}, {1, "s1"}}},
      {"a\xc3\xa9" "b", {2, 2}, {{3, "s0"}, {1, "s1"}}},
      {"abc", {1, huge, 1}, {{1, "s0"}, {2, "s1"}}},
      {"abcd", {2, 2}, {{2, "s0"}, {2, "s1"}}},
  };
  for (const RunCase& c : cases) {
    TextLayer t = layer(c.text, c.lens);
    auto runs = t.char_runs();
    ASSERT_EQ(runs.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].len, c.want[i].first) << c.text << " run " << i;
      EXPECT_EQ(runs[i].style.font_family, c.want[i].second) << c.text << " run " << i;
    }
    auto paras = t.paragraph_runs();
    ASSERT_EQ(paras.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < paras.size(); ++i) {
      EXPECT_EQ(paras[i].len, c.want[i].first);
      std::string fam = c.want[i].second;
      if (fam == "base")
        EXPECT_EQ(paras[i].style, ParagraphStyle{});
      else
        EXPECT_EQ(paras[i].style.style_sheet, static_cast<std::uint32_t>(std::stoul(fam.substr(1))));
    }
  }
  // The base style takes the layer's summary and defaults for the rest.
  TextLayer t = layer("abc", {});
  CharStyle base = t.char_runs()[0].style;
  EXPECT_EQ(base, base_char_style("base", 30.0f, t.color));
  EXPECT_EQ(base.weight, 400);
  EXPECT_TRUE(base.ligatures);
}

TEST(TextLayer, SyncSummary) {
  TextLayer t = layer("abc", {});
  t.sync_summary();
  EXPECT_EQ(t.font_family, "base");
  t = layer("abc", {0, 3});
  t.runs[0].style.size_pt = 9.0f;
  t.runs[0].style.color.alpha = 0.5f;
  t.sync_summary();
  EXPECT_EQ(t.font_family, "s0");
  EXPECT_EQ(t.size_pt, 9.0f);
  EXPECT_EQ(t.color.alpha, 0.5f);
  EXPECT_EQ(t.runs.size(), 2u);
}

TEST(TextLayer, ValueTypesJson) {
  struct ShapeCase {
    std::string_view text;
    Context ctx;
    std::optional<TextShape> want;
    std::string_view message = "";
  };
  const ShapeCase shapes[] = {
      {R"("Point")", Context::Direct, TextShape{PointText{}}},
      {R"({"Point": null})", Context::Direct, TextShape{PointText{}}},
      {R"({"Point": {}})", Context::Buffered, TextShape{PointText{}}},
      {R"({"Box": {"x": 1, "y": 2, "width": 3, "height": 4, "z": 0}})", Context::Direct, TextShape{TextBox{1, 2, 3, 4}}},
      {R"({"Box": [1, 2, 3, 4]})", Context::Buffered, TextShape{TextBox{1, 2, 3, 4}}},
      {R"("Box")", Context::Buffered, std::nullopt, "invalid type: unit variant, expected struct variant"},
      {R"({"Point": 0})", Context::Buffered, std::nullopt, "invalid type: integer `0`, expected unit"},
      {R"({"Box": {"x": 1, "y": 2, "width": 3}})", Context::Buffered, std::nullopt, "missing field `height`"},
      {R"({"Box": [1, 2, 3]})", Context::Buffered, std::nullopt,
       "invalid length 3, expected struct variant TextShape::Box with 4 elements"},
      {R"("point")", Context::Buffered, std::nullopt, "unknown variant `point`, expected `Point` or `Box`"},
  };
  for (const ShapeCase& c : shapes) {
    auto r = parse_read<TextShape>(c.text, c.ctx);
    if (c.want) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, *c.want) << c.text;
    } else {
      EXPECT_EQ(r ? "<read>" : r.error().message, c.message) << c.text;
    }
  }
  EXPECT_EQ(compact(TextShape{TextBox{1, 2, 3, 4}}), R"({"Box":{"x":1.0,"y":2.0,"width":3.0,"height":4.0}})");
  TextShape nan{TextBox{0, 0, std::nanf(""), 1}};
  EXPECT_NE(nan, nan);

  EXPECT_EQ(*parse_read<AntiAlias>(R"("Smooth")"), AntiAlias::Smooth);
  EXPECT_EQ(read_error<AntiAlias>(R"("smooth")"),
            "unknown variant `smooth`, expected one of `None`, `Sharp`, `Crisp`, `Strong`, `Smooth`, `Windows`, "
            "`WindowsLcd`");
  EXPECT_EQ(*parse_read<Orientation>(R"({"Vertical": {}})", Context::Buffered), Orientation::Vertical);
  EXPECT_EQ(*parse_read<Orientation>(R"({"Vertical": null})"), Orientation::Vertical);

  EXPECT_EQ(*parse_read<std::vector<TextRun>>(R"([[3, {}]])"), (std::vector<TextRun>{{3, CharStyle{}}}));
  EXPECT_EQ(read_error<std::vector<TextRun>>(R"([[3]])"), "invalid length 1, expected struct TextRun with 2 elements");
  EXPECT_EQ(read_error<std::vector<TextRun>>(R"([{"len": -1, "style": {}}])"),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_error<std::vector<ParagraphRun>>(R"([{"len": 1.5, "style": {}}])"),
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(read_error<std::vector<ParagraphRun>>(R"(null)"), "invalid type: unit value, expected a sequence");
}

TEST(TextLayer, Warp) {
  TextWarp w{"warpArc", 50.0f, -10.0f, 0.0f, true};
  EXPECT_FALSE(parse_read<std::optional<TextWarp>>("null")->has_value());
  EXPECT_EQ(read_error<std::optional<TextWarp>>(
                R"({"style": "warpArc", "value": 50, "horizontal_distortion": 0, "vertical_distortion": 0})"),
            "missing field `horizontal`");
  EXPECT_EQ(**parse_read<std::optional<TextWarp>>(R"(["warpArc", 50, -10, 0, true])"), w);
  EXPECT_EQ(read_error<std::optional<TextWarp>>(R"(["warpArc", 50, -10, 0])"),
            "invalid length 4, expected struct TextWarp with 5 elements");
  TextWarp other = w;
  other.style = "warparc";
  EXPECT_NE(w, other);
  EXPECT_EQ(warp_json_value(std::nullopt)->get().dump(), "null");
  EXPECT_EQ(warp_json_value(w)->get().dump(),
            R"({"horizontal":true,"horizontal_distortion":-10.0,"style":"warpArc","value":50.0,"vertical_distortion":0.0})");
  w.value = std::nanf("");
  EXPECT_EQ(warp_json_value(w).error().path, "value");
}

TEST(TextLayer, FieldJson) {
  auto t = parse_read<TextLayer>(R"({"text": "hi", "font_family": "Inter", "size_pt": 20,
      "color": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, "transform": {"m": [1, 0, 0, 1, 5, 6]}})");
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->antialias, AntiAlias::Smooth);
  EXPECT_EQ(t->orientation, Orientation::Horizontal);
  EXPECT_EQ(t->shape, TextShape{PointText{}});
  EXPECT_FALSE(t->warp.has_value());
  EXPECT_EQ(t->transform.m[4], 5.0);
  EXPECT_EQ(read_error<TextLayer>(R"({"text": "hi"})"), "missing field `font_family`");
}

}  // namespace
}  // namespace quorvantis::doc::text
