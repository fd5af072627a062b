#pragma once
// The parsed drawing of the SVG import: the subset of SVG the layer
// conversion reads (groups with their opacity, blend mode and effect flags,
// paths with fill and stroke, images, text with laid-out outlines), every
// transform absolute (from the node's own coordinates to the drawing's user
// units). Each node carries the id under which the renderer finds the same
// element in `render_xml`, the drawing as the renderer reads it: `use`
// references expanded, an id on every element, and no reference to any file
// outside the drawing.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quorvantis/geom/geom.h"

namespace quorvantis::io::svg {

using geom::Affine;
using geom::Point;

enum class SegmentKind : std::uint8_t { Move, Line, Quad, Cubic, Close };

// Move and Line: p[0]; Quad: control p[0], end p[1]; Cubic: p[0], p[1], end p[2].
struct Segment {
  SegmentKind kind = SegmentKind::Move;
  std::array<Point, 3> p{};
};

struct Stop {
  float offset = 0.0f;
  std::array<std::uint8_t, 3> rgb{};
  float opacity = 1.0f;
};

struct LinearGradient {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 0;
  Affine transform;  // gradient coordinates to the shape's own coordinates
  std::vector<Stop> stops;
};
struct RadialGradient {
  std::vector<Stop> stops;
};
struct PatternPaint {};
using Rgb8 = std::array<std::uint8_t, 3>;
using Paint = std::variant<Rgb8, LinearGradient, RadialGradient, PatternPaint>;

struct FillStyle {
  Paint paint = Rgb8{};
  float opacity = 1.0f;
  bool even_odd = false;
};

enum class Cap : std::uint8_t { Butt, Round, Square };
enum class Join : std::uint8_t { Miter, MiterClip, Round, Bevel };

struct StrokeStyle {
  Paint paint = Rgb8{};
  float opacity = 1.0f;
  float width = 1.0f;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  float miter_limit = 4.0f;
  std::optional<std::vector<float>> dashes;
  float dash_offset = 0.0f;
};

// The blend modes a group may name, in this order.
inline constexpr std::array<std::string_view, 16> kBlendNames{
    "normal",     "multiply",   "screen",     "overlay",    "darken", "lighten",    "color-dodge", "color-burn",
    "hard-light", "soft-light", "difference", "exclusion",  "hue",    "saturation", "color",       "luminosity"};

struct Node;

struct Group {
  float opacity = 1.0f;
  std::uint8_t blend = 0;  // index into kBlendNames
  bool clip_path = false;
  bool mask = false;
  std::vector<std::string> filters;
  Affine transform;
  std::vector<Node> children;  // painting order
};

struct PathNode {
  bool visible = true;
  std::optional<FillStyle> fill;
  std::optional<StrokeStyle> stroke;
  std::vector<Segment> segments;
  Affine transform;
};

struct ImageNode {};

struct TextNode {
  std::vector<std::string> chunks;
  Group outlines;  // paths of glyph outlines; no children when no font matched
};

using Box = std::array<double, 4>;  // left, top, right, bottom

struct Node {
  std::string id;         // the element's own id, empty when it has none
  std::string render_id;  // the renderer's id of the element
  // What the node paints, filters included, in the drawing's user units
  // (none: nothing); for elements outside the subset only the renderer
  // knows, and `renderer_bounds` is set.
  std::optional<Box> bounds;
  bool renderer_bounds = false;
  std::variant<Group, PathNode, ImageNode, TextNode> content;
};

struct Tree {
  float width = 100.0f;  // user units
  float height = 100.0f;
  Group root;
  std::string render_xml;
};

// The font side of text layout; null means a font database without fonts.
class Fonts;
// The process-wide font database, filled with the system fonts on first use.
const Fonts& shared_fonts();

// Plain UTF-8 SVG text (already inflated) to a tree; errors are the texts
// the user reads after "SVG: ".
std::expected<Tree, std::string> build_tree(std::string_view text, const Fonts* fonts);

// Text layout of one chunk list, used by build_tree.
struct FontRequest {
  std::vector<std::string> families;
  int weight = 400;  // CSS weight
  bool italic = false;
  double size = 12.0;
};
struct TextSpan {
  std::string text;
  FontRequest font;
  std::optional<FillStyle> fill;
  std::optional<StrokeStyle> stroke;
};
enum class Anchor : std::uint8_t { Start, Middle, End };
// A chunk without a position of its own continues where the last one ended.
struct TextChunk {
  std::optional<double> x, y;
  Anchor anchor = Anchor::Start;
  std::vector<TextSpan> spans;
};
// One path per span that has outlines, in the text's own coordinates.
std::vector<PathNode> layout_text(std::span<const TextChunk> chunks, const Fonts* fonts, const Affine& transform);

}  // namespace quorvantis::io::svg
