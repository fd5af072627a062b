#pragma once
// The JSON forms of the preferences records, driven by their field lists.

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
struct TextRead<engine::prefs::JsonValue> {
  static Result<engine::prefs::JsonValue> read(TextReader& r) {
    auto v = r.value();
    if (!v) return std::unexpected(std::move(v.error()));
    return engine::prefs::JsonValue(std::move(*v));
  }
};

}  // namespace quorvantis::base::json

namespace quorvantis::engine::prefs {

// The JSON value form of a preferences value: records become objects of all
// their members, enumerations their strings, absent optionals and numbers
// that are not finite null.
template <class T>
base::json::Value to_value(const T& v) {
  base::json::Writer w(base::json::Writer::Style::Tree);
  base::json::write(w, v);
  return w.take_tree();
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
