#include "quorvantis/doc/text_styles.h"

#include <algorithm>

#include "quorvantis/base/json.h"
#include "quorvantis/base/text.h"

namespace quorvantis::doc::text_styles {
namespace {


using Json = nlohmann::json;

template <class Style>
AttrObject object_of(const Style& style) {
  auto v = base::json::to_value(style);
  if (!v || !v->is_object()) return AttrObject{};
  v->erase("style_sheet");
  return AttrObject{JsonValue(std::move(*v))};
}

template <class Style>
AttrObject diff_of(const Style& style, const Style& base) {
  AttrObject a = object_of(style);
  const AttrObject b = object_of(base);
  const auto& bv = b.value.get();
  Json kept = Json::object();
  for (auto it = a.value.get().begin(); it != a.value.get().end(); ++it) {
    auto other = bv.find(it.key());
    if (other == bv.end() || !json_equal(it.value(), *other)) kept[it.key()] = it.value();
  }
  return AttrObject{JsonValue(std::move(kept))};
}

template <class Style>
std::expected<Style, std::string> apply_of(const Style& base, const AttrObject& attrs) {
  auto v = base::json::to_value(base);
  // A number that is not finite has no JSON form to lay attributes over.
  if (!v) return std::unexpected("style attribute `" + v.error().path + "` is NaN or infinite");
  if (!v->is_object()) return std::unexpected(std::string("style is not an object"));
  const Json& a = attrs.value.get();
  if (!a.is_object()) return std::unexpected(std::string("style attributes are not an object"));
  for (auto it = a.begin(); it != a.end(); ++it) {
    const std::string& key = it.key();
    if (key == "style_sheet") continue;
    auto slot = v->find(key);
    if (slot == v->end()) {
      std::string msg = "unknown style attribute ";
      base::append_quoted_debug(msg, key);
      return std::unexpected(std::move(msg));
    }
    *slot = it.value();
  }
  auto r = base::json::read<Style>(*v, base::json::Context::Direct);
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

template <class Style>
Style applied_or_kept(const Style& base, const AttrObject& attrs) {
  auto r = apply_of(base, attrs);
  return r ? std::move(*r) : base;
}

template <class Def>
const Def* first_with_id(const std::vector<Def>& defs, std::uint32_t id) {
  auto it = std::find_if(defs.begin(), defs.end(), [&](const Def& d) { return d.id == id; });
  return it == defs.end() ? nullptr : &*it;
}

}  // namespace

std::size_t AttrObject::size() const { return value.get().size(); }

AttrObject object(const text::CharStyle& style) { return object_of(style); }
AttrObject object(const text::ParagraphStyle& style) { return object_of(style); }

AttrObject diff_attrs(const text::CharStyle& style, const text::CharStyle& base) { return diff_of(style, base); }
AttrObject diff_attrs(const text::ParagraphStyle& style, const text::ParagraphStyle& base) {
  return diff_of(style, base);
}

std::expected<text::CharStyle, std::string> apply_attrs(const text::CharStyle& base, const AttrObject& attrs) {
  return apply_of(base, attrs);
}
std::expected<text::ParagraphStyle, std::string> apply_attrs(const text::ParagraphStyle& base,
                                                             const AttrObject& attrs) {
  return apply_of(base, attrs);
}

std::expected<void, std::string> validate_char(const AttrObject& attrs) {
  auto r = apply_of(text::CharStyle{}, attrs);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

std::expected<void, std::string> validate_para(const AttrObject& attrs) {
  auto r = apply_of(text::ParagraphStyle{}, attrs);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

text::CharStyle TextStyles::resolve_char(StyleRef para_ref, StyleRef char_ref, const std::string& family) const {
  text::CharStyle s;
  s.font_family = family;
  s = applied_or_kept(s, basic.char_attrs);
  // Reference 0 is the basic style, whose attributes are already in place.
  if (para_ref && *para_ref != 0)
    if (const ParagraphStyleDef* p = first_with_id(paragraph, *para_ref)) s = applied_or_kept(s, p->char_attrs);
  s.style_sheet.reset();
  if (char_ref)
    if (const CharacterStyleDef* c = first_with_id(character, *char_ref)) {
      s = applied_or_kept(s, c->attrs);
      s.style_sheet = char_ref;
    }
  return s;
}

text::ParagraphStyle TextStyles::resolve_para(StyleRef para_ref) const {
  text::ParagraphStyle s = applied_or_kept(text::ParagraphStyle{}, basic.para_attrs);
  s.style_sheet.reset();
  if (para_ref && *para_ref != 0)
    if (const ParagraphStyleDef* p = first_with_id(paragraph, *para_ref)) {
      s = applied_or_kept(s, p->para_attrs);
      s.style_sheet = para_ref;
    }
  return s;
}

AttrObject TextStyles::char_overrides(const text::CharStyle& style, StyleRef para_ref,
                                      const std::string& family) const {
  return diff_attrs(style, resolve_char(para_ref, style.style_sheet, family));
}

AttrObject TextStyles::para_overrides(const text::ParagraphStyle& style) const {
  return diff_attrs(style, resolve_para(style.style_sheet));
}

text::CharStyle TextStyles::restyle_char(const TextStyles& old, const text::CharStyle& style, StyleRef old_para_ref,
                                         StyleRef new_para_ref, StyleRef new_char_ref,
                                         const std::string& family) const {
  AttrObject overrides = old.char_overrides(style, old_para_ref, family);
  return applied_or_kept(resolve_char(new_para_ref, new_char_ref, family), overrides);
}

text::ParagraphStyle TextStyles::restyle_para(const TextStyles& old, const text::ParagraphStyle& style,
                                              StyleRef new_para_ref) const {
  AttrObject overrides = old.para_overrides(style);
  text::ParagraphStyle out = applied_or_kept(resolve_para(new_para_ref), overrides);
  out.style_sheet.reset();
  if (new_para_ref && *new_para_ref != 0 && first_with_id(paragraph, *new_para_ref)) out.style_sheet = new_para_ref;
  return out;
}

std::string TextStyles::unique_name(bool paragraph_styles, std::string_view base) const {
  auto taken = [&](const std::string& name) {
    if (paragraph_styles)
      return std::any_of(paragraph.begin(), paragraph.end(), [&](const auto& d) { return d.name == name; });
    return std::any_of(character.begin(), character.end(), [&](const auto& d) { return d.name == name; });
  };
  // At most one candidate more than there are names, so this ends.
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = std::string(base) + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace quorvantis::doc::text_styles

namespace quorvantis::base::json {

using doc::text_styles::AttrObject;

std::string Read<AttrObject>::expecting() { return "a map"; }

Result<AttrObject> Read<AttrObject>::read(const Value& v, Context ctx) {
  if (!v.is_object()) return std::unexpected(invalid_type(describe(v, ctx), "a map"));
  return AttrObject{doc::JsonValue(v)};
}

}  // namespace quorvantis::base::json
