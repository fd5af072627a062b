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
// data are std::variant with an ADL-visible `variant_info(Tag<V>)` (or a
// VariantDescription<V> specialisation) naming the alternatives and their
// kind, and saying how JSON tags them. A single-field
// record with `is_newtype = true` is transparent in JSON and prints as
// Name(value); one with `is_positional = true` is written and read only as
// the array of its fields ("a tuple of size N").
//
// Field forms beyond the plain required field:
//   or_default(make)       missing: the default (M{} or make())
//   missing_is_none()      an optional whose key may be missing (arrays need it)
//   omitted_if_default()   left out of the written form while it equals M{}
//   omitted_when(pred)     left out of the written form while pred(value)
//   tagged_by(key)         a variant whose alternative is named under `key`
//                          beside the field, the content under the field's own
//                          key ({"kind": "text", "value": "x"}); such a record
//                          has no array form
//   not_in_json(), not_printed()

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
  M (*make_default)() = nullptr;       // nullptr: the value-initialised M
  bool in_json = true;                 // written and read
  bool printed = true;                 // part of the printed form
  bool (*omit_when)(const M&) = nullptr;  // written only while this is false
  std::string_view tag_key;            // non-empty: the key naming the variant's alternative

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
  // Left out of the written form while pred(value) holds; read back as the
  // default when missing, so pred should hold for the default.
  constexpr Field omitted_when(bool (*pred)(const M&)) const {
    Field f = *this;
    f.omit_when = pred;
    if (f.presence == Presence::Required) f.presence = Presence::Default;
    return f;
  }
  // Left out of the written form while it equals the value-initialised M.
  constexpr Field omitted_if_default() const {
    return omitted_when(+[](const M& m) { return m == M{}; });
  }
  constexpr Field tagged_by(std::string_view key) const {
    Field f = *this;
    f.tag_key = key;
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
  return requires { requires T::is_newtype; };
}

template <class T>
constexpr bool is_positional_record() {
  return requires { requires T::is_positional; };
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
  std::string_view name;  // printed
  AltKind kind;
  std::string_view json = {};  // the JSON name when it differs from the printed one

  constexpr std::string_view json_name() const { return json.empty() ? name : json; }
};

// Whether an internal tag may also be the alternative's index.
enum class TagIndex : std::uint8_t { Never, Always, InBufferedContent };

// Without a tag key a variant is externally tagged: "Name" for a unit
// alternative, {"Name": content} otherwise. With one it is internally
// tagged: {tag_key: "Name", the alternative's fields...} or
// ["Name", fields...]; only unit and struct alternatives, whose fields are
// read as buffered content.
template <std::size_t N>
struct VariantInfo {
  std::string_view type_name;
  std::array<Alt, N> alts;
  std::string_view tag_key = {};
  TagIndex tag_index = TagIndex::Never;
};

template <class T>
struct is_std_variant : std::false_type {};
template <class... A>
struct is_std_variant<std::variant<A...>> : std::true_type {};

// A variant made only of standard types has no namespace for ADL to search:
// it is described by specialising VariantDescription<V> with a static
// constexpr `info` instead.
template <class V>
struct VariantDescription;

template <class V>
concept DataEnum = is_std_variant<V>::value &&
                   (requires { variant_info(Tag<V>{}); } || requires { VariantDescription<V>::info; });

template <DataEnum V>
constexpr auto variant_info_of() {
  if constexpr (requires { VariantDescription<V>::info; })
    return VariantDescription<V>::info;
  else
    return variant_info(Tag<V>{});
}

template <DataEnum V, std::size_t I>
constexpr Alt alt_of() {
  return variant_info_of<V>().alts[I];
}

// Whether every alternative holds a value: only such a variant may be
// tagged beside its field (Field::tagged_by).
template <class V>
constexpr bool holds_values() {
  if constexpr (DataEnum<V>) {
    for (const Alt& a : variant_info_of<V>().alts)
      if (a.kind != AltKind::Newtype) return false;
    return true;
  } else {
    return false;
  }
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

// ---- two descriptions of one thing ----
// A model record and its stored form describe many fields alike: the same
// name and type. Those are copied by assign_shared_fields; the rest the
// caller converts, and fields_correspond checks at compile time that no
// field of either side is left to neither. Both only need `fields()`.

namespace detail {

template <class T>
inline constexpr auto kFieldNames =
    std::apply([](auto... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, T::fields());

template <class T>
constexpr std::size_t field_named(std::string_view name) {
  for (std::size_t i = 0; i < kFieldNames<T>.size(); ++i)
    if (kFieldNames<T>[i] == name) return i;
  return kFieldNames<T>.size();
}

template <class T, std::size_t I>
using MemberOf = typename std::tuple_element_t<I, decltype(T::fields())>::Member;

// Field I of A has a field of the same name and type in B.
template <class A, class B, std::size_t I>
constexpr bool has_counterpart() {
  constexpr std::size_t j = field_named<B>(kFieldNames<A>[I]);
  if constexpr (j == kFieldNames<B>.size())
    return false;
  else
    return std::is_same_v<MemberOf<A, I>, MemberOf<B, j>>;
}

template <class A, class B, std::size_t N>
constexpr bool all_matched(const std::array<std::string_view, N>& converted) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto listed = [&](std::string_view name) {
      for (std::string_view c : converted)
        if (c == name) return true;
      return false;
    };
    return ((has_counterpart<A, B, I>() || listed(kFieldNames<A>[I])) && ...);
  }(std::make_index_sequence<kFieldNames<A>.size()>{});
}

}  // namespace detail

// Assigns each field of `to` that `from` has with the same name and type;
// from an rvalue the fields are moved.
template <class To, class From>
void assign_shared_fields(To& to, From&& from) {
  using F = std::remove_cvref_t<From>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (([&] {
       if constexpr (detail::has_counterpart<To, F, I>()) {
         constexpr auto t = std::get<I>(To::fields());
         constexpr auto f = std::get<detail::field_named<F>(t.name)>(F::fields());
         to.*(t.member) = std::forward<From>(from).*(f.member);
       }
     }()),
     ...);
  }(std::make_index_sequence<detail::kFieldNames<To>.size()>{});
}

// Whether every field of A and of B has its counterpart of the same name
// and type in the other, or is named in `converted`.
template <class A, class B, std::size_t N>
constexpr bool fields_correspond(const std::array<std::string_view, N>& converted) {
  return detail::all_matched<A, B>(converted) && detail::all_matched<B, A>(converted);
}

}  // namespace quorvantis::base
