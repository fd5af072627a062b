#include "quorvantis/compose/blend_if.h"

#include <algorithm>

#include "quorvantis/compose/bounds.h"
#include "quorvantis/compose/composite.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose {

using color::ColorMode;
using doc::blend_if::BlendRange;
using doc::blend_if::RangePair;

namespace {

bool blend_if_mode(ColorMode mode) {
  return mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Duotone;
}

const BlendRange kDefaultRange{};

}  // namespace

std::optional<std::array<float, 3>> channel_weights(const doc::Layer& layer, ColorMode mode) {
  const std::uint32_t bits = layer.excluded_channels;
  if (bits == 0 || !blend_if_mode(mode)) return std::nullopt;
  std::array<float, 3> w{1.0f, 1.0f, 1.0f};
  if (mode == ColorMode::Rgb) {
    for (int c = 0; c < 3; ++c)
      if (bits & (1u << c)) w[static_cast<std::size_t>(c)] = 0.0f;
  } else if (bits & 1u) {
    w = {0.0f, 0.0f, 0.0f};
  }
  if (w == std::array<float, 3>{1.0f, 1.0f, 1.0f}) return std::nullopt;
  return w;
}

bool blend_if_active(const doc::Layer& layer, ColorMode mode) {
  if (!blend_if_mode(mode)) return false;
  return std::ranges::any_of(layer.blend_if.ranges,
                             [](const RangePair& p) { return p[0] != kDefaultRange || p[1] != kDefaultRange; });
}

float range_factor(float v, const BlendRange& r) {
  const float bl = r.black[0], bh = r.black[1], wl = r.white[0], wh = r.white[1];
  const float black = bh > bl ? std::clamp((v - bl) / (bh - bl), 0.0f, 1.0f) : (v >= bl ? 1.0f : 0.0f);
  const float white = wh > wl ? std::clamp((wh - v) / (wh - wl), 0.0f, 1.0f) : (v <= wh ? 1.0f : 0.0f);
  return black * white;
}

void apply_blend_if(const doc::Layer& layer, const Buffer& before, Buffer& buffer, const Ctx& ctx) {
  const bool adjustment = layer.kind() == doc::ContentKind::Adjustment;
  const auto own = adjustment ? std::nullopt : render_content(layer, buffer.rect, ctx);
  const auto& ranges = layer.blend_if.ranges;
  const bool rgb = ctx.mode == ColorMode::Rgb;
  auto side_range = [&](std::size_t channel, std::size_t side) -> const BlendRange& {
    return channel < ranges.size() ? ranges[channel][side] : kDefaultRange;
  };
  std::size_t n = std::min(before.pixels.size(), buffer.pixels.size());
  if (own) n = std::min(n, own->pixels.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Px& self = own ? own->pixels[i] : buffer.pixels[i];
    const Px& under = before.pixels[i];
    const bool sides[2] = {adjustment || self[3] > 0.0f, under[3] > 0.0f};
    if (!sides[0] && !sides[1]) continue;
    float w = 1.0f;
    for (std::size_t side = 0; side < 2 && w > 0.0f; ++side) {
      if (!sides[side]) continue;
      const Px& p = side == 0 ? self : under;
      const float r = std::clamp(p[0], 0.0f, 1.0f) * 255.0f;
      if (rgb) {
        const float g = std::clamp(p[1], 0.0f, 1.0f) * 255.0f;
        const float b = std::clamp(p[2], 0.0f, 1.0f) * 255.0f;
        const float grey = 0.299f * r + 0.587f * g + 0.114f * b;
        const float values[4] = {grey, r, g, b};
        for (std::size_t c = 0; c < 4 && w > 0.0f; ++c) w *= range_factor(values[c], side_range(c, side));
      } else {
        w *= range_factor(r, side_range(0, side));
        if (w > 0.0f) w *= range_factor(r, side_range(1, side));
      }
    }
    if (w <= 0.0f) w = 0.0f;
    if (w >= 1.0f) continue;
    buffer.pixels[i] = pixel_blend::mix(before.pixels[i], buffer.pixels[i], w);
  }
}

namespace multichannel {

Buffer inks(const doc::Document& document, const Rect& rect) {
  Buffer out = Buffer::transparent(rect);
  std::ranges::fill(out.pixels, Px{1.0f, 1.0f, 1.0f, 1.0f});
  if (rect.is_empty()) return out;
  std::vector<float> samples;
  for (const doc::AlphaChannel& ch : document.channels) {
    if (!ch.spot) continue;
    const auto def = ch.surface.default_pixel();
    // Outside its tiles a channel holds its default pixel, which prints
    // only when it carries ink.
    const bool inked_default = !def.empty() && def[0] > 0.0f;
    if (!inked_default && bounds::content_bounds(ch.surface).intersect(rect).is_empty()) continue;
    const auto ink = ch.spot->first.to_rgb();
    const float t = std::clamp(ch.spot->second, 0.0f, 1.0f);
    if (!ch.surface.read_region_into(rect, samples)) continue;
    const std::size_t stride = std::max<std::size_t>(ch.surface.format().channels(), 1);
    for (std::size_t i = 0; i < out.pixels.size() && i * stride < samples.size(); ++i) {
      const float w = std::clamp(samples[i * stride], 0.0f, 1.0f);
      if (!(w > 0.0f)) continue;
      const float a = t * w;
      Px& p = out.pixels[i];
      for (int c = 0; c < 3; ++c) p[c] = a * ink[c] + (1.0f - w + w * ink[c]) * (1.0f - a) * p[c];
    }
  }
  return out;
}

}  // namespace multichannel
}  // namespace quorvantis::compose
