#pragma once
// Reading records straight from JSON text. Heavy (it includes json.h): include
// it only from .cpp files.
//
// The tree reader (json.h) parses first and reads records from the tree, where
// a repeated key has already kept its last value and positions are gone. Files
// a user may edit by hand are read straight from the text instead, so that a
// mistake is explained where it is:
//   - members are read in document order, and the first failure in the text is
//     the one reported, syntax errors included;
//   - a record key given twice fails with "duplicate field `{}`" (inside a map
//     the later entry still replaces the earlier one);
//   - every message ends with " at line {line} column {column}": the column of
//     the last character read when the failure was found, counted in bytes
//     from 1, or 0 when nothing of that line was read (an empty text);
//   - arrays and objects nest at most max_nesting levels deep, the outermost
//     counting as the first; the next level fails with "recursion limit exceeded".
//
// The field lists (record.h), the record walk, message templates and value
// tree type are the tree reader's (json.h); only the source differs
// (TextIn). Where the two readers word a failure differently:
//   - null is described as "null", not "unit value";
//   - a record array with elements left over: "trailing characters", where the
//     tree reader says "invalid length {n}, expected fewer elements in array";
//   - an enumeration given as neither a string nor an object, or as an object
//     without exactly one key: "expected value".
// Fields with a codec of their own (field_with) are read as a value tree first
// and handed to the codec; their messages then carry the position after the
// value. Variants tagged by a key are read from trees only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json.h"
#include "quorvantis/base/json_value.h"

namespace quorvantis::base::json {

// A pull reader over one JSON text. Values are taken one at a time; after a
// key, the next call that reads a value reads that key's value.
class TextReader {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

  explicit TextReader(std::string_view text, std::size_t max_nesting = 127);

  // The kind of the next value, from its first character, which is not consumed.
  Result<Kind> peek();
  // Reads null, a boolean, a number or a string as a value tree leaf. Integers
  // without fraction or exponent are unsigned (or signed when negative) while
  // they fit 64 bits, other numbers double.
  Result<Value> scalar();
  // Reads any value as a tree; an object's repeated key keeps its last value.
  Result<Value> value();
  // Reads past any value, checking its syntax.
  Result<void> skip();

  // '{', then keys one at a time until none is left ('}' consumed). A key
  // whose value was not read is skipped by the next call.
  Result<void> begin_object();
  Result<std::optional<std::string>> next_key();
  // '[', then true before each element and false at the end (']' consumed).
  Result<void> begin_array();
  Result<bool> next_element();
  // The one-key object of an enumeration: '{' and its key (begin_variant),
  // then, after the value under the key was read, the closing '}'.
  Result<std::string> begin_variant();
  Result<void> end_variant();

  // Only white space may follow the value: otherwise "trailing characters".
  Result<void> finish();

  // A message with the position of the last character read.
  Error error_after_last(std::string_view message) const;
  // A message with the position of the next character (after white space).
  Error error_at_next(std::string_view message);
  // "invalid type: {}, expected {expected}" for the next value: a scalar is
  // read to describe it, an array or object is left in place.
  Error invalid_type_here(std::string_view expected);

 private:
  Error error_at(std::size_t consumed, std::string_view message) const;
  Error error_here(std::string_view message) const;
  void skip_space();
  Result<void> take_colon();
  Result<void> enter(bool track);
  Result<void> literal(std::string_view word);
  Result<Value> number();
  Result<std::string> string();
  Result<void> any(Value* out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t max_nesting_;
  std::size_t depth_ = 0;
  bool pending_colon_ = false;  // a key was read, its ':' and value not yet
  std::vector<bool> first_;     // per open object or array: no entry read yet
};

// The description of a leaf in messages of the text reader: describe(), with
// null as "null".
std::string describe_text(const Value& v);

template <class T, class = void>
struct TextRead;

// Reads one T from text, refusing anything but white space after it.
template <class T>
Result<T> read_text_strict(std::string_view text, std::size_t max_nesting = 127) {
  TextReader r(text, max_nesting);
  auto v = TextRead<T>::read(r);
  if (!v) return v;
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return v;
}

namespace detail {

template <class F>
Result<typename F::Member> read_field_text(TextReader& r) {
  using M = typename F::Member;
  if constexpr (std::is_same_v<typename F::CodecType, OwnCodec>) {
    return TextRead<M>::read(r);
  } else {
    auto v = r.value();
    if (!v) return std::unexpected(std::move(v.error()));
    auto out = F::CodecType::read(*v, Context::Direct);
    if (!out) return std::unexpected(r.error_after_last(out.error().message));
    return out;
  }
}

}  // namespace detail

// The text reader as a source of the record walk (json.h).
class TextIn {
 public:
  explicit TextIn(TextReader& r) : r_(r) {}

  Result<Shape> shape() {
    auto kind = r_.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == TextReader::Kind::Object) return Shape::Object;
    return *kind == TextReader::Kind::Array ? Shape::Array : Shape::Other;
  }

  // An unmatched key's value is skipped by the next next_key().
  template <class Fn>
  Result<void> members(Fn&& fn) {
    if (auto b = r_.begin_object(); !b) return b;
    for (;;) {
      auto key = r_.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return {};
      if (auto err = fn(std::string_view(**key))) return std::unexpected(std::move(*err));
    }
  }

  Result<void> begin_elements() { return r_.begin_array(); }
  Result<bool> next_element() {
    if (ended_) return false;
    auto more = r_.next_element();
    if (!more) return more;
    ended_ = !*more;
    return *more;
  }
  Result<void> end_elements() {
    if (ended_) return {};
    auto more = r_.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) return std::unexpected(r_.error_at_next("trailing characters"));
    return {};
  }

