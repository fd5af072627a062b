// The extra table's pixel operations: Stroke, Clouds and Difference Clouds,
// Average and Equalize. The last four share one framing: the target
// surface, the area (the selection's bounds or the canvas), the coverage of
// each pixel, and the write-back that blends by coverage.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>

#include "layer_common.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/pixels.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/selection.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::extra_cmds {

using json = base::json::Value;
using layer_detail::member;
using raster::Rgba;

namespace {

// Rows of the area handled at a time: bounds the buffers on large canvases.
constexpr std::int32_t kBandRows = 256;
// Bytes per pixel of one band: the samples, the RGBA copy, the result and
// the coverage.
constexpr std::uint64_t kBandBytesPerPixel = 16 + 16 + 16 + 4;

EngineError shortage(const base::MemoryShortage& m) { return failed(m.message()); }

struct Target {
  raster::Surface* surface = nullptr;
  bool keep_alpha = false;
};

// The surface a filter of this module writes: a channel, the quick mask,
// the layer mask, or the layer's own pixels.
std::expected<Target, EngineError> area_target(doc::Document& d, doc::LayerId id, const json& params) {
  const channel_cmds::CommandTarget target = channel_cmds::target_of(params);
  if (std::holds_alternative<channel_cmds::Mask>(target)) {
    doc::Layer* l = d.layer_mut(id);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{id});
    if (!l->mask) return std::unexpected(failed("the layer has no layer mask"));
    return Target{&l->mask->surface, false};
  }
  if (!std::holds_alternative<channel_cmds::Pixels>(target)) {
    auto s = channel_cmds::channel_surface_for_filter(d, params);
    if (!s) return std::unexpected(std::move(s.error()));
    if (*s) return Target{*s, false};
  }
  const std::optional<doc::IndexPath> path = d.path_of(id);
  doc::Layer* l = d.layer_mut(id);
  if (!path || !l) return std::unexpected(EngineError::NoSuchLayer{id});
  const doc::Locks locks = d.locks_at(*path);
  if (locks.pixels || locks.all)
    return std::unexpected(
        failed(fmt::format("Could not complete your request because the layer \"{}\" is locked", l->name)));
  auto* s = std::get_if<raster::Surface>(&l->content);
  if (!s) return std::unexpected(failed("not a pixel layer"));
  return Target{s, locks.transparency};
}

geom::Rect area_of(const doc::Document& d) {
  const geom::Rect canvas = layer_detail::canvas_rect(d.size);
  if (!d.selection) return canvas;
  return d.selection->content_bounds().intersect(canvas);
}

// One band of the area: its pixels as RGBA and the coverage of each.
// One band of the area: its pixels as RGBA and the coverage of each. The
// buffers are kept from band to band, so a large area allocates them once.
struct Band {
  geom::Rect rect;
  std::vector<float> samples;
  std::vector<Rgba> pixels;
  std::vector<float> coverage;

  void read(const raster::Surface& surface, const std::optional<raster::Surface>& selection, const geom::Rect& r) {
    rect = r;
    const std::size_t n = static_cast<std::size_t>(r.area());
    pixels.resize(n);
    coverage.resize(n);
    const color::PixelFormat& format = surface.format();
    const std::size_t channels = format.channels();
    if (!surface.read_region_into(r, samples)) samples.assign(n * channels, 0.0f);
    base::par::for_each_range(n, 16384, [&](std::size_t a, std::size_t e) {
      for (std::size_t i = a; i < e; ++i)
        pixels[i] = raster::to_rgba(format, std::span<const float>(samples.data() + i * channels, channels));
    });
    if (!selection) {
      std::fill(coverage.begin(), coverage.end(), 1.0f);
      return;
    }
    const std::vector<float> cover = selection::mask_from_surface(*selection, r);
    std::copy_n(cover.begin(), std::min(cover.size(), n), coverage.begin());
    if (cover.size() < n) std::fill(coverage.begin() + static_cast<std::ptrdiff_t>(cover.size()), coverage.end(), 0.0f);
  }

  void write(raster::Surface& surface) {
    const color::PixelFormat& format = surface.format();
    const std::size_t channels = format.channels();
    samples.resize(pixels.size() * channels);
    base::par::for_each_range(pixels.size(), 16384, [&](std::size_t a, std::size_t e) {
      for (std::size_t i = a; i < e; ++i)
        raster::from_rgba_into(format, pixels[i], std::span<float>(samples.data() + i * channels, channels));
    });
    surface.write_region(rect, samples);
  }
};

std::expected<void, EngineError> check_band(const geom::Rect& area) {
  const std::uint64_t px = base::mul_sat(static_cast<std::uint64_t>(area.width()),
                                         static_cast<std::uint64_t>(std::min<std::int64_t>(area.height(), kBandRows)));
  if (auto ok = base::check_allocation(base::mul_sat(px, kBandBytesPerPixel)); !ok)
    return std::unexpected(shortage(ok.error()));
  return {};
}

