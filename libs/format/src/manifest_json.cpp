// The JSON readers and writers of the manifest records.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "manifest_read.h"
#include "quorvantis/format/manifest.h"

namespace quorvantis::format::manifest {

bool LayerM::written(std::string_view key) const {
  if (key == "excluded_channels") return excluded_channels != 0;
  if (key == "blend_if") return !blend_if.is_default();
  if (key == "advanced") return advanced != doc::AdvancedBlending{};
  return true;
}

namespace detail {
namespace {

using json::Writer;

// The keys of a record in declaration order, without those the record
// leaves out of its written form; the walk that refuses non-finite numbers
// visits exactly these.
template <base::Record T>
void write_members(Writer& w, const T& v) {
  base::for_each_field<T>([&](const auto& f) {
    if constexpr (requires { v.written(std::string_view{}); })
      if (!v.written(f.name)) return;
    w.key(f.name);
    json::write(w, v.*(f.member));
  });
}

template <base::Record T>
void write_record(Writer& w, const T& v) {
  w.begin_object();
  write_members(w, v);
  w.end_object();
}

// ---- tagged records: {"kind": tag, then the kind's keys} ----

// The kind a tag names: one of `tags`, or in buffered content also the
// kind's index.
Result<std::size_t> read_tag(const Value& tag, Context ctx, std::span<const std::string_view> tags,
                             bool index_allowed) {
  if (tag.is_string()) {
    const auto& s = tag.get_ref<const std::string&>();
    for (std::size_t i = 0; i < tags.size(); ++i)
      if (tags[i] == s) return i;
    return std::unexpected(json::unknown_variant(s, tags));
  }
  if (index_allowed && tag.is_number_integer() && (tag.is_number_unsigned() || tag.get<std::int64_t>() >= 0)) {
    auto i = tag.get<std::uint64_t>();
    if (i < tags.size()) return static_cast<std::size_t>(i);
    return std::unexpected(
        json::invalid_value(json::describe(tag), "variant index 0 <= i < " + std::to_string(tags.size())));
  }
  return std::unexpected(json::invalid_type(describe(tag, ctx), "variant identifier"));
}

// Where the kind's values are: the object itself (its "kind" key is no key
// of any kind and is skipped), or the array after its first element.
struct TaggedBody {
  std::size_t kind = 0;
  std::size_t skip = 0;
};

Result<TaggedBody> read_tagged(const Value& v, Context ctx, std::span<const std::string_view> tags, bool index_allowed,
                               std::string_view enum_text) {
  if (v.is_object()) {
    auto it = v.find("kind");
    if (it == v.end()) return std::unexpected(json::missing_field("kind"));
    auto k = read_tag(*it, ctx, tags, index_allowed);
    if (!k) return std::unexpected(std::move(k.error()));
    return TaggedBody{*k, 0};
  }
  if (v.is_array()) {
    if (v.empty()) return std::unexpected(json::missing_field("kind"));
    auto k = read_tag(v[0], ctx, tags, index_allowed);
    if (!k) return std::unexpected(std::move(k.error()));
    return TaggedBody{*k, 1};
  }
  return std::unexpected(json::invalid_type(describe(v, ctx), enum_text));
}

// Reads alternative `index` of V from the body, always as buffered content.
template <class V, std::size_t I = 0>
Result<V> read_alternative(std::size_t index, const Value& v, std::size_t skip, std::string_view enum_name) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index != I) return read_alternative<V, I + 1>(index, v, skip, enum_name);
    using A = std::variant_alternative_t<I, V>;
    const std::string type_text = "struct variant " + std::string(enum_name) + "::" + std::string(A::type_name);
    auto r = read_record<A>(v, Context::Buffered, type_text,
                            elements_text(type_text, std::tuple_size_v<decltype(A::fields())>), skip);
    if (!r) return std::unexpected(std::move(r.error()));
    return V{std::in_place_index<I>, std::move(*r)};
  } else {
    return std::unexpected(Error{"variant index out of range"});
  }
}

template <class V>
void write_tagged(Writer& w, const V& v, std::span<const std::string_view> tags) {
  w.begin_object();
  w.key("kind");
  w.string(tags[v.index()]);
  std::visit([&](const auto& alt) { write_members(w, alt); }, v);
  w.end_object();
}

constexpr std::array<std::string_view, 2> kSourceTags{"embedded", "linked"};

// ---- PSD resource and block triples ----

template <class T, class A, class B, class C>
Result<T> read_triple(const Value& v, Context ctx) {
  constexpr std::string_view expected = "a tuple of size 3";
  if (!v.is_array()) return std::unexpected(json::invalid_type(describe(v, ctx), expected));
  auto at = [&]<class E>(std::size_t i) -> Result<E> {
    if (i >= v.size()) return std::unexpected(json::invalid_length(i, expected));
    return read_value<E>(v[i], ctx);
  };
  auto a = at.template operator()<A>(0);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = at.template operator()<B>(1);
  if (!b) return std::unexpected(std::move(b.error()));
  auto c = at.template operator()<C>(2);
  if (!c) return std::unexpected(std::move(c.error()));
  if (v.size() > 3) return std::unexpected(json::surplus_elements(v.size(), 3, ctx));
  return T{std::move(*a), std::move(*b), std::move(*c)};
}

}  // namespace
}  // namespace detail
}  // namespace quorvantis::format::manifest

