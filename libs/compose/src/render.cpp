#include "quorvantis/compose/render.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/compose/blend_if.h"
#include "quorvantis/compose/composite.h"
#include "quorvantis/compose/fx_cache.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::compose {

using color::ColorMode;
using color::convert::CmykSpace;

std::string Error::message() const {
  if (const auto* m = std::get_if<base::MemoryShortage>(&cause)) return m->message();
  return "the render was cancelled";
}

namespace {

// What every tile of one render needs besides its rectangle. The tiles
// blend and convert with the context's modes, whichever thread runs them.
struct TileJob {
  std::span<const doc::Layer> layers;
  const Ctx& ctx;
  const doc::Document* document = nullptr;
};

// Composites the tile over b's rectangle into b, whose pixels are sized but
// not yet set.
void render_tile_into(const TileJob& job, Buffer& b) {
  if (job.document && job.document->mode == ColorMode::Multichannel)
    b = multichannel::inks(*job.document, b.rect);
  else
    std::memset(static_cast<void*>(b.pixels.data()), 0, b.pixels.size() * sizeof(Px));
  composite_stack_at(job.layers, b, job.ctx, true, false);
}

// Each pool thread keeps one tile buffer for the tiles it renders, so a
// render allocates no tile storage after its first tiles.
struct TileScratch {
  Buffer buffer;
  bool busy = false;
};
thread_local TileScratch t_scratch;
constexpr std::uint64_t kScratchPixels = std::uint64_t{kTileSide} * kTileSide;

// Calls fn with a buffer sized to `tr`, pixels unset: the thread's own
// scratch when free. A thread that waits inside a tile may take another
// tile of this render; that one, like a tile larger than the usual side,
// gets a buffer of its own.
template <class Fn>
void with_tile_buffer(const Rect& tr, Fn&& fn) {
  TileScratch& scratch = t_scratch;
  const bool borrowed = !scratch.busy && tr.area() <= kScratchPixels;
  std::optional<Buffer> own;
  Buffer* tile = borrowed ? &scratch.buffer : &own.emplace();
  struct Lend {
    TileScratch& s;
    bool on;
    ~Lend() {
      if (on) s.busy = false;
    }
  } lend{scratch, borrowed};
  if (borrowed) scratch.busy = true;
  tile->rect = tr;
  tile->pixels.resize(static_cast<std::size_t>(tr.area()));
  fn(*tile);
}

// Every styled layer's maps are built once, in parallel, before the tiles
// of `rect` that share them start.
void prepare_styles(const TileJob& job, const Rect& rect) {
  std::vector<StyledLayer> styled;
  effect_layers(job.layers, rect, 0, styled);
  fx_cache::prepare_effects(styled, job.ctx);
}

std::expected<void, Error> check_size(const Rect& rect) {
  if (auto ok = base::check_allocation(base::mul_sat(rect.area(), sizeof(Px))); !ok) return std::unexpected(Error{ok.error()});
  return {};
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

std::expected<Buffer, Error> run_tiles(const TileJob& job, const Rect& rect, std::int32_t side,
                                       const interrupt::Hooks& hooks) {
  side = std::max(side, 1);
  if (rect.is_empty()) return Buffer{rect, {}};
  if (auto ok = check_size(rect); !ok) return std::unexpected(ok.error());
  if (rect.width() <= side && rect.height() <= side) {
    if (hooks.cancelled()) return std::unexpected(Error{interrupt::Cancelled{}});
    Buffer b = Buffer::uninitialized(rect);
    render_tile_into(job, b);
    hooks.progress(1.0f);
    return b;
  }
  prepare_styles(job, rect);
  Buffer out = Buffer::uninitialized(rect);
  const std::int64_t cols = ceil_div(rect.width(), side), rows = ceil_div(rect.height(), side);
  const auto total = static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(rows);
  std::atomic<bool> stop{false};
  std::mutex progress_mutex;
  std::uint64_t done = 0;
  // Every tile writes its own part of the output, so tiles need no order
  // among themselves; a split over the whole rectangle balances the threads
  // better than rows or bands of tiles.
  base::par::for_each_index(static_cast<std::size_t>(total), [&](std::size_t i) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (hooks.cancelled()) {
      stop.store(true, std::memory_order_relaxed);
      return;
    }
    const auto col = static_cast<std::int64_t>(i % static_cast<std::uint64_t>(cols));
    const auto row = static_cast<std::int64_t>(i / static_cast<std::uint64_t>(cols));
    const auto tx = static_cast<std::int32_t>(rect.x0 + col * side);
    const auto ty = static_cast<std::int32_t>(rect.y0 + row * side);
    const Rect tr{tx, ty, std::min(base::sat_add(tx, side), rect.x1), std::min(base::sat_add(ty, side), rect.y1)};
    with_tile_buffer(tr, [&](Buffer& tile) {
      render_tile_into(job, tile);
      copy_into(out, tile);
    });
    std::lock_guard lock(progress_mutex);
    ++done;
    hooks.progress(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
  });
  if (stop.load()) return std::unexpected(Error{interrupt::Cancelled{}});
  return out;
}

Rect canvas_of(const doc::Document& d) {
  return Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(d.size.width, INT32_MAX)),
              static_cast<std::int32_t>(std::min<std::uint32_t>(d.size.height, INT32_MAX))};
}

