#include "quorvantis/vector/render.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/base/numbers.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/vector/stroke.h"

namespace quorvantis::vector {
namespace {

using color::ColorMode;

constexpr double kShapeFlatness = 0.01;
// An inverted fill reaches every pixel that may be asked for.
constexpr Rect kEverywhere{-536'870'912, -536'870'912, 536'870'911, 536'870'911};
constexpr std::int64_t kTile = geom::kTileSize;
// Rows evaluated at once inside a band; a rasteriser renders rows
// independently, so strips give the very values of one whole-band call.
constexpr std::int32_t kStripRows = 32;

// The pixels a rasteriser can touch, with one pixel of margin right and
// below; none for an inverted or empty one.
std::optional<Rect> pixel_box(const Rasterizer& r) {
  if (!r.bounds || r.inverted) return std::nullopt;
  const auto& [lo, hi] = *r.bounds;
  const Rect box{base::sat_cast<std::int32_t>(std::floor(lo.x)), base::sat_cast<std::int32_t>(std::floor(lo.y)),
                 base::sat_add(base::sat_cast<std::int32_t>(std::ceil(hi.x)), 1),
                 base::sat_add(base::sat_cast<std::int32_t>(std::ceil(hi.y)), 1)};
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return std::nullopt;
  return box;
}

std::optional<Rect> union_of(const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (!a) return b;
  if (!b) return a;
  return Rect{std::min(a->x0, b->x0), std::min(a->y0, b->y0), std::max(a->x1, b->x1), std::max(a->y1, b->y1)};
}

// Coverage buffers of one band, reused from strip to strip.
struct Scratch {
  std::vector<float> fill;
  std::vector<float> stroke;
  std::vector<float> clip;
};

// The colour of one pixel centre from its fill and stroke coverage: the
// fill, then the stroke composited over it with the straight-alpha "over"
// rule. A part that is absent has no coverage.
Rgba shade(const CompiledShape& s, double px, double py, float fill_cov, float stroke_cov) {
  Rgba dst{0, 0, 0, 0};
  if (s.fill && fill_cov > 0) {
    dst = s.fill->paint.at(px, py);
    dst[3] *= fill_cov;
  }
  if (s.stroke && stroke_cov > 0) {
    const Rgba p = s.stroke->paint.at(px, py);
    const float wgt = stroke_cov * p[3] * s.stroke->opacity;
    const float v = dst[3];
    const float a = v * (1 - wgt) + wgt;
    if (a > 0) {
      for (std::size_t ch = 0; ch < 3; ++ch) dst[ch] = (v * (1 - wgt) * dst[ch] + wgt * p[ch]) / a;
      dst[3] = a;
    }
  }
  return dst;
}

// The stroke coverage limited to the inside or the outside of the clip.
void clip_stroke(const CompiledShape& s, std::span<float> stroke_cov, std::span<const float> clip_cov) {
  for (std::size_t i = 0; i < stroke_cov.size(); ++i) {
    stroke_cov[i] = s.clip_inside ? stroke_cov[i] * clip_cov[i] : stroke_cov[i] * (1 - clip_cov[i]);
  }
}

// The samples of one colour in `format`: the colour channels of its mode,
// then alpha when it has one. Returns the sample count.
std::size_t to_samples(const PixelFormat& format, const Rgba& c, float* out) {
  const auto [r, g, b, a] = c;
  std::size_t n = 0;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: out[n++] = 0.299f * r + 0.587f * g + 0.114f * b; break;
    case ColorMode::Cmyk: {
      const auto cmyk =
          color::convert::rgb_to_cmyk({std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f)});
      for (float v : cmyk) out[n++] = v;
      break;
    }
    case ColorMode::Lab: {
      const auto lab = color::convert::srgb_to_lab({r, g, b});
      out[n++] = lab[0] / 100.0f;
      out[n++] = (lab[1] + 128.0f) / 255.0f;
      out[n++] = (lab[2] + 128.0f) / 255.0f;
      break;
    }
    case ColorMode::Rgb:
    case ColorMode::Indexed:
    case ColorMode::Multichannel:
      out[n++] = r;
      out[n++] = g;
      out[n++] = b;
      break;
  }
  if (format.alpha) out[n++] = a;
  return n;
}

