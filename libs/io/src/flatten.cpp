// One image holding the whole document: the fast copy of a single plain
// layer, or the composite rendered band by band and encoded on the pool.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/pages.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/blend_if.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/pixels.h"
#include "pixel_rows.h"
#include "composite_bands.h"
#include "rows.h"

namespace quorvantis::io::flat {
namespace {

using codecs::ChannelLayout;
using color::ColorMode;

ChannelLayout layout_of(ColorMode mode, bool alpha) {
  switch (mode) {
    case ColorMode::Grayscale:
      return alpha ? ChannelLayout::GrayA : ChannelLayout::Gray;
    case ColorMode::Cmyk:
      return alpha ? ChannelLayout::CmykA : ChannelLayout::Cmyk;
    default:
      return alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb;
  }
}

codecs::SampleType sample_of(color::SampleType depth) {
  switch (depth) {
    case color::SampleType::U8:
      return codecs::SampleType::U8;
    case color::SampleType::U16:
      return codecs::SampleType::U16;
    case color::SampleType::F32:
      return codecs::SampleType::F32;
  }
  return codecs::SampleType::U8;
}

bool is_opaque(float alpha) { return alpha >= 1.0f; }  // NaN is not

// The fast path: the single layer's stored samples copied tile by tile on
// the pool straight into the output, eight tile rows between cancel checks.
void copy_surface(const raster::Surface& surface, std::uint32_t width, std::uint32_t height, bool keep_alpha,
                  std::vector<std::uint8_t>& out, const InterruptHooks& hooks, bool& cancelled) {
  const color::PixelFormat& format = surface.format();
  const std::uint32_t b = color::bytes(format.sample);
  const std::size_t in_px = format.pixel_bytes();
  const std::size_t out_px = keep_alpha ? in_px : in_px - b;
  const std::size_t out_row = out_px * width;
  const std::span<const std::uint8_t> fill = surface.default_bytes();
  const std::size_t across = (std::size_t{width} + 255) / 256;
  const std::size_t down = (std::size_t{height} + 255) / 256;
  constexpr std::size_t kTileRowsPerCheck = 8;
  for (std::size_t ty0 = 0; ty0 < down; ty0 += kTileRowsPerCheck) {
    if (hooks.cancelled()) {
      cancelled = true;
      return;
    }
    const std::size_t tile_rows = std::min(kTileRowsPerCheck, down - ty0);
    base::par::for_each_index(across * tile_rows, [&](std::size_t k) {
      const std::size_t x0 = k % across * 256;
      const std::size_t y0 = (ty0 + k / across) * 256;
      const std::size_t cols = std::min<std::size_t>(256, width - x0);
      const std::size_t rows = std::min<std::size_t>(256, height - y0);
      const raster::Tile* tile = surface.find_tile(
          geom::TileCoord{static_cast<std::int32_t>(x0 / 256), static_cast<std::int32_t>(y0 / 256)});
      for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* d = out.data() + (y0 + r) * out_row + x0 * out_px;
        if (!tile) {
          for (std::size_t c = 0; c < cols; ++c) std::memcpy(d + c * out_px, fill.data(), out_px);
          continue;
        }
        const std::uint8_t* s = tile->data().data() + r * 256 * in_px;
        if (keep_alpha)
          std::memcpy(d, s, cols * in_px);
        else
          copy_dropping_alpha(s, d, cols, format.channels() - 1, b);
      }
    });
    hooks.progress(static_cast<float>(std::min(down, ty0 + tile_rows)) / static_cast<float>(down));
  }
}

// Compositing sample rule: NaN 0; floats as they are; integers clamped,
// scaled and rounded half away from zero, little-endian.
inline void put_sample(std::uint8_t*& out, codecs::SampleType sample, float v) {
  if (v != v) v = 0.0f;
  switch (sample) {
    case codecs::SampleType::U8:
      *out++ = static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      break;
    case codecs::SampleType::U16: {
      const auto u = static_cast<std::uint16_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
      *out++ = static_cast<std::uint8_t>(u);
      *out++ = static_cast<std::uint8_t>(u >> 8);
      break;
    }
    case codecs::SampleType::F16:
    case codecs::SampleType::F32:
      std::memcpy(out, &v, 4);
      out += 4;
      break;
  }
}

// Writes pixels [begin, end) of the band from `out` on, with or without the
// alpha sample; answers whether every alpha was at least 1.
bool encode_range(const compose::Buffer& band, std::size_t begin, std::size_t end, bool grey,
                  codecs::SampleType sample, bool with_alpha, std::uint8_t* out) {
  bool opaque = true;
  for (std::size_t i = begin; i < end; ++i) {
    const compose::Px& p = band.pixels[i];
    if (grey) {
      put_sample(out, sample, 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
    } else {
      put_sample(out, sample, p[0]);
      put_sample(out, sample, p[1]);
      put_sample(out, sample, p[2]);
    }
    if (with_alpha) put_sample(out, sample, p[3]);
    opaque = opaque && is_opaque(p[3]);
  }
  return opaque;
}

// Pixels [0, count) written without alpha spread in place to `with` bytes
// each, the alpha sample at its maximum: from the end, so that nothing is
// overwritten before it is read.
void add_opaque_alpha(std::uint8_t* data, std::size_t count, std::size_t without, std::size_t with,
                      codecs::SampleType sample) {
  std::uint8_t alpha[4];
  std::uint8_t* a = alpha;
  put_sample(a, sample, 1.0f);
  const std::size_t b = codecs::bytes(sample);
  for (std::size_t i = count; i-- > 0;) {
    std::memmove(data + i * with, data + i * without, without);
    std::memcpy(data + i * with + without, alpha, b);
  }
}

IoError render_error(const compose::Error& e) {
  if (const auto* shortage = std::get_if<base::MemoryShortage>(&e.cause)) return out_of_memory(shortage->requested);
  return IoError::cancelled();
}

// Drops the last sample of every pixel, in place.
void drop_alpha(std::vector<std::uint8_t>& data, std::size_t pixel_bytes, std::size_t sample_bytes) {
  const std::size_t keep = pixel_bytes - sample_bytes;
  const std::size_t pixels = data.size() / pixel_bytes;
  std::uint8_t* p = data.data();
  for (std::size_t i = 0; i < pixels; ++i) std::memmove(p + i * keep, p + i * pixel_bytes, keep);
  data.resize(pixels * keep);
}

struct Composited {
  std::vector<std::uint8_t> data;
  bool opaque = true;
};

// Bands are encoded on the pool straight into the output. Integer samples
// clamp, so an alpha of at least 1 encodes as the maximum: while every
// pixel so far is opaque the alpha sample is left out, and only the first
// transparent band spreads the pixels before it. Float samples keep their
// alpha until the end.
std::expected<Composited, IoError> composite(const doc::Document& document, bool grey, codecs::SampleType sample,
                                             const InterruptHooks& hooks) {
  const std::uint32_t width = document.size.width;
  const std::uint32_t height = document.size.height;
  const std::size_t b = codecs::bytes(sample);
  const std::size_t with = (grey ? 2 : 4) * b;
  const std::size_t without = with - b;
  auto buffer = take_buffer(image_bytes(width, height, grey ? 2 : 4, b));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  Composited out{std::move(*buffer), true};
  const bool exact_alpha = sample == codecs::SampleType::U8 || sample == codecs::SampleType::U16;
  std::size_t done_px = 0;
  auto encode_band = [&](const compose::Buffer& band, bool with_alpha) {
    const std::size_t px = with_alpha ? with : without;
    std::uint8_t* base = out.data.data() + done_px * px;
    const std::vector<pixels::Range> ranges = pixels::bands(band.pixels.size());
    std::atomic<bool> opaque = true;
    base::par::for_each_index(ranges.size(), [&](std::size_t k) {
      const pixels::Range& r = ranges[k];
      if (!encode_range(band, r.begin, r.end, grey, sample, with_alpha, base + r.begin * px))
        opaque.store(false, std::memory_order_relaxed);
    });
    return opaque.load();
  };
  auto done = composite_bands(document, hooks, [&](const compose::Buffer& band) {
    const bool skip_alpha = exact_alpha && out.opaque;
    if (!encode_band(band, !skip_alpha)) {
      if (skip_alpha) {
        add_opaque_alpha(out.data.data(), done_px, without, with, sample);
        encode_band(band, true);
      }
      out.opaque = false;
    }
    done_px += band.pixels.size();
  });
  if (!done) {
    give_back_buffer(std::move(out.data));
    return std::unexpected(std::move(done.error()));
  }
  if (out.opaque) {
    if (exact_alpha) out.data.resize(done_px * without);
    else drop_alpha(out.data, with, b);
  }
  return out;
}

}  // namespace

std::expected<void, IoError> composite_bands(const doc::Document& document, const InterruptHooks& hooks,
                                             base::par::FunctionRef<void(const compose::Buffer&)> band) {
  const std::uint32_t width = document.size.width;
  const std::uint32_t height = document.size.height;
  if (width == 0 || height == 0) return {};
  if (width > INT32_MAX || height > INT32_MAX) return std::unexpected(IoError::unsupported("image too large"));
  const compose::pattern::PreparedPatterns patterns(document.patterns);
  const compose::Ctx ctx = compose::Ctx::for_doc(document, patterns);
  const std::int32_t band_rows = compose::band_height(width);
  const auto w = static_cast<std::int32_t>(width);
  const auto h = static_cast<std::int32_t>(height);
  for (std::int32_t y = 0; y < h;) {
    const std::int32_t y_end = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + band_rows, h));
    const raster::interrupt::SubStep step(hooks, static_cast<float>(y) / static_cast<float>(h),
                                          static_cast<float>(y_end) / static_cast<float>(h));
    auto rendered = compose::render_tiled_with(document, geom::Rect{0, y, w, y_end}, compose::kTileSide, ctx,
                                               step.hooks());
    if (!rendered) return std::unexpected(render_error(rendered.error()));
    band(*rendered);
    y = y_end;
  }
  return {};
}

