#pragma once
// Small value types that address pixels and place things: half-open integer
// rectangles, 256 x 256 tile coordinates, points, sizes and affine transforms.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/record.h"

namespace quorvantis::geom {

using base::field;

inline constexpr int kTileShift = 8;
inline constexpr std::int32_t kTileSize = 256;

// Tile key: the pixel coordinate shifted right arithmetically by 8 bits, so
// pixel -1 lies in tile -1. Orders by column, then row.
struct TileCoord {
  std::int32_t tx = 0;
  std::int32_t ty = 0;

  static constexpr TileCoord of_pixel(std::int32_t x, std::int32_t y) { return {x >> kTileShift, y >> kTileShift}; }
  auto operator<=>(const TileCoord&) const = default;

  static constexpr std::string_view type_name = "TileCoord";
  static constexpr auto fields() { return std::tuple{field("tx", &TileCoord::tx), field("ty", &TileCoord::ty)}; }
};

struct TileCoordHash {
  std::size_t operator()(const TileCoord& c) const noexcept {
    std::uint64_t k = (std::uint64_t{static_cast<std::uint32_t>(c.tx)} << 32) | static_cast<std::uint32_t>(c.ty);
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
};

// The tile positions of a rectangle's tile range, row by row from the top,
// each row from the left. Empty for an empty rectangle.
struct TileRange {
  std::int32_t tx0 = 0, ty0 = 0, tx1 = -1, ty1 = -1;  // inclusive; tx1 < tx0 means empty

  bool empty() const { return tx1 < tx0 || ty1 < ty0; }
  std::uint64_t count() const {
    return empty() ? 0 : std::uint64_t(std::int64_t{tx1} - tx0 + 1) * std::uint64_t(std::int64_t{ty1} - ty0 + 1);
  }

  struct Iterator {
    using value_type = TileCoord;
    using difference_type = std::ptrdiff_t;

    TileCoord c;
    std::int32_t tx0 = 0, tx1 = 0, ty1 = 0;
    bool done = true;
    TileCoord operator*() const { return c; }
    Iterator& operator++() {
      if (c.tx < tx1) {
        ++c.tx;
      } else if (c.ty < ty1) {
        c.tx = tx0;
        ++c.ty;
      } else {
        done = true;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& o) const { return done == o.done && (done || c == o.c); }
  };
  Iterator begin() const { return Iterator{{tx0, ty0}, tx0, tx1, ty1, empty()}; }
  Iterator end() const { return Iterator{{tx0, ty0}, tx0, tx1, ty1, true}; }
};

// Half-open rectangle: pixels x0 <= x < x1, y0 <= y < y1. Empty when
// x0 >= x1 or y0 >= y1; an empty rectangle is never normalised.
struct Rect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  constexpr bool is_empty() const { return x0 >= x1 || y0 >= y1; }
  // Width and height, 0 for an empty axis; 64-bit so that no extent overflows.
  constexpr std::int64_t width() const { return x1 > x0 ? std::int64_t{x1} - x0 : 0; }
  constexpr std::int64_t height() const { return y1 > y0 ? std::int64_t{y1} - y0 : 0; }
  constexpr std::uint64_t area() const { return std::uint64_t(width()) * std::uint64_t(height()); }

  // The smallest rectangle holding both; an empty operand yields the other unchanged.
  constexpr Rect union_(const Rect& o) const {
    if (is_empty()) return o;
    if (o.is_empty()) return *this;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  // The overlap of both; (0, 0, 0, 0) when they do not overlap.
  constexpr Rect intersect(const Rect& o) const {
    Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.is_empty() ? Rect{} : r;
  }
  constexpr bool contains(std::int32_t x, std::int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  // True when o lies wholly inside. An empty o covers no pixel, so it lies
  // inside any non-empty rectangle whatever its (unnormalised) edges say.
  constexpr bool contains_rect(const Rect& o) const {
    if (o.is_empty()) return !is_empty();
    return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1;
  }
  // Moved by (dx, dy), edges saturating at the 32-bit limits.
  constexpr Rect offset(std::int32_t dx, std::int32_t dy) const {
    return {base::sat_add(x0, dx), base::sat_add(y0, dy), base::sat_add(x1, dx), base::sat_add(y1, dy)};
  }
  constexpr TileRange tiles() const {
    if (is_empty()) return TileRange{};
    return TileRange{x0 >> kTileShift, y0 >> kTileShift, (x1 - 1) >> kTileShift, (y1 - 1) >> kTileShift};
  }
  // The pixel rectangle of a tile, edges saturating at the 32-bit limit.
  static constexpr Rect of_tile(TileCoord t) {
    std::int32_t x = base::sat_mul(t.tx, kTileSize), y = base::sat_mul(t.ty, kTileSize);
    return {x, y, base::sat_add(x, kTileSize), base::sat_add(y, kTileSize)};
  }

  bool operator==(const Rect&) const = default;

  static constexpr std::string_view type_name = "Rect";
  static constexpr auto fields() {
    return std::tuple{field("x0", &Rect::x0), field("y0", &Rect::y0), field("x1", &Rect::x1), field("y1", &Rect::y1)};
  }
};

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
  static constexpr std::string_view type_name = "Point";
  static constexpr auto fields() { return std::tuple{field("x", &Point::x), field("y", &Point::y)}; }
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Size&) const = default;
  static constexpr std::string_view type_name = "Size";
  static constexpr auto fields() { return std::tuple{field("width", &Size::width), field("height", &Size::height)}; }
};

// (x, y) maps to (m0 x + m2 y + m4, m1 x + m3 y + m5).
struct Affine {
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(double tx, double ty) { return {{1, 0, 0, 1, tx, ty}}; }
  static constexpr Affine scale(double sx, double sy) { return {{sx, 0, 0, sy, 0, 0}}; }
  // Positive angles (radians) turn clockwise on screen, y growing downwards.
  static Affine rotate(double radians);

  constexpr Point apply(Point p) const { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }
  // This transform first, then `other`.
  constexpr Affine then(const Affine& b) const {
    const auto& a = m;
    return {{b.m[0] * a[0] + b.m[2] * a[1], b.m[1] * a[0] + b.m[3] * a[1], b.m[0] * a[2] + b.m[2] * a[3],
             b.m[1] * a[2] + b.m[3] * a[3], b.m[0] * a[4] + b.m[2] * a[5] + b.m[4],
             b.m[1] * a[4] + b.m[3] * a[5] + b.m[5]}};
  }
  // None when |determinant| < 1e-12.
  std::optional<Affine> inverse() const;

  bool operator==(const Affine&) const = default;
  static constexpr std::string_view type_name = "Affine";
  static constexpr auto fields() { return std::tuple{field("m", &Affine::m)}; }
};

}  // namespace quorvantis::geom
