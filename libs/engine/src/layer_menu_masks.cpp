// Layer mask commands and matting.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/base/par.h"
#include "quorvantis/algo/matting.h"
#include "quorvantis/engine/layer_menu.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/selection.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::layer_menu_cmds {

using json = base::json::Value;
using layer_detail::member;

std::vector<Rgba> read_rgba(const raster::Surface& surface, const geom::Rect& rect) {
  const color::PixelFormat& format = surface.format();
  auto samples = surface.read_region(rect);
  if (!samples) return {};
  const std::size_t channels = format.channels();
  const std::size_t n = static_cast<std::size_t>(rect.area());
  std::vector<Rgba> out(n);
  base::par::for_each_range(n, 16384, [&](std::size_t a, std::size_t b) {
    for (std::size_t i = a; i < b; ++i)
      out[i] = raster::to_rgba(format, std::span<const float>(samples->data() + i * channels, channels));
  });
  return out;
}

void write_rgba(raster::Surface& surface, const geom::Rect& rect, std::span<const Rgba> pixels) {
  const color::PixelFormat& format = surface.format();
  const std::size_t channels = format.channels();
  std::vector<float> samples(pixels.size() * channels);
  base::par::for_each_range(pixels.size(), 16384, [&](std::size_t a, std::size_t b) {
    for (std::size_t i = a; i < b; ++i)
      raster::from_rgba_into(format, pixels[i], std::span<float>(samples.data() + i * channels, channels));
  });
  surface.write_region(rect, samples);
}

namespace {

// A mask as these commands make them: 8-bit grey, no alpha, enabled, linked,
// full density, no feather, default `fill`.
doc::LayerMask new_mask(float fill) {
  doc::LayerMask m = fill > 0.0f ? doc::LayerMask::reveal_all() : doc::LayerMask::hide_all();
  return m;
}

constexpr std::int64_t kBandRows = 256;

EngineError memory_failure() { return failed("not enough memory for the layer's pixels"); }

}  // namespace

