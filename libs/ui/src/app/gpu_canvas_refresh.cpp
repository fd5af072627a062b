// The GPU canvas's document textures, texel conversion, uploads and
// refreshes.

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "quorvantis/base/log.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/display_color.h"
#include "quorvantis/ui/app/gpu_canvas.h"

namespace quorvantis::ui::gpu_canvas {

namespace {

constexpr std::string_view kRefreshTarget = "quorvantis_ui::gpu_canvas";
using namespace gpu;

constexpr std::uint32_t kTileUsage =
    TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment;

std::span<const std::uint8_t, 16> bytes16(const void* p) {
  return std::span<const std::uint8_t, 16>(static_cast<const std::uint8_t*>(p), 16);
}

geom::Rect clip_to(const geom::Rect& r, std::uint32_t w, std::uint32_t h) {
  return {std::max(r.x0, 0), std::max(r.y0, 0), static_cast<std::int32_t>(std::min<std::int64_t>(r.x1, w)),
          static_cast<std::int32_t>(std::min<std::int64_t>(r.y1, h))};
}

}  // namespace

// ---------------------------------------------------------------------------
// Tiles.

DocTextures DocTextures::create(gpu::Device& device, const Resources& resources, std::array<std::uint32_t, 2> size,
                                std::uint32_t tile, gpu::TextureFormat format) {
  DocTextures d;
  d.size = size;
  d.format = format;
  for (std::uint32_t y = 0; y < size[1]; y += tile) {
    for (std::uint32_t x = 0; x < size[0]; x += tile) {
      Tile t;
      t.x = x;
      t.y = y;
      t.w = std::min(tile, size[0] - x);
      t.h = std::min(tile, size[1] - y);
      const std::uint32_t levels = full_mip_count(t.w, t.h);
      t.texture = device.create_texture(
          {"qv_canvas_tile", {t.w, t.h, 1}, levels, 1, TextureDimension::D2, format, kTileUsage});
      for (std::uint32_t i = 0; i < levels; ++i) t.levels.push_back(device.create_view(t.texture, {"", i, 1}));
      const float rect[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(t.w),
                             static_cast<float>(t.h)};
      t.uniform = init_buffer(device, "qv_canvas_tile", bytes16(rect));
      t.bind_group = device.create_bind_group(
          {"qv_canvas_tile", resources.tile_layout, {{0, device.create_view(t.texture)}, {1, BufferBinding{t.uniform}}}});
      t.base_bind_group = device.create_bind_group(
          {"qv_canvas_tile", resources.tile_layout, {{0, t.levels[0]}, {1, BufferBinding{t.uniform}}}});
      d.tiles.push_back(std::move(t));
      if (size[0] - x <= tile) break;
    }
    if (size[1] - y <= tile) break;
  }
  return d;
}

void DocTextures::write(gpu::Queue& queue, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> sz,
                        std::uint32_t row_length, std::span<const std::uint8_t> bytes) const {
  const std::uint32_t b = texel_bytes(format);
  const std::uint64_t ox1 = std::uint64_t{origin[0]} + sz[0], oy1 = std::uint64_t{origin[1]} + sz[1];
  for (const Tile& t : tiles) {
    const std::uint64_t x0 = std::max(t.x, origin[0]), y0 = std::max(t.y, origin[1]);
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{t.x} + t.w, ox1);
    const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{t.y} + t.h, oy1);
    if (x0 >= x1 || y0 >= y1) continue;
    const std::uint64_t offset = ((y0 - origin[1]) * row_length + (x0 - origin[0])) * b;
    queue.write_texture({t.texture, 0, {static_cast<std::uint32_t>(x0 - t.x), static_cast<std::uint32_t>(y0 - t.y), 0}},
                        bytes, {offset, row_length * b, static_cast<std::uint32_t>(y1 - y0)},
                        {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0), 1});
  }
}

