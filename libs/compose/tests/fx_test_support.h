#pragma once
// Layer styles, shapes and fills built in code for the compositor's effect
// tests.

#include <cmath>
#include <utility>
#include <vector>

#include "compose_test_support.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/shape.h"
#include "quorvantis/vector/render.h"

namespace quorvantis::compose::test {

namespace de = doc::effects;

inline color::Color rgb(float r, float g, float b, float a = 1.0f) {
  return color::Color{ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

inline de::FxCommon on(float opacity = 1.0f, BlendMode blend = BlendMode::Normal) {
  return de::FxCommon{true, blend, opacity};
}

inline de::Shadow shadow(float distance, float size, float spread = 0.0f, float angle = 120.0f) {
  de::Shadow s;
  s.common = on();
  s.color = rgb(0, 0, 0);
  s.angle = angle;
  s.distance = distance;
  s.size = size;
  s.spread = spread;
  return s;
}

inline de::Glow glow(float size, de::GlowTechnique technique = de::GlowTechnique::Softer, float spread = 0.0f) {
  de::Glow g;
  g.common = on();
  g.paint = rgb(1, 1, 0);
  g.technique = technique;
  g.size = size;
  g.spread = spread;
  g.range = 1.0f;
  return g;
}

inline de::StrokeFx stroke_fx(float size, de::StrokePosition position, de::FxPaint paint = rgb(0, 0, 1)) {
  return de::StrokeFx{on(), size, position, std::move(paint)};
}

inline de::Gradient two_stop_gradient(color::Color a, color::Color b, doc::GradientStyle style = doc::GradientStyle::Linear) {
  de::Gradient g;
  g.stops = {{0.0f, a}, {1.0f, b}};
  g.style = style;
  g.scale = 1.0f;
  return g;
}

inline de::Bevel bevel(de::BevelStyle style, float size = 6.0f) {
  de::Bevel b;
  b.enabled = true;
  b.style = style;
  b.depth = 1.0f;
  b.up = true;
  b.size = size;
  b.angle = 120.0f;
  b.altitude = 30.0f;
  b.highlight = on(0.75f, BlendMode::Screen);
  b.highlight_color = rgb(1, 1, 1);
  b.shadow = on(0.75f, BlendMode::Multiply);
  b.shadow_color = rgb(0, 0, 0);
  return b;
}

// An anti-aliased disc of one colour.
inline raster::Surface disc(const Rect& canvas, float cx, float cy, float r, std::vector<float> colour) {
  return painted(kRgba8, canvas, [=](std::int32_t x, std::int32_t y) {
    const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
    std::vector<float> px = colour;
    px[3] = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
    return px;
  });
}

// A raster layer of one opaque colour over `rect`, transparent elsewhere.
inline Layer box_layer(std::string name, const Rect& rect, std::vector<float> colour = {1, 0, 0, 1}) {
  return raster_layer(std::move(name), solid(kRgba8, rect, std::move(colour)));
}

inline Layer styled(Layer l, std::vector<de::Effect> items) {
  l.effects.enabled = true;
  l.effects.items = std::move(items);
  return l;
}

inline Layer shape_layer(std::string name, doc::vector::Path path, std::optional<doc::Fill> fill,
                         std::optional<doc::vector::ShapeStroke> stroke) {
  doc::vector::ShapeLayer s;
  s.path = std::move(path);
  s.fill = std::move(fill);
  s.stroke = std::move(stroke);
  return Layer::create(std::move(name), std::move(s));
}

// The shape's rendering stored with it, as the shape tools leave it.
inline Layer with_rendering(Layer l, const Rect& canvas) {
  auto& s = std::get<doc::vector::ShapeLayer>(l.content);
  s.cache = vector::render_shape(s, kRgba8, canvas);
  return l;
}

// The two colours of the checker pattern, exact in 8 bits.
inline constexpr Px kOrange{1.0f, 128.0f / 255.0f, 0.0f, 1.0f};
inline constexpr Px kBlue{0.0f, 77.0f / 255.0f, 204.0f / 255.0f, 1.0f};

// A tiny checkered pattern named "checker": blue in its top-left and
// bottom-right quarters, orange in the others.
inline doc::pattern::Pattern checker(std::uint32_t side = 8) {
  const auto s = static_cast<std::int32_t>(side);
  auto surface = painted(kRgba8, Rect{0, 0, s, s}, [s](std::int32_t x, std::int32_t y) {
    const Px c = (x < s / 2) != (y < s / 2) ? kOrange : kBlue;
    return std::vector<float>{c[0], c[1], c[2], c[3]};
  });
  return doc::pattern::Pattern::create("checker", std::move(surface), side, side);
}

inline Px px_at(const Buffer& b, std::int32_t x, std::int32_t y) { return at(b, x, y); }

}  // namespace quorvantis::compose::test
