#pragma once
// Text records: character and paragraph styles with their small value
// types, the runs that style a text, and the text layer that holds them.
//
// JSON: keys are the field names, matched exactly; unknown keys are skipped;
// a record may also be an array of its fields in declaration order, missing
// trailing fields taking their defaults. Enumerations are their variant
// names, also read from {"Name": null} (buffered manifest content also
// {"Name": {}}). Style records leave "style_sheet" out when it is absent.
// Numbers that are not finite cannot be written: the writers refuse them
// with their path.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"
#include "quorvantis/color/color.h"
#include "quorvantis/doc/json_value.h"
#include "quorvantis/doc/read_rules.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/doc/stored_apart.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc::text {

using base::field;

// ---- character attributes ----

enum class Kerning : std::uint8_t { Metrics, Optical, Off };
inline constexpr std::array<std::string_view, 3> kKerningNames{"Metrics", "Optical", "Off"};
constexpr std::span<const std::string_view> enum_names(Kerning) { return kKerningNames; }
constexpr base::json::ReadRules read_rules(base::Tag<Kerning>) { return kNullNamed; }

enum class Caps : std::uint8_t { Normal, SmallCaps, AllCaps };
inline constexpr std::array<std::string_view, 3> kCapsNames{"Normal", "SmallCaps", "AllCaps"};
constexpr std::span<const std::string_view> enum_names(Caps) { return kCapsNames; }
constexpr base::json::ReadRules read_rules(base::Tag<Caps>) { return kNullNamed; }

// An OpenType feature setting; any tag is kept, layout uses four-letter ones.
struct FontFeature {
  std::string tag;
  std::uint16_t value = 0;

  bool operator==(const FontFeature&) const = default;
  static constexpr std::string_view type_name = "FontFeature";
  static constexpr auto fields() { return std::tuple{field("tag", &FontFeature::tag), field("value", &FontFeature::value)}; }
};

// A variable-font axis value in the axis's own units.
struct FontVariation {
  std::string axis;
  float value = 0.0f;

  bool operator==(const FontVariation&) const = default;
  static constexpr std::string_view type_name = "FontVariation";
  static constexpr auto fields() {
    return std::tuple{field("axis", &FontVariation::axis), field("value", &FontVariation::value)};
  }
};

// Every per-character formatting attribute. No ranges are enforced here.
struct CharStyle {
  std::string font_family;
  std::string font_style;
  std::optional<std::string> postscript_name;
  std::uint16_t weight = 400;
  bool italic = false;
  float size_pt = 12.0f;
  color::Color color{};  // opaque black
  float tracking = 0.0f;  // thousandths of an em
  std::optional<float> leading_pt;  // none: automatic leading
  float baseline_shift_pt = 0.0f;
  float horizontal_scale = 1.0f;
  float vertical_scale = 1.0f;
  bool underline = false;
  bool strikethrough = false;
  bool faux_bold = false;
  bool faux_italic = false;
  Kerning kerning = Kerning::Metrics;
  float kern = 0.0f;  // thousandths of an em
  Caps caps = Caps::Normal;
  bool ligatures = true;
  bool discretionary_ligatures = false;
  std::vector<FontFeature> features;
  std::vector<FontVariation> variations;
  std::optional<std::string> language;
  std::optional<std::uint32_t> style_sheet;  // the named character style followed

  bool operator==(const CharStyle&) const = default;

  static constexpr std::string_view type_name = "CharStyle";
  static constexpr auto fields() {
    return std::tuple{field("font_family", &CharStyle::font_family).or_default(),
                      field("font_style", &CharStyle::font_style).or_default(),
                      field("postscript_name", &CharStyle::postscript_name).or_default(),
                      field("weight", &CharStyle::weight).or_default(+[] { return std::uint16_t{400}; }),
                      field("italic", &CharStyle::italic).or_default(),
                      field("size_pt", &CharStyle::size_pt).or_default(+[] { return 12.0f; }),
                      field("color", &CharStyle::color).or_default(+[] { return color::Color{}; }),
                      field("tracking", &CharStyle::tracking).or_default(),
                      field("leading_pt", &CharStyle::leading_pt).or_default(),
                      field("baseline_shift_pt", &CharStyle::baseline_shift_pt).or_default(),
                      field("horizontal_scale", &CharStyle::horizontal_scale).or_default(+[] { return 1.0f; }),
                      field("vertical_scale", &CharStyle::vertical_scale).or_default(+[] { return 1.0f; }),
                      field("underline", &CharStyle::underline).or_default(),
                      field("strikethrough", &CharStyle::strikethrough).or_default(),
                      field("faux_bold", &CharStyle::faux_bold).or_default(),
                      field("faux_italic", &CharStyle::faux_italic).or_default(),
                      field("kerning", &CharStyle::kerning).or_default(),
                      field("kern", &CharStyle::kern).or_default(),
                      field("caps", &CharStyle::caps).or_default(),
                      field("ligatures", &CharStyle::ligatures).or_default(+[] { return true; }),
                      field("discretionary_ligatures", &CharStyle::discretionary_ligatures).or_default(),
                      field("features", &CharStyle::features).or_default(),
                      field("variations", &CharStyle::variations).or_default(),
                      field("language", &CharStyle::language).or_default(),
                      field("style_sheet", &CharStyle::style_sheet).omitted_if_default()};
  }
};

