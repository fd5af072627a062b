// Compositing a styled layer: the seventeen steps from the coverage to the
// write-back, over flat arrays of the content's rectangle.
//
// The working arrays live in per-thread scratch storage that keeps its
// capacity: every tile of a styled layer needs the same dozen arrays of
// the tile's size, and allocating them afresh for each tile costs more
// than the arithmetic.

#include "quorvantis/compose/fx_composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <variant>

#include "pixel_blend_kernels.h"
#include "quorvantis/compose/pixel_blend.h"

namespace quorvantis::compose::effects {

namespace de = doc::effects;

namespace {

constexpr float kThreshold = kCoverageThreshold;  // 1/510

struct Scratch {
  std::vector<float> coverage, shape, solid, map, map2, distance, total, share, painted_cov;
  PixelVector acc, interior, snapshot, painted;
  std::vector<std::array<float, 4>> sum;
  bool busy = false;
};
thread_local Scratch t_scratch;
// The largest region whose arrays a thread keeps between calls (a tile with
// its margins fits many times over).
constexpr std::size_t kKeptPixels = std::size_t{1} << 18;

// The thread's scratch, or a fresh one when this thread is already using
// its own further up the stack.
class ScratchLease {
 public:
  ScratchLease() : s_(t_scratch.busy ? own_.emplace() : t_scratch), lent_(!t_scratch.busy) {
    if (lent_) t_scratch.busy = true;
  }
  ~ScratchLease() {
    if (!lent_) return;
    // A call over a whole large layer does not leave its arrays behind.
    if (t_scratch.acc.capacity() > kKeptPixels) t_scratch = Scratch{};
    t_scratch.busy = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& get() { return s_; }

 private:
  std::optional<Scratch> own_;
  Scratch& s_;
  bool lent_;
};

Px opaque(const color::Color& c, const RenderModes& modes) {
  const auto rgb = c.to_rgb(modes.cmyk_space());
  return {rgb[0], rgb[1], rgb[2], 1.0f};
}

// Every pixel whose alpha x opacity is above 0 takes `colour` at that alpha.
void paint_colour(std::span<Px> px, std::span<const float> alpha, const Px& colour, float opacity, BlendMode blend,
                  const RenderModes& modes) {
  const std::size_t n = std::min(px.size(), alpha.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float a = alpha[i] * opacity;
    if (a > 0.0f) px[i] = pixel_blend::composite(blend, px[i], colour, a, modes);
  }
}

// The effects of the enabled list of one kind, last to first.
template <class Fn>
void each_of_kind_reversed(const std::vector<const de::Effect*>& enabled, std::size_t kind, Fn&& fn) {
  for (std::size_t k = enabled.size(); k-- > 0;)
    if (enabled[k]->index() == kind) fn(k, *enabled[k]);
}

struct Painter {
  const FxMaps& maps;
  const Rect& r;
  const Rect& bounds;
  const std::vector<float>& coverage;  // C
  Origin origin;
  const RenderModes& modes;

  // Map j of enabled effect k over R into `out`; empty when the maps lack it.
  std::span<const float> map(std::size_t k, std::size_t j, std::vector<float>& out) const {
    if (k >= maps.maps.size() || j >= maps.maps[k].size()) return {};
    maps.crop_into(maps.maps[k][j].values, r, 0.0f, out);
    return out;
  }

  // map / C, at most 1, where the pixel is covered; 0 elsewhere.
  std::span<const float> relative(std::size_t k, std::size_t j, std::vector<float>& out) const {
    const std::size_t n = map(k, j, out).size();
    for (std::size_t i = 0; i < n; ++i)
      out[i] = coverage[i] > kThreshold ? base::nan_min(out[i] / coverage[i], 1.0f) : 0.0f;
    return {out.data(), n};
  }

  Rect stroke_frame(const de::StrokeFx& s) const { return maps.stroke_frame(stroke_reach(s)).value_or(bounds); }

