#pragma once
// The document's slices for web export and the PSD slices resource, and
// their resolution into the numbered, named list that every user of slices
// works with: stored slices clipped to the canvas plus automatic slices
// filling the rest, sorted by position.
//
// JSON keys of the slice records are lower camel case. Every key may be
// missing on reading and takes the default noted; null is accepted only for
// "layer" and "background".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::doc {
struct Document;
}  // namespace quorvantis::doc

namespace quorvantis::doc::slices {

using base::field;
using geom::Rect;

enum class SliceOrigin : std::uint8_t { Auto, Layer, User };
inline constexpr std::array<std::string_view, 3> kSliceOriginNames{"auto", "layer", "user"};
constexpr std::span<const std::string_view> enum_names(SliceOrigin) { return kSliceOriginNames; }

enum class SliceKind : std::uint8_t { Image, NoImage, Table };
inline constexpr std::array<std::string_view, 3> kSliceKindNames{"image", "noImage", "table"};
constexpr std::span<const std::string_view> enum_names(SliceKind) { return kSliceKindNames; }

struct Slice {
  std::uint32_t id = 0;  // unique within the document's list
  std::uint32_t group_id = 0;
  SliceOrigin origin = SliceOrigin::User;
  std::optional<LayerId> layer;  // the layer a layer-based slice follows
  std::string name;              // empty: resolution generates one
  Rect rect;
  SliceKind kind = SliceKind::Image;
  std::string url;
  std::string target;
  std::string message;
  std::string alt;
  bool cell_text_is_html = false;
  std::string cell_text;
  std::uint32_t horizontal_align = 0;
  std::uint32_t vertical_align = 0;
  std::optional<std::array<std::uint8_t, 4>> background;  // alpha, red, green, blue
  std::array<std::int32_t, 4> outsets{};                  // top, left, bottom, right

  bool operator==(const Slice&) const = default;

  static constexpr std::string_view type_name = "Slice";
  static constexpr auto fields() {
    return std::tuple{field("id", &Slice::id).or_default(),
                      field("groupId", &Slice::group_id).or_default(),
                      field("origin", &Slice::origin).or_default(+[] { return SliceOrigin::User; }),
                      field("layer", &Slice::layer).or_default(),
                      field("name", &Slice::name).or_default(),
                      field("rect", &Slice::rect).or_default(),
                      field("kind", &Slice::kind).or_default(),
                      field("url", &Slice::url).or_default(),
                      field("target", &Slice::target).or_default(),
                      field("message", &Slice::message).or_default(),
                      field("alt", &Slice::alt).or_default(),
                      field("cellTextIsHtml", &Slice::cell_text_is_html).or_default(),
                      field("cellText", &Slice::cell_text).or_default(),
                      field("horizontalAlign", &Slice::horizontal_align).or_default(),
                      field("verticalAlign", &Slice::vertical_align).or_default(),
                      field("background", &Slice::background).or_default(),
                      field("outsets", &Slice::outsets).or_default()};
  }
};

struct Slices {
  std::string group_name;
  std::vector<Slice> list;  // the order breaks ties in resolution

  bool operator==(const Slices&) const = default;

  static constexpr std::string_view type_name = "Slices";
  static constexpr auto fields() {
    return std::tuple{field("groupName", &Slices::group_name).or_default(), field("list", &Slices::list).or_default()};
  }
};

// One entry of the resolved list; never stored.
struct ResolvedSlice {
  std::string name;
  std::optional<std::uint32_t> id;  // none for an automatic slice
  std::uint64_t number = 0;         // position in the list, from 1
  Rect rect;                        // clipped to the canvas
  SliceOrigin origin = SliceOrigin::Auto;
  SliceKind kind = SliceKind::Image;

  bool operator==(const ResolvedSlice&) const = default;
};

// The slices of a document with this name and size: stored slices clipped
// to the canvas (those left empty dropped) and automatic slices for the
// rest, sorted stably by top edge then left edge and numbered from 1.
// Unnamed entries are called base_name, or base_name_01, _02, ... when
// there is more than one entry.
std::vector<ResolvedSlice> resolve(std::string_view doc_name, geom::Size size, const Slices& slices);
// The same for the document's name, size and slices.
std::vector<ResolvedSlice> resolve(const Document& doc);

// Rectangles covering exactly the part of `canvas` that `occupied` leaves
// uncovered: row bands cut at every edge, runs of uncovered cells, runs of
// equal width merged downwards. Ordered by top edge, then left edge.
std::vector<Rect> auto_slices(const Rect& canvas, std::span<const Rect> occupied);

// The file-name stem for slice files: the name before its last full stop,
// letters, digits and '-' kept and every other character turned into '_';
// "Untitled" when nothing is left.
std::string base_name(std::string_view doc_name);

}  // namespace quorvantis::doc::slices
