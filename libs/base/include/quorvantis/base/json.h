#pragma once
// The JSON record reader. Heavy (it includes nlohmann/json.hpp): include it
// only from .cpp files.
//
// Outside text is parsed once into a value tree (parse); records are then read
// from the tree through their field lists (record.h) with read<T>. The tree's
// objects hold each key once, in ascending byte order; a repeated key in the
// text keeps its last value.
//
// Failures carry one of the reader's message templates:
//   missing field `{}`              duplicate field `{}`
//   invalid length {}, expected {}  invalid type: {}, expected {}
//   invalid value: {}, expected {}  unknown variant `{}`, expected {}
//
// Records are read in one of two contexts. Direct: the node comes from the
// tree itself. Buffered: the node lies inside an object whose type was chosen
// by a tag key, and was copied first. They differ in the text for surplus
// array elements ("fewer elements in array" against "N elements in
// sequence") and in whether a struct variant's body may be an array.

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"

namespace quorvantis::base::json {

// A syntax error in the text, with its 1-based line and column.
struct ParseError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Parses outside text into a value tree; nesting deeper than max_depth is refused.
std::expected<Value, ParseError> parse(std::string_view text, std::size_t max_depth = 128);

// Writes a parsed value (for records that keep arbitrary JSON, such as command parameters).
void write_value(Writer& w, const Value& v);

// The description of a value in messages: "unit value", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);

Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_length(std::size_t n, std::string_view expected);
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
// The expectation text listing variant names: "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
std::string one_of(std::span<const std::string_view> names);
// The message for array elements left over after the last field.
Error surplus_elements(std::size_t len, std::size_t consumed, Context ctx);

template <class T, class = void>
struct Read;

template <class T>
Result<T> read(const Value& v, Context ctx = Context::Direct) {
  return Read<T>::read(v, ctx);
}

// Parses text and reads a T from it in the direct context.
template <class T>
Result<T> read_text(std::string_view text) {
  auto tree = parse(text);
  if (!tree) return std::unexpected(Error{tree.error().message});
  return read<T>(*tree, Context::Direct);
}

template <class T>
std::string expecting() {
  return Read<T>::expecting();
}

namespace detail {

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::size_t>)
    return "usize";
  else
    return "integer";
}

template <class I>
Result<I> read_int(const Value& v) {
  constexpr std::string_view name = int_name<I>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(u);
    return std::unexpected(invalid_value(describe(v), name));
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<I>) {
      if (i >= std::numeric_limits<I>::min() && i <= std::numeric_limits<I>::max()) return static_cast<I>(i);
    } else {
      if (i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<I>::max()) return static_cast<I>(i);
    }
    return std::unexpected(invalid_value(describe(v), name));
  }
  return std::unexpected(invalid_type(describe(v), name));
}

template <class F>
Result<F> read_float(const Value& v) {
  if (v.is_number_unsigned()) return static_cast<F>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<F>(v.get<std::int64_t>());
  if (v.is_number_float()) return static_cast<F>(v.get<double>());
  return std::unexpected(invalid_type(describe(v), std::is_same_v<F, float> ? "f32" : "f64"));
}

template <class F>
Result<typename F::Member> read_field_value(const F& f, const Value& v, Context ctx) {
  (void)f;
  if constexpr (std::is_same_v<typename F::CodecType, OwnCodec>)
    return json::read<typename F::Member>(v, ctx);
  else
    return F::CodecType::read(v, ctx);
}