void DocTextures::regenerate_mips(gpu::Device& device, const Resources& r, const geom::Rect& rect) const {
  const RenderPipelineRef& pipeline = format == TextureFormat::Rgba16Float ? r.mip_pipeline_16f : r.mip_pipeline;
  if (!pipeline) return;
  if (rect.is_empty()) return;
  const std::int64_t rx0 = rect.x0, ry0 = rect.y0, rx1 = rect.x1, ry1 = rect.y1;
  CommandEncoder encoder("qv_mips");
  for (const Tile& t : tiles) {
    const std::int64_t x0 = std::max<std::int64_t>(t.x, rx0), y0 = std::max<std::int64_t>(t.y, ry0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{t.x} + t.w, rx1);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{t.y} + t.h, ry1);
    if (x0 >= x1 || y0 >= y1 || t.levels.size() < 2) continue;
    std::int64_t sx = x0 - t.x, sy = y0 - t.y, ex = x1 - t.x, ey = y1 - t.y;
    for (std::uint32_t i = 1; i < t.levels.size(); ++i) {
      BindGroupRef bg = device.create_bind_group({"qv_mip", r.mip_layout, {{0, t.levels[i - 1]}, {1, r.mip_sampler}}});
      const Extent3d lv = mip_level_size(t.texture->desc, i);
      sx = std::max<std::int64_t>(sx / 2, 1) - 1;
      sy = std::max<std::int64_t>(sy / 2, 1) - 1;
      ex = std::min<std::int64_t>((ex + 1) / 2 + 1, lv.width);
      ey = std::min<std::int64_t>((ey + 1) / 2 + 1, lv.height);
      const auto w = static_cast<std::uint32_t>(ex - sx), h = static_cast<std::uint32_t>(ey - sy);
      TextureRef scratch;
      TextureViewRef target = t.levels[i];
      if (r.dx12) {
        scratch = device.create_texture({"qv_mip_scratch", {lv.width, lv.height, 1}, 1, 1, TextureDimension::D2,
                                         format, TextureUsage::CopySrc | TextureUsage::RenderAttachment});
        target = device.create_view(scratch);
      }
      {
        RenderPass pass =
            encoder.begin_render_pass({"qv_mip", {target, r.dx12 ? LoadOp::Clear : LoadOp::Load, {}, true}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, bg);
        pass.set_scissor_rect(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy), w, h);
        pass.draw(3);
      }
      if (scratch) {
        const Origin3d at{static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy), 0};
        encoder.copy_texture_to_texture({scratch, 0, at}, {t.texture, i, at}, {w, h, 1});
      }
    }
  }
  device.queue().submit({encoder.finish()});
}

// ---------------------------------------------------------------------------
// Texel conversion.

std::uint16_t to_half(float v) {
  if (std::isnan(v)) return 0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const float a = std::fabs(v);
  if (a >= 65504.0f) return static_cast<std::uint16_t>(sign | 0x7BFFu);
  if (a < 6.103515625e-5f) {
    // Subnormal: units of 2^-24, rounded to nearest even.
    const float units = a * 16777216.0f;
    float r = std::nearbyint(units);  // default rounding mode: to nearest even
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(r));
  }
  const std::uint32_t ab = bits & 0x7FFFFFFFu;
  std::uint32_t exp = (ab >> 23) - 127 + 15;
  std::uint32_t mant = ab & 0x7FFFFFu;
  std::uint32_t half = (exp << 10) | (mant >> 13);
  const std::uint32_t rest = mant & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent
  if (half >= 0x7C00u) half = 0x7BFFu;
  return static_cast<std::uint16_t>(sign | half);
}

