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
// A null found where something else was expected is named by the reading
// rules in force (json_fwd.h): "unit value" unless a type asks for "null".
//
// Records are read in one of two contexts (json_fwd.h): Direct, or Buffered
// for what lies inside an object whose type was chosen by a tag key. They
// differ in the text for surplus array elements ("fewer elements in array"
// against "N elements in sequence"), in whether a struct variant's body may
// be an array and whether a unit variant may be written {"Name": {}}.
//
// One walk reads every record, from a value tree here and straight from text
// in json_text.h: read_record<T>(in, texts) over a source `in`.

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

// The description of a value in messages: "unit value" (or "null", as `ctx`
// says), "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe(const Value& v, Context ctx = {});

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

// The context a T is read in: the reading rules of T applied to `ctx`.
// A record names its rules in a static member `read_rules`, any type in an
// ADL-visible function `read_rules(Tag<T>)`.
template <class T>
constexpr ReadRules read_rules_of() {
  if constexpr (requires { T::read_rules; })
    return T::read_rules;
  else if constexpr (requires { read_rules(Tag<T>{}); })
    return read_rules(Tag<T>{});
  else
    return ReadRules{};
}

template <class T>
constexpr Context enter(Context ctx) {
  if constexpr (Record<T> || NamedEnum<T> || DataEnum<T> || requires { read_rules(Tag<T>{}); }) {
    constexpr ReadRules rules = read_rules_of<T>();
    if (ctx.null_word == NullWord::ByForm && rules.null_word != NullWord::ByForm)
      ctx.null_word = ctx.buffered() ? NullWord::UnitValue : NullWord::Null;
    if (ctx.null_word == NullWord::Inherit) ctx.null_word = rules.null_word;
    if (rules.buffered) ctx.form = Context::Form::Buffered;
  }
  return ctx;
}

template <class T>
Result<T> read(const Value& v, Context ctx) {
  return Read<T>::read(v, enter<T>(ctx));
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

// The common first step of reading an enumeration: a name alone, or an
// object with one key. Returns the name and the value under it (null when
// given as a text).
struct VariantSelector {
  std::string name;
  const Value* body = nullptr;  // nullptr: given as a text
};
Result<VariantSelector> read_variant_selector(const Value& v, Context ctx = {});

// The value under a variant without data: null, or in buffered content also
// an empty object (a tagged record's copy holds {} for a unit).
inline bool is_unit_body(const Value& body, Context ctx) {
  return body.is_null() || (ctx.buffered() && body.is_object() && body.empty());
}

// The index among `names` that an internal tag names: a name, or where
// `index_allowed` also the index itself.
Result<std::size_t> read_tag(const Value& tag, Context ctx, std::span<const std::string_view> names,
                             bool index_allowed);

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
Result<I> read_int(const Value& v, Context ctx) {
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
  return std::unexpected(invalid_type(describe(v, ctx), name));
}

template <class F>
Result<F> read_float(const Value& v, Context ctx) {
  if (v.is_number_unsigned()) return static_cast<F>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<F>(v.get<std::int64_t>());
  if (v.is_number_float()) return static_cast<F>(v.get<double>());
  return std::unexpected(invalid_type(describe(v, ctx), std::is_same_v<F, float> ? "f32" : "f64"));
}

template <class F>
Result<typename F::Member> read_field_value(const F&, const Value& v, Context ctx) {
  if constexpr (std::is_same_v<typename F::CodecType, OwnCodec>)
    return json::read<typename F::Member>(v, ctx);
  else
    return F::CodecType::read(v, ctx);
}

template <DataEnum V>
constexpr auto json_names() {
  constexpr auto info = variant_info_of<V>();
  std::array<std::string_view, info.alts.size()> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = info.alts[i].json_name();
  return a;
}

// Builds alternative `index` of V from make.template operator()<I>(), which
// gives the alternative's value or an error.
template <class V, class Make>
Result<V> make_alternative(std::size_t index, Make&& make) {
  Result<V> out = std::unexpected(Error{"variant index out of range"});
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I && ([&] {
              auto r = make.template operator()<I>();
              if (r)
                out = V{std::in_place_index<I>, std::move(*r)};
              else
                out = std::unexpected(std::move(r.error()));
              return true;
            }())) ||
           ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
  return out;
}