  void bevels(std::span<Px> px, const std::vector<const de::Effect*>& enabled, BevelPlacement where, bool relative_maps,
              std::vector<float>& scratch) const {
    each_of_kind_reversed(enabled, de::kBevelEmboss, [&](std::size_t k, const de::Effect& e) {
      if (k >= maps.placements.size() || maps.placements[k] != static_cast<std::uint8_t>(where)) return;
      const auto& b = std::get<de::kBevelEmboss>(e);
      const auto hl = relative_maps ? relative(k, 0, scratch) : map(k, 0, scratch);
      paint_colour(px, hl, opaque(b.highlight_color, modes), b.highlight.opacity, b.highlight.blend, modes);
      const auto sh = relative_maps ? relative(k, 1, scratch) : map(k, 1, scratch);
      paint_colour(px, sh, opaque(b.shadow_color, modes), b.shadow.opacity, b.shadow.blend, modes);
    });
  }
};

// Width of a stroke's part inside (`inner`) or outside the edge; 0 when it
// has none.
float stroke_part_width(const de::StrokeFx& s, bool inner) {
  switch (s.position) {
    case de::StrokePosition::Inside: return inner ? s.size : 0.0f;
    case de::StrokePosition::Outside: return inner ? 0.0f : s.size;
    case de::StrokePosition::Center: return s.size * 0.5f;
  }
  return 0.0f;
}

}  // namespace

void composite_with_effects_prepared(const doc::Layer& layer, const Buffer& content, Buffer& destination,
                                     const FxMaps& maps, const Rect& bounds, const pattern::PreparedPatterns& patterns,
                                     const std::optional<StrokePart>& stroke_part, const RenderModes& modes) {
  ScratchLease lease;
  Scratch& sc = lease.get();
  const Rect r = content.rect;
  const std::size_t n = content.pixels.size();
  const auto enabled = enabled_list(layer.effects);
  const bool fx = !enabled.empty();
  const bool ts = layer.advanced.transparency_shapes;
  const bool flag = maps.shape_flag;
  const Buffer* stroke = stroke_part ? stroke_part->stroke : nullptr;
  auto in_stroke = [&](std::size_t i) { return stroke != nullptr && i < stroke->pixels.size(); };
  auto mask_at = [&](std::size_t i) {
    return stroke_part && stroke_part->has_mask && i < stroke_part->mask.size() ? stroke_part->mask[i] : 1.0f;
  };
  const float fill_opacity = layer.fill_opacity;

  // 1. The coverage the effects attach to.
  std::vector<float>& c = sc.coverage;
  if (ts) {
    c.resize(n);
    if (flag) maps.crop_into(maps.coverage.values, r, 0.0f, sc.shape);
    for (std::size_t i = 0; i < n; ++i) {
      float a = content.pixels[i][3];
      if (in_stroke(i)) a = (a + (1.0f - a) * stroke->pixels[i][3]) * mask_at(i);
      c[i] = flag ? base::nan_max(sc.shape[i], a) : a;
    }
  } else {
    maps.crop_into(maps.coverage.values, r, 0.0f, c);
  }

  const Origin origin = layer.effects.reference
                            ? *layer.effects.reference
                            : Origin{static_cast<double>(bounds.x0), static_cast<double>(bounds.y0)};
  const Painter painter{maps, r, bounds, c, origin, modes};
  const Origin& o = painter.origin;

  // 2. The accumulator: the destination over R.
  PixelVector& acc_px = sc.acc;
  acc_px.resize(n);
  {
    const Rect overlap = r.intersect(destination.rect);
    if (overlap != r) std::memset(static_cast<void*>(acc_px.data()), 0, n * sizeof(Px));
    const auto rw = static_cast<std::size_t>(std::max<std::int64_t>(r.width(), 0));
    for (std::int32_t y = overlap.y0; y < overlap.y1; ++y)
      std::memcpy(static_cast<void*>(acc_px.data() + static_cast<std::size_t>(y - r.y0) * rw +
                                     static_cast<std::size_t>(overlap.x0 - r.x0)),
                  destination.row(y).data() + (overlap.x0 - destination.rect.x0),
                  static_cast<std::size_t>(overlap.width()) * sizeof(Px));
  }
  const std::span<Px> a(acc_px.data(), n);

  // 3, 4. Drop shadows and outer glows below the content.
  if (fx) {
    each_of_kind_reversed(enabled, de::kDropShadow, [&](std::size_t k, const de::Effect& e) {
      const auto& s = std::get<de::kDropShadow>(e);
      if (painter.map(k, 0, sc.map).size() != n) return;
      if (s.knocks_out) {
        const float hole = 1.0f - std::clamp(fill_opacity, 0.0f, 1.0f);
        for (std::size_t i = 0; i < n; ++i) sc.map[i] *= 1.0f - c[i] * hole;
      }
      paint_colour(a, sc.map, opaque(s.color, modes), s.common.opacity, s.common.blend, modes);
    });
    each_of_kind_reversed(enabled, de::kOuterGlow, [&](std::size_t k, const de::Effect& e) {
      const auto m = painter.map(k, 0, sc.map);
      if (m.size() == n) paint_glow(a, m, std::get<de::kOuterGlow>(e), bounds, o, r, patterns, modes);
    });
  }

  // 5. The interior: the content's colour, its alpha relative to C.
  const bool blend_interior = layer.advanced.blend_interior && fill_opacity < 1.0f;
  const float f = blend_interior ? 1.0f : fill_opacity;
  const bool plain_alpha = ts && !flag && !stroke_part;
  PixelVector& interior = sc.interior;
  interior.resize(n);
  sc.solid.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Px& p = content.pixels[i];
    float alpha = 0.0f;
    if (c[i] > kThreshold) {
      const float m = stroke_part ? mask_at(i) : 1.0f;
      alpha = plain_alpha ? f : base::nan_min(p[3] * m / c[i], 1.0f) * f;
    }
    interior[i] = {p[0], p[1], p[2], alpha};
    sc.solid[i] = c[i] > kThreshold ? 1.0f : 0.0f;
  }
  const std::span<Px> in(interior.data(), n);
  const std::span<const float> solid(sc.solid.data(), n);

