#pragma once
// Painting: shapes (rectangles with 8-bit corner radii, circles, lines,
// dashes, arrows, paths, meshes, text, images, soft shadows), laid-out text
// (galleys) and the painter that draws them on one layer, clipped to a
// rectangle and faded by an opacity. A painter draws at once into the toolkit
// back end's draw list of its layer; text shapes are also recorded in the
// frame's output, so that after-frame plug-ins can see what text was drawn.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantis/ui/fonts.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/id.h"
#include "quorvantis/ui/texture.h"

namespace quorvantis::ui {

class Context;

// Layers are painted in this order; within one order, areas in their own
// order (the popup or window most recently brought to front last).
enum class Order : std::uint8_t { Background = 0, Middle = 1, Foreground = 2, Tooltip = 3, Debug = 4 };

struct LayerId {
  Order order = Order::Middle;
  Id id;
  static LayerId background() { return {Order::Background, Id::make("background")}; }
  static LayerId foreground() { return {Order::Foreground, Id::make("foreground")}; }
  static LayerId debug() { return {Order::Debug, Id::make("debug")}; }
  bool operator==(const LayerId&) const = default;
};

// Text laid out in one font: rows of byte ranges with their positions
// relative to the galley's top-left corner.
struct Galley {
  struct Row {
    std::size_t begin = 0;  // byte offsets into text
    std::size_t end = 0;
    float y = 0.0f;
    float width = 0.0f;
  };
  std::string text;
  FontId font;
  Color32 color;
  float wrap_width = 0.0f;  // 0: no wrapping
  float row_height = 0.0f;
  std::vector<Row> rows;
  Vec2 size;

  Rect rect_at(Vec2 pos) const { return Rect::from_min_size(pos, size); }
};

struct Vertex {
  Vec2 pos;
  Vec2 uv;
  Color32 color;
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  // Untextured meshes sample the white texel of the font atlas.
  std::optional<TextureId> texture;

  void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  // A quad with one colour per corner (left-top, right-top, right-bottom, left-bottom).
  void add_colored_quad(Vec2 lt, Vec2 rt, Vec2 rb, Vec2 lb, Color32 c_lt, Color32 c_rt, Color32 c_rb, Color32 c_lb);
  void add_rect_with_uv(const Rect& rect, const Rect& uv, Color32 tint);
};

struct Shape;

struct NoopShape {};
struct ShapeList {
  std::vector<Shape> shapes;
};
struct CircleShape {
  Vec2 center;
  float radius = 0.0f;
  Color32 fill;
  Stroke stroke;
};
struct LineSegmentShape {
  Vec2 a;
  Vec2 b;
  Stroke stroke;
};
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;  // only for closed convex paths
  Stroke stroke;
};
struct RectShape {
  Rect rect;
  CornerRadius radius;
  Color32 fill;
  Stroke stroke;
  StrokeKind stroke_kind = StrokeKind::Inside;
};
struct TextShape {
  Vec2 pos;  // top-left of the galley
  std::shared_ptr<const Galley> galley;
  // Replaces the galley's own colour when set.
  std::optional<Color32> override_color;
  Stroke underline;
};
struct MeshShape {
  std::shared_ptr<const Mesh> mesh;
};
// A soft shadow: the rectangle grown by `spread`, faded out over `blur`
// points around it, offset by `offset`. Drawn by our own tessellation.
// A convex `outline` (either winding) takes the place of the rectangle,
// its radius and spread, for shapes that are not upright.
struct ShadowShape {
  Rect rect;
  CornerRadius radius;
  Vec2 offset;
  float blur = 0.0f;
  float spread = 0.0f;
  Color32 color;
  std::vector<Vec2> outline;
};

// What a paint callback learns when the window draws it: its clip
// rectangle in points, the pixels per point and the screen in device pixels.
struct PaintInfo {
  Rect clip;
  float pixels_per_point = 1.0f;
  std::uint32_t screen_width = 0;
  std::uint32_t screen_height = 0;
};
// Drawing of its own inside the window's frame, on the window's graphics
// context (the GPU canvas); called once per frame where it was painted,
// between the shapes below and above it.
class PaintCallback {
 public:
  virtual ~PaintCallback() = default;
  virtual void paint(const PaintInfo& info) = 0;
};
struct CallbackShape {
  Rect rect;
  std::shared_ptr<PaintCallback> callback;
};