ColorMode export_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      return ColorMode::Rgb;
    case ColorMode::Cmyk:
      return ColorMode::Cmyk;
    case ColorMode::Lab:
      return ColorMode::Lab;
  }
  return ColorMode::Rgb;
}

const raster::Surface* single_layer(const doc::Document& document) {
  if (document.layers.size() != 1) return nullptr;
  const doc::Layer& layer = document.layers.front();
  if (!layer.visible || !(layer.opacity >= 1.0f) || !(layer.fill_opacity >= 1.0f)) return nullptr;
  if (layer.mask) return nullptr;
  if (layer.vector_mask && layer.vector_mask->enabled) return nullptr;
  if (!layer.effects.items.empty() || layer.effects.psd_raw) return nullptr;
  if (layer.blend != color::blend::BlendMode::Normal && layer.blend != color::blend::BlendMode::PassThrough)
    return nullptr;
  if (compose::channel_weights(layer, document.mode) || compose::blend_if_active(layer, document.mode)) return nullptr;
  const auto* surface = std::get_if<raster::Surface>(&layer.content);
  if (!surface) return nullptr;
  if (surface->format() != color::PixelFormat{export_mode(document.mode), document.depth, true}) return nullptr;
  return surface;
}

bool opaque_surface(const raster::Surface& surface, const geom::Rect& rect) {
  if (rect.is_empty()) return true;
  const color::PixelFormat& format = surface.format();
  if (!format.alpha) return true;
  const color::SampleType sample = format.sample;
  const std::size_t px = format.pixel_bytes();
  const std::size_t alpha_at = px - color::bytes(sample);
  const bool default_opaque = is_opaque(color::load_sample(surface.default_bytes().data() + alpha_at, sample));
  // Only the tiles the surface holds are read: the rectangle may cover far
  // more tile positions than there are tiles.
  const geom::TileRange range = rect.tiles();
  std::vector<std::pair<geom::TileCoord, const raster::Tile*>> present;
  for (const auto& [c, tile] : surface.tiles())
    if (c.tx >= range.tx0 && c.tx <= range.tx1 && c.ty >= range.ty0 && c.ty <= range.ty1)
      present.emplace_back(c, tile.get());
  if (present.size() < range.count() && !default_opaque) return false;
  std::atomic<bool> opaque = true;
  base::par::for_each_index(present.size(), [&](std::size_t k) {
    if (!opaque.load(std::memory_order_relaxed)) return;
    const geom::Rect cell = geom::Rect::of_tile(present[k].first);
    const geom::Rect area = rect.intersect(cell);
    const std::uint8_t* data = present[k].second->data().data();
    for (std::int32_t y = area.y0; y < area.y1; ++y) {
      const std::uint8_t* row = data + static_cast<std::size_t>(y - cell.y0) * 256 * px + alpha_at;
      for (std::int32_t x = area.x0; x < area.x1; ++x)
        if (!is_opaque(color::load_sample(row + static_cast<std::size_t>(x - cell.x0) * px, sample))) {
          opaque.store(false, std::memory_order_relaxed);
          return;
        }
    }
  });
  return opaque.load();
}