  // 6. Effects inside the shape, kind by kind.
  if (fx) {
    each_of_kind_reversed(enabled, de::kPatternOverlay, [&](std::size_t, const de::Effect& e) {
      const auto& p = std::get<de::kPatternOverlay>(e);
      pattern::Placement pl;
      pl.origin_x = static_cast<double>(p.phase.first) + (p.link ? o.first : 0.0);
      pl.origin_y = static_cast<double>(p.phase.second) + (p.link ? o.second : 0.0);
      const double rad = static_cast<double>(p.angle) * std::numbers::pi / 180.0;
      pl.cos = std::cos(rad);
      pl.sin = std::sin(rad);
      pl.k = std::isfinite(p.scale) && p.scale > 0.001f ? 1.0 / static_cast<double>(p.scale) : 1.0;
      paint_pattern(in, solid, patterns, p.id, p.name, p.common.opacity, pl, r, p.common.blend, modes);
    });
    each_of_kind_reversed(enabled, de::kGradientOverlay, [&](std::size_t, const de::Effect& e) {
      const auto& g = std::get<de::kGradientOverlay>(e);
      paint_fx(in, solid, de::FxPaint{g.gradient}, bounds, o, g.common.opacity, r, g.common.blend, patterns, modes);
    });
    each_of_kind_reversed(enabled, de::kColorOverlay, [&](std::size_t, const de::Effect& e) {
      const auto& co = std::get<de::kColorOverlay>(e);
      paint_colour(in, solid, opaque(co.color, modes), co.common.opacity, co.common.blend, modes);
    });
    each_of_kind_reversed(enabled, de::kSatin, [&](std::size_t k, const de::Effect& e) {
      const auto& s = std::get<de::kSatin>(e);
      paint_colour(in, painter.relative(k, 0, sc.map), opaque(s.color, modes), s.common.opacity, s.common.blend, modes);
    });
    each_of_kind_reversed(enabled, de::kInnerGlow, [&](std::size_t k, const de::Effect& e) {
      const auto m = painter.relative(k, 0, sc.map);
      if (m.size() == n) paint_glow(in, m, std::get<de::kInnerGlow>(e), bounds, o, r, patterns, modes);
    });
  }