template <class F>
void for_each_band(const geom::Rect& area, F&& fn) {
  for (std::int64_t y = area.y0; y < area.y1; y += kBandRows) {
    const geom::Rect r{area.x0, static_cast<std::int32_t>(y), area.x1,
                       static_cast<std::int32_t>(std::min<std::int64_t>(y + kBandRows, area.y1))};
    fn(r);
  }
}

// Replaces every covered pixel of the area by `make(rect, index, old)`,
// blended by coverage; alpha stays when `keep_alpha`.
template <class Make>
void write_back(raster::Surface& surface, const std::optional<raster::Surface>& selection, const geom::Rect& area,
                bool keep_alpha, Make&& make) {
  Band b;
  for_each_band(area, [&](const geom::Rect& r) {
    b.read(surface, selection, r);
    const std::size_t width = static_cast<std::size_t>(r.width());
    base::par::for_each_range(b.pixels.size(), 4096, [&](std::size_t a, std::size_t e) {
      for (std::size_t i = a; i < e; ++i) {
        const float w = b.coverage[i];
        if (!(w > 0.0f)) continue;
        Rgba& p = b.pixels[i];
        const std::int32_t x = r.x0 + static_cast<std::int32_t>(i % width);
        const std::int32_t y = r.y0 + static_cast<std::int32_t>(i / width);
        const Rgba n = make(x, y, p);
        for (int c = 0; c < 3; ++c) p[c] = p[c] + (n[c] - p[c]) * w;
        if (!keep_alpha) p[3] = p[3] + (n[3] - p[3]) * w;
      }
    });
    b.write(surface);
  });
  surface.prune();
}

// Sums over the area in a fixed order of chunks, so the result does not
// depend on the threads: `add(sums, pixel, coverage)` for every pixel.
template <std::size_t N, class Add>
std::array<double, N> sum_area(const raster::Surface& surface, const std::optional<raster::Surface>& selection,
                               const geom::Rect& area, Add&& add) {
  std::array<double, N> total{};
  Band b;
  for_each_band(area, [&](const geom::Rect& r) {
    b.read(surface, selection, r);
    constexpr std::size_t kChunk = 16384;
    const std::size_t chunks = (b.pixels.size() + kChunk - 1) / kChunk;
    const auto parts = base::par::map_ordered(chunks, [&](std::size_t c) {
      std::array<double, N> part{};
      const std::size_t end = std::min(b.pixels.size(), (c + 1) * kChunk);
      for (std::size_t i = c * kChunk; i < end; ++i) add(part, b.pixels[i], b.coverage[i]);
      return part;
    });
    for (const auto& part : parts)
      for (std::size_t k = 0; k < N; ++k) total[k] += part[k];
  });
  return total;
}

// Resolves layer and document, then runs `body(document, target, area)` as
// one edit step.
template <class Body>
Reply area_edit(Session& session, const json& params, std::string_view label, Body&& body) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    auto t = area_target(d, *id, params);
    if (!t) return std::unexpected(std::move(t.error()));
    const geom::Rect area = area_of(d);
    if (area.is_empty()) return {};
    if (auto ok = check_band(area); !ok) return ok;
    return body(d, *t, area);
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

std::int32_t floor_sat(float v) {
  // Truncation and one step down: exact where the value fits, and cheaper
  // than a call to floor without SSE4.1.
  if (v > -2147483648.0f && v < 2147483648.0f) {
    const auto t = static_cast<std::int32_t>(v);
    return static_cast<float>(t) > v ? t - 1 : t;
  }
  if (std::isnan(v)) return 0;
  return v < 0.0f ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
}

float lattice(std::uint32_t s, std::int32_t i, std::int32_t j) {
  const std::uint32_t h =
      (static_cast<std::uint32_t>(i) * 0x8da6b343u) ^ (s * 0xcb1ab31fu) ^ (static_cast<std::uint32_t>(j) * 0xd8163841u);
  const std::uint32_t a = h ^ (h >> 13);
  const std::uint32_t b = a * 0x5bd1e995u;
  const std::uint32_t r = (b & 0xffffffu) ^ (b >> 15);
  return static_cast<float>(r) / 16777215.0f;
}

std::int32_t wrap_inc(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u); }

}  // namespace

// ---- Stroke ----