// One pixel as the channel values of `format` into o, converting through
// the document's CMYK space.
void to_format(const Px& p, const color::PixelFormat& format, const CmykSpace* cmyk, float* o) {
  std::size_t k = 0;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: o[k++] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; break;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      o[k++] = p[0];
      o[k++] = p[1];
      o[k++] = p[2];
      break;
    case ColorMode::Cmyk: {
      const auto c = color::convert::rgb_to_cmyk({p[0], p[1], p[2]}, cmyk);
      for (float v : c) o[k++] = v;
      break;
    }
    case ColorMode::Lab: {
      const auto lab = color::convert::srgb_to_lab({p[0], p[1], p[2]});
      o[k++] = lab[0] / 100.0f;
      o[k++] = (lab[1] + 128.0f) / 255.0f;
      o[k++] = (lab[2] + 128.0f) / 255.0f;
      break;
    }
  }
  if (format.alpha) o[k] = p[3];
}

// The rendered pixels of `t` stored into the bytes of its tile of the
// destination, row by row; pixels outside t.rect keep their bytes.
void encode_tile(const Buffer& t, const color::PixelFormat& format, const CmykSpace* cmyk, std::uint8_t* bytes) {
  const std::size_t ch = format.channels();
  const std::size_t pb = format.pixel_bytes();
  const std::size_t w = t.width();
  std::array<float, 256 * raster::kMaxChannels> row;
  const std::size_t x_in = static_cast<std::size_t>(t.rect.x0 & 255);
  for (std::size_t y = 0; y < t.height(); ++y) {
    const Px* src = t.pixels.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) to_format(src[x], format, cmyk, row.data() + x * ch);
    const std::size_t ty = static_cast<std::size_t>((t.rect.y0 & 255)) + y;
    raster::encode_samples(std::span<const float>(row.data(), w * ch), format.sample,
                           bytes + (ty * 256 + x_in) * pb);
  }
}

bool all_default(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pixel) {
  std::array<std::uint8_t, 256 * raster::kMaxPixelBytes> row;
  const std::size_t row_bytes = pixel.size() * 256;
  for (std::size_t x = 0; x < 256; ++x) std::memcpy(row.data() + x * pixel.size(), pixel.data(), pixel.size());
  for (std::size_t off = 0; off < bytes.size(); off += row_bytes)
    if (std::memcmp(bytes.data() + off, row.data(), row_bytes) != 0) return false;
  return true;
}

}  // namespace

std::expected<Buffer, Error> render_tiled_with(const doc::Document& document, const Rect& rect, std::int32_t side,
                                               const Ctx& ctx, const interrupt::Hooks& hooks) {
  const TileJob job{document.layers, ctx, &document};
  return run_tiles(job, rect, side, hooks);
}

std::expected<Buffer, Error> render_tiled(const doc::Document& document, const Rect& rect, std::int32_t side,
                                          const interrupt::Hooks& hooks) {
  const auto patterns = pattern::PreparedPatterns::for_doc(document);
  const Ctx ctx = Ctx::for_doc(document, patterns);
  return render_tiled_with(document, rect, side, ctx, hooks);
}

std::expected<Buffer, Error> flatten(const doc::Document& document, const interrupt::Hooks& hooks) {
  return render_tiled(document, canvas_of(document), kTileSide, hooks);
}

std::int32_t band_height(std::int64_t width) {
  constexpr std::int64_t kBandPixels = 8'388'608;
  if (width <= 0 || width > kBandPixels) return kTileSide;
  return static_cast<std::int32_t>((kBandPixels / width + 255) / 256 * 256);
}

