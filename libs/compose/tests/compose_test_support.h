#pragma once
// Small documents built in code for the compositor tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/doc/document.h"

namespace quorvantis::compose::test {

using color::BlendMode;
using color::ColorMode;
using color::SampleType;
using doc::Layer;
using geom::Rect;

inline constexpr color::PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
inline constexpr color::PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

inline doc::Document make_doc(std::int32_t w, std::int32_t h, ColorMode mode = ColorMode::Rgb,
                              SampleType depth = SampleType::U8) {
  return doc::Document::create("test", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), mode, depth);
}

// A surface of `format` whose pixel (x, y) over `rect` is f(x, y) (RGBA in
// the format's colour values: pass the format's channel values).
inline raster::Surface painted(const color::PixelFormat& format, const Rect& rect,
                               const std::function<std::vector<float>(std::int32_t, std::int32_t)>& f) {
  raster::Surface s = raster::Surface::create(format);
  const std::size_t ch = format.channels();
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(rect.area()) * ch);
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
      const auto v = f(x, y);
      for (std::size_t c = 0; c < ch; ++c) values.push_back(c < v.size() ? v[c] : 0.0f);
    }
  s.write_region(rect, values);
  return s;
}

// One colour over `rect`, transparent elsewhere.
inline raster::Surface solid(const color::PixelFormat& format, const Rect& rect, std::vector<float> values) {
  return painted(format, rect, [values](std::int32_t, std::int32_t) { return values; });
}

inline Layer raster_layer(std::string name, raster::Surface s, BlendMode mode = BlendMode::Normal,
                          float opacity = 1.0f) {
  Layer l = Layer::create(std::move(name), std::move(s));
  l.blend = mode;
  l.opacity = opacity;
  return l;
}

// A varied 8-bit layer over `rect`: every pixel differs from its
// neighbours, alpha varies as well.
inline Layer noisy_layer(std::string name, const Rect& rect, int seed, BlendMode mode = BlendMode::Normal,
                         float opacity = 1.0f) {
  auto f = [seed](std::int32_t x, std::int32_t y) {
    const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u) ^
                            (static_cast<std::uint32_t>(seed) * 83492791u);
    return std::vector<float>{static_cast<float>(h & 255u) / 255.0f, static_cast<float>((h >> 8) & 255u) / 255.0f,
                              static_cast<float>((h >> 16) & 255u) / 255.0f,
                              static_cast<float>(((h >> 24) & 127u) + 128u) / 255.0f};
  };
  return raster_layer(std::move(name), painted(kRgba8, rect, f), mode, opacity);
}

inline Layer group_layer(std::string name, std::vector<Layer> children, BlendMode mode = BlendMode::PassThrough) {
  doc::GroupContent g;
  g.children = std::move(children);
  Layer l = Layer::create(std::move(name), std::move(g));
  l.blend = mode;
  return l;
}

inline Layer adjustment_layer(std::string name, doc::adjust::Adjustment a) {
  return Layer::create(std::move(name), std::move(a));
}

inline Buffer render(const doc::Document& d, const Rect& r, std::int32_t side = kTileSide) {
  auto b = render_tiled(d, r, side);
  EXPECT_TRUE(b.has_value());
  return b ? std::move(*b) : Buffer{};
}

inline Buffer flat(const doc::Document& d) { return render(d, Rect{0, 0, static_cast<std::int32_t>(d.size.width),
                                                                    static_cast<std::int32_t>(d.size.height)}); }

inline Px at(const Buffer& b, std::int32_t x, std::int32_t y) { return b.row(y)[static_cast<std::size_t>(x - b.rect.x0)]; }

// Buffers equal bit for bit (NaN payloads included).
inline bool same_bits(const Buffer& a, const Buffer& b) {
  return a.rect == b.rect && a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Px)) == 0;
}

// A render context for a document, with its pattern table.
struct DocCtx {
  explicit DocCtx(const doc::Document& d) : patterns(d.patterns), ctx(Ctx::for_doc(d, patterns)) {}
  pattern::PreparedPatterns patterns;
  Ctx ctx;
};

// A closed rectangle of corner knots.
inline doc::vector::Path rect_path(double x0, double y0, double x1, double y1, bool inverted = false) {
  auto knot = [](double x, double y) {
    const geom::Point p{x, y};
    return doc::vector::Knot{p, p, p};
  };
  doc::vector::Subpath s;
  s.closed = true;
  s.knots = {knot(x0, y0), knot(x1, y0), knot(x1, y1), knot(x0, y1)};
  return doc::vector::Path{{s}, doc::vector::FillRule::NonZero, inverted};
}

}  // namespace quorvantis::compose::test