  // Variants tagged beside their field are not read from text.
  bool has(std::string_view) const { return false; }
  Error fail(const Error& e) const { return r_.error_after_last(e.message); }
  Error type_error(std::string_view expected) { return r_.invalid_type_here(expected); }

  template <class F>
  Result<typename F::Member> value(const F&) {
    return detail::read_field_text<F>(r_);
  }

 private:
  TextReader& r_;
  bool ended_ = false;
};

template <class T, class>
struct TextRead {
  static Result<T> read(TextReader& r) {
    using Kind = TextReader::Kind;
    if constexpr (std::is_same_v<T, Value>) {
      return r.value();
    } else if constexpr (std::is_same_v<T, JsonValue>) {
      auto v = r.value();
      if (!v) return std::unexpected(std::move(v.error()));
      return JsonValue(std::move(*v));
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
      constexpr Kind want = std::is_same_v<T, bool>          ? Kind::Boolean
                            : std::is_same_v<T, std::string> ? Kind::String
                                                             : Kind::Number;
      auto kind = r.peek();
      if (!kind) return std::unexpected(std::move(kind.error()));
      if (*kind != want) return std::unexpected(r.invalid_type_here(json::expecting<T>()));
      auto leaf = r.scalar();
      if (!leaf) return std::unexpected(std::move(leaf.error()));
      if constexpr (std::is_same_v<T, bool>) {
        return leaf->template get<bool>();
      } else if constexpr (std::is_same_v<T, std::string>) {
        return std::move(leaf->template get_ref<std::string&>());
      } else {
        Result<T> v;
        if constexpr (std::is_floating_point_v<T>)
          v = json::detail::read_float<T>(*leaf, {});
        else
          v = json::detail::read_int<T>(*leaf, {});
        if (!v) return std::unexpected(r.error_after_last(v.error().message));
        return v;
      }
    } else if constexpr (detail::is_optional<T>::value) {
      auto kind = r.peek();
      if (!kind) return std::unexpected(std::move(kind.error()));
      if (*kind == Kind::Null) {
        if (auto leaf = r.scalar(); !leaf) return std::unexpected(std::move(leaf.error()));
        return T{};
      }
      auto v = TextRead<typename T::value_type>::read(r);
      if (!v) return std::unexpected(std::move(v.error()));
      return T{std::move(*v)};
    } else if constexpr (detail::is_vector<T>::value) {
      auto kind = r.peek();
      if (!kind) return std::unexpected(std::move(kind.error()));
      if (*kind != Kind::Array) return std::unexpected(r.invalid_type_here("a sequence"));
      if (auto b = r.begin_array(); !b) return std::unexpected(std::move(b.error()));
      T out;
      for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return out;
        auto e = TextRead<typename T::value_type>::read(r);
        if (!e) return std::unexpected(std::move(e.error()));
        out.push_back(std::move(*e));
      }
    } else if constexpr (detail::is_map<T>::value) {
      static_assert(std::is_same_v<typename T::key_type, std::string>, "maps read from text are keyed by text");
      auto kind = r.peek();
      if (!kind) return std::unexpected(std::move(kind.error()));
      if (*kind != Kind::Object) return std::unexpected(r.invalid_type_here("a map"));
      if (auto b = r.begin_object(); !b) return std::unexpected(std::move(b.error()));
      T out;
      for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) return out;
        auto e = TextRead<typename T::mapped_type>::read(r);
        if (!e) return std::unexpected(std::move(e.error()));
        out.insert_or_assign(std::move(**key), std::move(*e));
      }
    } else if constexpr (NamedEnum<T>) {
      auto names = enum_names(T{});
      auto find = [&](const std::string& name) -> Result<T> {
        for (std::size_t i = 0; i < std::size(names); ++i)
          if (names[i] == name) return static_cast<T>(i);
        return std::unexpected(r.error_after_last(
            unknown_variant(name, std::span<const std::string_view>(std::data(names), std::size(names))).message));
      };
      auto kind = r.peek();
      if (!kind) return std::unexpected(std::move(kind.error()));
      if (*kind == Kind::String) {
        auto leaf = r.scalar();
        if (!leaf) return std::unexpected(std::move(leaf.error()));
        return find(leaf->template get_ref<const std::string&>());
      }
      if (*kind != Kind::Object) return std::unexpected(r.error_at_next("expected value"));
      auto name = r.begin_variant();
      if (!name) return std::unexpected(std::move(name.error()));
      auto found = find(*name);
      if (!found) return found;
      auto body = r.peek();
      if (!body) return std::unexpected(std::move(body.error()));
      if (*body != Kind::Null) return std::unexpected(r.invalid_type_here("unit"));
      if (auto leaf = r.scalar(); !leaf) return std::unexpected(std::move(leaf.error()));
      if (auto e = r.end_variant(); !e) return std::unexpected(std::move(e.error()));
      return found;
    } else if constexpr (Record<T>) {
      if constexpr (is_newtype_record<T>()) {
        constexpr auto f = std::get<0>(T::fields());
        auto v = detail::read_field_text<std::decay_t<decltype(f)>>(r);
        if (!v) return std::unexpected(std::move(v.error()));
        T out{};
        out.*(f.member) = std::move(*v);
        return out;
      } else {
        static_assert(!detail::has_tagged_field<T>(), "a variant tagged beside its field is not read from text");
        TextIn in(r);
        return read_record<T>(in, record_texts<T>("struct " + std::string(T::type_name)));
      }
    } else {
      static_assert(sizeof(T) == 0, "no text reader for this type: specialise json::TextRead<T>");
    }
  }
};

}  // namespace quorvantis::base::json