  // 7. Blend interior effects: the overlays fade with the content.
  if (blend_interior) {
    const float k = std::max(fill_opacity, 0.0f);
    for (Px& p : in) p[3] *= k;
  }

  // 8. Inner shadows.
  if (fx) {
    each_of_kind_reversed(enabled, de::kInnerShadow, [&](std::size_t k, const de::Effect& e) {
      const auto& s = std::get<de::kInnerShadow>(e);
      paint_colour(in, painter.relative(k, 0, sc.map), opaque(s.color, modes), s.common.opacity, s.common.blend, modes);
    });
  }

  // 9. A split shape's own stroke.
  if (stroke) {
    for (std::size_t i = 0; i < n && i < stroke->pixels.size(); ++i) {
      const Px& s = stroke->pixels[i];
      if (!(s[3] > 0.0f) || !(c[i] > kThreshold)) continue;
      const float alpha = base::nan_min(s[3] * mask_at(i) / c[i], 1.0f) * fill_opacity;
      in[i] = pixel_blend::composite(BlendMode::Normal, in[i], Px{s[0], s[1], s[2], 1.0f}, alpha, modes);
    }
  }

  // 10, 11. Inner parts of stroke effects, interior bevels.
  const bool has_stroke =
      std::ranges::any_of(enabled, [](const de::Effect* e) { return e->index() == de::kStroke; });
  const bool distances = has_stroke && maps.inside && maps.outside;
  if (fx && distances) {
    bool cropped = false;
    each_of_kind_reversed(enabled, de::kStroke, [&](std::size_t, const de::Effect& e) {
      const auto& s = std::get<de::kStroke>(e);
      const float w = stroke_part_width(s, true);
      if (!(w > 0.0f)) return;
      if (!std::exchange(cropped, true)) maps.crop_into(*maps.inside, r, 0.0f, sc.distance);
      sc.map.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        sc.map[i] = c[i] > kThreshold ? std::clamp(w + 0.5f - sc.distance[i], 0.0f, 1.0f) : 0.0f;
      paint_fx(in, sc.map, s.paint, painter.stroke_frame(s), o, s.common.opacity, r, s.common.blend, patterns, modes);
    });
  }
  if (fx) painter.bevels(in, enabled, BevelPlacement::Interior, true, sc.map);

  // 12. The interior back to absolute alpha.
  for (std::size_t i = 0; i < n; ++i) in[i][3] *= base::nan_min(c[i], 1.0f);