std::expected<raster::Surface, Error> flatten_to_surface(const doc::Document& document,
                                                         const color::PixelFormat& format,
                                                         const std::optional<std::array<float, 3>>& background,
                                                         const interrupt::Hooks& hooks) {
  raster::Surface surface = raster::Surface::create(format);
  const Rect canvas = canvas_of(document);
  if (canvas.is_empty()) return surface;
  const std::size_t pb = format.pixel_bytes();
  const std::int64_t cols = ceil_div(canvas.width(), kTileSide), rows = ceil_div(canvas.height(), kTileSide);
  if (auto ok = base::check_allocation(base::mul_sat(base::mul_sat(cols * rows, raster::kTilePixels), pb)); !ok)
    return std::unexpected(Error{ok.error()});
  const auto patterns = pattern::PreparedPatterns::for_doc(document);
  const Ctx ctx = Ctx::for_doc(document, patterns);
  const TileJob job{document.layers, ctx, &document};
  const CmykSpace* cmyk = ctx.modes.cmyk_space();
  const std::span<const std::uint8_t> fill = surface.default_bytes();
  // Each tile is rendered and encoded straight into its own destination
  // tile on the pool; bands of tile rows bound the styles prepared at once.
  const std::int32_t h = band_height(canvas.width());
  std::vector<std::shared_ptr<raster::Tile>> made;
  std::atomic<bool> stop{false};
  for (std::int32_t y = 0; y < canvas.y1;) {
    const std::int32_t y_end = std::min(base::sat_add(y, h), canvas.y1);
    const interrupt::SubStep step(hooks, static_cast<float>(y) / static_cast<float>(canvas.y1),
                                  static_cast<float>(y_end) / static_cast<float>(canvas.y1));
    const interrupt::Hooks& band_hooks = step.hooks();
    const Rect band{0, y, canvas.x1, y_end};
    prepare_styles(job, band);
    const std::int64_t band_rows = ceil_div(band.height(), kTileSide);
    const auto total = static_cast<std::size_t>(cols * band_rows);
    made.assign(total, nullptr);
    std::mutex progress_mutex;
    std::size_t done = 0;
    base::par::for_each_index(total, [&](std::size_t i) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (band_hooks.cancelled()) {
        stop.store(true, std::memory_order_relaxed);
        return;
      }
      const auto tx = static_cast<std::int32_t>(static_cast<std::int64_t>(i) % cols * kTileSide);
      const auto ty = static_cast<std::int32_t>(y + static_cast<std::int64_t>(i) / cols * kTileSide);
      const Rect tr{tx, ty, std::min(base::sat_add(tx, kTileSide), band.x1),
                    std::min(base::sat_add(ty, kTileSide), band.y1)};
      // A tile the canvas covers whole is written in full and needs no fill
      // first; one at the edge keeps the default pixel outside the canvas.
      const bool whole = tr.width() == kTileSide && tr.height() == kTileSide;
      auto tile = whole ? raster::Tile::unset(pb) : raster::Tile::filled(fill);
      std::uint8_t* bytes = raster::make_writable(tile).data();
      with_tile_buffer(tr, [&](Buffer& b) {
        render_tile_into(job, b);
        if (background) b.flatten_over(*background);
        encode_tile(b, format, cmyk, bytes);
      });
      // Tiles holding only the default pixel stay absent, as prune() leaves them.
      if (!all_default(tile->data(), fill)) made[i] = std::move(tile);
      std::lock_guard lock(progress_mutex);
      ++done;
      band_hooks.progress(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
    });
    if (stop.load()) return std::unexpected(Error{interrupt::Cancelled{}});
    for (std::size_t i = 0; i < total; ++i)
      if (made[i])
        surface.insert_tile(raster::TileCoord{static_cast<std::int32_t>(static_cast<std::int64_t>(i) % cols),
                                      static_cast<std::int32_t>(y / kTileSide + static_cast<std::int64_t>(i) / cols)},
                            std::move(made[i]));
    y = y_end;
  }
  return surface;
}

std::expected<Buffer, Error> render_layer(const doc::Layer& layer, const Rect& rect, const RenderModes& modes,
                                          const interrupt::Hooks& hooks) {
  const pattern::PreparedPatterns patterns({}, modes.cmyk);
  const Ctx ctx = Ctx::for_lone_layer(rect, patterns, modes);
  const TileJob job{std::span(&layer, 1), ctx, nullptr};
  return run_tiles(job, rect, kTileSide, hooks);
}

}  // namespace quorvantis::compose