Reply apply_mask(Session& session, const json& params) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit("Apply Layer Mask", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    doc::Layer* l = d.layer_mut(*id);
    if (!d.path_of(*id) || !l) return std::unexpected(EngineError::NoSuchLayer{*id});
    std::optional<doc::LayerMask> mask = std::move(l->mask);
    l->mask.reset();
    if (!mask) return std::unexpected(failed("the layer has no layer mask"));
    auto surface = commands::paint_surface(d, *id, json());
    if (!surface) return std::unexpected(std::move(surface.error()));
    const geom::Rect bounds = (*surface)->content_bounds();
    // 256 rows at a time keep the float buffers small on
    // large layers; every pixel is still handled exactly once.
    std::vector<float> coverage;
    for (std::int64_t y = bounds.y0; y < bounds.y1; y += kBandRows) {
      const geom::Rect band{bounds.x0, static_cast<std::int32_t>(y), bounds.x1,
                            static_cast<std::int32_t>(std::min<std::int64_t>(y + kBandRows, bounds.y1))};
      std::vector<Rgba> px = read_rgba(**surface, band);
      if (px.empty() || !mask->values_into(band, coverage)) return std::unexpected(memory_failure());
      base::par::for_each_range(px.size(), 16384, [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; ++i) px[i][3] *= coverage[i];
      });
      write_rgba(**surface, band, px);
    }
    (*surface)->prune();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply mask_from_transparency(Session& session, const json& params) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit("From Transparency", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    auto surface = commands::paint_surface(d, *id, json());
    if (!surface) return std::unexpected(std::move(surface.error()));
    const geom::Rect rect = (*surface)->content_bounds().intersect(layer_detail::canvas_rect(d.size));
    doc::LayerMask mask = new_mask(0.0f);
    if (!rect.is_empty()) {
      std::vector<Rgba> px = read_rgba(**surface, rect);
      if (px.empty()) return std::unexpected(memory_failure());
      std::vector<float> alpha(px.size());
      for (std::size_t i = 0; i < px.size(); ++i) {
        alpha[i] = px[i][3];
        px[i][3] = 1.0f;
      }
      mask.surface.write_region(rect, alpha);
      mask.surface.prune();
      write_rgba(**surface, rect, px);
      (*surface)->prune();
    }
    doc::Layer* l = d.layer_mut(*id);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
    l->mask = std::move(mask);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply hide_selection(Session& session, const json& params) {
  auto id = commands::layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  if (!st->document()->selection) return std::unexpected(failed("no selection"));
  auto r = session.edit("Add Layer Mask", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    if (!d.selection) return std::unexpected(failed("no selection"));
    const geom::Rect canvas = layer_detail::canvas_rect(d.size);
    doc::LayerMask mask = new_mask(1.0f);
    if (!canvas.is_empty()) {
      auto values = d.selection->read_region(canvas);
      if (!values) return std::unexpected(memory_failure());
      const std::size_t channels = d.selection->format().channels();
      std::vector<float> inverted(static_cast<std::size_t>(canvas.area()));
      for (std::size_t i = 0; i < inverted.size(); ++i) inverted[i] = 1.0f - (*values)[i * channels];
      mask.surface.write_region(canvas, inverted);
      mask.surface.prune();
    }
    commands::background_to_layer_for_mask(d.layers, *id);
    doc::Layer* l = d.layer_mut(*id);
    if (!l) return std::unexpected(EngineError::NoSuchLayer{*id});
    l->mask = std::move(mask);
    d.selection.reset();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

// ---- matting ----

void defringe(std::span<Rgba> pixels, std::size_t width, std::size_t height, std::int32_t radius) {
  const std::size_t n = width * height;
  if (n == 0 || pixels.size() < n) return;
  std::vector<std::uint8_t> transparent(n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    transparent[i] = pixels[i][3] <= 0.01f ? 1 : 0;
    any = any || transparent[i];
  }
  if (!any) return;
  const std::vector<float> dist = selection::edt(transparent, width, height);
  std::vector<std::uint8_t> solid(n);
  std::vector<std::size_t> frontier;
  for (std::size_t i = 0; i < n; ++i) {
    if (transparent[i]) continue;
    if (dist[i] > static_cast<float>(radius)) solid[i] = 1;
    else frontier.push_back(i);
  }
  // Left, right, up, down, then the four diagonals.
  constexpr std::array<std::array<int, 2>, 8> kNeighbours{
      {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
  std::vector<std::pair<std::size_t, std::array<float, 3>>> pending;
  std::vector<std::size_t> next;
  while (!frontier.empty()) {
    pending.clear();
    next.clear();
    for (std::size_t i : frontier) {
      const std::int64_t x = static_cast<std::int64_t>(i % width), y = static_cast<std::int64_t>(i / width);
      std::array<float, 3> sum{};
      int count = 0;
      for (const auto& [dx, dy] : kNeighbours) {
        const std::int64_t nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= static_cast<std::int64_t>(width) || ny >= static_cast<std::int64_t>(height)) continue;
        const std::size_t j = static_cast<std::size_t>(ny) * width + static_cast<std::size_t>(nx);
        if (!solid[j]) continue;
        for (int c = 0; c < 3; ++c) sum[c] += pixels[j][c];
        ++count;
      }
      if (count == 0) {
        next.push_back(i);
        continue;
      }
      for (float& s : sum) s /= static_cast<float>(count);
      pending.emplace_back(i, sum);
    }
    if (pending.empty()) break;
    for (const auto& [i, rgb] : pending) {
      for (int c = 0; c < 3; ++c) pixels[i][c] = rgb[c];
      solid[i] = 1;
    }
    frontier.swap(next);
  }
}

void remove_matte(Rgba& pixel, Matte matte) {
  const float a = pixel[3];
  if (!(a > 0.0f && a < 1.0f)) return;
  for (int c = 0; c < 3; ++c) {
    const float v = matte == Matte::Black ? pixel[c] / a : (pixel[c] - (1.0f - a)) / a;
    pixel[c] = std::clamp(v, 0.0f, 1.0f);
  }
}

namespace {

// The active layer, as the matting commands take it (no "layer" parameter).
std::expected<doc::LayerId, EngineError> active_target(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(failed(std::move(l.error())));
  return (*l)->id;
}

float number_or(const json& params, std::string_view key, float fallback) {
  const json* v = member(params, key);
  return v && v->is_number() ? v->get<float>() : fallback;
}

}  // namespace

Reply matting_defringe(Session& session, const json& params) {
  const float width = std::clamp(number_or(params, "width", 1.0f), 1.0f, 200.0f);
  const std::int32_t radius = static_cast<std::int32_t>(std::round(width));
  auto id = active_target(session);
  if (!id) return std::unexpected(std::move(id.error()));
  auto r = session.edit("Defringe", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    auto surface = commands::paint_surface(d, *id, json());
    if (!surface) return std::unexpected(std::move(surface.error()));
    const geom::Rect content = (*surface)->content_bounds();
    if (content.is_empty()) return {};
    const geom::Rect canvas = layer_detail::canvas_rect(d.size);
    const geom::Rect grown{layer_detail::sat32(std::int64_t{content.x0} - 1), layer_detail::sat32(std::int64_t{content.y0} - 1),
                           layer_detail::sat32(std::int64_t{content.x1} + 1), layer_detail::sat32(std::int64_t{content.y1} + 1)};
    const geom::Rect limit{-1, -1, layer_detail::sat32(std::int64_t{canvas.x1} + 1), layer_detail::sat32(std::int64_t{canvas.y1} + 1)};
    const geom::Rect rect = grown.intersect(limit);
    if (rect.is_empty()) return {};
    std::vector<Rgba> px = read_rgba(**surface, rect);
    if (px.empty()) return std::unexpected(memory_failure());
    defringe(px, static_cast<std::size_t>(rect.width()), static_cast<std::size_t>(rect.height()), radius);
    write_rgba(**surface, rect, px);
    (*surface)->prune();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply edit_rgba(Session& session, std::string_view label, Matte matte) {
  auto id = active_target(session);
  if (!id) return std::unexpected(std::move(id.error()));
  auto r = session.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    auto surface = commands::paint_surface(d, *id, json());
    if (!surface) return std::unexpected(std::move(surface.error()));
    const geom::Rect rect = (*surface)->content_bounds().intersect(layer_detail::canvas_rect(d.size));
    if (rect.is_empty()) return {};
    std::vector<Rgba> px = read_rgba(**surface, rect);
    if (px.empty()) return std::unexpected(memory_failure());
    for (Rgba& p : px) remove_matte(p, matte);
    write_rgba(**surface, rect, px);
    (*surface)->prune();
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

Reply color_decontaminate(Session& session, const json& params) {
  const float amount = std::clamp(number_or(params, "amount", 100.0f), 0.0f, 100.0f);
  const float radius = std::clamp(number_or(params, "radius", 4.0f), 1.0f, 100.0f);
  auto id = active_target(session);
  if (!id) return std::unexpected(std::move(id.error()));
  auto r = session.edit("Color Decontaminate", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
    auto surface = commands::paint_surface(d, *id, json());
    if (!surface) return std::unexpected(std::move(surface.error()));
    const geom::Rect bounds = (*surface)->content_bounds();
    if (bounds.is_empty() || !(*surface)->format().alpha) return {};
    std::vector<Rgba> px = read_rgba(**surface, bounds);
    if (px.empty()) return std::unexpected(memory_failure());
    std::vector<std::uint8_t> matte(px.size());
    for (std::size_t i = 0; i < px.size(); ++i)
      matte[i] = static_cast<std::uint8_t>(std::round(std::clamp(px[i][3], 0.0f, 1.0f) * 255.0f));
    **surface = algo::matting::decontaminate(**surface, bounds, matte, radius, amount);
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

}  // namespace quorvantis::engine::layer_menu_cmds
