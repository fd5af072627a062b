#include "quorvantis/doc/shape.h"

#include "quorvantis/base/json.h"
#include "record_read.h"

namespace quorvantis::base::json {

using doc::vector::kLiveShapeTags;
using doc::vector::LineCap;
using doc::vector::LineJoin;
using doc::vector::LiveShape;
using doc::vector::StrokeAlign;

void Write<LiveShape>::write(Writer& w, const LiveShape& v) {
  w.begin_object();
  w.key("kind");
  w.string(kLiveShapeTags[v.index()]);
  std::visit(
      [&]<class A>(const A& alt) {
        for_each_field<A>([&](const auto& f) {
          w.key(f.name);
          json::write(w, alt.*(f.member));
        });
      },
      v);
  w.end_object();
}

// The stroke enumerations are read from buffered shape content, where a
// variant may also be given as {"Name": {}}.
std::string Read<StrokeAlign>::expecting() { return doc::detail::kit_expecting<StrokeAlign>(); }
Result<StrokeAlign> Read<StrokeAlign>::read(const Value& v, Context) {
  return doc::detail::read_unit_enum<StrokeAlign>(v, Context::Buffered);
}
std::string Read<LineCap>::expecting() { return doc::detail::kit_expecting<LineCap>(); }
Result<LineCap> Read<LineCap>::read(const Value& v, Context) {
  return doc::detail::read_unit_enum<LineCap>(v, Context::Buffered);
}
std::string Read<LineJoin>::expecting() { return doc::detail::kit_expecting<LineJoin>(); }
Result<LineJoin> Read<LineJoin>::read(const Value& v, Context) {
  return doc::detail::read_unit_enum<LineJoin>(v, Context::Buffered);
}

namespace {

constexpr std::string_view kLiveShapeType = "internally tagged enum LiveShape";

// The variant named by a "kind" value: a tag or a variant index.
Result<std::size_t> live_kind(const Value& tag) {
  if (tag.is_string()) {
    const auto& s = tag.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kLiveShapeTags.size(); ++i)
      if (kLiveShapeTags[i] == s) return i;
    return std::unexpected(unknown_variant(s, kLiveShapeTags));
  }
  if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
    auto i = tag.get<std::uint64_t>();
    if (i < kLiveShapeTags.size()) return static_cast<std::size_t>(i);
    return std::unexpected(invalid_value(describe(tag), "variant index 0 <= i < 4"));
  }
  return std::unexpected(invalid_type(describe(tag), "variant identifier"));
}

// The fields of variant `index` from an object (the tag beside them is
// skipped as an unknown key) or from the array of values after the tag.
template <std::size_t I = 0>
Result<LiveShape> read_live_fields(std::size_t index, const Value& body) {
  if constexpr (I < std::variant_size_v<LiveShape>) {
    if (index != I) return read_live_fields<I + 1>(index, body);
    using A = std::variant_alternative_t<I, LiveShape>;
    std::string type_text = "struct variant LiveShape::" + std::string(A::type_name);
    std::size_t n = json_field_count<A>();
    std::string positional = type_text + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    auto r = read_fields<A>(body, Context::Buffered, type_text, positional);
    if (!r) return std::unexpected(std::move(r.error()));
    return LiveShape{std::in_place_index<I>, std::move(*r)};
  } else {
    return std::unexpected(Error{"variant index out of range"});
  }
}

}  // namespace

std::string Read<LiveShape>::expecting() { return std::string(kLiveShapeType); }

Result<LiveShape> Read<LiveShape>::read(const Value& v, Context) {
  if (v.is_object()) {
    auto tag = v.find("kind");
    if (tag == v.end()) return std::unexpected(missing_field("kind"));
    auto index = live_kind(*tag);
    if (!index) return std::unexpected(std::move(index.error()));
    return read_live_fields(*index, v);
  }
  if (v.is_array()) {
    if (v.empty()) return std::unexpected(missing_field("kind"));
    auto index = live_kind(v[0]);
    if (!index) return std::unexpected(std::move(index.error()));
    Value rest = Value::array();
    for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v[i]);
    return read_live_fields(*index, rest);
  }
  return std::unexpected(invalid_type(describe(v), kLiveShapeType));
}

}  // namespace quorvantis::base::json
