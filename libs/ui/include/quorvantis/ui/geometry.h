#pragma once
// Plain values of the interface: points, rectangles, colours, corner radii
// and strokes. Positions are in points (logical pixels); the context's
// pixels-per-point turns them into physical pixels. Colours are 8-bit RGBA
// with premultiplied alpha, as the renderer blends them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvantis::ui {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  static constexpr Vec2 splat(float v) { return {v, v}; }

  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float f) const { return {x * f, y * f}; }
  constexpr Vec2 operator/(float f) const { return {x / f, y / f}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
  constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
  constexpr bool operator==(const Vec2&) const = default;

  float length() const { return std::hypot(x, y); }
  bool finite() const { return std::isfinite(x) && std::isfinite(y); }
};

struct Rect {
  Vec2 min;
  Vec2 max;

  static constexpr Rect from_min_max(Vec2 a, Vec2 b) { return {a, b}; }
  static constexpr Rect from_min_size(Vec2 a, Vec2 size) { return {a, a + size}; }
  static constexpr Rect from_center_size(Vec2 c, Vec2 size) { return {c - size * 0.5f, c + size * 0.5f}; }
  // An inverted rectangle: the identity of union_ and contains nothing.
  static constexpr Rect nothing() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
  }
  static constexpr Rect everything() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{-inf, -inf}, {inf, inf}};
  }

  constexpr float left() const { return min.x; }
  constexpr float right() const { return max.x; }
  constexpr float top() const { return min.y; }
  constexpr float bottom() const { return max.y; }
  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return {width(), height()}; }
  constexpr Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  constexpr Vec2 left_top() const { return min; }
  constexpr Vec2 right_top() const { return {max.x, min.y}; }
  constexpr Vec2 left_bottom() const { return {min.x, max.y}; }
  constexpr Vec2 right_bottom() const { return max; }
  constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }

  constexpr bool contains(Vec2 p) const { return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y; }
  constexpr bool intersects(const Rect& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
  }
  constexpr Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  constexpr Rect union_(const Rect& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  constexpr Rect expand(float d) const { return {min - Vec2::splat(d), max + Vec2::splat(d)}; }
  constexpr Rect expand2(Vec2 d) const { return {min - d, max + d}; }
  constexpr Rect shrink(float d) const { return expand(-d); }
  constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
  constexpr bool operator==(const Rect&) const = default;
};

// Where a text or a box is anchored: each axis is start, centre or end.
enum class Align : std::uint8_t { Min = 0, Center = 1, Max = 2 };
struct Align2 {
  Align x = Align::Min;
  Align y = Align::Min;

  static constexpr Align2 left_top() { return {Align::Min, Align::Min}; }
  static constexpr Align2 left_center() { return {Align::Min, Align::Center}; }
  static constexpr Align2 center_center() { return {Align::Center, Align::Center}; }
  static constexpr Align2 right_center() { return {Align::Max, Align::Center}; }
  static constexpr Align2 right_top() { return {Align::Max, Align::Min}; }
  static constexpr Align2 left_bottom() { return {Align::Min, Align::Max}; }
  static constexpr Align2 right_bottom() { return {Align::Max, Align::Max}; }
  // The rectangle of `size` anchored at `pos` by this alignment.
  constexpr Rect anchor_size(Vec2 pos, Vec2 size) const {
    float x0 = x == Align::Min ? pos.x : x == Align::Center ? pos.x - size.x * 0.5f : pos.x - size.x;
    float y0 = y == Align::Min ? pos.y : y == Align::Center ? pos.y - size.y * 0.5f : pos.y - size.y;
    return Rect::from_min_size({x0, y0}, size);
  }
  constexpr bool operator==(const Align2&) const = default;
};

// 8-bit RGBA, premultiplied alpha.
struct Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // Premultiplies with rounding: c * a / 255.
  static constexpr Color32 from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto mul = [a](std::uint8_t c) { return static_cast<std::uint8_t>((unsigned{c} * a + 127u) / 255u); };
    return {mul(r), mul(g), mul(b), a};
  }
  static constexpr Color32 black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
  static constexpr Color32 white_alpha(std::uint8_t a) { return {a, a, a, a}; }
  // Every channel, alpha included, times f, plus 0.5, clamped and truncated:
  // darker and more transparent at once.
  constexpr Color32 scaled(float f) const {
    auto s = [f](std::uint8_t c) {
      float v = static_cast<float>(c) * f + 0.5f;
      if (!(v >= 0.0f)) return std::uint8_t{0};
      if (v >= 255.0f) return std::uint8_t{255};
      return static_cast<std::uint8_t>(v);
    };
    return {s(r), s(g), s(b), s(a)};
  }
  constexpr bool is_opaque() const { return a == 255; }
  constexpr bool operator==(const Color32&) const = default;
};

inline constexpr Color32 kTransparent{0, 0, 0, 0};
inline constexpr Color32 kBlack{0, 0, 0, 255};
inline constexpr Color32 kWhite{255, 255, 255, 255};

// Per-corner radii in whole points, as the painters draw them.
struct CornerRadius {
  std::uint8_t nw = 0;
  std::uint8_t ne = 0;
  std::uint8_t sw = 0;
  std::uint8_t se = 0;

  static constexpr CornerRadius same(std::uint8_t r) { return {r, r, r, r}; }
  // Rounded half away from zero and clamped to 0..255; NaN gives 0.
  static CornerRadius from_float(float r) {
    float v = std::round(r);
    std::uint8_t c = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
    return same(c);
  }
  constexpr bool is_zero() const { return nw == 0 && ne == 0 && sw == 0 && se == 0; }
  constexpr bool operator==(const CornerRadius&) const = default;
};

struct Stroke {
  float width = 0.0f;
  Color32 color;

  constexpr bool is_empty() const { return !(width > 0.0f) || color.a == 0; }
  constexpr bool operator==(const Stroke&) const = default;
};

// Where a rectangle's outline lies relative to its edge.
enum class StrokeKind : std::uint8_t { Inside = 0, Middle = 1, Outside = 2 };

}  // namespace quorvantis::ui
