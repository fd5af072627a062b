// Handlers of Select All, Deselect, Inverse, the marquee and Clear. Each
// changes the active document as one edit.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "handlers.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/pixels.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/mask.h"
#include "quorvantis/raster/selection_combine.h"

namespace quorvantis::engine::commands {

using json = base::json::Value;
using geom::Rect;

namespace {

Rect marquee_canvas(const doc::Document& d) {
  const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  return Rect{0, 0, side(d.size.width), side(d.size.height)};
}

// Calls f(band) over bands of whole rows of `rect`, so that no buffer holds
// the whole canvas.
template <class F>
std::expected<void, EngineError> marquee_bands(const Rect& rect, F&& f) {
  if (rect.is_empty()) return {};
  const std::int64_t rows =
      std::max<std::int64_t>(1, (std::int64_t{1} << 20) / std::max<std::int64_t>(rect.width(), 1));
  for (std::int64_t y = rect.y0; y < rect.y1; y += rows) {
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(rect.y1, y + rows));
    if (auto r = f(Rect{rect.x0, static_cast<std::int32_t>(y), rect.x1, y1}); !r) return r;
  }
  return {};
}

using raster::selection::CombineMode;

EngineError op_failed(const raster::OpError& e) {
  if (const auto* shortage = std::get_if<base::MemoryShortage>(&e)) return failed(shortage->message());
  return EngineError::Cancelled{};
}

// Clears `area` of the layer under the coverage mask (full coverage without
// one): the Background layer takes the background colour keeping its alpha,
// any other pixel layer becomes transparent there.
std::expected<void, EngineError> clear_area(doc::Document& document, doc::LayerId id, const Rect& area,
                                            const raster::Surface* mask, const std::array<float, 4>& background) {
  const doc::Layer* layer = document.layer(id);
  if (!layer) return std::unexpected(EngineError::NoSuchLayer{id});
  const bool is_background = layer->kind() == doc::ContentKind::Raster && layer->name == "Background" &&
                             layer->locks.transparency && layer->locks.position;
  auto surface = paint_surface(document, id, json());
  if (!surface) return std::unexpected(std::move(surface.error()));
  if (is_background)
    pixels::fill_surface(**surface, area, background, mask, true);
  else
    pixels::clear_surface(**surface, area, mask);
  (*surface)->prune();
  return {};
}

Reply marquee_done(std::expected<void, EngineError> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return json();
}

// The marquee's own coverage of the shape over the clipped rectangle.
void draw_marquee(raster::Surface& mask, const Rect& shape, const Rect& clipped, bool ellipse, bool anti_alias) {
  if (clipped.is_empty()) return;
  if (!ellipse) {
    const float one = 1.0f;
    mask.fill_rect(clipped, std::span<const float>(&one, 1));
    return;
  }
  const float cx = (static_cast<float>(shape.x0) + static_cast<float>(shape.x1)) / 2.0f;
  const float cy = (static_cast<float>(shape.y0) + static_cast<float>(shape.y1)) / 2.0f;
  const float rx = shape.x1 > shape.x0 ? (static_cast<float>(shape.x1) - static_cast<float>(shape.x0)) / 2.0f : 0.0f;
  const float ry = shape.y1 > shape.y0 ? (static_cast<float>(shape.y1) - static_cast<float>(shape.y0)) / 2.0f : 0.0f;
  const auto inside = [&](float px, float py) {
    const float u = (px - cx) / rx;
    const float v = (py - cy) / ry;
    return u * u + v * v <= 1.0f;
  };
  static constexpr float kOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  const std::size_t w = static_cast<std::size_t>(clipped.width());
  std::vector<float> row(w);
  for (std::int32_t j = clipped.y0; j < clipped.y1; ++j) {
    const float fj = static_cast<float>(j);
    bool any = false;
    for (std::int32_t i = clipped.x0; i < clipped.x1; ++i) {
      const float fi = static_cast<float>(i);
      float c = 0.0f;
      if (!anti_alias) {
        if (inside(fi + 0.5f, fj + 0.5f)) c = 1.0f;
      } else if (inside(fi, fj) && inside(fi + 1.0f, fj) && inside(fi, fj + 1.0f) && inside(fi + 1.0f, fj + 1.0f)) {
        c = 1.0f;
      } else {
        int count = 0;
        for (float oy : kOffsets)
          for (float ox : kOffsets)
            if (inside(fi + ox, fj + oy)) ++count;
        c = static_cast<float>(count) / 16.0f;
      }
      row[static_cast<std::size_t>(i - clipped.x0)] = c;
      any = any || c != 0.0f;
    }
    if (any) mask.write_region(Rect{clipped.x0, j, clipped.x1, j + 1}, row);
  }
}

}  // namespace