// The position of `name` among `names`, or names.size().
inline std::size_t name_index(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return names.size();
}

inline std::string elements_text(std::string_view prefix, std::size_t n) {
  return std::string(prefix) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// What the walk needs to know of a field at run time.
struct FieldRow {
  std::string_view name;
  std::string_view tag_key;
  Presence presence;
  bool in_json;
};

template <Record T>
inline constexpr auto kFieldRows = std::apply(
    [](auto... f) { return std::array<FieldRow, sizeof...(f)>{FieldRow{f.name, f.tag_key, f.presence, f.in_json}...}; },
    T::fields());

template <Record T>
constexpr bool has_tagged_field() {
  for (const FieldRow& r : kFieldRows<T>)
    if (!r.tag_key.empty()) return true;
  return false;
}

// The index of the JSON field named `key`, or the number of fields.
template <Record T>
std::size_t field_index(std::string_view key) {
  const auto& rows = kFieldRows<T>;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].in_json && rows[i].name == key) return i;
  return rows.size();
}

// Reads field `i` of `out` from the source's current value (`read`), or
// gives it its default.
template <Record T, class In>
std::optional<Error> field_step(std::size_t i, In& in, T& out, bool read) {
  std::optional<Error> err;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((i == I && ([&] {
              constexpr auto f = std::get<I>(T::fields());
              if constexpr (f.in_json) {
                if (!read) {
                  out.*(f.member) = f.default_value();
                  return true;
                }
                auto r = in.value(f);
                if (r)
                  out.*(f.member) = std::move(*r);
                else
                  err = std::move(r.error());
              }
              return true;
            }())) ||
           ...);
  }(std::make_index_sequence<kFieldRows<T>.size()>{});
  return err;
}

}  // namespace detail

// The expectation texts of a record form: the invalid-type text ("struct
// Locks"), the invalid-length text of its array form ("struct Locks with 5
// elements") and whether it has one.
struct RecordTexts {
  std::string type;
  std::string positional;
  bool accept_array = true;
};

template <Record T>
RecordTexts record_texts(std::string_view type_text) {
  if constexpr (is_positional_record<T>()) {
    std::string t = "a tuple of size " + std::to_string(json_field_count<T>());
    return {t, t, true};
  } else {
    return {std::string(type_text), detail::elements_text(type_text, json_field_count<T>()),
            !detail::has_tagged_field<T>()};
  }
}

enum class Shape : std::uint8_t { Object, Array, Other };

