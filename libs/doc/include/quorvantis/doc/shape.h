#pragma once
// The content of a shape layer: an outline with an optional fill, an
// optional stroke and the optional parameters of the live shape it was made
// from, plus the last rendering and raw PSD data kept with it.
//
// JSON (the manifest's form): a stroke is an object of nine keys, each of
// which may be missing on reading and then takes the default below; the
// stroke enumerations are their variant names, also read from {"Name": null}
// or {"Name": {}}. A live shape carries its variant in the key "kind" (the
// tag, or the variant index as an unsigned integer) beside its fields.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/json_writer.h"
#include "quorvantis/base/record.h"
#include "quorvantis/doc/fill.h"
#include "quorvantis/doc/read_rules.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/doc/stored_apart.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc::vector {

enum class StrokeAlign : std::uint8_t { Inside, Center, Outside };
inline constexpr std::array<std::string_view, 3> kStrokeAlignNames{"Inside", "Center", "Outside"};
// The stroke enumerations are read as buffered shape content wherever they
// stand, where a variant may also be given as {"Name": {}}.
constexpr std::span<const std::string_view> enum_names(StrokeAlign) { return kStrokeAlignNames; }
constexpr base::json::ReadRules read_rules(base::Tag<StrokeAlign>) { return kNullNamedBuffered; }

enum class LineCap : std::uint8_t { Butt, Round, Square };
inline constexpr std::array<std::string_view, 3> kLineCapNames{"Butt", "Round", "Square"};
constexpr std::span<const std::string_view> enum_names(LineCap) { return kLineCapNames; }
constexpr base::json::ReadRules read_rules(base::Tag<LineCap>) { return kNullNamedBuffered; }

enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
inline constexpr std::array<std::string_view, 3> kLineJoinNames{"Miter", "Round", "Bevel"};
constexpr std::span<const std::string_view> enum_names(LineJoin) { return kLineJoinNames; }
constexpr base::json::ReadRules read_rules(base::Tag<LineJoin>) { return kNullNamedBuffered; }

struct ShapeStroke {
  float width = 3.0f;  // pixels
  Fill paint = color::Color{};  // opaque black
  float opacity = 1.0f;
  StrokeAlign align = StrokeAlign::Center;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 100.0f;
  std::vector<float> dashes;  // dash and gap lengths in multiples of `width`; empty: solid
  float dash_offset = 0.0f;   // in multiples of `width`

  bool operator==(const ShapeStroke&) const = default;

  static constexpr std::string_view type_name = "ShapeStroke";
  static constexpr auto fields() {
    return std::tuple{field("width", &ShapeStroke::width).or_default(+[] { return 3.0f; }),
                      field("paint", &ShapeStroke::paint).or_default(+[] { return Fill{color::Color{}}; }),
                      field("opacity", &ShapeStroke::opacity).or_default(+[] { return 1.0f; }),
                      field("align", &ShapeStroke::align).or_default(+[] { return StrokeAlign::Center; }),
                      field("cap", &ShapeStroke::cap).or_default(),
                      field("join", &ShapeStroke::join).or_default(),
                      field("miter_limit", &ShapeStroke::miter_limit).or_default(+[] { return 100.0f; }),
                      field("dashes", &ShapeStroke::dashes).or_default(),
                      field("dash_offset", &ShapeStroke::dash_offset).or_default()};
  }
};

// x, y, width, height.
using ShapeRect = std::array<double, 4>;

struct LiveRect {
  ShapeRect rect{};
  std::array<double, 4> radii{};  // top-left, top-right, bottom-right, bottom-left

  bool operator==(const LiveRect&) const = default;
  static constexpr std::string_view type_name = "Rect";
  static constexpr auto fields() { return std::tuple{field("rect", &LiveRect::rect), field("radii", &LiveRect::radii)}; }
};

struct LiveEllipse {
  ShapeRect rect{};

  bool operator==(const LiveEllipse&) const = default;
  static constexpr std::string_view type_name = "Ellipse";
  static constexpr auto fields() { return std::tuple{field("rect", &LiveEllipse::rect)}; }
};

struct LivePolygon {
  ShapeRect rect{};
  std::uint32_t sides = 0;
  double star_ratio = 0.0;  // inner to outer radius of a star

  bool operator==(const LivePolygon&) const = default;
  static constexpr std::string_view type_name = "Polygon";
  static constexpr auto fields() {
    return std::tuple{field("rect", &LivePolygon::rect), field("sides", &LivePolygon::sides),
                      field("star_ratio", &LivePolygon::star_ratio)};
  }
};

struct LiveLine {
  std::array<double, 2> from{};
  std::array<double, 2> to{};
  double weight = 0.0;  // thickness in pixels

  bool operator==(const LiveLine&) const = default;
  static constexpr std::string_view type_name = "Line";
  static constexpr auto fields() {
    return std::tuple{field("from", &LiveLine::from), field("to", &LiveLine::to), field("weight", &LiveLine::weight)};
  }
};

// The parameters a shape tool made the outline from. JSON: {"kind": tag,
// then the variant's fields} or [tag, fields...], the tag "rect", "ellipse",
// "polygon" or "line", or the variant's index.
using LiveShape = std::variant<LiveRect, LiveEllipse, LivePolygon, LiveLine>;

constexpr base::VariantInfo<4> variant_info(base::Tag<LiveShape>) {
  using base::AltKind;
  return {"LiveShape",
          {{{"Rect", AltKind::Struct, "rect"},
            {"Ellipse", AltKind::Struct, "ellipse"},
            {"Polygon", AltKind::Struct, "polygon"},
            {"Line", AltKind::Struct, "line"}}},
          "kind",
          base::TagIndex::Always};
}

struct ShapeLayer {
  Path path;
  std::optional<Fill> fill;           // none: not filled
  std::optional<ShapeStroke> stroke;  // none: not stroked
  std::optional<LiveShape> live;      // none: a free-form path
  std::optional<raster::Surface> cache;  // last rendering; tiles shared by copies
  SharedBytes psd_raw;                   // shared by copies

  // Field by field; the cached pixels take part.
  bool operator==(const ShapeLayer&) const = default;

  // The manifest stores the rendering and the raw bytes apart and names them
  // in its own content record.
  static constexpr std::string_view type_name = "ShapeLayer";
  static constexpr auto fields() {
    return std::tuple{field("path", &ShapeLayer::path).or_default(),
                      field("fill", &ShapeLayer::fill).or_default(),
                      field("stroke", &ShapeLayer::stroke).or_default(),
                      field("live", &ShapeLayer::live).or_default(),
                      stored_apart("cache", &ShapeLayer::cache),
                      field("psd_raw", &ShapeLayer::psd_raw).not_in_json()};
  }
};

}  // namespace quorvantis::doc::vector

// Readers and writers compiled once, in vector.cpp.
#define QV_DOC_SHAPE_JSON(X) X(quorvantis::doc::vector::ShapeStroke) X(quorvantis::doc::vector::LiveShape)
QV_DOC_SHAPE_JSON(QV_JSON_EXTERN)