Reply select_all(Session& s, const json&) {
  return marquee_done(
      s.edit("Select All", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        raster::Surface mask = raster::mask::empty();
        const float one = 1.0f;
        mask.fill_rect(marquee_canvas(d), std::span<const float>(&one, 1));
        d.selection = std::move(mask);
        return {};
      }));
}

Reply select_deselect(Session& s, const json&) {
  return marquee_done(
      s.edit("Deselect", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        d.selection.reset();
        return {};
      }));
}

Reply select_inverse(Session& s, const json&) {
  return marquee_done(
      s.edit("Inverse", [](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        raster::Surface mask = raster::mask::empty();
        const raster::Surface* current = d.selection ? &*d.selection : nullptr;
        auto r = marquee_bands(marquee_canvas(d), [&](const Rect& band) -> std::expected<void, EngineError> {
          std::vector<float> v = raster::mask::coverage(current, band);
          for (float& x : v) x = 1.0f - x;
          mask.write_region(band, v);
          return {};
        });
        if (!r) return r;
        mask.prune();
        d.selection = std::move(mask);
        return {};
      }));
}

Reply select_rect(Session& s, const json& params) {
  constexpr std::string_view kId = "select.rect";
  std::array<std::int32_t, 4> v{};
  static constexpr std::array<const char*, 4> kKeys{"x", "y", "width", "height"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto n = int_i32(kId, params, kKeys[i]);
    if (!n) return std::unexpected(std::move(n.error()));
    if (!*n) return std::unexpected(invalid_params(kId, fmt::format("missing `{}`", kKeys[i])));
    v[i] = **n;
  }
  const auto get = [&](const char* key) -> const json* {
    if (!params.is_object()) return nullptr;
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
  };
  CombineMode mode = CombineMode::Replace;
  if (const json* m = get("mode"); m && m->is_string()) {
    const std::string& t = m->get_ref<const std::string&>();
    if (t == "add") mode = CombineMode::Add;
    if (t == "subtract") mode = CombineMode::Subtract;
    if (t == "intersect") mode = CombineMode::Intersect;
  }
  const json* e = get("ellipse");
  const bool ellipse = e && e->is_boolean() ? e->get<bool>() : false;
  const json* aa = get("antiAlias");
  const bool anti_alias = aa && aa->is_boolean() ? aa->get<bool>() : true;
  float feather = 0.0f;
  if (const json* f = get("feather"); f && f->is_number())
    feather = static_cast<float>(std::clamp(f->get<double>(), 0.0, 1000.0));

  const Rect shape_rect{v[0], v[1], base::sat_add(v[0], std::max(v[2], 0)), base::sat_add(v[1], std::max(v[3], 0))};
  const std::string_view label = ellipse ? "Elliptical Marquee" : "Rectangular Marquee";
  return marquee_done(
      s.edit(label, [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        const Rect canvas = marquee_canvas(d);
        const Rect clipped{std::max(shape_rect.x0, 0), std::max(shape_rect.y0, 0), std::min(shape_rect.x1, canvas.x1),
                           std::min(shape_rect.y1, canvas.y1)};
        raster::Surface shape = raster::mask::empty();
        draw_marquee(shape, shape_rect, clipped, ellipse, anti_alias);
        if (feather > 0.0f)
          if (auto r = raster::mask::feather_with(shape, shape, feather, canvas, raster::interrupt::default_hooks()); !r)
            return std::unexpected(op_failed(r.error()));
        raster::Surface out = raster::mask::empty();
        const raster::Surface* current = d.selection ? &*d.selection : nullptr;
        if (auto r = raster::selection::combine_with(out, current, shape, mode, canvas,
                                                     raster::interrupt::default_hooks());
            !r)
          return std::unexpected(op_failed(r.error()));
        if (out.tiles().empty())
          d.selection.reset();
        else
          d.selection = std::move(out);
        return {};
      }));
}

Reply edit_clear(Session& s, const json& params) {
  auto layer = layer_param(s, params);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const std::array<float, 4> background = s.tools.background;
  return marquee_done(
      s.edit("Clear", [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
        const std::optional<raster::Surface> selection = d.selection;
        const Rect area = selection ? compose::bounds::content_bounds(*selection) : marquee_canvas(d);
        return clear_area(d, *layer, area, selection ? &*selection : nullptr, background);
      }));
}

}  // namespace quorvantis::engine::commands