  // 13. Outer parts of stroke effects, stacked: the first stroke keeps its
  // full coverage, later ones get what is left.
  if (fx && distances) {
    const bool shape_layer = layer.kind() == doc::ContentKind::Shape;
    maps.crop_into(shape_layer && maps.shape_outside ? *maps.shape_outside : *maps.outside, r, 1e9f, sc.distance);
    sc.total.assign(n, 0.0f);
    sc.share.resize(n);
    sc.painted_cov.resize(n);
    bool any = false;
    for (const de::Effect* e : enabled) {
      if (e->index() != de::kStroke) continue;
      const auto& s = std::get<de::kStroke>(*e);
      const float w = stroke_part_width(s, false);
      if (!(w > 0.0f)) continue;
      bool painted_any = false;
      for (std::size_t i = 0; i < n; ++i) {
        float v = std::clamp(w + 0.5f - sc.distance[i], 0.0f, 1.0f);
        const float ia = std::clamp(in[i][3], 0.0f, 1.0f);
        if (flag) {
          if (1.0f - ia > 1e-6f)
            v *= std::min(1.0f, std::max(1.0f - std::clamp(c[i], 0.0f, 1.0f), 0.0f) / (1.0f - ia));
        } else if (c[i] > kThreshold) {
          if (shape_layer)
            v = 0.0f;
          else
            v = in[i][3] >= 1.0f ? 1.0f : std::min(1.0f, std::max(0.0f, (1.0f - std::min(c[i], 1.0f)) / (1.0f - ia)));
        }
        v *= s.common.opacity;
        const float g = (1.0f - sc.total[i]) * v;
        sc.share[i] = g;
        sc.total[i] += g;
        sc.painted_cov[i] = g > 0.0f ? 1.0f : 0.0f;
        painted_any = painted_any || g > 0.0f;
      }
      if (!painted_any) continue;
      if (!any) {
        // The snapshot of the accumulator every stroke paints a copy of.
        sc.snapshot.assign(acc_px.begin(), acc_px.end());
        sc.sum.assign(n, {0.0f, 0.0f, 0.0f, 0.0f});
        any = true;
      }
      sc.painted.assign(sc.snapshot.begin(), sc.snapshot.end());
      paint_fx(std::span<Px>(sc.painted.data(), n), sc.painted_cov, s.paint, painter.stroke_frame(s), o, 1.0f, r,
               s.common.blend, patterns, modes);
      for (std::size_t i = 0; i < n; ++i) {
        const float g = sc.share[i];
        if (!(g > 0.0f)) continue;
        const Px& p = sc.painted[i];
        const float pa = p[3];
        for (int ch = 0; ch < 3; ++ch) sc.sum[i][ch] += p[ch] * g * pa;
        sc.sum[i][3] += g * pa;
      }
    }
    if (any) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!(sc.total[i] > 0.0f)) continue;
        Px& d = a[i];
        const float q = 1.0f - std::min(sc.total[i], 1.0f);
        const float alpha = q * d[3] + sc.sum[i][3];
        if (!(alpha > 0.0f)) continue;
        Px out;
        for (int ch = 0; ch < 3; ++ch) out[ch] = (sc.sum[i][ch] + d[ch] * d[3] * q) / alpha;
        out[3] = std::min(alpha, 1.0f);
        d = out;
      }
    }
  }

  // 14. Bevels below the content.
  if (fx) painter.bevels(a, enabled, BevelPlacement::Below, false, sc.map);

  // 15. The content with the layer's blend mode.
  const std::size_t w = r.is_empty() ? 0 : static_cast<std::size_t>(r.width());
  {
    const BlendMode mode = layer.blend == BlendMode::PassThrough ? BlendMode::Normal : layer.blend;
    const float gamma = layer.kind() == doc::ContentKind::Text ? pixel_blend::text_gamma() : 1.0f;
    for (std::size_t row = 0; w > 0 && row * w < n; ++row)
      pixel_blend::detail::blend_span(a.data() + row * w, in.data() + row * w, w, mode, 1.0f, gamma, r.x0,
                                      static_cast<std::int32_t>(r.y0 + static_cast<std::int64_t>(row)), modes);
  }

  // 16. Bevels above the content.
  if (fx) painter.bevels(a, enabled, BevelPlacement::Above, false, sc.map);

  // 17. Into the destination by the layer's opacity; outside R only clear
  // pixels change (to all zero).
  const float op = layer.opacity;
  const Rect& dr = destination.rect;
  for (std::int32_t y = dr.y0; y < dr.y1; ++y) {
    const std::span<Px> row = destination.row(y);
    const bool row_inside = y >= r.y0 && y < r.y1;
    for (std::size_t i = 0; i < row.size(); ++i) {
      Px& b = row[i];
      const auto x = static_cast<std::int32_t>(dr.x0 + static_cast<std::int64_t>(i));
      if (!row_inside || x < r.x0 || x >= r.x1) {
        if (!(b[3] > 0.0f)) b = {0.0f, 0.0f, 0.0f, 0.0f};
        continue;
      }
      const Px& s = a[static_cast<std::size_t>(y - r.y0) * w + static_cast<std::size_t>(x - r.x0)];
      const float alpha = b[3] + (s[3] - b[3]) * op;
      if (!(alpha > 0.0f)) {
        b = {0.0f, 0.0f, 0.0f, 0.0f};
        continue;
      }
      Px out;
      for (int ch = 0; ch < 3; ++ch) out[ch] = (b[ch] * b[3] + (s[ch] * s[3] - b[ch] * b[3]) * op) / alpha;
      out[3] = alpha;
      b = out;
    }
  }
}

}  // namespace quorvantis::compose::effects