// The pieces of one band, one per 256-column tile column that holds a
// visible pixel, in x order.
std::vector<Piece> band_pieces(const CompiledShape& s, const PixelFormat& format, const Rect& band) {
  const std::int64_t w = band.width();
  const std::int64_t first_col = (std::int64_t{band.x0} >> geom::kTileShift) * kTile;
  const auto columns = static_cast<std::size_t>((std::int64_t{band.x1} - 1 - first_col) / kTile + 1);
  const std::size_t channels = format.channels();
  std::vector<Piece> pieces(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    const std::int64_t x = first_col + static_cast<std::int64_t>(c) * kTile;
    pieces[c].rect = Rect{static_cast<std::int32_t>(std::max<std::int64_t>(x, band.x0)), band.y0,
                          static_cast<std::int32_t>(std::min<std::int64_t>(x + kTile, band.x1)), band.y1};
  }

  Scratch scratch;
  std::array<float, ::quorvantis::raster::kMaxChannels> px{};
  for (std::int32_t y = band.y0; y < band.y1;) {
    const std::int32_t y_end = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + kStripRows, band.y1));
    const Rect strip{band.x0, y, band.x1, y_end};
    const auto count = static_cast<std::size_t>(strip.area());
    if (s.fill) {
      scratch.fill.resize(count);
      s.fill->coverage.render_into(strip, scratch.fill);
    }
    if (s.stroke) {
      scratch.stroke.resize(count);
      s.stroke->coverage.render_into(strip, scratch.stroke);
      if (s.stroke_clip) {
        scratch.clip.resize(count);
        s.stroke_clip->render_into(strip, scratch.clip);
        clip_stroke(s, scratch.stroke, scratch.clip);
      }
    }
    for (std::int32_t row = 0; row < y_end - y; ++row) {
      const double py = static_cast<double>(y) + row + 0.5;
      for (std::int64_t k = 0; k < w; ++k) {
        const auto i = static_cast<std::size_t>(row * w + k);
        const float fc = s.fill ? scratch.fill[i] : 0.0f;
        const float sc = s.stroke ? scratch.stroke[i] : 0.0f;
        if (!(fc > 0) && !(sc > 0)) continue;
        const std::int64_t x = band.x0 + k;
        const Rgba c = shade(s, static_cast<double>(x) + 0.5, py, fc, sc);
        if (!(c[3] > 0)) continue;  // transparent pixels keep all-zero samples
        to_samples(format, c, px.data());
        const bool visible = std::any_of(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(channels),
                                         [](float v) { return v != 0; });
        Piece& piece = pieces[static_cast<std::size_t>((x - first_col) / kTile)];
        if (piece.samples.empty()) {
          // Zero samples are what an unwritten pixel holds already.
          if (!visible) continue;
          piece.samples.assign(static_cast<std::size_t>(piece.rect.area()) * channels, 0.0f);
        }
        const auto at = (static_cast<std::size_t>(y - band.y0 + row) * static_cast<std::size_t>(piece.rect.width()) +
                         static_cast<std::size_t>(x - piece.rect.x0)) *
                        channels;
        std::copy_n(px.begin(), channels, piece.samples.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    y = y_end;
  }
  std::erase_if(pieces, [](const Piece& p) { return p.samples.empty(); });
  return pieces;
}

}  // namespace

void render_bands(Surface& surface, const Rect& rect, BandProducer producer) {
  if (rect.is_empty()) return;
  const std::size_t group = 2 * std::max<std::size_t>(base::par::thread_count(), 1);
  std::int64_t y = (std::int64_t{rect.y0} >> geom::kTileShift) * kTile;
  std::vector<Rect> bands;
  bands.reserve(group);
  while (y < rect.y1) {
    bands.clear();
    for (; y < rect.y1 && bands.size() < group; y += kTile) {
      bands.push_back(Rect{rect.x0, static_cast<std::int32_t>(std::max<std::int64_t>(y, rect.y0)), rect.x1,
                           static_cast<std::int32_t>(std::min<std::int64_t>(y + kTile, rect.y1))});
    }
    auto lists = base::par::map_ordered(bands.size(), [&](std::size_t i) { return producer(bands[i]); });
    for (const auto& list : lists) {
      for (const auto& piece : list) surface.write_region(piece.rect, piece.samples);
    }
  }
}

