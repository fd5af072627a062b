#pragma once
// Vector outlines of a document: paths made of subpaths of cubic Bezier
// knots, the vector mask of a layer, the document's clipping path and its
// saved paths. Coordinates are document pixels as doubles, y downwards.
//
// Equality is field by field, coordinates as numbers (a NaN makes a path
// unequal to its own copy). JSON (the manifest's form): every key written in
// declaration order; reading takes keys in any order, ignores unknown ones,
// also takes an array of the values in field order, and fills in the
// defaults noted below. Commands exchange paths in a form of their own,
// never mixed with this one.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/doc/read_rules.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::doc::vector {

using base::field;
using geom::Point;

// How a subpath's area combines with the area of the subpaths before it.
// Consecutive subpaths whose op is Join form one component with the one
// before them; every other op starts a new component.
enum class PathOp : std::uint8_t { Combine, Subtract, Intersect, Exclude, Join };
inline constexpr std::array<std::string_view, 5> kPathOpNames{"Combine", "Subtract", "Intersect", "Exclude", "Join"};
constexpr std::span<const std::string_view> enum_names(PathOp) { return kPathOpNames; }

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
inline constexpr std::array<std::string_view, 2> kFillRuleNames{"NonZero", "EvenOdd"};
constexpr std::span<const std::string_view> enum_names(FillRule) { return kFillRuleNames; }

// An anchor with the control points of the segments arriving at it and
// leaving it. A corner without handles has both equal to the anchor.
struct Knot {
  Point anchor;
  Point in_ctrl;
  Point out_ctrl;
  bool smooth = false;  // editing keeps the two handles on one line

  bool operator==(const Knot&) const = default;

  static constexpr std::string_view type_name = "Knot";
  static constexpr auto read_rules = kNullNamed;
  static constexpr auto fields() {
    return std::tuple{field("anchor", &Knot::anchor), field("in_ctrl", &Knot::in_ctrl),
                      field("out_ctrl", &Knot::out_ctrl), field("smooth", &Knot::smooth).or_default()};
  }
};

// Start anchor, first control point, second control point, end anchor.
using Segment = std::array<Point, 4>;

struct Subpath {
  bool closed = false;
  std::vector<Knot> knots;  // any number, zero and one included
  PathOp op = PathOp::Combine;

  // The cubic segments: none below two knots; n - 1 for an open subpath of
  // n knots and n for a closed one, the last running back to knot 0.
  std::vector<Segment> segments() const;

  bool operator==(const Subpath&) const = default;

  static constexpr std::string_view type_name = "Subpath";
  static constexpr auto read_rules = kNullNamed;
  static constexpr auto fields() {
    return std::tuple{field("closed", &Subpath::closed), field("knots", &Subpath::knots),
                      field("op", &Subpath::op).or_default()};
  }
};

// x0, y0, x1, y1.
using Box = std::array<double, 4>;

struct Path {
  std::vector<Subpath> subpaths;
  FillRule fill_rule = FillRule::NonZero;
  bool inverted = false;  // the area outside the path is filled

  // The box around every anchor and control point; none when no subpath has
  // a knot. NaN coordinates are skipped (an axis of NaNs alone stays NaN).
  std::optional<Box> control_bounds() const;
  // Every anchor and control point mapped; flags, ops and order unchanged.
  Path transform(const geom::Affine& m) const;

  bool operator==(const Path&) const = default;

  static constexpr std::string_view type_name = "Path";
  static constexpr auto read_rules = kNullNamed;
  static constexpr auto fields() {
    return std::tuple{field("subpaths", &Path::subpaths), field("fill_rule", &Path::fill_rule).or_default(),
                      field("inverted", &Path::inverted).or_default()};
  }
};

// A layer's vector mask; the path's own inverted flag inverts it. Every key
// is required in JSON.
struct VectorMask {
  Path path;
  bool enabled = true;  // false: the layer shows as if it had no mask
  bool linked = true;   // moves with the layer
  float density = 1.0f;
  float feather = 0.0f;  // edge softening radius in pixels

  bool operator==(const VectorMask&) const = default;

  static constexpr std::string_view type_name = "VectorMask";
  static constexpr auto fields() {
    return std::tuple{field("path", &VectorMask::path), field("enabled", &VectorMask::enabled),
                      field("linked", &VectorMask::linked), field("density", &VectorMask::density),
                      field("feather", &VectorMask::feather)};
  }
};

// The document's clipping path: the name of one of its saved paths and the
// flatness the PSD export writes with it.
struct ClippingPath {
  std::string name;
  float flatness = 0.0f;

  bool operator==(const ClippingPath&) const = default;

  static constexpr std::string_view type_name = "ClippingPath";
  static constexpr auto fields() {
    return std::tuple{field("name", &ClippingPath::name), field("flatness", &ClippingPath::flatness)};
  }
};

// One saved path of the document. The raw PSD bytes are shared by copies;
// the manifest stores them apart, so they take no part in this JSON form.
struct NamedPath {
  std::string name;
  Path path;
  SharedBytes psd_raw;

  bool operator==(const NamedPath&) const = default;

  static constexpr std::string_view type_name = "NamedPath";
  static constexpr auto fields() {
    return std::tuple{field("name", &NamedPath::name), field("path", &NamedPath::path),
                      field("psd_raw", &NamedPath::psd_raw).not_in_json()};
  }
};

}  // namespace quorvantis::doc::vector

// Readers and writers compiled once, in vector.cpp.
#define QV_DOC_PATH_JSON(X) X(quorvantis::doc::vector::Path)
QV_DOC_PATH_JSON(QV_JSON_EXTERN)
