#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/doc/text_styles.h"
#include "records_util.h"

namespace quorvantis::doc::text_styles {
namespace {

using namespace qv_records;
using text::CharStyle;
using text::ParagraphStyle;

AttrObject attrs(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return AttrObject{JsonValue(*v)};
}

// A basic style in Georgia, a paragraph style 7 ("Body") that sets size 10
// and centres, a paragraph style 8 whose character attributes hold an
// unknown key, and a character style 3 ("Strong") in bold weight.
TextStyles sample_sheets() {
  TextStyles s;
  s.basic.char_attrs = attrs(R"({"font_style": "Regular", "size_pt": 11})");
  s.basic.para_attrs = attrs(R"({"space_after_pt": 4})");
  s.paragraph = {ParagraphStyleDef{7, "Body", attrs(R"({"align": "Center"})"), attrs(R"({"size_pt": 10})")},
                 ParagraphStyleDef{8, "Odd", attrs(R"({"hyphenate": true})"),
                                   attrs(R"({"size_pt": 30, "colour": "red"})")},
                 ParagraphStyleDef{7, "Shadowed", attrs(R"({"align": "Right"})"), {}}};
  s.character = {CharacterStyleDef{3, "Strong", attrs(R"({"weight": 700, "underline": true})")}};
  return s;
}

TEST(AttrObjects, ObjectDiffApply) {
  CharStyle s;
  s.style_sheet = 5;
  AttrObject o = object(s);
  EXPECT_EQ(o.size(), 24u);
  EXPECT_FALSE(o.value.get().contains("style_sheet"));
  EXPECT_TRUE(o.value.get()["language"].is_null());
  EXPECT_TRUE(diff_attrs(s, s).empty());
  EXPECT_TRUE(diff_attrs(s, CharStyle{}).empty());  // only style_sheet differs
  CharStyle big = s;
  big.size_pt = 20.0f;
  big.color.c[0] = 1.0f;
  EXPECT_EQ(diff_attrs(big, s).value.get().dump(),
            R"({"color":{"alpha":1.0,"c":[1.0,0.0,0.0,0.0],"mode":"Rgb"},"size_pt":20.0})");
  EXPECT_EQ(*apply_attrs(s, diff_attrs(big, s)), big);
  EXPECT_EQ(*apply_attrs(s, AttrObject{}), s);
  EXPECT_EQ(*apply_attrs(s, attrs(R"({"style_sheet": 9})")), s);
  CharStyle led = s;
  led.leading_pt = 14.0f;
  EXPECT_FALSE(apply_attrs(led, attrs(R"({"leading_pt": null})"))->leading_pt.has_value());
  // A whole member is replaced, not merged.
  EXPECT_EQ(read_error<color::Color>(R"({"mode": "Rgb"})"), "missing field `c`");
  EXPECT_EQ(apply_attrs(s, attrs(R"({"color": {"mode": "Rgb"}})")).error(), "missing field `c`");
  // An integer never equals a float.
  EXPECT_FALSE(json_equal(nlohmann::json(12), nlohmann::json(12.0)));
}

TEST(AttrObjects, ApplyAndValidateFailures) {
  struct Case {
    std::string_view attrs;
    bool paragraph;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"zeta": 1, "alpha": 2})", false, R"(unknown style attribute "alpha")"},
      {R"({"size_pt": "x", "zz\"z": 1})", false, R"(unknown style attribute "zz\"z")"},
      {R"({"size_pt": "big"})", false, R"(invalid type: string "big", expected f32)"},
      {R"({"align": "Center"})", false, R"(unknown style attribute "align")"},
      {R"({"size_pt": 12})", true, R"(unknown style attribute "size_pt")"},
      {R"({"align": "centre"})", true,
       "unknown variant `centre`, expected one of `Left`, `Center`, `Right`, `JustifyLeft`, `JustifyCenter`, "
       "`JustifyRight`, `JustifyAll`"},
  };
  for (const Case& c : cases) {
    auto r = c.paragraph ? validate_para(attrs(c.attrs)) : validate_char(attrs(c.attrs));
    EXPECT_EQ(r ? "<valid>" : r.error(), c.message) << c.attrs;
  }
  EXPECT_TRUE(validate_char(attrs(R"({"size_pt": 12, "style_sheet": "anything"})")).has_value());
  EXPECT_TRUE(validate_para(attrs(R"({"align": "Center", "hyphenate": true})")).has_value());
  CharStyle broken;
  broken.kern = std::nanf("");
  EXPECT_TRUE(object(broken).empty());
  EXPECT_EQ(apply_attrs(broken, attrs(R"({"kern": 0})")).error(), "style attribute `kern` is NaN or infinite");
}

TEST(TextStyles, ResolveCharacterStyles) {
  TextStyles none;
  CharStyle plain = none.resolve_char(std::nullopt, std::nullopt, "Georgia");
  EXPECT_EQ(plain, text::base_char_style("Georgia", 12.0f, color::Color{}));
  EXPECT_FALSE(none.resolve_char(std::nullopt, 3, "Georgia").style_sheet.has_value());

  TextStyles s = sample_sheets();
  CharStyle basic = s.resolve_char(0, std::nullopt, "Georgia");
  EXPECT_EQ(basic.size_pt, 11.0f);
  EXPECT_EQ(basic.font_style, "Regular");
  CharStyle body = s.resolve_char(7, std::nullopt, "Georgia");
  EXPECT_EQ(body.size_pt, 10.0f);  // the first entry with id 7
  CharStyle odd = s.resolve_char(8, 3, "Georgia");
  EXPECT_EQ(odd.size_pt, 11.0f);  // the paragraph's object did not apply
  EXPECT_EQ(odd.weight, 700);
  EXPECT_TRUE(odd.underline);
  EXPECT_EQ(odd.style_sheet, 3u);
  EXPECT_FALSE(s.resolve_char(7, 4, "Georgia").style_sheet.has_value());
}

