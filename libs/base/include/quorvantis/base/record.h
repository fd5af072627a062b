#pragma once
// Describing a record once.
//
// A record is a plain struct that lists its fields in a static constexpr
// `fields()` tuple and names itself in `type_name`. That one list drives the
// JSON reader (json.h), the JSON writer (json_writer.h), the printed form
// (debug.h) and the finiteness walk, so a record never carries hand-written
// walks of its own:
//
//   struct Locks {
//     bool transparency = false;
//     bool all = false;
//     static constexpr std::string_view type_name = "Locks";
//     static constexpr auto fields() {
//       return std::tuple{field("transparency", &Locks::transparency),
//                         field("all", &Locks::all).or_default()};
//     }
//     bool operator==(const Locks&) const = default;
//   };
//
// Enumerations without data are `enum class` with an ADL-visible
// `enum_names(E)` returning their member names in order. Enumerations with
// data are std::variant with an ADL-visible `variant_info(Tag<V>)` naming the
// alternatives and their kind. A single-field record with `is_newtype = true`
// is transparent in JSON and prints as Name(value).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvantis::base {

template <class T>
struct Tag {
  using type = T;
};

// How a missing field is treated when reading.
enum class Presence : std::uint8_t {
  Required,       // missing: "missing field" (keyed) or "invalid length" (positional)
  Default,        // missing in either form: the field's default
  MissingIsNone,  // keyed form: absent optional; positional form: required
};

// Marker: the field uses the codec of its own type.
struct OwnCodec {};

template <class C, class M, class Codec = OwnCodec>
struct Field {
  using Class = C;
  using Member = M;
  using CodecType = Codec;

  std::string_view name;
  M C::*member;
  Presence presence = Presence::Required;
  M (*make_default)() = nullptr;  // nullptr: the value-initialised M
  bool in_json = true;            // written and read
  bool printed = true;            // part of the printed form

  // The field may be missing; it then takes M{} or make().
  constexpr Field or_default(M (*make)() = nullptr) const {
    Field f = *this;
    f.presence = Presence::Default;
    f.make_default = make;
    return f;
  }
  // An optional field that reads as absent when its key is missing.
  constexpr Field missing_is_none() const {
    Field f = *this;
    f.presence = Presence::MissingIsNone;
    return f;
  }
  constexpr Field not_in_json() const {
    Field f = *this;
    f.in_json = false;
    return f;
  }
  constexpr Field not_printed() const {
    Field f = *this;
    f.printed = false;
    return f;
  }
  M default_value() const { return make_default ? make_default() : M{}; }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
  return Field<C, M>{name, member};
}

// A field read and written by a codec of its own: a struct with the static
// members `read`, `write`, `expecting` and `debug` for M (see json.h).
template <class Codec, class C, class M>
constexpr Field<C, M, Codec> field_with(std::string_view name, M C::*member) {
  return Field<C, M, Codec>{name, member};
}

template <class T>
concept Record = requires {
  T::fields();
  { T::type_name } -> std::convertible_to<std::string_view>;
};

template <class T>
constexpr bool is_newtype_record() {
  if constexpr (requires { T::is_newtype; })
    return T::is_newtype;
  else
    return false;
}

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { enum_names(e) };
};

template <NamedEnum E>
constexpr std::string_view enum_name(E e) {
  auto names = enum_names(e);
  auto i = static_cast<std::size_t>(e);
  return i < std::size(names) ? names[i] : std::string_view{"?"};
}

enum class AltKind : std::uint8_t { Unit, Newtype, Struct };

struct Alt {
  std::string_view name;
  AltKind kind;
};

template <std::size_t N>
struct VariantInfo {
  std::string_view type_name;
  std::array<Alt, N> alts;
};

template <class T>
struct is_std_variant : std::false_type {};
template <class... A>
struct is_std_variant<std::variant<A...>> : std::true_type {};

template <class V>
concept DataEnum = is_std_variant<V>::value && requires { variant_info(Tag<V>{}); };

template <DataEnum V, std::size_t I>
constexpr Alt alt_of() {
  return variant_info(Tag<V>{}).alts[I];
}

// Calls fn.template operator()<I>(alternative) for the held alternative, with
// its index known at compile time so that each kind compiles only its branch.
template <DataEnum V, class Fn>
void visit_indexed(const V& v, Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((v.index() == I ? (fn.template operator()<I>(std::get<I>(v)), true) : false) || ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// Number of fields that take part in JSON.
template <Record T>
constexpr std::size_t json_field_count() {
  return std::apply([](auto... f) { return (std::size_t{0} + ... + (f.in_json ? 1u : 0u)); }, T::fields());
}

// Calls fn(field) for every field, in declaration order.
template <Record T, class Fn>
constexpr void for_each_field(Fn&& fn) {
  std::apply([&](auto... f) { (fn(f), ...); }, T::fields());
}

// Calls fn(field) for the fields that take part in JSON, in declaration
// order. The choice is made at compile time, so a field kept out of JSON
// needs no reader or writer for its type.
template <Record T, class Fn>
constexpr void for_each_json_field(Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       constexpr auto f = std::get<I>(T::fields());
       if constexpr (f.in_json) fn(f);
     }()),
     ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(T::fields())>>{});
}

// The same for the fields of the printed form.
template <Record T, class Fn>
constexpr void for_each_printed_field(Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       constexpr auto f = std::get<I>(T::fields());
       if constexpr (f.printed) fn(f);
     }()),
     ...);
  }(std::make_index_sequence<std::tuple_size_v<decltype(T::fields())>>{});
}

}  // namespace quorvantis::base
