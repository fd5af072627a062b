#pragma once
// Printed forms: the text a value shows in messages, diagnostics and
// identity strings, e.g. `PixelFormat { mode: Rgb, sample: U8, alpha: true }`,
// `LayerId(12)`, `Some(Normal)`, `[1.0, 2.5]`. Printed forms are hashed into
// identifiers and cache keys, so they are reproduced character for character.
//
// Records, named enumerations and data enumerations print from their field
// lists (record.h). A type with a form of its own specialises Debug<T>.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/base/shared_block.h"
#include "quorvantis/base/text.h"

namespace quorvantis::base {

template <class T, class = void>
struct Debug;

template <class T>
void write_debug(std::string& out, const T& v) {
  Debug<T>::write(out, v);
}

template <class T>
std::string debug_text(const T& v) {
  std::string s;
  write_debug(s, v);
  return s;
}

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... A>
struct is_tuple<std::tuple<A...>> : std::true_type {};
template <class T>
struct is_shared : std::false_type {};
template <class T>
struct is_shared<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct is_shared<SharedBlock<T>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

template <class Range>
void debug_list(std::string& out, const Range& r) {
  out += '[';
  bool first = true;
  for (const auto& e : r) {
    if (!first) out += ", ";
    first = false;
    write_debug(out, e);
  }
  out += ']';
}

// Writes `name: value` pairs of a record's printed fields, separated by ", ".
template <Record T>
void debug_fields(std::string& out, const T& v) {
  bool first = true;
  for_each_printed_field<T>([&](const auto& f) {
    out += first ? " { " : ", ";
    first = false;
    out += f.name;
    out += ": ";
    using F = std::decay_t<decltype(f)>;
    if constexpr (std::is_same_v<typename F::CodecType, OwnCodec>)
      write_debug(out, v.*(f.member));
    else
      F::CodecType::debug(out, v.*(f.member));
  });
  if (!first) out += " }";
}

}  // namespace detail

template <class T, class>
struct Debug {
  static void write(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      out += v ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
      append_float_debug(out, v);
    } else if constexpr (std::is_integral_v<T>) {
      out += std::to_string(v);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
      append_quoted_debug(out, v);
    } else if constexpr (NamedEnum<T>) {
      out += enum_name(v);
    } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value) {
      detail::debug_list(out, v);
    } else if constexpr (detail::is_optional<T>::value || detail::is_shared<T>::value) {
      // A shared block is optional: null prints as None.
      if (v) {
        out += "Some(";
        write_debug(out, *v);
        out += ')';
      } else {
        out += "None";
      }
    } else if constexpr (detail::is_pair<T>::value) {
      out += '(';
      write_debug(out, v.first);
      out += ", ";
      write_debug(out, v.second);
      out += ')';
    } else if constexpr (detail::is_tuple<T>::value) {
      out += '(';
      std::apply(
          [&](const auto&... e) {
            bool first = true;
            ((out += first ? "" : ", ", first = false, write_debug(out, e)), ...);
          },
          v);
      out += ')';
    } else if constexpr (detail::is_map<T>::value) {
      out += '{';
      bool first = true;
      for (const auto& [k, val] : v) {
        if (!first) out += ", ";
        first = false;
        write_debug(out, k);
        out += ": ";
        write_debug(out, val);
      }
      out += '}';
    } else if constexpr (Record<T>) {
      out += T::type_name;
      if constexpr (is_newtype_record<T>()) {
        out += '(';
        constexpr auto f = std::get<0>(T::fields());
        write_debug(out, v.*(f.member));
        out += ')';
      } else {
        detail::debug_fields(out, v);
      }
    } else if constexpr (DataEnum<T>) {
      visit_indexed(v, [&]<std::size_t I>(const auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        constexpr Alt a = alt_of<T, I>();
        out += a.name;
        if constexpr (a.kind == AltKind::Struct) {
          static_assert(Record<A>, "a struct variant holds a record");
          detail::debug_fields(out, alt);
        } else if constexpr (a.kind == AltKind::Newtype) {
          out += '(';
          write_debug(out, alt);
          out += ')';
        }
      });
    } else {
      static_assert(sizeof(T) == 0, "no printed form for this type: specialise Debug<T>");
    }
  }
};

}  // namespace quorvantis::base