inline std::string elements_text(std::string_view prefix, std::size_t n) {
  return std::string(prefix) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace detail

// Reads a record's keyed form (an object) or positional form (an array, when
// accept_array). type_text and positional_text are the expectation texts
// ("struct Locks", "struct Locks with 5 elements").
template <Record T>
Result<T> read_fields(const Value& v, Context ctx, std::string_view type_text, std::string_view positional_text,
                      bool accept_array = true) {
  constexpr auto fields = T::fields();
  constexpr std::size_t n = std::tuple_size_v<decltype(fields)>;
  T out{};
  if (v.is_object()) {
    std::array<bool, n> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      std::optional<Error> err;
      bool matched = false;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (([&] {
           constexpr auto f = std::get<I>(fields);
           if constexpr (f.in_json) {
             if (matched || f.name != key) return;
             matched = true;
             if (seen[I]) {
               err = duplicate_field(key);
               return;
             }
             auto r = detail::read_field_value(f, it.value(), ctx);
             if (!r) {
               err = std::move(r.error());
               return;
             }
             out.*(f.member) = std::move(*r);
             seen[I] = true;
           }
         }()),
         ...);
      }
      (std::make_index_sequence<n>{});
      if (err) return std::unexpected(std::move(*err));
    }
    std::optional<Error> err;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         constexpr auto f = std::get<I>(fields);
         if constexpr (f.in_json) {
           if (err || seen[I]) return;
           if (f.presence == Presence::Required)
             err = missing_field(f.name);
           else
             out.*(f.member) = f.default_value();
         }
       }()),
       ...);
    }
    (std::make_index_sequence<n>{});
    if (err) return std::unexpected(std::move(*err));
    return out;
  }
  if (v.is_array() && accept_array) {
    std::size_t pos = 0;    // elements consumed
    std::size_t index = 0;  // position of the field among the JSON fields
    std::optional<Error> err;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         constexpr auto f = std::get<I>(fields);
         if constexpr (f.in_json) {
           if (err) return;
           std::size_t at = index++;
           if (pos < v.size()) {
             auto r = detail::read_field_value(f, v[pos], ctx);
             ++pos;
             if (!r) {
               err = std::move(r.error());
               return;
             }
             out.*(f.member) = std::move(*r);
           } else if (f.presence == Presence::Default) {
             out.*(f.member) = f.default_value();
           } else {
             // Like a derived sequence visitor: the position of the missing
             // field, which equals the count present unless a defaulted
             // field came before it.
             err = invalid_length(at, positional_text);
           }
         }
       }()),
       ...);
    }
    (std::make_index_sequence<n>{});
    if (err) return std::unexpected(std::move(*err));
    if (pos < v.size()) return std::unexpected(surplus_elements(v.size(), pos, ctx));
    return out;
  }
  return std::unexpected(invalid_type(describe(v), type_text));
}

// Reads an array of exactly N elements (a fixed array or a tuple).
template <class T, std::size_t N>
Result<std::array<T, N>> read_fixed(const Value& v, Context ctx, std::string_view expected) {
  if (!v.is_array()) return std::unexpected(invalid_type(describe(v), expected));
  if (v.size() < N) return std::unexpected(invalid_length(v.size(), expected));
  if (v.size() > N) return std::unexpected(surplus_elements(v.size(), N, ctx));
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto r = json::read<T>(v[i], ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    out[i] = std::move(*r);
  }
  return out;
}

// The common first step of reading an enumeration: a name alone, or an
// object with one key. Returns the name and the value under it (null when
// given as a text).
struct VariantSelector {
  std::string name;
  const Value* body = nullptr;  // nullptr: given as a text
};
Result<VariantSelector> read_variant_selector(const Value& v);

// The value under a variant without data: null, or in buffered content also
// an empty object (a tagged record's copy holds {} for a unit).
inline bool is_unit_body(const Value& body, Context ctx) {
  return body.is_null() || (ctx == Context::Buffered && body.is_object() && body.empty());
}

// The in-memory value tree of a record (objects keyed in byte order,
// single-precision floats widened exactly), or the path of its first number
// that JSON cannot hold.
template <class T>
std::expected<Value, NonFinite> to_value(const T& v) {
  Writer w(Writer::Style::Tree);
  write(w, v);
  if (w.non_finite()) return std::unexpected(*w.non_finite());
  return w.take_tree();
}

