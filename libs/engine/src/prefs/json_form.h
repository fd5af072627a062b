#pragma once
// The JSON forms of the preferences records, driven by their field lists:
// the kit's readers and writer learn the kept JSON value, and to_value builds
// the JSON value form.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quorvantis/base/json.h"
#include "quorvantis/base/json_text.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::base::json {

template <>
struct Read<engine::prefs::JsonValue> {
  static std::string expecting() { return "any value"; }
  static Result<engine::prefs::JsonValue> read(const Value& v, Context) { return engine::prefs::JsonValue(v); }
};

template <>
struct TextRead<engine::prefs::JsonValue> {
  static Result<engine::prefs::JsonValue> read(TextReader& r) {
    auto v = r.value();
    if (!v) return std::unexpected(std::move(v.error()));
    return engine::prefs::JsonValue(std::move(*v));
  }
};

template <>
struct Write<engine::prefs::JsonValue> {
  static void write(Writer& w, const engine::prefs::JsonValue& v) { write_value(w, v.get()); }
};

}  // namespace quorvantis::base::json

namespace quorvantis::engine::prefs {

// The JSON value form of a preferences value: records become objects of all
// their members, enumerations their strings, absent optionals and numbers
// that are not finite null.
template <class T>
base::json::Value to_value(const T& v) {
  using base::json::Value;
  if constexpr (std::is_same_v<T, bool>) {
    return Value(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(v) ? Value(static_cast<double>(v)) : Value(nullptr);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    return Value(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return Value(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Value(v);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return v.get();
  } else if constexpr (base::NamedEnum<T>) {
    return Value(std::string(base::enum_name(v)));
  } else if constexpr (base::detail::is_optional<T>::value) {
    return v ? to_value(*v) : Value(nullptr);
  } else if constexpr (base::detail::is_vector<T>::value) {
    Value out = Value::array();
    for (const auto& e : v) out.push_back(to_value(e));
    return out;
  } else if constexpr (base::detail::is_map<T>::value) {
    Value out = Value::object();
    for (const auto& [k, e] : v) out[k] = to_value(e);
    return out;
  } else if constexpr (base::Record<T>) {
    Value out = Value::object();
    base::for_each_field<T>([&](const auto& f) {
      if (f.in_json) out[std::string(f.name)] = to_value(v.*(f.member));
    });
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no JSON value form for this type");
  }
}

// Reads a preferences record from its JSON value form.
template <class T>
base::json::Result<T> from_value(const base::json::Value& v) {
  auto r = base::json::read<T>(v, base::json::Context::Direct);
  // The tree reader calls null "unit value"; these records call it "null",
  // as the text reader does.
  constexpr std::string_view unit = "invalid type: unit value, ";
  if (!r && r.error().message.starts_with(unit)) r.error().message.replace(0, unit.size(), "invalid type: null, ");
  return r;
}

// Reads a preferences record from JSON text, with positions.
template <class T>
base::json::Result<T> from_text(std::string_view text) {
  return base::json::read_text_strict<T>(text);
}

// Appends the compact JSON text; numbers that are not finite become null.
template <class T>
void append_text(std::string& out, const T& v) {
  base::json::Writer w(base::json::Writer::Style::Compact);
  base::json::write(w, v);
  out += w.text();
}

}  // namespace quorvantis::engine::prefs