std::optional<std::uint64_t> image_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                                         std::uint64_t bytes_per_sample) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || __builtin_mul_overflow(n, channels, &n) ||
      __builtin_mul_overflow(n, bytes_per_sample, &n))
    return std::nullopt;
  return n;
}

IoError out_of_memory(std::uint64_t bytes) {
  return IoError::unsupported(fmt::format("not enough memory for a {} MB image", bytes / 1'048'576));
}

std::expected<std::vector<std::uint8_t>, IoError> try_buffer(std::optional<std::uint64_t> bytes) {
  if (!bytes || *bytes > std::vector<std::uint8_t>().max_size())
    return std::unexpected(IoError::unsupported("image too large"));
  std::vector<std::uint8_t> out;
  if (*bytes == 0) return out;
  // Under overcommit a reservation beyond what the machine has succeeds and
  // the process is killed when the pages are touched: ask first.
  if (!base::check_allocation(*bytes)) return std::unexpected(out_of_memory(*bytes));
  try {
    out.reserve(*bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(*bytes));
  }
  // Every caller writes the whole buffer next: its pages are faulted in on
  // the pool now rather than one by one by that writer.
  base::prepare_fresh_pages(out.data(), static_cast<std::size_t>(*bytes));
  return out;
}

namespace {

// A few whole-image buffers kept between exports: a large buffer faulted
// in afresh costs far more than the encoding that fills it, and growing a
// byte vector zero-fills what is written next anyway.
struct BufferPool {
  static constexpr std::size_t kBuffers = 2;
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> free;
};

BufferPool& buffer_pool() {
  static BufferPool pool;
  return pool;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, IoError> take_buffer(std::optional<std::uint64_t> bytes) {
  if (bytes && *bytes <= BufferPool::kMaxBytes) {
    BufferPool& pool = buffer_pool();
    std::lock_guard lock(pool.mutex);
    // The smallest kept buffer with room for that many bytes; growing
    // within its room sets only the bytes past its last size.
    auto best = pool.free.end();
    for (auto it = pool.free.begin(); it != pool.free.end(); ++it)
      if (it->capacity() >= *bytes && (best == pool.free.end() || it->capacity() < best->capacity())) best = it;
    if (best != pool.free.end()) {
      std::vector<std::uint8_t> out = std::move(*best);
      pool.free.erase(best);
      out.resize(static_cast<std::size_t>(*bytes));
      return out;
    }
  }
  auto out = try_buffer(bytes);
  if (out) out->resize(out->capacity());
  return out;
}

void give_back_buffer(std::vector<std::uint8_t>&& buffer) {
  if (buffer.capacity() == 0 || buffer.capacity() > BufferPool::kMaxBytes) return;
  BufferPool& pool = buffer_pool();
  std::lock_guard lock(pool.mutex);
  // The latest ones stay: the next export is most likely of the same image.
  pool.free.push_back(std::move(buffer));
  if (pool.free.size() > BufferPool::kBuffers) pool.free.erase(pool.free.begin());
}

std::expected<codecs::Image, IoError> document_to_image(const doc::Document& document,
                                                        std::vector<std::string>& warnings,
                                                        const InterruptHooks& hooks) {
  const ColorMode mode = export_mode(document.mode);
  const codecs::SampleType sample = sample_of(document.depth);
  const std::uint32_t width = document.size.width;
  const std::uint32_t height = document.size.height;
  std::optional<std::vector<std::uint8_t>> icc;
  if (document.icc_profile) icc = *document.icc_profile;

  ChannelLayout layout = ChannelLayout::Rgb;
  std::vector<std::uint8_t> data;
  const raster::Surface* surface = mode == ColorMode::Lab ? nullptr : single_layer(document);
  if (surface) {
    const bool opaque = opaque_surface(*surface, geom::Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(
                                                                          width, INT32_MAX)),
                                                            static_cast<std::int32_t>(std::min<std::uint32_t>(
                                                                height, INT32_MAX))});
    layout = layout_of(mode, !opaque);
    auto buffer = take_buffer(image_bytes(width, height, codecs::channels(layout), codecs::bytes(sample)));
    if (!buffer) return std::unexpected(std::move(buffer.error()));
    data = std::move(*buffer);
    bool cancelled = false;
    copy_surface(*surface, width, height, !opaque, data, hooks, cancelled);
    if (cancelled) {
      give_back_buffer(std::move(data));
      return std::unexpected(IoError::cancelled());
    }
  } else {
    warnings.push_back(fmt::format("{} layer(s) flattened; layers, masks and blend modes are not kept",
                                   document.layer_count()));
    if (mode == ColorMode::Cmyk || mode == ColorMode::Lab) {
      warnings.push_back(fmt::format("{}: composite written as sRGB RGB (colour-managed conversion)",
                                     color::kColorModeNames[static_cast<std::size_t>(document.mode)]));
      icc = builtin_icc("srgb");
    }
    const bool grey = mode == ColorMode::Grayscale;
    auto composited = composite(document, grey, sample, hooks);
    if (!composited) return std::unexpected(std::move(composited.error()));
    data = std::move(composited->data);
    layout = grey ? (composited->opaque ? ChannelLayout::Gray : ChannelLayout::GrayA)
                  : (composited->opaque ? ChannelLayout::Rgb : ChannelLayout::Rgba);
  }