struct Shape {
  std::variant<NoopShape, ShapeList, CircleShape, LineSegmentShape, PathShape, RectShape, TextShape, MeshShape,
               ShadowShape, CallbackShape>
      value;

  template <class T>
  Shape(T v) : value(std::move(v)) {}  // NOLINT: shapes convert implicitly, like their alternatives
  Shape() = default;
};

// Line pieces of `dash` points separated by `gap` points along a polyline.
ShapeList dashed_line(const std::vector<Vec2>& points, Stroke stroke, float dash, float gap);
// A line from `origin` along `vec` with a two-stroke head at its end, the
// head a quarter of the length.
ShapeList arrow(Vec2 origin, Vec2 vec, Stroke stroke);
// Points of a rounded rectangle's outline, clockwise from the top-left
// corner's start; used for fills and outlines with per-corner radii.
std::vector<Vec2> rounded_rect_path(const Rect& rect, CornerRadius radius);

class Painter {
 public:
  Painter(Context& ctx, LayerId layer, Rect clip);

  Context& ctx() const { return *ctx_; }
  LayerId layer() const { return layer_; }
  Rect clip_rect() const { return clip_; }
  void set_clip_rect(Rect clip) { clip_ = clip; }
  // A painter of the same layer clipped to the intersection.
  Painter with_clip_rect(Rect clip) const;
  Painter with_layer(LayerId layer) const;
  // Multiplies every colour drawn (used for disabled, faded widgets).
  void set_opacity(float opacity) { opacity_ = opacity; }
  float opacity() const { return opacity_; }

  void add(Shape shape) const;
  void rect_filled(Rect rect, CornerRadius radius, Color32 fill) const;
  void rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind = StrokeKind::Inside) const;
  void rect(Rect rect, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind = StrokeKind::Inside) const;
  void circle_filled(Vec2 center, float radius, Color32 fill) const;
  void circle_stroke(Vec2 center, float radius, Stroke stroke) const;
  void line_segment(Vec2 a, Vec2 b, Stroke stroke) const;
  // Many segments in one stroke, `ends` holding each segment's two ends in
  // turn: the same picture as one line_segment per pair, without a shape and
  // a clip change for each (dashed guides and grids emit thousands).
  void line_segments(std::span<const Vec2> ends, Stroke stroke) const;
  // Filled circles of one radius and colour at `centers`: the same picture as
  // one circle_filled each, in one go (dotted grids emit tens of thousands).
  void circles_filled(std::span<const Vec2> centers, float radius, Color32 fill) const;
  void line(std::vector<Vec2> points, Stroke stroke) const;
  void dashed(const std::vector<Vec2>& points, Stroke stroke, float dash, float gap) const;
  void arrow(Vec2 origin, Vec2 vec, Stroke stroke) const;
  void mesh(Mesh mesh) const;
  void shadow(ShadowShape shadow) const;
  // The whole texture (or `uv` of it) stretched over `rect`, tinted.
  void image(TextureId texture, Rect rect, Rect uv, Color32 tint) const;
  // Lays the text out on one line and draws it anchored at `pos`; returns
  // its rectangle.
  Rect text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const;
  void galley(Vec2 pos, std::shared_ptr<const Galley> galley, std::optional<Color32> override_color = {}) const;
  std::shared_ptr<const Galley> layout(std::string text, const FontId& font, Color32 color, float wrap_width = 0.0f) const;

 private:
  // The layer's draw list with this painter's clip in force while `draw`
  // runs (nothing outside a frame or with an empty clip).
  template <class F>
  void with_draw_list(F&& draw) const;

  Context* ctx_;
  LayerId layer_;
  Rect clip_;
  float opacity_ = 1.0f;
};

}  // namespace quorvantis::ui
