#include "quorvantis/compose/layer_identity.h"

#include <bit>
#include <variant>

#include "quorvantis/base/debug.h"

namespace quorvantis::compose::layer_identity {

using doc::ContentKind;

namespace {

void write_f32(base::SipHasher13& h, float v) { h.write_u32(std::bit_cast<std::uint32_t>(v)); }

}  // namespace

std::uint64_t surface_fp(const raster::Surface& surface) {
  base::SipHasher13 h;
  const auto& f = surface.format();
  h.write_u64(static_cast<std::uint64_t>(f.mode));
  h.write_u64(static_cast<std::uint64_t>(f.sample));
  h.write_u8(f.alpha ? 1 : 0);
  for (float v : surface.default_pixel()) write_f32(h, v);
  std::uint64_t acc = surface.tiles().size();
  for (const auto& [c, tile] : surface.tiles()) {
    // The serial stands for the tile's identity: shared by every holder,
    // renewed by every write.
    std::uint64_t m = ((std::uint64_t{static_cast<std::uint32_t>(c.tx)} << 40) |
                       (std::uint64_t{static_cast<std::uint32_t>(c.ty)} << 8)) ^
                      tile->serial();
    m *= 0x9E3779B97F4A7C15ull;
    acc += m ^ (m >> 29);
  }
  h.write_u64(acc);
  return h.finish();
}

void layer_identity(const doc::Layer& layer, base::SipHasher13& h) {
  h.write_u64(layer.id.value);
  write_f32(h, layer.fill_opacity);
  switch (layer.kind()) {
    case ContentKind::Group: {
      const auto& g = *layer.group();
      for (const doc::Layer& child : g.children) {
        h.write_u8(child.visible ? 1 : 0);
        write_f32(h, child.opacity);
        h.write_u8(child.clipped ? 1 : 0);
        h.write_str(color::blend::name(child.blend));
        layer_identity(child, h);
      }
      h.write_str(base::debug_text(g.artboard));
      break;
    }
    case ContentKind::Adjustment: h.write_str(base::debug_text(std::get<doc::adjust::Adjustment>(layer.content))); break;
    case ContentKind::Fill: {
      const auto& fill = std::get<doc::Fill>(layer.content);
      h.write_str(base::debug_text(fill));
      if (layer.fill_cache && layer.fill_cache->fill == fill) h.write_u64(surface_fp(layer.fill_cache->surface));
      break;
    }
    case ContentKind::Raster: h.write_u64(surface_fp(std::get<raster::Surface>(layer.content))); break;
    case ContentKind::Text:
    case ContentKind::Shape:
    case ContentKind::Smart: {
      const raster::Surface* s = layer.surface();
      h.write_u64(s ? surface_fp(*s) : 0);
      break;
    }
  }
  if (layer.mask) {
    h.write_u64(surface_fp(layer.mask->surface));
    h.write_u8(layer.mask->enabled ? 1 : 0);
    write_f32(h, layer.mask->density);
    write_f32(h, layer.mask->feather);
  }
  if (layer.vector_mask) h.write_str(base::debug_text(*layer.vector_mask));
  h.write_str(base::debug_text(layer.effects));
  h.write_u8(0xFE);
}

}  // namespace quorvantis::compose::layer_identity
