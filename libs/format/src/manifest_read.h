#pragma once
// The record reader of the manifest: the kit's keyed and positional record
// forms (base/json.h) with two rules of the manifest's own.
//   - A value found null is named by the context it is read in: "null" in
//     the direct context, "unit value" in buffered content, whichever reader
//     of a nested model value produced the message.
//   - An array that ends too early names the position of the first value
//     it lacks that has no default, counted from 0, not the number of values
//     read: a defaulted value may stand before a required one.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quorvantis/base/json.h"
#include "quorvantis/base/record.h"
#include "quorvantis/format/manifest_json.h"

namespace quorvantis::format::manifest::detail {

namespace json = base::json;
using json::Context;
using json::Error;
using json::Result;
using json::Value;

// The description of a found value in the messages of `ctx`.
inline std::string describe(const Value& v, Context ctx) {
  return v.is_null() && ctx == Context::Direct ? std::string("null") : json::describe(v);
}

// An invalid-type message about a null gets the word of `ctx`.
inline void name_null(Error& e, Context ctx) {
  constexpr std::string_view unit = "invalid type: unit value, ";
  constexpr std::string_view null = "invalid type: null, ";
  std::string& m = e.message;
  if (ctx == Context::Direct && m.starts_with(unit))
    m.replace(0, unit.size(), null);
  else if (ctx == Context::Buffered && m.starts_with(null))
    m.replace(0, null.size(), unit);
}

// Whether a value of type T may hold a manifest record.
template <class T>
constexpr bool holds_record() {
  if constexpr (IsRecord<T>::value)
    return true;
  else if constexpr (base::detail::is_vector<T>::value || base::detail::is_optional<T>::value ||
                     base::detail::is_std_array<T>::value)
    return holds_record<typename T::value_type>();
  else if constexpr (base::detail::is_pair<T>::value)
    return holds_record<typename T::first_type>() || holds_record<typename T::second_type>();
  else
    return false;
}

// Reads one value of a record in `ctx`. Messages about a null get the words
// of `ctx`, except those of nested manifest records, which name their own
// findings: a layer's content is read as buffered content.
template <class T>
Result<T> read_value(const Value& v, Context ctx) {
  auto r = json::read<T>(v, ctx);
  if (!r && (v.is_null() || !holds_record<T>())) name_null(r.error(), ctx);
  return r;
}

inline std::string elements_text(std::string_view prefix, std::size_t n) {
  return std::string(prefix) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Reads a record's object form, or its array form from element `skip` on.
// `type_text` and `positional_text` are the expectations of the invalid-type
// and invalid-length messages.
template <base::Record T>
Result<T> read_record(const Value& v, Context ctx, std::string_view type_text, std::string_view positional_text,
                      std::size_t skip = 0) {
  constexpr auto fields = T::fields();
  constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
  T out{};
  std::optional<Error> err;
  if (v.is_object()) {
    std::array<bool, n> seen{};
    for (auto it = v.begin(); it != v.end() && !err; ++it) {
      const std::string& key = it.key();
      bool matched = false;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
           constexpr auto f = std::get<I>(fields);
           if (matched || f.name != key) return;
           matched = true;
           if (seen[I]) {
             err = json::duplicate_field(key);
             return;
           }
           auto r = read_value<typename decltype(f)::Member>(it.value(), ctx);
           if (!r) {
             err = std::move(r.error());
             return;
           }
           out.*(f.member) = std::move(*r);
           seen[I] = true;
         }()),
         ...);
      }
      (std::make_index_sequence<n>{});
    }
    if (err) return std::unexpected(std::move(*err));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         constexpr auto f = std::get<I>(fields);
         if (err || seen[I]) return;
         if (f.presence == base::Presence::Required)
           err = json::missing_field(f.name);
         else
           out.*(f.member) = f.default_value();
       }()),
       ...);
    }
    (std::make_index_sequence<n>{});
    if (err) return std::unexpected(std::move(*err));
    return out;
  }
  if (v.is_array()) {
    const std::size_t given = v.size() > skip ? v.size() - skip : 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         constexpr auto f = std::get<I>(fields);
         if (err) return;
         if (I < given) {
           auto r = read_value<typename decltype(f)::Member>(v[skip + I], ctx);
           if (!r) {
             err = std::move(r.error());
             return;
           }
           out.*(f.member) = std::move(*r);
         } else if (f.presence == base::Presence::Default) {
           out.*(f.member) = f.default_value();
         } else {
           err = json::invalid_length(I, positional_text);
         }
       }()),
       ...);
    }
    (std::make_index_sequence<n>{});
    if (err) return std::unexpected(std::move(*err));
    if (given > n) return std::unexpected(json::surplus_elements(given, n, ctx));
    return out;
  }
  return std::unexpected(json::invalid_type(describe(v, ctx), type_text));
}

// The plain form of a record: "struct Name", "struct Name with N elements".
template <base::Record T>
Result<T> read_struct(const Value& v, Context ctx) {
  const std::string type_text = "struct " + std::string(T::type_name);
  return read_record<T>(v, ctx, type_text, elements_text(type_text, std::tuple_size_v<decltype(T::fields())>));
}

}  // namespace quorvantis::format::manifest::detail