// Reads a record from a source: its keyed form (an object: unknown keys
// skipped, each key once, missing keys their defaults or "missing field")
// or its positional form (an array of the JSON fields in declaration order,
// trailing defaulted fields optional). A source is the tree (TreeIn below) or
// the text reader (json_text.h); it gives
//   shape(), members(fn(key) -> optional<Error>), begin_elements(),
//   next_element(), end_elements(), value(field), has(key), fail(error),
//   type_error(expected).
template <Record T, class In>
Result<T> read_record(In& in, const RecordTexts& texts) {
  const auto& rows = detail::kFieldRows<T>;
  constexpr std::size_t n = detail::kFieldRows<T>.size();
  T out{};
  auto shape = in.shape();
  if (!shape) return std::unexpected(std::move(shape.error()));
  if (*shape == Shape::Object && !is_positional_record<T>()) {
    std::array<bool, n> seen{};
    auto walked = in.members([&](std::string_view key) -> std::optional<Error> {
      std::size_t i = detail::field_index<T>(key);
      if (i == n) return std::nullopt;
      if (seen[i]) return in.fail(duplicate_field(key));
      seen[i] = true;
      return detail::field_step(i, in, out, true);
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    for (std::size_t i = 0; i < n; ++i) {
      if (!rows[i].in_json || seen[i]) continue;
      if (rows[i].presence == Presence::Required) {
        // A variant tagged beside its field misses its tag first.
        bool tag_missing = !rows[i].tag_key.empty() && !in.has(rows[i].tag_key);
        return std::unexpected(in.fail(missing_field(tag_missing ? rows[i].tag_key : rows[i].name)));
      }
      detail::field_step(i, in, out, false);
    }
    return out;
  }
  if (*shape == Shape::Array && texts.accept_array) {
    if (auto b = in.begin_elements(); !b) return std::unexpected(std::move(b.error()));
    std::size_t at = 0;  // position of the field among the JSON fields
    for (std::size_t i = 0; i < n; ++i) {
      if (!rows[i].in_json) continue;
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (*more) {
        if (auto err = detail::field_step(i, in, out, true)) return std::unexpected(std::move(*err));
      } else if (rows[i].presence == Presence::Default) {
        detail::field_step(i, in, out, false);
      } else {
        // The position of the missing field, which equals the count present
        // unless a defaulted field came before it.
        return std::unexpected(in.fail(invalid_length(at, texts.positional)));
      }
      ++at;
    }
    if (auto end = in.end_elements(); !end) return std::unexpected(std::move(end.error()));
    return out;
  }
  return std::unexpected(in.type_error(texts.type));
}

// A node of the value tree as a source of the record walk; an array's
// elements are taken from `skip` on.
class TreeIn {
 public:
  TreeIn(const Value& v, Context ctx, std::size_t skip = 0) : v_(v), ctx_(ctx), skip_(skip) {}

  Result<Shape> shape() const { return v_.is_object() ? Shape::Object : v_.is_array() ? Shape::Array : Shape::Other; }

  template <class Fn>
  Result<void> members(Fn&& fn) {
    for (auto it = v_.begin(); it != v_.end(); ++it) {
      cur_ = &it.value();
      if (auto err = fn(std::string_view(it.key()))) return std::unexpected(std::move(*err));
    }
    return {};
  }

  Result<void> begin_elements() {
    pos_ = skip_;
    return {};
  }
  Result<bool> next_element() {
    if (pos_ >= v_.size()) return false;
    cur_ = &v_[pos_++];
    return true;
  }
  Result<void> end_elements() const {
    if (pos_ < v_.size()) return std::unexpected(surplus_elements(v_.size() - skip_, pos_ - skip_, ctx_));
    return {};
  }

  bool has(std::string_view key) const { return v_.is_object() && v_.contains(key); }
  Error fail(Error e) const { return e; }
  Error type_error(std::string_view expected) const { return invalid_type(describe(v_, ctx_), expected); }

  template <class F>
  Result<typename F::Member> value(const F& f) const {
    using M = typename F::Member;
    if constexpr (holds_values<M>()) {
      if (!f.tag_key.empty()) return tagged_value<M>(f.tag_key);
    }
    return detail::read_field_value(f, *cur_, ctx_);
  }

 private:
  // A variant whose alternative is named under `tag_key` beside the current
  // value, like an enumeration without data in buffered content.
  template <class V>
  Result<V> tagged_value(std::string_view tag_key) const {
    static constexpr auto names = detail::json_names<V>();
    auto it = v_.find(tag_key);
    if (it == v_.end()) return std::unexpected(missing_field(tag_key));
    Context tag_ctx = ctx_;
    tag_ctx.form = Context::Form::Buffered;
    auto sel = read_variant_selector(*it, tag_ctx);
    if (!sel) return std::unexpected(std::move(sel.error()));
    if (sel->body && !is_unit_body(*sel->body, tag_ctx))
      return std::unexpected(invalid_type(describe(*sel->body, ctx_), "unit"));
    std::size_t index = detail::name_index(names, sel->name);
    if (index == names.size()) return std::unexpected(unknown_variant(sel->name, names));
    return detail::make_alternative<V>(
        index, [&]<std::size_t I>() { return json::read<std::variant_alternative_t<I, V>>(*cur_, ctx_); });
  }

  const Value& v_;
  Context ctx_;
  std::size_t skip_;
  std::size_t pos_ = 0;
  const Value* cur_ = nullptr;
};

// Reads a record's keyed or positional form from a tree node.
template <Record T>
Result<T> read_fields(const Value& v, Context ctx, const RecordTexts& texts, std::size_t skip = 0) {
  TreeIn in(v, ctx, skip);
  return read_record<T>(in, texts);
}

// Reads an array of exactly N elements (a fixed array or a tuple).
template <class T, std::size_t N>
Result<std::array<T, N>> read_fixed(const Value& v, Context ctx, std::string_view expected) {
  if (!v.is_array()) return std::unexpected(invalid_type(describe(v, ctx), expected));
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

namespace detail {

template <DataEnum V>
std::string variant_expecting() {
  constexpr auto info = variant_info_of<V>();
  if constexpr (info.tag_key.empty())
    return "string or map";
  else
    return "internally tagged enum " + std::string(info.type_name);
}

template <DataEnum V, std::size_t I>
std::string struct_variant_text() {
  constexpr auto info = variant_info_of<V>();
  return "struct variant " + std::string(info.type_name) + "::" + std::string(info.alts[I].name);
}

// An externally tagged variant: "Name" or {"Name": content}.
template <DataEnum V>
Result<V> read_external(const Value& v, Context ctx) {
  static constexpr auto names = json_names<V>();
  auto sel = read_variant_selector(v, ctx);
  if (!sel) return std::unexpected(std::move(sel.error()));
  std::size_t index = name_index(names, sel->name);
  if (index == names.size()) return std::unexpected(unknown_variant(sel->name, names));
  return make_alternative<V>(index, [&]<std::size_t I>() -> Result<std::variant_alternative_t<I, V>> {
    using A = std::variant_alternative_t<I, V>;
    constexpr AltKind kind = alt_of<V, I>().kind;
    const Value* body = sel->body;
    if constexpr (kind == AltKind::Unit) {
      if (body && !is_unit_body(*body, ctx)) return std::unexpected(invalid_type(describe(*body, ctx), "unit"));
      return A{};
    } else if constexpr (kind == AltKind::Newtype) {
      if (!body) return std::unexpected(invalid_type("unit variant", "newtype variant"));
      return json::read<A>(*body, ctx);
    } else {
      static_assert(Record<A>, "a struct variant holds a record");
      if (!body) return std::unexpected(invalid_type("unit variant", "struct variant"));
      if (!body->is_object() && !(ctx.buffered() && body->is_array()))
        return std::unexpected(invalid_type(describe(*body, ctx), "struct variant"));
      return read_fields<A>(*body, ctx, record_texts<A>(struct_variant_text<V, I>()));
    }
  });
}

// An internally tagged variant: {tag: "Name", fields...} or ["Name", fields...].
template <DataEnum V>
Result<V> read_internal(const Value& v, Context ctx) {
  constexpr auto info = variant_info_of<V>();
  static constexpr auto names = json_names<V>();
  const Value* tag = nullptr;
  std::size_t skip = 0;
  if (v.is_object()) {
    auto it = v.find(info.tag_key);
    if (it == v.end()) return std::unexpected(missing_field(info.tag_key));
    tag = &*it;
  } else if (v.is_array()) {
    if (v.empty()) return std::unexpected(missing_field(info.tag_key));
    tag = &v[0];
    skip = 1;
  } else {
    return std::unexpected(invalid_type(describe(v, ctx), variant_expecting<V>()));
  }
  bool index_allowed = info.tag_index == TagIndex::Always ||
                       (info.tag_index == TagIndex::InBufferedContent && ctx.buffered());
  auto index = read_tag(*tag, ctx, names, index_allowed);
  if (!index) return std::unexpected(std::move(index.error()));
  Context body = ctx;
  body.form = Context::Form::Buffered;
  return make_alternative<V>(*index, [&]<std::size_t I>() -> Result<std::variant_alternative_t<I, V>> {
    using A = std::variant_alternative_t<I, V>;
    constexpr AltKind kind = alt_of<V, I>().kind;
    static_assert(kind != AltKind::Newtype, "an internally tagged variant holds records or nothing");
    if constexpr (kind == AltKind::Unit) {
      // Like a record without fields: an object's other keys are skipped,
      // an array's values are surplus.
      if (v.is_array() && v.size() > skip) return std::unexpected(surplus_elements(v.size() - skip, 0, body));
      return A{};
    } else {
      return read_fields<A>(v, body, record_texts<A>(struct_variant_text<V, I>()), skip);
    }
  });
}

}  // namespace detail

template <class T, class>
struct Read {
  static std::string expecting() {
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
    else if constexpr (detail::is_vector<T>::value)
      return "a sequence";
    else if constexpr (detail::is_std_array<T>::value)
      return "an array of length " + std::to_string(std::tuple_size_v<T>);
    else if constexpr (detail::is_pair<T>::value)
      return "a tuple of size 2";
    else if constexpr (detail::is_optional<T>::value)
      return json::expecting<typename T::value_type>();
    else if constexpr (detail::is_shared<T>::value)
      return json::expecting<std::remove_const_t<typename T::element_type>>();
    else if constexpr (Record<T>) {
      if constexpr (is_newtype_record<T>()) {
        using M = typename std::decay_t<decltype(std::get<0>(T::fields()))>::Member;
        return json::expecting<M>();
      } else {
        return record_texts<T>("struct " + std::string(T::type_name)).type;
      }
    } else if constexpr (DataEnum<T>)
      return detail::variant_expecting<T>();
    else
      return "string or map";
  }

  static Result<T> read(const Value& v, Context ctx) {
    if constexpr (std::is_same_v<T, bool>) {
      if (v.is_boolean()) return v.get<bool>();
      return std::unexpected(invalid_type(describe(v, ctx), "a boolean"));
    } else if constexpr (std::is_floating_point_v<T>) {
      return detail::read_float<T>(v, ctx);
    } else if constexpr (std::is_integral_v<T>) {
      return detail::read_int<T>(v, ctx);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (v.is_string()) return v.get<std::string>();
      return std::unexpected(invalid_type(describe(v, ctx), "a string"));
    } else if constexpr (std::is_same_v<T, Value>) {
      return v;
    } else if constexpr (detail::is_vector<T>::value) {
      if (!v.is_array()) return std::unexpected(invalid_type(describe(v, ctx), "a sequence"));
      T out;
      out.reserve(v.size());
      for (const auto& e : v) {
        auto r = json::read<typename T::value_type>(e, ctx);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
      }
      return out;
    } else if constexpr (detail::is_std_array<T>::value) {
      constexpr std::size_t N = std::tuple_size_v<T>;
      return read_fixed<typename T::value_type, N>(v, ctx, "an array of length " + std::to_string(N));
    } else if constexpr (detail::is_pair<T>::value) {
      constexpr std::string_view expected = "a tuple of size 2";
      if (!v.is_array()) return std::unexpected(invalid_type(describe(v, ctx), expected));
      if (v.size() < 2) return std::unexpected(invalid_length(v.size(), expected));
      auto a = json::read<typename T::first_type>(v[0], ctx);
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = json::read<typename T::second_type>(v[1], ctx);
      if (!b) return std::unexpected(std::move(b.error()));
      if (v.size() > 2) return std::unexpected(surplus_elements(v.size(), 2, ctx));
      return T{std::move(*a), std::move(*b)};
    } else if constexpr (detail::is_optional<T>::value) {
      if (v.is_null()) return T{};
      auto r = json::read<typename T::value_type>(v, ctx);
      if (!r) return std::unexpected(std::move(r.error()));
      return T{std::move(*r)};
    } else if constexpr (detail::is_shared<T>::value) {
      using E = std::remove_const_t<typename T::element_type>;
      if (v.is_null()) return T{};
      auto r = json::read<E>(v, ctx);
      if (!r) return std::unexpected(std::move(r.error()));
      return T{std::make_shared<E>(std::move(*r))};
    } else if constexpr (detail::is_map<T>::value) {
      if (!v.is_object()) return std::unexpected(invalid_type(describe(v, ctx), "a map"));
      T out;
      for (auto it = v.begin(); it != v.end(); ++it) {
        auto r = json::read<typename T::mapped_type>(it.value(), ctx);
        if (!r) return std::unexpected(std::move(r.error()));
        out.emplace(it.key(), std::move(*r));
      }
      return out;
    } else if constexpr (NamedEnum<T>) {
      auto sel = read_variant_selector(v, ctx);
      if (!sel) return std::unexpected(std::move(sel.error()));
      auto names = enum_names(T{});
      for (std::size_t i = 0; i < std::size(names); ++i) {
        if (names[i] != sel->name) continue;
        if (sel->body && !is_unit_body(*sel->body, ctx))
          return std::unexpected(invalid_type(describe(*sel->body, ctx), "unit"));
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
        return read_fields<T>(v, ctx, record_texts<T>("struct " + std::string(T::type_name)));
      }
    } else if constexpr (DataEnum<T>) {
      if constexpr (variant_info_of<T>().tag_key.empty())
        return detail::read_external<T>(v, ctx);
      else
        return detail::read_internal<T>(v, ctx);
    } else {
      static_assert(sizeof(T) == 0, "no JSON reader for this type: specialise json::Read<T>");
    }
  }
};

}  // namespace quorvantis::base::json
