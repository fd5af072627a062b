#pragma once
// The JSON forms of the preferences records, driven by their field lists.
// These records name a null "null" in their messages, from text and from a
// JSON value alike.

#include <string>
#include <string_view>

#include "quorvantis/base/json.h"
#include "quorvantis/base/json_text.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/engine/prefs/basics.h"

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
  return base::json::read<T>(v, {base::json::Context::Form::Direct, base::json::NullWord::Null});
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
