#pragma once
// Steps shared by the document records' own JSON readers. Each of them wraps
// the kit's generic reader and adds only what its form needs.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorvantis/base/json.h"
#include "quorvantis/base/record.h"

namespace quorvantis::doc::detail {

namespace json = base::json;

// Selects the kit's primary json::Read template even for a type that has a
// specialisation of its own, so that the specialisation can delegate to it.
struct KitForm {};

template <class T>
json::Result<T> kit_read(const json::Value& v, json::Context ctx) {
  return json::Read<T, KitForm>::read(v, ctx);
}

template <class T>
std::string kit_expecting() {
  return json::Read<T, KitForm>::expecting();
}

// The record readers name a JSON null "null" where the kit says "unit value".
template <class T>
json::Result<T> null_named(json::Result<T> r) {
  constexpr std::string_view from = "invalid type: unit value, ";
  if (!r && r.error().message.starts_with(from)) r.error().message.replace(14, 10, "null");
  return r;
}

// The key of {"Name": {}}, or nullptr for any other value.
inline const std::string* empty_body_key(const json::Value& v) {
  if (!v.is_object() || v.size() != 1) return nullptr;
  auto it = v.begin();
  if (!it.value().is_object() || !it.value().empty()) return nullptr;
  return &it.key();
}

// An enumeration without data. Buffered content also takes {"Name": {}}.
template <base::NamedEnum E>
json::Result<E> read_unit_enum(const json::Value& v, json::Context ctx) {
  if (ctx == json::Context::Buffered)
    if (const std::string* key = empty_body_key(v)) return null_named(kit_read<E>(json::Value(*key), ctx));
  return null_named(kit_read<E>(v, ctx));
}

// An enumeration with data. Buffered content also takes {"Name": {}} for an
// alternative without data.
template <base::DataEnum V>
json::Result<V> read_data_enum(const json::Value& v, json::Context ctx) {
  if (ctx == json::Context::Buffered) {
    if (const std::string* key = empty_body_key(v)) {
      constexpr auto info = variant_info(base::Tag<V>{});
      for (const base::Alt& alt : info.alts)
        if (alt.kind == base::AltKind::Unit && alt.name == *key)
          return null_named(kit_read<V>(json::Value(*key), ctx));
    }
  }
  return null_named(kit_read<V>(v, ctx));
}

}  // namespace quorvantis::doc::detail
