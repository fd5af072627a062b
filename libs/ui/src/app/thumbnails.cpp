#include "quorvantis/ui/app/thumbnails.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/channels.h"
#include "quorvantis/ui/app/app.h"

namespace quorvantis::ui {

namespace thumbnails {

namespace {
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::size_t kBoundsLimit = 256;

std::uint8_t to_byte(float v) {
  const float c = std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}
}  // namespace

std::uint64_t tile_fingerprint(const raster::Surface& surface) {
  std::uint64_t h = kFnvBasis ^ static_cast<std::uint64_t>(surface.tiles().size());
  for (const auto& [coord, tile] : surface.tiles()) {
    h ^= tile ? tile->serial() : 0;
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(coord.tx)) << 32) |
         static_cast<std::uint32_t>(coord.ty);
    h *= kFnvPrime;
  }
  return h;
}

std::uint64_t picture_key(const raster::Surface* source, std::uint32_t document_width) {
  return (source ? tile_fingerprint(*source) : 0) ^ (static_cast<std::uint64_t>(document_width) << 40);
}

ColorImage picture(const raster::Surface* source, std::uint32_t width, std::uint32_t height, bool gray) {
  ColorImage img;
  img.width = kSize;
  img.height = kSize;
  img.premultiplied = true;
  img.rgba.assign(std::size_t{kSize} * kSize * 4, 0);
  if (!source) return img;
  const double w = std::max<std::uint32_t>(width, 1);
  const double h = std::max<std::uint32_t>(height, 1);
  const double s = std::max(w, h) / kSize;
  const double col0 = (kSize - w / s) / 2.0;
  const double row0 = (kSize - h / s) / 2.0;
  std::array<float, raster::kMaxChannels> sample{};
  for (std::uint32_t j = 0; j < kSize; ++j) {
    const double y = (j - row0 + 0.5) * s;
    if (!(y >= 0.0 && y < h)) continue;
    for (std::uint32_t i = 0; i < kSize; ++i) {
      const double x = (i - col0 + 0.5) * s;
      if (!(x >= 0.0 && x < w)) continue;
      std::uint8_t* px = &img.rgba[(std::size_t{j} * kSize + i) * 4];
      const auto xi = static_cast<std::int32_t>(x);
      const auto yi = static_cast<std::int32_t>(y);
      if (gray) {
        source->read_pixel(xi, yi, sample);
        px[0] = px[1] = px[2] = to_byte(sample[0]);
        px[3] = 255;
        continue;
      }
      const raster::Rgba c = source->rgba(xi, yi);
      const std::uint32_t a = to_byte(c[3]);
      if (a == 0) continue;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t v = to_byte(c[static_cast<std::size_t>(k)]);
        if (a == 255) {
          px[k] = static_cast<std::uint8_t>(v);
        } else {
          const std::uint32_t ca = v * a;
          px[k] = static_cast<std::uint8_t>((ca + ((ca + 128) >> 8) + 128) >> 8);
        }
      }
      px[3] = static_cast<std::uint8_t>(a);
    }
  }
  return img;
}

}  // namespace thumbnails

TextureHandle QuorvantisApp::layer_thumb(Context& ctx, const doc::Document& document, const doc::Layer& layer) {
  const raster::Surface* source = layer.surface();
  const std::uint64_t key = thumbnails::picture_key(source, document.size.width);
  if (auto it = layer_thumbnails.find({layer.id, 0}); it != layer_thumbnails.end() && it->second.revision == key)
    return it->second.texture;
  return store_thumb(ctx, layer.id, 0, key, thumbnails::picture(source, document.size.width, document.size.height, false));
}

TextureHandle QuorvantisApp::mask_thumb(Context& ctx, const doc::Document& document, doc::LayerId layer,
                                        const raster::Surface& mask) {
  const std::uint64_t key = thumbnails::picture_key(&mask, document.size.width);
  if (auto it = layer_thumbnails.find({layer, 1}); it != layer_thumbnails.end() && it->second.revision == key)
    return it->second.texture;
  return store_thumb(ctx, layer, 1, key, thumbnails::picture(&mask, document.size.width, document.size.height, true));
}

TextureHandle QuorvantisApp::store_thumb(Context& ctx, doc::LayerId layer, std::uint8_t kind, std::uint64_t key,
                                         ColorImage image) {
  if (auto it = layer_thumbnails.find({layer, kind}); it != layer_thumbnails.end()) {
    it->second.texture.update(image);
    it->second.revision = key;
    return it->second.texture;
  }
  TextureHandle handle = ctx.load_texture(fmt::format("thumb-{}-{}", layer.value, kind), image, TextureOptions{});
  layer_thumbnails.emplace(std::pair{layer, kind}, LayerThumbnail{key, handle});
  return handle;
}

std::optional<raster::Rect> QuorvantisApp::cached_bounds(std::uint64_t key, const raster::Surface& surface) {
  const std::uint64_t fingerprint = thumbnails::tile_fingerprint(surface);
  if (auto it = bounds_cache.find(key); it != bounds_cache.end() && it->second.first == fingerprint)
    return it->second.second;
  const raster::Rect r = surface.content_bounds();
  std::optional<raster::Rect> bounds;
  if (r.width() > 0 && r.height() > 0) bounds = r;
  if (bounds_cache.size() > thumbnails::kBoundsLimit) bounds_cache.clear();
  bounds_cache[key] = {fingerprint, bounds};
  return bounds;
}

base::json::Value QuorvantisApp::with_mask_target(std::string_view id, base::json::Value params) const {
  if (!state.layer_mask_target || !engine::channel_cmds::routed(id)) return params;
  if (params.is_object() && params.contains("target")) return params;
  const engine::DocState* st = session.active_state();
  if (!st || st->channel_view.target.kind != engine::ChannelTargetKind::Composite) return params;
  const doc::Document& d = *st->document();
  if (d.quick_mask || !st->active) return params;
  const doc::Layer* layer = d.layer(*st->active);
  if (!layer || !layer->mask) return params;
  if (params.is_object()) {
    params["target"] = "mask";
    return params;
  }
  return base::json::Value{{"target", "mask"}};
}

}  // namespace quorvantis::ui