TEST(TextStyles, ResolveParagraphStyles) {
  EXPECT_EQ(TextStyles{}.resolve_para(std::nullopt), ParagraphStyle{});
  TextStyles s = sample_sheets();
  ParagraphStyle basic = s.resolve_para(0);
  EXPECT_EQ(basic.space_after_pt, 4.0f);
  EXPECT_FALSE(basic.style_sheet.has_value());
  ParagraphStyle body = s.resolve_para(7);
  EXPECT_EQ(body.align, text::TextAlign::Center);
  EXPECT_EQ(body.space_after_pt, 4.0f);
  EXPECT_EQ(body.style_sheet, 7u);
  EXPECT_FALSE(s.resolve_para(99).style_sheet.has_value());
}

TEST(TextStyles, OverridesAndRestyling) {
  TextStyles s = sample_sheets();
  CharStyle run = s.resolve_char(7, 3, "Georgia");
  EXPECT_TRUE(s.char_overrides(run, 7, "Georgia").empty());
  run.italic = true;
  EXPECT_EQ(s.char_overrides(run, 7, "Georgia").value.get().dump(), R"({"italic":true})");
  EXPECT_EQ(s.char_overrides(run, 7, "Arial").value.get().dump(), R"({"font_family":"Georgia","italic":true})");
  // Same sheets, same references: the style comes back unchanged.
  EXPECT_EQ(s.restyle_char(s, run, 7, 7, run.style_sheet, "Georgia"), run);

  // The character style is deleted: the overrides stay on top of the
  // paragraph-level resolution.
  TextStyles after = s;
  after.character.clear();
  CharStyle restyled = after.restyle_char(s, run, 7, 7, 3, "Georgia");
  EXPECT_TRUE(restyled.italic);
  EXPECT_EQ(restyled.weight, 400);
  EXPECT_EQ(restyled.size_pt, 10.0f);
  EXPECT_FALSE(restyled.style_sheet.has_value());

  ParagraphStyle para = s.resolve_para(7);
  para.hyphenate = true;
  EXPECT_EQ(s.para_overrides(para).value.get().dump(), R"({"hyphenate":true})");
  EXPECT_EQ(s.restyle_para(s, para, 7), para);
  // Redefining the paragraph style moves the run along, overrides kept.
  TextStyles redefined = s;
  redefined.paragraph[0].para_attrs = attrs(R"({"align": "JustifyAll"})");
  ParagraphStyle moved = redefined.restyle_para(s, para, 7);
  EXPECT_EQ(moved.align, text::TextAlign::JustifyAll);
  EXPECT_TRUE(moved.hyphenate);
  EXPECT_EQ(moved.style_sheet, 7u);
  EXPECT_FALSE(redefined.restyle_para(s, para, 0).style_sheet.has_value());
}

TEST(TextStyles, UniqueNames) {
  TextStyles s;
  EXPECT_EQ(s.unique_name(true, "Heading"), "Heading 1");
  s.paragraph = {ParagraphStyleDef{1, "Heading 1", {}, {}}, ParagraphStyleDef{2, "Heading 3", {}, {}}};
  EXPECT_EQ(s.unique_name(true, "Heading"), "Heading 2");
  EXPECT_EQ(s.unique_name(false, "Heading"), "Heading 1");
  s.character = {CharacterStyleDef{1, "heading 1", {}}};
  EXPECT_EQ(s.unique_name(false, "Heading"), "Heading 1");
}

TEST(TextStyles, Json) {
  EXPECT_EQ(compact(TextStyles{}),
            R"({"character":[],"paragraph":[],"basic":{"id":0,"name":"Basic Paragraph","para_attrs":{},)"
            R"("char_attrs":{}},"psd_raw":null})");
  EXPECT_EQ(*parse_read<TextStyles>("{}"), TextStyles{});
  auto entry = parse_read<TextStyles>(R"({"paragraph": [{"name": "Body"}], "character": [[5, "Em"]]})");
  ASSERT_TRUE(entry.has_value()) << entry.error().message;
  EXPECT_EQ(entry->paragraph[0], (ParagraphStyleDef{0, "Body", {}, {}}));
  EXPECT_EQ(entry->character[0].id, 5u);
  TextStyles s = sample_sheets();
  s.psd_raw = JsonValue(nlohmann::json::parse(R"({"sheets": [1, 2.5, "x"]})"));
  expect_round_trip(s);
  expect_round_trip(s, Context::Buffered);
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"paragraph": null})", "invalid type: unit value, expected a sequence"},
      {R"({"basic": "Basic"})", R"(invalid type: string "Basic", expected struct ParagraphStyleDef)"},
      {R"({"character": [{"id": -1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"character": [{"attrs": []}]})", "invalid type: sequence, expected a map"},
      {R"({"character": [[1, "a", {}, 4]]})", "invalid length 4, expected fewer elements in array"},
      {R"(["x"])", R"(invalid type: string "x", expected a sequence)"},
      {R"(5)", "invalid type: integer `5`, expected struct TextStyles"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error<TextStyles>(c.text), c.message) << c.text;
}

TEST(TextStyles, FinitenessWalkNamesTheAttribute) {
  TextStyles s = sample_sheets();
  s.paragraph[1].char_attrs.value.get()["size_pt"] = std::nan("");
  auto found = json::find_non_finite(s);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, "paragraph[1].char_attrs.size_pt");
}

}  // namespace
}  // namespace quorvantis::doc::text_styles