// ---- paragraph attributes ----

enum class TextAlign : std::uint8_t { Left, Center, Right, JustifyLeft, JustifyCenter, JustifyRight, JustifyAll };
inline constexpr std::array<std::string_view, 7> kTextAlignNames{"Left",          "Center",       "Right",     "JustifyLeft",
                                                                 "JustifyCenter", "JustifyRight", "JustifyAll"};
constexpr std::span<const std::string_view> enum_names(TextAlign) { return kTextAlignNames; }
constexpr base::json::ReadRules read_rules(base::Tag<TextAlign>) { return kNullNamed; }

enum class TextDirection : std::uint8_t { Auto, Ltr, Rtl };
inline constexpr std::array<std::string_view, 3> kTextDirectionNames{"Auto", "Ltr", "Rtl"};
constexpr std::span<const std::string_view> enum_names(TextDirection) { return kTextDirectionNames; }
constexpr base::json::ReadRules read_rules(base::Tag<TextDirection>) { return kNullNamed; }

struct ParagraphStyle {
  TextAlign align = TextAlign::Left;
  float first_line_indent_pt = 0.0f;
  float start_indent_pt = 0.0f;
  float end_indent_pt = 0.0f;
  float space_before_pt = 0.0f;
  float space_after_pt = 0.0f;
  float auto_leading = 1.2f;  // 1.2 = 120 %
  TextDirection direction = TextDirection::Auto;
  bool hyphenate = false;
  std::optional<std::uint32_t> style_sheet;  // 0 names the basic paragraph style

  bool operator==(const ParagraphStyle&) const = default;

  static constexpr std::string_view type_name = "ParagraphStyle";
  static constexpr auto fields() {
    return std::tuple{field("align", &ParagraphStyle::align).or_default(),
                      field("first_line_indent_pt", &ParagraphStyle::first_line_indent_pt).or_default(),
                      field("start_indent_pt", &ParagraphStyle::start_indent_pt).or_default(),
                      field("end_indent_pt", &ParagraphStyle::end_indent_pt).or_default(),
                      field("space_before_pt", &ParagraphStyle::space_before_pt).or_default(),
                      field("space_after_pt", &ParagraphStyle::space_after_pt).or_default(),
                      field("auto_leading", &ParagraphStyle::auto_leading).or_default(+[] { return 1.2f; }),
                      field("direction", &ParagraphStyle::direction).or_default(),
                      field("hyphenate", &ParagraphStyle::hyphenate).or_default(),
                      field("style_sheet", &ParagraphStyle::style_sheet).omitted_if_default()};
  }
};

// The style as an in-memory JSON object: keys sorted, each float widened
// exactly to a double, "style_sheet" only when present. Refused with the
// path of a number that is not finite.
std::expected<JsonValue, base::json::NonFinite> to_json_value(const CharStyle& style);
std::expected<JsonValue, base::json::NonFinite> to_json_value(const ParagraphStyle& style);

// ---- runs and the text layer's value types ----

// Lengths count UTF-8 bytes of the layer's text.
struct TextRun {
  std::uint64_t len = 0;
  CharStyle style;

  bool operator==(const TextRun&) const = default;
  static constexpr std::string_view type_name = "TextRun";
  static constexpr auto fields() { return std::tuple{field("len", &TextRun::len), field("style", &TextRun::style)}; }
};

struct ParagraphRun {
  std::uint64_t len = 0;
  ParagraphStyle style;

  bool operator==(const ParagraphRun&) const = default;
  static constexpr std::string_view type_name = "ParagraphRun";
  static constexpr auto fields() {
    return std::tuple{field("len", &ParagraphRun::len), field("style", &ParagraphRun::style)};
  }
};

// Point text: no frame.
struct PointText {
  bool operator==(const PointText&) const = default;
};

// Paragraph text in a frame, in the text's own coordinates.
struct TextBox {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  bool operator==(const TextBox&) const = default;
  static constexpr std::string_view type_name = "Box";
  static constexpr auto fields() {
    return std::tuple{field("x", &TextBox::x), field("y", &TextBox::y), field("width", &TextBox::width),
                      field("height", &TextBox::height)};
  }
};

using TextShape = std::variant<PointText, TextBox>;

constexpr base::VariantInfo<2> variant_info(base::Tag<TextShape>) {
  using base::AltKind;
  return {"TextShape", {{{"Point", AltKind::Unit}, {"Box", AltKind::Struct}}}};
}
constexpr base::json::ReadRules read_rules(base::Tag<TextShape>) { return kNullNamed; }