namespace quorvantis::base::json {

namespace m = quorvantis::format::manifest;
namespace md = quorvantis::format::manifest::detail;

// Records read and written through their field lists.
#define QV_FORMAT_STRUCT_JSON(T)                                                              \
  std::string Read<T>::expecting() { return "struct " + std::string(T::type_name); }          \
  Result<T> Read<T>::read(const Value& v, Context ctx) { return md::read_struct<T>(v, ctx); } \
  void Write<T>::write(Writer& w, const T& v) { md::write_record(w, v); }

QV_FORMAT_STRUCT_JSON(m::TileRef)
QV_FORMAT_STRUCT_JSON(m::SurfaceM)
QV_FORMAT_STRUCT_JSON(m::MaskM)
QV_FORMAT_STRUCT_JSON(m::EffectsM)
QV_FORMAT_STRUCT_JSON(m::FillCacheM)
QV_FORMAT_STRUCT_JSON(m::VideoDataM)
QV_FORMAT_STRUCT_JSON(m::LayerM)
QV_FORMAT_STRUCT_JSON(m::CompAppearanceM)
QV_FORMAT_STRUCT_JSON(m::CompStateM)
QV_FORMAT_STRUCT_JSON(m::LayerCompM)
QV_FORMAT_STRUCT_JSON(m::ChannelM)
QV_FORMAT_STRUCT_JSON(m::PatternM)
QV_FORMAT_STRUCT_JSON(m::NamedPathM)
QV_FORMAT_STRUCT_JSON(m::MetadataM)
QV_FORMAT_STRUCT_JSON(m::DocM)
QV_FORMAT_STRUCT_JSON(m::Manifest)

#undef QV_FORMAT_STRUCT_JSON

// ---- layer content ----

std::string Read<m::ContentM>::expecting() { return "internally tagged enum ContentM"; }

Result<m::ContentM> Read<m::ContentM>::read(const Value& v, Context ctx) {
  // Only content held in buffered content (a nested layer's) takes the
  // kind's index for its tag.
  auto body = md::read_tagged(v, ctx, m::ContentM::kTags, ctx == Context::Buffered, expecting());
  if (!body) return std::unexpected(std::move(body.error()));
  auto kind = md::read_alternative<m::ContentM::Kind>(body->kind, v, body->skip, "ContentM");
  if (!kind) return std::unexpected(std::move(kind.error()));
  return m::ContentM{std::move(*kind)};
}

void Write<m::ContentM>::write(Writer& w, const m::ContentM& v) { md::write_tagged(w, v.kind, m::ContentM::kTags); }

// ---- smart-object source ----

std::string Read<m::SmartSourceM>::expecting() { return "internally tagged enum SmartSourceM"; }

Result<m::SmartSourceM> Read<m::SmartSourceM>::read(const Value& v, Context ctx) {
  auto body = md::read_tagged(v, ctx, md::kSourceTags, true, expecting());
  if (!body) return std::unexpected(std::move(body.error()));
  using Kind = decltype(m::SmartSourceM::kind);
  auto kind = md::read_alternative<Kind>(body->kind, v, body->skip, "SmartSourceM");
  if (!kind) return std::unexpected(std::move(kind.error()));
  return m::SmartSourceM{std::move(*kind)};
}

void Write<m::SmartSourceM>::write(Writer& w, const m::SmartSourceM& v) {
  md::write_tagged(w, v.kind, md::kSourceTags);
}

// ---- metadata triples ----

std::string Read<m::PsdResourceM>::expecting() { return "a tuple of size 3"; }

Result<m::PsdResourceM> Read<m::PsdResourceM>::read(const Value& v, Context ctx) {
  return md::read_triple<m::PsdResourceM, std::uint16_t, std::string, std::string>(v, ctx);
}

void Write<m::PsdResourceM>::write(Writer& w, const m::PsdResourceM& v) {
  w.begin_array();
  w.uint64(v.id);
  w.string(v.name);
  w.string(v.blob);
  w.end_array();
}

std::string Read<m::PsdGlobalBlockM>::expecting() { return "a tuple of size 3"; }

Result<m::PsdGlobalBlockM> Read<m::PsdGlobalBlockM>::read(const Value& v, Context ctx) {
  return md::read_triple<m::PsdGlobalBlockM, std::string, std::string, std::string>(v, ctx);
}

void Write<m::PsdGlobalBlockM>::write(Writer& w, const m::PsdGlobalBlockM& v) {
  w.begin_array();
  w.string(v.signature);
  w.string(v.key);
  w.string(v.blob);
  w.end_array();
}

}  // namespace quorvantis::base::json