  auto image = codecs::Image::from_raw(width, height, layout, sample, std::move(data));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  image->icc = std::move(icc);
  if (document.metadata.exif) image->metadata.exif = *document.metadata.exif;
  if (document.metadata.xmp)
    image->metadata.xmp = std::vector<std::uint8_t>(document.metadata.xmp->begin(), document.metadata.xmp->end());
  image->metadata.text = document.metadata.text;
  image->metadata.dpi = std::pair{document.resolution_dpi, document.resolution_dpi};
  return std::move(*image);
}

std::expected<codecs::Image, IoError> matte_over_white(const codecs::Image& image) {
  const float matte = codecs::family(image.layout) == codecs::ColorFamily::Cmyk ? 0.0f : 1.0f;
  const ChannelLayout to = image.layout == ChannelLayout::GrayA  ? ChannelLayout::Gray
                           : image.layout == ChannelLayout::CmykA ? ChannelLayout::Cmyk
                                                                   : ChannelLayout::Rgb;
  const std::size_t in_ch = codecs::channels(image.layout);
  const std::size_t out_ch = codecs::channels(to);
  auto buffer = try_buffer(image_bytes(image.width, image.height, out_ch, codecs::bytes(image.sample)));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  std::vector<std::uint8_t> out = std::move(*buffer);
  auto matted = convert_rows(
      image, raster::interrupt::default_hooks(),
      [&](const codecs::Image& rows) -> std::expected<std::vector<std::uint8_t>, IoError> {
        const std::vector<float> values = rows.to_normalized();
        std::vector<float> result(values.size() / in_ch * out_ch);
        for (std::size_t p = 0, q = 0; p < values.size(); p += in_ch, q += out_ch) {
          const float a = std::clamp(values[p + in_ch - 1], 0.0f, 1.0f);
          for (std::size_t c = 0; c < out_ch; ++c) result[q + c] = values[p + c] * a + (1.0f - a) * matte;
        }
        return codecs::quantize(result, image.sample);
      },
      [&](std::size_t, std::size_t, const std::vector<std::uint8_t>& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
      });
  if (!matted) return std::unexpected(std::move(matted.error()));
  auto result = codecs::Image::from_raw(image.width, image.height, to, image.sample, std::move(out));
  if (!result) return std::unexpected(IoError::codec(std::move(result.error())));
  result->icc = image.icc;
  result->metadata = image.metadata;
  return std::move(*result);
}

}  // namespace quorvantis::io::flat
