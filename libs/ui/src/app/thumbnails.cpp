#include "quorvantis/ui/app/thumbnails.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/compose/reduced.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/raster/pixel.h"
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

namespace {

ColorImage square(std::uint32_t side) {
  ColorImage img;
  img.width = side;
  img.height = side;
  img.premultiplied = true;
  img.rgba.assign(std::size_t{side} * side * 4, 0);
  return img;
}

void put_gray(ColorImage& img, std::uint32_t x, std::uint32_t y, float v) {
  std::uint8_t* px = &img.rgba[(std::size_t{y} * img.width + x) * 4];
  px[0] = px[1] = px[2] = to_byte(v);
  px[3] = 255;
}

}  // namespace

std::vector<ChannelPicture> channel_pictures(const doc::Document& document) {
  std::vector<ChannelPicture> out;
  auto buffer = compose::thumbnail_buffer(document, kChannelSide);
  const compose::Rgba8Image thumb = buffer ? buffer->to_rgba8() : compose::Rgba8Image{};
  const std::uint32_t w = thumb.width, h = thumb.height;
  const std::uint32_t side = std::max<std::uint32_t>({w, h, 1});
  const std::uint32_t x0 = (side - w) / 2, y0 = (side - h) / 2;
  auto at = [&](std::uint32_t i, std::uint32_t j) { return &thumb.bytes[(std::size_t{j} * w + i) * 4]; };

  ColorImage composite = square(side);
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) {
      std::uint8_t* px = &composite.rgba[(std::size_t{j + y0} * side + i + x0) * 4];
      std::copy_n(at(i, j), 3, px);
      px[3] = 255;
    }
  out.push_back({"composite", std::move(composite)});

  using color::ColorMode;
  color::PixelFormat format{document.mode, color::SampleType::F32, false};
  std::uint32_t colour_channels = 0;
  switch (document.mode) {
    case ColorMode::Bitmap: case ColorMode::Grayscale: case ColorMode::Duotone: break;
    case ColorMode::Indexed: case ColorMode::Multichannel:
      format.mode = ColorMode::Rgb;
      colour_channels = 3;
      break;
    case ColorMode::Cmyk: colour_channels = 4; break;
    default: colour_channels = 3; break;
  }
  const bool ink = format.mode == ColorMode::Cmyk;
  if (colour_channels > 0) {
    std::vector<ColorImage> planes(colour_channels, square(side));
    std::array<float, raster::kMaxChannels> values{};
    for (std::uint32_t j = 0; j < h; ++j)
      for (std::uint32_t i = 0; i < w; ++i) {
        const std::uint8_t* px = at(i, j);
        const raster::Rgba c{px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, 1.0f};
        raster::from_rgba_into(format, c, values);
        for (std::uint32_t n = 0; n < colour_channels; ++n)
          put_gray(planes[n], i + x0, j + y0, ink ? 1.0f - values[n] : values[n]);
      }
    for (std::uint32_t n = 0; n < colour_channels; ++n) out.push_back({fmt::format("c{}", n), std::move(planes[n])});
  }

  std::vector<const raster::Surface*> extras;
  for (const doc::AlphaChannel& c : document.channels) extras.push_back(&c.surface);
  if (document.quick_mask) extras.push_back(&document.quick_mask->surface);
  const double W = std::max<std::uint32_t>(document.size.width, 1), H = std::max<std::uint32_t>(document.size.height, 1);
  std::array<float, raster::kMaxChannels> sample{};
  for (std::size_t k = 0; k < extras.size(); ++k) {
    ColorImage plane = square(side);
    for (std::uint32_t j = 0; j < h; ++j)
      for (std::uint32_t i = 0; i < w; ++i) {
        extras[k]->read_pixel(static_cast<std::int32_t>((i + 0.5) * W / w), static_cast<std::int32_t>((j + 0.5) * H / h),
                              sample);
        put_gray(plane, i + x0, j + y0, sample[0]);
      }
    out.push_back({fmt::format("a{}", k), std::move(plane)});
  }
  return out;
}

}  // namespace thumbnails

std::vector<TextureHandle> QuorvantisApp::channel_thumbs(Context& ctx) {
  const engine::DocState* st = session.active_state();
  if (!st) {
    channel_thumbnails.reset();
    return {};
  }
  const engine::SharedDocument& version = st->document();
  if (channel_thumbnails && channel_thumbnails->document == version->id &&
      channel_thumbnails->version.lock() == version)
    return channel_thumbnails->textures;
  std::vector<TextureHandle> textures;
  for (thumbnails::ChannelPicture& p : thumbnails::channel_pictures(*version))
    textures.push_back(ctx.load_texture(fmt::format("chan-{}", p.name), p.image, TextureOptions{}));
  channel_thumbnails = ChannelThumbnails{version->id, version, textures};
  return textures;
}

bool QuorvantisApp::pin_thumb_version(const doc::Document& document) {
  if (auto pin = thumb_versions.find(document.id); pin != thumb_versions.end() && pin->second.get() == &document)
    return true;
  for (const engine::DocState& st : session.docs)
    if (st.document().get() == &document) {
      thumb_versions[document.id] = st.document();
      return true;
    }
  return false;
}

namespace {

// The cached picture when the version it was checked against is still the
// one shown, or when its key still matches; else a fresh one.
template <class Render>
TextureHandle cached_picture(QuorvantisApp& app, Context& ctx, const doc::Document& document, doc::LayerId layer,
                             std::uint8_t kind, const raster::Surface* source, Render render) {
  const bool pinned = app.pin_thumb_version(document);
  const doc::Document* version = pinned ? &document : nullptr;
  auto it = app.layer_thumbnails.find({layer, kind});
  if (it != app.layer_thumbnails.end() && pinned && it->second.version == &document) return it->second.texture;
  const std::uint64_t key = thumbnails::picture_key(source, document.size.width);
  if (it != app.layer_thumbnails.end() && it->second.revision == key) {
    it->second.version = version;
    return it->second.texture;
  }
  TextureHandle handle = app.store_thumb(ctx, layer, kind, key, render());
  app.layer_thumbnails.at({layer, kind}).version = version;
  return handle;
}

}  // namespace

TextureHandle QuorvantisApp::layer_thumb(Context& ctx, const doc::Document& document, const doc::Layer& layer) {
  const raster::Surface* source = layer.surface();
  return cached_picture(*this, ctx, document, layer.id, 0, source, [&] {
    return thumbnails::picture(source, document.size.width, document.size.height, false);
  });
}

TextureHandle QuorvantisApp::mask_thumb(Context& ctx, const doc::Document& document, doc::LayerId layer,
                                        const raster::Surface& mask) {
  return cached_picture(*this, ctx, document, layer, 1, &mask, [&] {
    return thumbnails::picture(&mask, document.size.width, document.size.height, true);
  });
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