template <class T, class>
struct Read {
  static std::string expecting() {
    using base::detail::is_optional;
    using base::detail::is_pair;
    using base::detail::is_shared;
    using base::detail::is_std_array;
    using base::detail::is_vector;
    if constexpr (std::is_same_v<T, bool>)
      return "a boolean";
    else if constexpr (std::is_same_v<T, float>)
      return "f32";
    else if constexpr (std::is_same_v<T, double>)
      return "f64";
    else if constexpr (std::is_integral_v<T>)
      return std::string(detail::int_name<T>());
    else if constexpr (std::is_same_v<T, std::string>)
      return "a string";
    else if constexpr (is_vector<T>::value)
      return "a sequence";
    else if constexpr (is_std_array<T>::value)
      return "an array of length " + std::to_string(std::tuple_size_v<T>);
    else if constexpr (is_pair<T>::value)
      return "a tuple of size 2";
    else if constexpr (is_optional<T>::value)
      return json::expecting<typename T::value_type>();
    else if constexpr (is_shared<T>::value)
      return json::expecting<std::remove_const_t<typename T::element_type>>();
    else if constexpr (Record<T>) {
      if constexpr (is_newtype_record<T>()) {
        using M = typename std::decay_t<decltype(std::get<0>(T::fields()))>::Member;
        return json::expecting<M>();
      } else {
        return "struct " + std::string(T::type_name);
      }
    } else
      return "string or map";
  }

  static Result<T> read(const Value& v, Context ctx) {
    using base::detail::is_map;
    using base::detail::is_optional;
    using base::detail::is_pair;
    using base::detail::is_shared;
    using base::detail::is_std_array;
    using base::detail::is_vector;
    if constexpr (std::is_same_v<T, bool>) {
      if (v.is_boolean()) return v.get<bool>();
      return std::unexpected(invalid_type(describe(v), "a boolean"));
    } else if constexpr (std::is_floating_point_v<T>) {
      return detail::read_float<T>(v);
    } else if constexpr (std::is_integral_v<T>) {
      return detail::read_int<T>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (v.is_string()) return v.get<std::string>();
      return std::unexpected(invalid_type(describe(v), "a string"));
    } else if constexpr (std::is_same_v<T, Value>) {
      return v;
    } else if constexpr (is_vector<T>::value) {
      if (!v.is_array()) return std::unexpected(invalid_type(describe(v), "a sequence"));
      T out;
      out.reserve(v.size());
      for (const auto& e : v) {
        auto r = json::read<typename T::value_type>(e, ctx);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
      }
      return out;
    } else if constexpr (is_std_array<T>::value) {
      constexpr std::size_t N = std::tuple_size_v<T>;
      return read_fixed<typename T::value_type, N>(v, ctx, "an array of length " + std::to_string(N));
    } else if constexpr (is_pair<T>::value) {
      constexpr std::string_view expected = "a tuple of size 2";
      if (!v.is_array()) return std::unexpected(invalid_type(describe(v), expected));
      if (v.size() < 2) return std::unexpected(invalid_length(v.size(), expected));
      auto a = json::read<typename T::first_type>(v[0], ctx);
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = json::read<typename T::second_type>(v[1], ctx);
      if (!b) return std::unexpected(std::move(b.error()));
      if (v.size() > 2) return std::unexpected(surplus_elements(v.size(), 2, ctx));
      return T{std::move(*a), std::move(*b)};
    } else if constexpr (is_optional<T>::value) {
      if (v.is_null()) return T{};
      auto r = json::read<typename T::value_type>(v, ctx);
      if (!r) return std::unexpected(std::move(r.error()));
      return T{std::move(*r)};
    } else if constexpr (is_shared<T>::value) {
      using E = std::remove_const_t<typename T::element_type>;
      if (v.is_null()) return T{};
      auto r = json::read<E>(v, ctx);
      if (!r) return std::unexpected(std::move(r.error()));
      return T{std::make_shared<E>(std::move(*r))};
    } else if constexpr (is_map<T>::value) {
      if (!v.is_object()) return std::unexpected(invalid_type(describe(v), "a map"));
      T out;
      for (auto it = v.begin(); it != v.end(); ++it) {
        auto r = json::read<typename T::mapped_type>(it.value(), ctx);
        if (!r) return std::unexpected(std::move(r.error()));
        out.emplace(it.key(), std::move(*r));
      }
      return out;
    } else if constexpr (NamedEnum<T>) {
      auto sel = read_variant_selector(v);
      if (!sel) return std::unexpected(std::move(sel.error()));
      auto names = enum_names(T{});
      for (std::size_t i = 0; i < std::size(names); ++i) {
        if (names[i] != sel->name) continue;
        if (sel->body && !is_unit_body(*sel->body, ctx))
          return std::unexpected(invalid_type(describe(*sel->body), "unit"));
        return static_cast<T>(i);
      }
      return std::unexpected(
          unknown_variant(sel->name, std::span<const std::string_view>(std::data(names), std::size(names))));
    } else if constexpr (Record<T>) {
      if constexpr (is_newtype_record<T>()) {
        constexpr auto f = std::get<0>(T::fields());
        auto r = detail::read_field_value(f, v, ctx);
        if (!r) return std::unexpected(std::move(r.error()));
        T out{};
        out.*(f.member) = std::move(*r);
        return out;
      } else {
        std::string type_text = "struct " + std::string(T::type_name);
        return read_fields<T>(v, ctx, type_text, detail::elements_text(type_text, json_field_count<T>()));
      }
    } else if constexpr (DataEnum<T>) {
      return read_data_enum(v, ctx);
    } else {
      static_assert(sizeof(T) == 0, "no JSON reader for this type: specialise json::Read<T>");
    }
  }

