#pragma once
// The document's named text styles. A named style keeps an attribute object:
// the attributes it sets, keyed by the JSON keys of CharStyle or
// ParagraphStyle ("style_sheet" never among them). A run's effective style
// is resolved from the basic paragraph style, its paragraph style and its
// character style, in rising rank; its local departures are what differs
// from that resolution.
//
// Resolution never fails: an attribute object that does not apply is
// skipped and the style keeps its previous values. Lookups take the first
// entry with an id; a paragraph reference 0 names the basic style.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/doc/json_value.h"
#include "quorvantis/doc/text.h"

namespace quorvantis::doc::text_styles {

using base::field;

// A JSON object of style attributes, members in ascending key order. JSON:
// the object itself; any other value is refused.
struct AttrObject {
  JsonValue value = JsonValue::object();

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  bool operator==(const AttrObject&) const = default;

  static constexpr bool is_newtype = true;
  static constexpr std::string_view type_name = "AttrObject";
  static constexpr auto fields() { return std::tuple{field("0", &AttrObject::value)}; }
};

// The style as an attribute object: every member of its JSON form but
// "style_sheet", absent optional ones as null. A style holding a number that
// is not finite has no JSON form and gives an empty object.
AttrObject object(const text::CharStyle& style);
AttrObject object(const text::ParagraphStyle& style);

// The members of object(style) that object(base) lacks or holds differently
// (an integer never equals a float).
AttrObject diff_attrs(const text::CharStyle& style, const text::CharStyle& base);
AttrObject diff_attrs(const text::ParagraphStyle& style, const text::ParagraphStyle& base);

// `base` with the object's members laid over it, whole members replaced;
// "style_sheet" is skipped. Fails, applying nothing, with
// "unknown style attribute " and the quoted key of the first member the
// style does not have, or with the reader's message for a value of the
// wrong form.
std::expected<text::CharStyle, std::string> apply_attrs(const text::CharStyle& base, const AttrObject& attrs);
std::expected<text::ParagraphStyle, std::string> apply_attrs(const text::ParagraphStyle& base,
                                                             const AttrObject& attrs);

// apply_attrs over the default style of the kind, keeping only the verdict.
std::expected<void, std::string> validate_char(const AttrObject& attrs);
std::expected<void, std::string> validate_para(const AttrObject& attrs);

struct CharacterStyleDef {
  std::uint32_t id = 0;
  std::string name;
  AttrObject attrs;

  bool operator==(const CharacterStyleDef&) const = default;
  static constexpr std::string_view type_name = "CharacterStyleDef";
  static constexpr auto fields() {
    return std::tuple{field("id", &CharacterStyleDef::id).or_default(),
                      field("name", &CharacterStyleDef::name).or_default(),
                      field("attrs", &CharacterStyleDef::attrs).or_default()};
  }
};

struct ParagraphStyleDef {
  std::uint32_t id = 0;
  std::string name;
  AttrObject para_attrs;
  AttrObject char_attrs;  // what the paragraph style gives its text

  bool operator==(const ParagraphStyleDef&) const = default;
  static constexpr std::string_view type_name = "ParagraphStyleDef";
  static constexpr auto fields() {
    return std::tuple{field("id", &ParagraphStyleDef::id).or_default(),
                      field("name", &ParagraphStyleDef::name).or_default(),
                      field("para_attrs", &ParagraphStyleDef::para_attrs).or_default(),
                      field("char_attrs", &ParagraphStyleDef::char_attrs).or_default()};
  }
};

inline ParagraphStyleDef basic_paragraph_style() { return ParagraphStyleDef{0, "Basic Paragraph", {}, {}}; }

// Optional references name a style by id: std::nullopt names none.
using StyleRef = std::optional<std::uint32_t>;

struct TextStyles {
  std::vector<CharacterStyleDef> character;
  std::vector<ParagraphStyleDef> paragraph;
  ParagraphStyleDef basic = basic_paragraph_style();  // never an entry of `paragraph`
  std::optional<JsonValue> psd_raw;                    // carried unread

  // The base character style with `family`, then the basic style's
  // character attributes, the paragraph style's, and the character style's;
  // style_sheet is char_ref when an entry carries it.
  text::CharStyle resolve_char(StyleRef para_ref, StyleRef char_ref, const std::string& family) const;
  // The base paragraph style, the basic style's attributes, then those of
  // the referenced paragraph style; style_sheet set when a non-zero
  // reference names an entry.
  text::ParagraphStyle resolve_para(StyleRef para_ref) const;

  // Where the style departs from what these sheets resolve for it.
  AttrObject char_overrides(const text::CharStyle& style, StyleRef para_ref, const std::string& family) const;
  AttrObject para_overrides(const text::ParagraphStyle& style) const;

  // The style re-resolved on these sheets with its departures from `old`
  // kept on top.
  text::CharStyle restyle_char(const TextStyles& old, const text::CharStyle& style, StyleRef old_para_ref,
                               StyleRef new_para_ref, StyleRef new_char_ref, const std::string& family) const;
  text::ParagraphStyle restyle_para(const TextStyles& old, const text::ParagraphStyle& style,
                                    StyleRef new_para_ref) const;

  // "base 1", "base 2", ...: the first that no paragraph (or character)
  // style is named.
  std::string unique_name(bool paragraph_styles, std::string_view base) const;

  bool operator==(const TextStyles&) const = default;

  static constexpr std::string_view type_name = "TextStyles";
  static constexpr auto fields() {
    return std::tuple{field("character", &TextStyles::character).or_default(),
                      field("paragraph", &TextStyles::paragraph).or_default(),
                      field("basic", &TextStyles::basic).or_default(+[] { return basic_paragraph_style(); }),
                      field("psd_raw", &TextStyles::psd_raw).or_default()};
  }
};

}  // namespace quorvantis::doc::text_styles

template <>
struct quorvantis::base::json::Read<quorvantis::doc::text_styles::AttrObject, void> {
  static std::string expecting();
  static Result<quorvantis::doc::text_styles::AttrObject> read(const Value& v, Context ctx);
};