namespace texels_into {

// v clamped to 0..1, NaN giving 0; written so the compiler keeps it branch-free.
inline float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

void rgba8(std::span<const compose::Px> pixels, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(pixels.size(), out.size() / 4);
  const compose::Px* p = pixels.data();
  std::uint8_t* o = out.data();
  for (std::size_t i = 0; i < n; ++i, o += 4) {
    const float a = unit(p[i][3]);
    o[0] = static_cast<std::uint8_t>(unit(p[i][0]) * a * 255.0f + 0.5f);
    o[1] = static_cast<std::uint8_t>(unit(p[i][1]) * a * 255.0f + 0.5f);
    o[2] = static_cast<std::uint8_t>(unit(p[i][2]) * a * 255.0f + 0.5f);
    o[3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
  }
}

void rgba16f(std::span<const compose::Px> pixels, std::span<std::uint8_t> out) {
  const std::size_t n = std::min(pixels.size(), out.size() / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const compose::Px& p = pixels[i];
    const float a = std::isnan(p[3]) ? 0.0f : std::clamp(p[3], 0.0f, 1.0f);
    std::uint16_t h[4];
    for (int c = 0; c < 3; ++c) {
      const float v = p[static_cast<std::size_t>(c)];
      h[c] = to_half((std::isnan(v) ? 0.0f : std::max(v, 0.0f)) * a);
    }
    h[3] = to_half(a);
    std::uint8_t* o = out.data() + i * 8;
    for (int c = 0; c < 4; ++c) {
      o[c * 2] = static_cast<std::uint8_t>(h[c] & 0xFF);
      o[c * 2 + 1] = static_cast<std::uint8_t>(h[c] >> 8);
    }
  }
}

}  // namespace texels_into

void texels(gpu::TextureFormat format, std::span<const compose::Px> pixels, std::span<std::uint8_t> out) {
  const std::size_t bpp = format == TextureFormat::Rgba16Float ? 8 : 4;
  auto convert = [&](std::span<const compose::Px> px, std::span<std::uint8_t> o) {
    if (bpp == 8) texels_into::rgba16f(px, o);
    else texels_into::rgba8(px, o);
  };
  const std::size_t n = std::min(pixels.size(), out.size() / bpp);
  if (n <= 262'144) {
    convert(pixels.first(n), out);
    return;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::size_t t = online > 0 ? std::min<std::size_t>(static_cast<std::size_t>(online), 16) : 4;
  const std::size_t piece = (n + t - 1) / t;
  std::vector<std::jthread> threads;
  for (std::size_t start = 0; start < n; start += piece) {
    const std::size_t len = std::min(piece, n - start);
    threads.emplace_back([&, start, len] { convert(pixels.subspan(start, len), out.subspan(start * bpp, len * bpp)); });
  }
}

void texels(gpu::TextureFormat format, std::span<const compose::Px> pixels, std::vector<std::uint8_t>& out) {
  // Every byte is converted: growing needs no fill beyond the vector's own.
  out.resize(pixels.size() * (format == TextureFormat::Rgba16Float ? 8 : 4));
  texels(format, pixels, std::span<std::uint8_t>(out));
}

std::span<std::uint8_t> Staging::bytes(std::size_t size) {
  if (size > capacity_) {
    data_.reset();
    data_.reset(new std::uint8_t[size]);  // left unset: the caller writes every byte
    capacity_ = size;
  }
  return {data_.get(), size};
}

void Staging::release() {
  data_.reset();
  capacity_ = 0;
}

compose::Buffer texture_buffer(const DisplayTransform& display, compose::Buffer buffer) {
  if (!display.linear_composite) return buffer;
  auto& px = buffer.pixels;
  base::par::for_each_range(px.size(), 1u << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (std::size_t c = 0; c < 3; ++c)
        px[i][c] = engine::display_color::srgb_encode(std::fmin(std::fmax(px[i][c], 0.0f), 65504.0f));
  });
  return buffer;
}

// ---------------------------------------------------------------------------
// Uploads.

bool GpuCanvas::upload_rect(doc::DocId key, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                            std::span<const std::uint8_t> bytes) const {
  if (health->faulted()) return false;
  std::unique_lock lock(render_state_.renderer->lock);
  auto& r = render_state_.renderer->resources;
  if (!r) return false;
  auto it = r->docs.find(key);
  if (it == r->docs.end()) return false;
  const DocTextures& d = it->second;
  if (bytes.size() != std::uint64_t{size[0]} * size[1] * texel_bytes(d.format)) return false;
  const std::uint64_t x1 = std::uint64_t{origin[0]} + size[0], y1 = std::uint64_t{origin[1]} + size[1];
  if (x1 > d.size[0] || y1 > d.size[1]) return false;
  if (size[0] == 0 || size[1] == 0) return true;
  d.write(render_state_.device->queue(), origin, size, size[0], bytes);
  d.regenerate_mips(*render_state_.device, *r,
                    {static_cast<std::int32_t>(origin[0]), static_cast<std::int32_t>(origin[1]),
                     static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)});
  return true;
}

