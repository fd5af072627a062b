#include "quorvantis/engine/transform_cmds.h"

#include <fmt/format.h>

#include "quorvantis/engine/content_transform.h"

namespace quorvantis::engine::transform_cmds {

namespace {

raster::Surface warp_all(const raster::Surface& s, const raster::Matrix3& m, raster::Interp interp) {
  raster::Surface out = raster::warp_surface(s, s.content_bounds(), m, interp);
  out.prune();
  return out;
}

}  // namespace

raster::Surface warp_gray(const raster::Surface& surface, const raster::Matrix3& matrix, raster::Interp interp) {
  return warp_all(surface, matrix, interp);
}

void composite_over(raster::Surface& target, const raster::Surface& piece) {
  const color::PixelFormat format = piece.format();
  const std::size_t ch = format.channels();
  const geom::Rect bounds = piece.content_bounds();
  std::vector<float> top, below;
  for (const auto& [coord, tile] : piece.tiles()) {
    const geom::Rect rect = geom::Rect::of_tile(coord).intersect(bounds);
    if (rect.is_empty()) continue;
    if (!piece.read_region_into(rect, top) || !target.read_region_into(rect, below)) continue;
    if (!format.alpha) {
      target.write_region(rect, top);
      continue;
    }
    for (std::size_t i = 0; i + ch <= top.size(); i += ch) {
      const float a = top[i + ch - 1], b = below[i + ch - 1];
      const float out_a = a + b * (1.0f - a);
      for (std::size_t c = 0; c + 1 < ch; ++c)
        below[i + c] = out_a > 0.0f ? (top[i + c] * a + below[i + c] * b * (1.0f - a)) / out_a : 0.0f;
      below[i + ch - 1] = out_a;
    }
    target.write_region(rect, below);
  }
}

std::expected<void, EngineError> transform_layer(doc::Layer& layer, const raster::Matrix3& matrix,
                                                 const geom::Affine& affine, raster::Interp interp) {
  if (layer.name == "Background" && layer.locks.position) {
    layer.locks.transparency = false;
    layer.locks.position = false;
    layer.name = "Layer 0";
  }
  if (layer.locks.position || layer.locks.all)
    return std::unexpected(failed(fmt::format("the layer \u201c{}\u201d is locked", layer.name)));

  if (layer.mask) layer.mask->surface = warp_all(layer.mask->surface, matrix, interp);
  if (layer.vector_mask && layer.vector_mask->linked)
    layer.vector_mask->path = layer.vector_mask->path.transform(affine);
  if (auto* surface = std::get_if<raster::Surface>(&layer.content)) {
    *surface = warp_all(*surface, matrix, interp);
  } else if (doc::GroupContent* group = std::get_if<doc::GroupContent>(&layer.content)) {
    for (doc::Layer& child : group->children) {
      const doc::Locks kept = child.locks;
      child.locks.position = false;
      child.locks.all = false;
      auto r = transform_layer(child, matrix, affine, interp);
      child.locks = kept;
      if (!r) return r;
    }
  } else if (auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
    text->transform = text->transform.then(affine);
    text->psd_raw.reset();
    if (text->cache) *text->cache = warp_all(*text->cache, matrix, interp);
  } else if (auto* shape = std::get_if<doc::vector::ShapeLayer>(&layer.content)) {
    content_transform::transform_shape(*shape, affine);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    content_transform::transform_placement(*smart, affine);
    if (smart->cache) *smart->cache = warp_all(*smart->cache, matrix, interp);
    if (smart->filter_mask) smart->filter_mask->surface = warp_all(smart->filter_mask->surface, matrix, interp);
  }
  // Adjustment and fill layers hold no pixels: their masks moved above and
  // their geometry moves with the canvas.
  return {};
}

}  // namespace quorvantis::engine::transform_cmds