 private:
  template <std::size_t I = 0>
  static Result<T> read_alt(std::size_t index, const VariantSelector& sel, Context ctx) {
    if constexpr (I < std::variant_size_v<T>) {
      if (index != I) return read_alt<I + 1>(index, sel, ctx);
      using A = std::variant_alternative_t<I, T>;
      constexpr auto info = variant_info(Tag<T>{});
      constexpr Alt a = alt_of<T, I>();
      if constexpr (a.kind == AltKind::Unit) {
        if (sel.body && !is_unit_body(*sel.body, ctx))
          return std::unexpected(invalid_type(describe(*sel.body), "unit"));
        return T{std::in_place_index<I>};
      } else if constexpr (a.kind == AltKind::Newtype) {
        if (!sel.body) return std::unexpected(invalid_type("unit variant", "newtype variant"));
        auto r = json::read<A>(*sel.body, ctx);
        if (!r) return std::unexpected(std::move(r.error()));
        return T{std::in_place_index<I>, std::move(*r)};
      } else {
        static_assert(Record<A>, "a struct variant holds a record");
        if (!sel.body) return std::unexpected(invalid_type("unit variant", "struct variant"));
        bool accept_array = ctx == Context::Buffered;
        if (!sel.body->is_object() && !(accept_array && sel.body->is_array()))
          return std::unexpected(invalid_type(describe(*sel.body), "struct variant"));
        std::string type_text = "struct variant " + std::string(info.type_name) + "::" + std::string(a.name);
        auto r = read_fields<A>(*sel.body, ctx, type_text, detail::elements_text(type_text, json_field_count<A>()),
                                accept_array);
        if (!r) return std::unexpected(std::move(r.error()));
        return T{std::in_place_index<I>, std::move(*r)};
      }
    } else {
      return std::unexpected(Error{"variant index out of range"});
    }
  }

  static Result<T> read_data_enum(const Value& v, Context ctx) {
    constexpr auto info = variant_info(Tag<T>{});
    auto sel = read_variant_selector(v);
    if (!sel) return std::unexpected(std::move(sel.error()));
    for (std::size_t i = 0; i < info.alts.size(); ++i)
      if (info.alts[i].name == sel->name) return read_alt(i, *sel, ctx);
    std::array<std::string_view, info.alts.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = info.alts[i].name;
    return std::unexpected(unknown_variant(sel->name, names));
  }
};

}  // namespace quorvantis::base::json