bool GpuCanvas::upload_buffer_rect(doc::DocId key, const compose::Buffer& buffer) const {
  const auto format = format_of(key);
  if (!format || buffer.rect.x0 < 0 || buffer.rect.y0 < 0) return false;
  const std::span<std::uint8_t> bytes = staging_->bytes(buffer.pixels.size() * texel_bytes(*format));
  texels(*format, buffer.pixels, bytes);
  return upload_rect(key, {static_cast<std::uint32_t>(buffer.rect.x0), static_cast<std::uint32_t>(buffer.rect.y0)},
                     {static_cast<std::uint32_t>(buffer.rect.width()), static_cast<std::uint32_t>(buffer.rect.height())},
                     bytes);
}

void GpuCanvas::upload_buffer_full(doc::DocId key, const compose::Buffer& buffer, bool high) const {
  const auto w = static_cast<std::uint32_t>(buffer.rect.width()), h = static_cast<std::uint32_t>(buffer.rect.height());
  const TextureFormat format = texture_format(high_, high, w, h);
  const std::span<std::uint8_t> bytes = staging_->bytes(buffer.pixels.size() * texel_bytes(format));
  texels(format, buffer.pixels, bytes);
  if (w == 0 || h == 0 || bytes.size() != std::uint64_t{w} * h * texel_bytes(format) || health->faulted()) return;
  std::unique_lock lock(render_state_.renderer->lock);
  auto& r = render_state_.renderer->resources;
  if (!r) return;
  auto it = r->docs.find(key);
  if (it == r->docs.end() || it->second.size != std::array{w, h} || it->second.format != format)
    it = r->docs.insert_or_assign(key, DocTextures::create(*render_state_.device, *r, {w, h}, tile_, format)).first;
  it->second.write(render_state_.device->queue(), {0, 0}, {w, h}, w, bytes);
  it->second.regenerate_mips(*render_state_.device, *r,
                             {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
}

std::expected<void, std::string> GpuCanvas::upload_composite(doc::DocId key, const doc::Document& document,
                                                             std::optional<DisplayTransform> display) const {
  const std::uint32_t w = document.size.width, h = document.size.height;
  if (w == 0 || h == 0 || health->faulted() || !render_state_.device) return {};
  const TextureFormat format = texture_format(high_, high_depth(document), w, h);
  Device& device = *render_state_.device;
  {
    std::unique_lock lock(render_state_.renderer->lock);
    auto& r = render_state_.renderer->resources;
    if (!r) return {};
    auto it = r->docs.find(key);
    if (it == r->docs.end() || it->second.size != std::array{w, h} || it->second.format != format)
      r->docs.insert_or_assign(key, DocTextures::create(device, *r, {w, h}, tile_, format));
  }
  const compose::pattern::PreparedPatterns patterns = compose::pattern::PreparedPatterns::for_doc(document);
  const compose::Ctx ctx = compose::Ctx::for_doc(document, patterns);
  constexpr std::uint32_t kBandPixels = 8'388'608;
  const std::uint32_t band = w <= kBandPixels ? (kBandPixels / w + 255) / 256 * 256 : 256;
  for (std::uint32_t y = 0; y < h;) {
    const auto y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y} + band, h));
    const geom::Rect rows{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(w), static_cast<std::int32_t>(y1)};
    auto rendered = compose::render_tiled_with(document, rows, compose::kTileSide, ctx);
    if (!rendered) {
      // Blank or stale tiles must not count as drawn: drop them so the next
      // frame tries again.
      remove_textures(key);
      return std::unexpected(rendered.error().message());
    }
    if (health->faulted()) return {};
    compose::Buffer buffer = display ? texture_buffer(*display, std::move(*rendered)) : std::move(*rendered);
    const std::span<std::uint8_t> bytes = staging_->bytes(buffer.pixels.size() * texel_bytes(format));
    texels(format, buffer.pixels, bytes);
    {
      std::shared_lock lock(render_state_.renderer->lock);
      const auto& r = render_state_.renderer->resources;
      if (!r) return {};
      auto it = r->docs.find(key);
      if (it == r->docs.end()) return {};
      it->second.write(device.queue(), {0, y}, {w, y1 - y}, w, bytes);
    }
    device.queue().submit({});
    health->poll(device);
    y = y1;
  }
  std::unique_lock lock(render_state_.renderer->lock);
  auto& r = render_state_.renderer->resources;
  if (!r) return {};
  if (auto it = r->docs.find(key); it != r->docs.end())
    it->second.regenerate_mips(device, *r, {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  return {};
}

// ---------------------------------------------------------------------------
// The GPU road.

std::expected<gpu::Stats, std::string> GpuCanvas::composite(const doc::Document& document, const geom::Rect& rect_in,
                                                            bool srgb) const {
  const std::uint32_t w = document.size.width, h = document.size.height;
  if (w == 0 || h == 0) return std::unexpected(std::string("empty document"));
  if (std::getenv("QUORVANTIS_CPU_COMPOSE")) return std::unexpected(std::string("disabled by QUORVANTIS_CPU_COMPOSE"));
  if (auto f = health->fault()) return std::unexpected(fault_text(*f));
  std::unique_lock lock(render_state_.renderer->lock);
  auto& r = render_state_.renderer->resources;
  if (!r) return std::unexpected(std::string("no GPU canvas"));
  if (r->compositor_error) return std::unexpected(*r->compositor_error);
  Device& device = *render_state_.device;
  std::optional<Compositor> compositor = std::move(r->compositor);
  r->compositor.reset();
  if (!compositor) {
    auto made = Compositor::try_new_with_format(device, Compositor::preferred_acc_format(device));
    if (!made) {
      base::log::warn(kRefreshTarget, made.error() + "; using the CPU compositor");
      r->compositor_error = made.error();
      return std::unexpected(made.error());
    }
    compositor = std::move(*made);
  }
  auto put_back = [&] { r->compositor = std::move(compositor); };
  compositor->set_health(health);
  if (r->memory_budget) {
    const auto [fx, pages] = budget_shares(*r->memory_budget);
    compositor->state.fx_budget = fx;
    compositor->state.page_budget = pages;
  }
  compositor->state.focus = r->focus;
  const TextureFormat format = texture_format(high_, high_depth(document), w, h);
  geom::Rect rect = rect_in;
  bool fresh = false;
  auto it = r->docs.find(document.id);
  if (it != r->docs.end() && it->second.size == std::array{w, h} && it->second.format == format) {
    rect = clip_to(rect, w, h);
    if (rect.is_empty()) rect = {};
  } else {
    if (auto refusal = compositor->supports(document)) {
      put_back();
      return std::unexpected(refusal->reason);
    }
    fresh = true;
    rect = {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  }
  const bool whole = rect == geom::Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  if (whole && compositor->working_set(document, rect) > compositor->state.page_budget) {
    put_back();
    return std::unexpected(std::string("layers exceed the GPU memory budget; full refresh on the CPU"));
  }
  if (fresh) it = r->docs.insert_or_assign(document.id, DocTextures::create(device, *r, {w, h}, tile_, format)).first;
  const RenderPipelineRef& pipeline = format == TextureFormat::Rgba16Float ? r->encode_pipeline_16f : r->encode_pipeline;
  if (!pipeline || it == r->docs.end()) {
    put_back();
    return std::unexpected("no " + std::string(name_of(format)) + " canvas texture or pipeline");
  }
  const DocTextures& textures = it->second;
  const std::int32_t keep_above_one = format == TextureFormat::Rgba16Float ? 1 : 0;
  auto chunk = [&](CommandEncoder& encoder, const ChunkOut& out) {
    for (const Tile& t : textures.tiles) {
      const geom::Rect tr{static_cast<std::int32_t>(t.x), static_cast<std::int32_t>(t.y),
                          static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{t.x} + t.w, INT32_MAX)),
                          static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{t.y} + t.h, INT32_MAX))};
      const geom::Rect in = tr.intersect(out.rect);
      if (in.is_empty()) continue;
      const std::int32_t offset[4] = {out.rect.x0 - tr.x0, out.rect.y0 - tr.y0, srgb ? 1 : 0, keep_above_one};
      BufferRef ubo = init_buffer(device, "qv_encode", bytes16(offset));
      BindGroupRef bg =
          device.create_bind_group({"qv_encode", r->encode_layout, {{0, out.view}, {1, BufferBinding{ubo}}}});
      RenderPass pass = encoder.begin_render_pass({"qv_encode", {t.levels[0], LoadOp::Load, {}, true}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, bg);
      pass.set_scissor_rect(static_cast<std::uint32_t>(in.x0 - tr.x0), static_cast<std::uint32_t>(in.y0 - tr.y0),
                            static_cast<std::uint32_t>(in.width()), static_cast<std::uint32_t>(in.height()));
      pass.draw(3);
    }
  };
  std::expected<Stats, Unsupported> encoded = std::unexpected(Unsupported{});
  try {
    CommandEncoder encoder("qv_compose");
    encoded = compositor->encode_inner(device, encoder, document, rect, chunk, true);
    if (encoded) device.queue().submit({encoder.finish()});
  } catch (const std::exception&) {
    health->mark({Fault::Kind::Lost, "the GPU compositor stopped (internal error)"});
    r->docs.erase(document.id);
    return std::unexpected(std::string("GPU device lost"));
  }
  if (auto f = health->fault()) {
    if (fresh) r->docs.erase(document.id);
    return std::unexpected(fault_text(*f));
  }
  if (!encoded) {
    if (fresh) r->docs.erase(document.id);
    put_back();
    return std::unexpected(encoded.error().reason);
  }
  textures.regenerate_mips(device, *r, rect);
  if (std::getenv("QUORVANTIS_GPU_SYNC")) health->wait(device);
  put_back();
  return *encoded;
}