enum class Orientation : std::uint8_t { Horizontal, Vertical };
inline constexpr std::array<std::string_view, 2> kOrientationNames{"Horizontal", "Vertical"};
constexpr std::span<const std::string_view> enum_names(Orientation) { return kOrientationNames; }
constexpr base::json::ReadRules read_rules(base::Tag<Orientation>) { return kNullNamed; }

enum class AntiAlias : std::uint8_t { None, Sharp, Crisp, Strong, Smooth, Windows, WindowsLcd };
inline constexpr std::array<std::string_view, 7> kAntiAliasNames{"None",   "Sharp",   "Crisp",     "Strong",
                                                                 "Smooth", "Windows", "WindowsLcd"};
constexpr std::span<const std::string_view> enum_names(AntiAlias) { return kAntiAliasNames; }
constexpr base::json::ReadRules read_rules(base::Tag<AntiAlias>) { return kNullNamed; }

// Warp Text: `style` is the PSD name ("warpArc", ...); an unwarped text has
// no TextWarp at all. Nothing is checked or clamped here.
struct TextWarp {
  std::string style;
  float value = 0.0f;  // the bend
  float horizontal_distortion = 0.0f;
  float vertical_distortion = 0.0f;
  bool horizontal = true;

  bool operator==(const TextWarp&) const = default;
  static constexpr std::string_view type_name = "TextWarp";
  static constexpr auto fields() {
    return std::tuple{field("style", &TextWarp::style), field("value", &TextWarp::value),
                      field("horizontal_distortion", &TextWarp::horizontal_distortion),
                      field("vertical_distortion", &TextWarp::vertical_distortion),
                      field("horizontal", &TextWarp::horizontal)};
  }
};

// An optional warp as an in-memory JSON value: null, or the five keys in
// sorted order. Refused with the path of a number that is not finite.
std::expected<JsonValue, base::json::NonFinite> warp_json_value(const std::optional<TextWarp>& warp);

// The default character style with the given family, size and colour: the
// style of text that no character run covers.
CharStyle base_char_style(std::string family, float size_pt, const color::Color& color);

}  // namespace quorvantis::doc::text

namespace quorvantis::doc {

using base::field;

// The payload of a text layer. The stored runs need not match the text;
// char_runs() and paragraph_runs() give runs that cover it exactly.
struct TextLayer {
  std::string text;  // UTF-8
  // Summary of the first character style: the style of text without runs.
  std::string font_family;
  float size_pt = 12.0f;
  color::Color color{};
  geom::Affine transform;
  std::optional<raster::Surface> cache;  // last rendering; tiles shared by copies
  SharedBytes psd_raw;                   // the PSD type data, shared by copies
  std::vector<text::TextRun> runs;
  std::vector<text::ParagraphRun> paragraphs;
  text::TextShape shape;  // Point
  text::Orientation orientation = text::Orientation::Horizontal;
  text::AntiAlias antialias = text::AntiAlias::Smooth;
  std::optional<text::TextWarp> warp;

  // The stored runs normalised against the text: lengths of at least 1
  // (one run of length 0 for an empty text), boundaries moved forward onto
  // character boundaries, the rest of the text added to the last run.
  std::vector<text::TextRun> char_runs() const;
  std::vector<text::ParagraphRun> paragraph_runs() const;
  // Copies family, size and colour of the first stored run into the summary.
  void sync_summary();

  // The manifest stores the rendering and the raw bytes apart.
  static constexpr std::string_view type_name = "TextLayer";
  static constexpr auto fields() {
    return std::tuple{field("text", &TextLayer::text),
                      field("font_family", &TextLayer::font_family),
                      field("size_pt", &TextLayer::size_pt),
                      field("color", &TextLayer::color),
                      field("transform", &TextLayer::transform),
                      stored_apart("cache", &TextLayer::cache),
                      field("psd_raw", &TextLayer::psd_raw).not_in_json(),
                      field("runs", &TextLayer::runs).or_default(),
                      field("paragraphs", &TextLayer::paragraphs).or_default(),
                      field("shape", &TextLayer::shape).or_default(),
                      field("orientation", &TextLayer::orientation).or_default(),
                      field("antialias", &TextLayer::antialias).or_default(+[] { return text::AntiAlias::Smooth; }),
                      field("warp", &TextLayer::warp).or_default()};
  }
};

}  // namespace quorvantis::doc

// Readers and writers compiled once, in text.cpp.
#define QV_DOC_TEXT_JSON(X) X(quorvantis::doc::text::CharStyle) X(quorvantis::doc::text::ParagraphStyle) X(quorvantis::doc::text::TextShape) X(quorvantis::doc::text::TextWarp)
QV_DOC_TEXT_JSON(QV_JSON_EXTERN)
