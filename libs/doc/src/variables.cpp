#include "quorvantis/doc/variables.h"

#include "quorvantis/base/json.h"
#include "record_read.h"

namespace quorvantis::doc::variables {

std::string_view display_name(PixelMethod m) {
  static constexpr std::array<std::string_view, 4> names{"Fit", "Fill", "AsIs", "Conform"};
  return names[static_cast<std::size_t>(m) % names.size()];
}

std::string_view display_name(PixelAlign a) {
  static constexpr std::array<std::string_view, 9> names{"TopLeft",    "TopCenter",    "TopRight",
                                                         "CenterLeft", "Center",       "CenterRight",
                                                         "BottomLeft", "BottomCenter", "BottomRight"};
  return names[static_cast<std::size_t>(a) % names.size()];
}

const DataSet* Variables::active_set() const {
  if (!active || *active >= data_sets.size()) return nullptr;
  return &data_sets[static_cast<std::size_t>(*active)];
}

namespace {

// The "kind" of a data value, read like the other enumerations here.
enum class ValueKind : std::uint8_t { Visibility, Text, Pixels };
constexpr std::span<const std::string_view> enum_names(ValueKind) { return kValueKinds; }

}  // namespace
}  // namespace quorvantis::doc::variables

namespace quorvantis::base::json {

using doc::variables::DataValue;
using doc::variables::kValueKinds;
using doc::variables::kVarKindTypes;
using doc::variables::PixelAlign;
using doc::variables::PixelMethod;
using doc::variables::PixelReplacementVar;
using doc::variables::TextReplacementVar;
using doc::variables::ValueKind;
using doc::variables::VarKind;
using doc::variables::VisibilityVar;
using doc::detail::kit_expecting;
using doc::detail::read_unit_enum;

void Write<VarKind>::write(Writer& w, const VarKind& v) {
  w.begin_object();
  w.key("type");
  w.string(kVarKindTypes[v.index()]);
  if (const auto* p = std::get_if<PixelReplacementVar>(&v)) {
    for_each_field<PixelReplacementVar>([&](const auto& f) {
      w.key(f.name);
      json::write(w, p->*(f.member));
    });
  }
  w.end_object();
}

void Write<DataValue>::write(Writer& w, const DataValue& v) {
  w.begin_object();
  w.key("variable");
  w.string(v.variable);
  w.key("kind");
  w.string(kValueKinds[v.value.index()]);
  w.key("value");
  if (v.value.index() == 0)
    w.boolean(std::get<0>(v.value));
  else
    w.string(v.value.index() == 1 ? std::get<1>(v.value) : std::get<2>(v.value));
  w.end_object();
}

// These enumerations sit in tagged objects, which are read as buffered
// content: {"name": {}} is taken as well as {"name": null}.
std::string Read<PixelMethod>::expecting() { return kit_expecting<PixelMethod>(); }
Result<PixelMethod> Read<PixelMethod>::read(const Value& v, Context) {
  return read_unit_enum<PixelMethod>(v, Context::Buffered);
}
std::string Read<PixelAlign>::expecting() { return kit_expecting<PixelAlign>(); }
Result<PixelAlign> Read<PixelAlign>::read(const Value& v, Context) {
  return read_unit_enum<PixelAlign>(v, Context::Buffered);
}

namespace {

constexpr std::string_view kVarKindType = "internally tagged enum VarKind";

Result<std::size_t> var_kind_index(const Value& tag) {
  if (!tag.is_string()) return std::unexpected(invalid_type(describe(tag), "variant identifier"));
  const auto& s = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kVarKindTypes.size(); ++i)
    if (kVarKindTypes[i] == s) return i;
  return std::unexpected(unknown_variant(s, kVarKindTypes));
}

// The members after the tag: an object (the tag skipped as unknown) or the
// array of values after the tag.
Result<VarKind> var_kind_body(std::size_t index, const Value& body) {
  if (index == 2) {
    auto r = read_fields<PixelReplacementVar>(body, Context::Buffered, "struct variant VarKind::PixelReplacement",
                                              "struct variant VarKind::PixelReplacement with 3 elements");
    if (!r) return std::unexpected(std::move(r.error()));
    return VarKind{std::move(*r)};
  }
  if (body.is_array() && !body.empty()) return std::unexpected(surplus_elements(body.size(), 0, Context::Buffered));
  if (index == 0) return VarKind{VisibilityVar{}};
  return VarKind{TextReplacementVar{}};
}

}  // namespace

std::string Read<VarKind>::expecting() { return std::string(kVarKindType); }

Result<VarKind> Read<VarKind>::read(const Value& v, Context) {
  if (v.is_object()) {
    auto tag = v.find("type");
    if (tag == v.end()) return std::unexpected(missing_field("type"));
    auto index = var_kind_index(*tag);
    if (!index) return std::unexpected(std::move(index.error()));
    return var_kind_body(*index, v);
  }
  if (v.is_array()) {
    if (v.empty()) return std::unexpected(missing_field("type"));
    auto index = var_kind_index(v[0]);
    if (!index) return std::unexpected(std::move(index.error()));
    Value rest = Value::array();
    for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
    return var_kind_body(*index, rest);
  }
  return std::unexpected(invalid_type(describe(v), kVarKindType));
}

std::string Read<DataValue>::expecting() { return "struct DataValue"; }

// A data value has no array form.
Result<DataValue> Read<DataValue>::read(const Value& v, Context) {
  if (!v.is_object()) return std::unexpected(invalid_type(describe(v), "struct DataValue"));
  auto member = [&](const char* key) -> Result<const Value*> {
    auto it = v.find(key);
    if (it == v.end()) return std::unexpected(missing_field(key));
    return &*it;
  };
  auto variable = member("variable");
  if (!variable) return std::unexpected(std::move(variable.error()));
  auto name = json::read<std::string>(**variable);
  if (!name) return std::unexpected(std::move(name.error()));
  auto kind_value = member("kind");
  if (!kind_value) return std::unexpected(std::move(kind_value.error()));
  auto kind = read_unit_enum<ValueKind>(**kind_value, Context::Buffered);
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto value = member("value");
  if (!value) return std::unexpected(std::move(value.error()));
  DataValue out{std::move(*name), {}};
  if (*kind == ValueKind::Visibility) {
    auto b = json::read<bool>(**value);
    if (!b) return std::unexpected(std::move(b.error()));
    out.value.emplace<0>(*b);
  } else {
    auto s = json::read<std::string>(**value);
    if (!s) return std::unexpected(std::move(s.error()));
    if (*kind == ValueKind::Text)
      out.value.emplace<1>(std::move(*s));
    else
      out.value.emplace<2>(std::move(*s));
  }
  return out;
}

}  // namespace quorvantis::base::json