// ---------------------------------------------------------------------------
// Refresh.

RefreshStats GpuCanvas::refresh(doc::DocId key, const doc::Document& document, std::optional<geom::Rect> damage,
                                std::optional<DisplayTransform> display) const {
  RefreshStats s;
  if (auto f = health->fault()) {
    s.label = "lost";
    s.note = fault_text(*f);
    return s;
  }
  const std::uint32_t w = document.size.width, h = document.size.height;
  const TextureFormat format = texture_format(high_, high_depth(document), w, h);
  const bool partial = damage && has(key, {w, h}) && format_of(key) == format;
  geom::Rect rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  if (partial) {
    rect = clip_to(*damage, w, h);
    if (rect.is_empty()) {
      s.label = "rect";
      return s;
    }
  }
  const double start = now_ms();
  if (key == document.id) {
    auto gpu = composite(document, rect, display && display->linear_composite);
    if (gpu) {
      s.label = partial ? "gpu-rect" : "gpu-full";
      s.pixels = rect.area();
      s.compose_ms = now_ms() - start;
      s.gpu_uploads = gpu->tiles_uploaded;
      return s;
    }
    s.note = gpu.error();
  } else {
    s.note = "preview texture";
  }
  if (partial) {
    auto rendered = compose::render_tiled(document, rect, compose::kTileSide);
    const double middle = now_ms();
    if (!rendered) {
      // Stale tiles must not count as drawn: drop them, the next frame
      // refreshes in full.
      remove_textures(key);
      s.label = "rect";
      s.note = rendered.error().message();
      s.compose_ms = middle - start;
      return s;
    }
    compose::Buffer buffer = display ? texture_buffer(*display, std::move(*rendered)) : std::move(*rendered);
    if (upload_buffer_rect(key, buffer)) {
      s.label = "rect";
      s.pixels = rect.area();
      s.compose_ms = middle - start;
      s.upload_ms = now_ms() - middle;
      return s;
    }
  }
  auto full = upload_composite(key, document, display);
  s.label = "full";
  s.compose_ms = now_ms() - start;
  if (!full) {
    s.note = full.error();
    return s;
  }
  s.pixels = std::uint64_t{w} * h;
  return s;
}

}  // namespace quorvantis::ui::gpu_canvas
