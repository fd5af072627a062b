#pragma once
// Streaming JSON writer: keys in the order they are written (records write in
// declaration order), floats in shortest round-trip form (single precision
// never widened), compact or two-space pretty layout.
//
// Records write their JSON fields (record.h) in declaration order, leaving
// out those whose omission rule holds; variants write as their description
// says (externally or internally tagged, JSON names).
//
// JSON cannot hold NaN or infinity. The writer refuses them: the first such
// number is remembered with its path ("layers[2].opacity") and the result of
// to_json_text is an error, so no unreadable file is ever produced. The same
// writer with Style::Check writes nothing and is the finiteness walk.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/record.h"

namespace quorvantis::base::json {

// A number that is NaN or infinite, at `path` (fields joined by ".", list
// indices in brackets, leading dots removed).
struct NonFinite {
  std::string path;
  bool operator==(const NonFinite&) const = default;
};

class Writer {
 public:
  // Check writes nothing (the finiteness walk); Tree builds a value tree
  // (json.h to_value) instead of text.
  enum class Style : std::uint8_t { Compact, Pretty, Check, Tree };

  explicit Writer(Style style = Style::Compact);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void null();
  void boolean(bool v);
  void int64(std::int64_t v);
  void uint64(std::uint64_t v);
  void f32(float v);
  void f64(double v);
  void string(std::string_view v);
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();
  // Inserts already-encoded JSON text as one value.
  void raw(std::string_view encoded);

  // The current place, in the path notation of NonFinite.
  std::string path() const;
  const std::optional<NonFinite>& non_finite() const { return non_finite_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // The value built with Style::Tree.
  Value take_tree();

 private:
  struct TreeState;
  bool writes_text() const { return style_ == Style::Compact || style_ == Style::Pretty; }
  struct Frame {
    bool object;
    std::size_t count = 0;
    std::string key;
  };
  void before_value();
  void newline_indent(std::size_t depth);
  void reject_non_finite();

  Style style_;
  std::string out_;
  std::vector<Frame> stack_;
  std::optional<NonFinite> non_finite_;
  TreeState* tree_ = nullptr;
};

void append_json_string(std::string& out, std::string_view s);

template <class T, class = void>
struct Write;

template <class T>
void write(Writer& w, const T& v) {
  Write<T>::write(w, v);
}

// The JSON text of a value, or the path of its first number that JSON cannot hold.
template <class T>
std::expected<std::string, NonFinite> to_json_text(const T& v, Writer::Style style = Writer::Style::Compact) {
  Writer w(style);
  write(w, v);
  if (w.non_finite()) return std::unexpected(*w.non_finite());
  return w.take();
}

// The finiteness walk: the path of the first NaN or infinite number, if any.
template <class T>
std::optional<NonFinite> find_non_finite(const T& v) {
  Writer w(Writer::Style::Check);
  write(w, v);
  return w.non_finite();
}

namespace detail {

// The container traits of the printed form, shared by the readers and writers.
using base::detail::is_map;
using base::detail::is_optional;
using base::detail::is_pair;
using base::detail::is_shared;
using base::detail::is_std_array;
using base::detail::is_tuple;
using base::detail::is_vector;

template <class F>
void write_field_value(Writer& w, const F&, const typename F::Member& m) {
  if constexpr (std::is_same_v<typename F::CodecType, OwnCodec>)
    write(w, m);
  else
    F::CodecType::write(w, m);
}

// The JSON fields of a record as keys and values of the open object, in
// declaration order, without those left out while at their default.
template <Record T>
void write_members(Writer& w, const T& v) {
  for_each_json_field<T>([&](const auto& f) {
    const auto& m = v.*(f.member);
    if (f.omit_when && f.omit_when(m)) return;
    using M = std::decay_t<decltype(m)>;
    if constexpr (holds_values<M>()) {
      if (!f.tag_key.empty()) {
        w.key(f.tag_key);
        visit_indexed(m, [&]<std::size_t I>(const auto& alt) {
          w.string(alt_of<M, I>().json_name());
          w.key(f.name);
          write(w, alt);
        });
        return;
      }
    }
    w.key(f.name);
    write_field_value(w, f, m);
  });
}

template <Record T>
void write_fields(Writer& w, const T& v) {
  if constexpr (is_positional_record<T>()) {
    w.begin_array();
    for_each_json_field<T>([&](const auto& f) { write_field_value(w, f, v.*(f.member)); });
    w.end_array();
  } else {
    w.begin_object();
    write_members(w, v);
    w.end_object();
  }
}

}  // namespace detail

template <class T, class>
struct Write {
  static void write(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      w.boolean(v);
    } else if constexpr (std::is_same_v<T, float>) {
      w.f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
      w.f64(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      w.int64(v);
    } else if constexpr (std::is_integral_v<T>) {
      w.uint64(v);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
      w.string(v);
    } else if constexpr (NamedEnum<T>) {
      w.string(enum_name(v));
    } else if constexpr (detail::is_vector<T>::value || detail::is_std_array<T>::value) {
      w.begin_array();
      for (const auto& e : v) json::write(w, e);
      w.end_array();
    } else if constexpr (detail::is_optional<T>::value || detail::is_shared<T>::value) {
      if (v)
        json::write(w, *v);
      else
        w.null();
    } else if constexpr (detail::is_pair<T>::value) {
      w.begin_array();
      json::write(w, v.first);
      json::write(w, v.second);
      w.end_array();
    } else if constexpr (detail::is_tuple<T>::value) {
      w.begin_array();
      std::apply([&](const auto&... e) { (json::write(w, e), ...); }, v);
      w.end_array();
    } else if constexpr (detail::is_map<T>::value) {
      w.begin_object();
      for (const auto& [k, val] : v) {
        w.key(k);
        json::write(w, val);
      }
      w.end_object();
    } else if constexpr (Record<T>) {
      if constexpr (is_newtype_record<T>()) {
        constexpr auto f = std::get<0>(T::fields());
        json::write(w, v.*(f.member));
      } else {
        detail::write_fields(w, v);
      }
    } else if constexpr (DataEnum<T>) {
      constexpr auto info = variant_info_of<T>();
      visit_indexed(v, [&]<std::size_t I>(const auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        constexpr Alt a = alt_of<T, I>();
        if constexpr (!info.tag_key.empty()) {
          w.begin_object();
          w.key(info.tag_key);
          w.string(a.json_name());
          if constexpr (a.kind == AltKind::Struct) detail::write_members(w, alt);
          w.end_object();
        } else if constexpr (a.kind == AltKind::Unit) {
          w.string(a.json_name());
        } else {
          w.begin_object();
          w.key(a.json_name());
          if constexpr (a.kind == AltKind::Struct) {
            static_assert(Record<A>, "a struct variant holds a record");
            detail::write_fields(w, alt);
          } else {
            json::write(w, alt);
          }
          w.end_object();
        }
      });
    } else {
      static_assert(sizeof(T) == 0, "no JSON form for this type: specialise json::Write<T>");
    }
  }
};

}  // namespace quorvantis::base::json