Reply stroke(Session& session, const json& params) {
  const json* width_v = member(params, "width");
  const double wraw = width_v && width_v->is_number() ? width_v->get<double>() : 1.0;
  const float width = static_cast<float>(std::isnan(wraw) ? 1.0 : std::clamp(wraw, 1.0, 250.0));
  commands::ColorParam color = commands::color_param(params, "color", session.tools.foreground);
  const json* op = member(params, "opacity");
  const double opacity = op && op->is_number() ? op->get<double>() / 100.0 : 1.0;
  color[3] *= static_cast<float>(std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0));
  const json* loc = member(params, "location");
  const std::string location = loc && loc->is_string() ? loc->get<std::string>() : "center";

  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r =
      session.edit("Stroke", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        const geom::Rect canvas = layer_detail::canvas_rect(d.size);
        // A margin of nothing around the canvas, so that a shape reaching the
        // canvas edge gets its band along that edge too.
        const std::int32_t pad = canvas.is_empty() ? 0 : static_cast<std::int32_t>(std::ceil(width)) + 1;
        const geom::Rect frame{canvas.x0 - pad, canvas.y0 - pad, canvas.x1 + pad, canvas.y1 + pad};
        const auto w = static_cast<std::size_t>(frame.width());
        const auto h = static_cast<std::size_t>(frame.height());
        // The shape, outer, inner and band masks cover the whole frame.
        if (auto ok = base::check_allocation(base::mul_sat(base::mul_sat(w, h), 4 * sizeof(float))); !ok)
          return std::unexpected(shortage(ok.error()));
        std::vector<float> shape(w * h, 0.0f);
        const auto put_rows = [&](const geom::Rect& rows, std::span<const float> values) {
          const auto cw = static_cast<std::size_t>(rows.width());
          for (std::int32_t y = rows.y0; y < rows.y1; ++y) {
            const std::size_t from = static_cast<std::size_t>(y - rows.y0) * cw;
            if (from + cw > values.size()) return;
            std::copy_n(values.data() + from, cw,
                        shape.data() + static_cast<std::size_t>(y - frame.y0) * w + static_cast<std::size_t>(pad));
          }
        };
        if (d.selection) {
          put_rows(canvas, selection::mask_from_surface(*d.selection, canvas));
        } else {
          const doc::Layer* l = d.layer(*id);
          if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
          const raster::Surface* pixels = l->surface();
          if (!pixels) return std::unexpected(failed("not a pixel layer"));
          for_each_band(canvas, [&](const geom::Rect& band) {
            std::vector<Rgba> rgba(static_cast<std::size_t>(band.area()));
            pixels->read_rgba_into(band, rgba);
            std::vector<float> alpha(rgba.size());
            for (std::size_t i = 0; i < rgba.size(); ++i) alpha[i] = rgba[i][3];
            put_rows(band, alpha);
          });
        }
        std::vector<float> outer, inner;
        if (location == "inside") {
          inner = selection::contract(shape, w, h, width);
          outer = std::move(shape);
        } else if (location == "outside") {
          outer = selection::expand(shape, w, h, width);
          inner = std::move(shape);
        } else {
          outer = selection::expand(shape, w, h, width / 2.0f);
          inner = selection::contract(shape, w, h, width / 2.0f);
          shape = {};
        }
        const std::size_t n = std::min(outer.size(), inner.size());
        for (std::size_t i = 0; i < n; ++i) outer[i] = std::clamp(outer[i] - inner[i], 0.0f, 1.0f);
        outer.resize(n);
        inner = {};
        const raster::Surface band = selection::mask_to_surface(outer, frame);
        outer = {};

        const std::optional<doc::IndexPath> path = d.path_of(*id);
        if (!path) return std::unexpected(EngineError::NoSuchLayer{*id});
        const channel_cmds::CommandTarget where = channel_cmds::target_of(params);
        const bool channel = std::holds_alternative<channel_cmds::Channel>(where) ||
                             std::holds_alternative<channel_cmds::QuickMask>(where);
        const bool keep_alpha = !channel && d.locks_at(*path).transparency;
        auto target =
            channel ? channel_cmds::channel_surface_for_filter(d, params) : commands::paint_surface(d, *id, params);
        if (target && !*target) return std::unexpected(failed("not a pixel layer"));
        if (!target) return std::unexpected(std::move(target.error()));
        const geom::Rect area = band.content_bounds().intersect(canvas);
        if (!area.is_empty()) {
          pixels::fill_surface(**target, area, color, &band, keep_alpha);
          (*target)->prune();
        }
        return {};
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

// ---- Clouds ----

float cloud_scale(std::uint32_t width, std::uint32_t height) {
  return std::clamp(static_cast<float>(std::max(width, height)) / 4.0f, 16.0f, 512.0f);
}

float cloud_value(std::uint32_t seed, float scale, std::int32_t x, std::int32_t y) {
  float sum = 0.0f, norm = 0.0f, amp = 1.0f, freq = 1.0f / scale;
  const float fxp = static_cast<float>(x), fyp = static_cast<float>(y);
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t s = seed + 7919u * k;
    const float px = freq * fxp, py = freq * fyp;
    const std::int32_t ix = floor_sat(px), iy = floor_sat(py);
    const float fx = px - static_cast<float>(ix), fy = py - static_cast<float>(iy);
    const float wx = (3.0f - 2.0f * fx) * fx * fx;
    const float wy = (3.0f - 2.0f * fy) * fy * fy;
    const std::int32_t ix1 = wrap_inc(ix), iy1 = wrap_inc(iy);
    const float h00 = lattice(s, ix, iy), h10 = lattice(s, ix1, iy);
    const float h01 = lattice(s, ix, iy1), h11 = lattice(s, ix1, iy1);
    const float lower = h00 + wx * (h10 - h00);
    const float upper = h01 + wx * (h11 - h01);
    const float v = lower + wy * (upper - lower);
    sum += v * amp;
    norm += amp;
    amp *= 0.5f;
    freq *= 2.0f;
  }
  const float n = sum / norm;
  return std::clamp((n - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
}

Reply clouds(Session& session, const json& params, bool difference) {
  std::uint32_t seed = 0;
  if (const json* s = member(params, "seed"))
    if (auto v = commands::non_negative(*s)) seed = static_cast<std::uint32_t>(*v);
  const auto fg = session.tools.foreground, bg = session.tools.background;
  return area_edit(
      session, params, difference ? "Difference Clouds" : "Clouds",
      [&](doc::Document& d, Target t, const geom::Rect& area) -> std::expected<void, EngineError> {
        const float scale = cloud_scale(d.size.width, d.size.height);
        write_back(*t.surface, d.selection, area, t.keep_alpha, [&](std::int32_t x, std::int32_t y, const Rgba& old) {
          const float v = cloud_value(seed, scale, x, y);
          Rgba c{fg[0] + v * (bg[0] - fg[0]), fg[1] + v * (bg[1] - fg[1]), fg[2] + v * (bg[2] - fg[2]), 1.0f};
          if (difference) {
            for (int k = 0; k < 3; ++k) c[k] = std::abs(old[k] - c[k]);
            c[3] = old[3];
          }
          return c;
        });
        return {};
      });
}

// ---- Average and Equalize ----

Reply average(Session& session, const json& params) {
  return area_edit(
      session, params, "Average",
      [&](doc::Document& d, Target t, const geom::Rect& area) -> std::expected<void, EngineError> {
        // Red, green and blue weighted by alpha and coverage, their weight, the coverage.
        const std::array<double, 5> sums =
            sum_area<5>(*t.surface, d.selection, area, [](std::array<double, 5>& s, const Rgba& p, float cover) {
              const double w = cover;
              const double v = double(p[3]) * w;
              s[0] += v * p[0];
              s[1] += v * p[1];
              s[2] += v * p[2];
              s[3] += v;
              s[4] += w;
            });
        if (!(sums[3] > 0.0)) return {};
        const Rgba mean{static_cast<float>(sums[0] / sums[3]), static_cast<float>(sums[1] / sums[3]),
                        static_cast<float>(sums[2] / sums[3]), static_cast<float>(sums[3] / std::max(sums[4], 1e-9))};
        write_back(*t.surface, d.selection, area, t.keep_alpha,
                   [&](std::int32_t, std::int32_t, const Rgba&) { return mean; });
        return {};
      });
}

namespace {

std::size_t bin_of(float v) {
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::size_t>(std::round(255.0f * c));
}

}  // namespace

Reply equalize(Session& session, const json& params) {
  return area_edit(
      session, params, "Equalize",
      [&](doc::Document& d, Target t, const geom::Rect& area) -> std::expected<void, EngineError> {
        const std::array<double, 256> hist =
            sum_area<256>(*t.surface, d.selection, area, [](std::array<double, 256>& h, const Rgba& p, float cover) {
              if (!(cover > 0.0f) || !(p[3] > 0.0f)) return;
              for (int k = 0; k < 3; ++k) h[bin_of(p[k])] += 1.0;
            });
        double total = 0.0, first = 0.0;
        for (double c : hist) {
          if (first == 0.0 && c > 0.0) first = c;
          total += c;
        }
        if (total == 0.0) return {};
        std::array<float, 256> map{};
        double cdf = 0.0;
        for (std::size_t i = 0; i < 256; ++i) {
          cdf += hist[i];
          map[i] = total > first ? static_cast<float>(std::clamp((cdf - first) / (total - first), 0.0, 1.0))
                                 : static_cast<float>(i) / 255.0f;
        }
        write_back(*t.surface, d.selection, area, t.keep_alpha, [&](std::int32_t, std::int32_t, const Rgba& old) {
          return Rgba{map[bin_of(old[0])], map[bin_of(old[1])], map[bin_of(old[2])], old[3]};
        });
        return {};
      });
}

}  // namespace quorvantis::engine::extra_cmds