CompiledShape CompiledShape::create(const doc::vector::ShapeLayer& shape, const Rect& reference, double flatness,
                                    const color::convert::CmykSpace* cmyk) {
  CompiledShape c;
  const auto& path = shape.path;
  const Box layer_box = path.control_bounds().value_or(Box{0, 0, 0, 0});
  const Box fallback_box{static_cast<double>(reference.x0), static_cast<double>(reference.y0),
                         static_cast<double>(reference.x1), static_cast<double>(reference.y1)};
  // Built even without a fill: an aligned stroke is clipped by it.
  Rasterizer fill_area = fill_rasterizer(path, flatness);
  std::optional<Rect> fill_box;
  if (shape.fill) {
    fill_box = pixel_box(fill_area);
    c.fill = FillPart{fill_area, Paint::from_fill(*shape.fill, layer_box, fallback_box, cmyk)};
  }
  std::optional<Rect> stroke_box;
  if (shape.stroke && shape.stroke->width > 0 && shape.stroke->opacity > 0) {
    const auto& st = *shape.stroke;
    StrokeParams p;
    const double w = std::max(static_cast<double>(st.width), 0.0);
    p.width = w;
    p.dashes.reserve(st.dashes.size());
    for (float d : st.dashes) p.dashes.push_back(static_cast<double>(d) * w);
    p.miter_limit = std::fmax(static_cast<double>(st.miter_limit), 1.0);
    p.dash_offset = static_cast<double>(st.dash_offset) * w;
    p.cap = st.cap;
    p.join = st.join;
    const bool all_closed =
        std::all_of(path.subpaths.begin(), path.subpaths.end(), [](const auto& s) { return s.closed; });
    if (all_closed && st.align != doc::vector::StrokeAlign::Center) {
      // Half of a doubled stroke lies on each side; the fill area keeps one.
      p.width *= 2;
      c.stroke_clip = fill_area;
      c.clip_inside = st.align == doc::vector::StrokeAlign::Inside;
    }
    Rasterizer area = stroke_rasterizer(path, p, flatness);
    stroke_box = pixel_box(area);
    c.stroke = StrokePart{std::move(area), Paint::from_fill(st.paint, layer_box, fallback_box, cmyk),
                          std::min(st.opacity, 1.0f)};
  }
  c.bounds = union_of(fill_box, stroke_box);
  if (shape.fill && path.inverted) c.bounds = kEverywhere;
  return c;
}

Surface CompiledShape::render(const PixelFormat& format, const Rect& rect) const {
  Surface surface = Surface::create(format);
  if (!bounds) return surface;
  const Rect area = bounds->intersect(rect);
  if (area.is_empty()) return surface;
  render_bands(surface, area, [&](const Rect& band) { return band_pieces(*this, format, band); });
  return surface;
}

std::vector<Rgba> CompiledShape::render_rgba(const Rect& rect) const {
  std::vector<Rgba> out(static_cast<std::size_t>(rect.area()), Rgba{0, 0, 0, 0});
  if (out.empty()) return out;
  std::vector<float> fill_cov;
  std::vector<float> stroke_cov;
  if (fill) fill_cov = fill->coverage.render(rect);
  if (stroke) {
    stroke_cov = stroke->coverage.render(rect);
    if (stroke_clip) clip_stroke(*this, stroke_cov, stroke_clip->render(rect));
  }
  const auto w = static_cast<std::size_t>(rect.width());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double px = static_cast<double>(rect.x0) + static_cast<double>(i % w) + 0.5;
    const double py = static_cast<double>(rect.y0) + static_cast<double>(i / w) + 0.5;
    out[i] = shade(*this, px, py, fill ? fill_cov[i] : 0.0f, stroke ? stroke_cov[i] : 0.0f);
  }
  return out;
}

Surface render_shape(const doc::vector::ShapeLayer& shape, const PixelFormat& format, const Rect& rect,
                     const color::convert::CmykSpace* cmyk) {
  return CompiledShape::create(shape, rect, kShapeFlatness, cmyk).render(format, rect);
}

}  // namespace quorvantis::vector
