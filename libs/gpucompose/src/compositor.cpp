#include "quorvantis/gpucompose/compositor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "quorvantis/base/log.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/gpucompose/kernels.h"
#include "quorvantis/gpucompose/op.h"

namespace quorvantis::gpu {

namespace {

constexpr std::string_view kLog = "quorvantis_gpu";
constexpr std::size_t kMaxPassPrograms = 512;

TextureFormat format_of(TexelLayout layout) {
  switch (layout) {
    case TexelLayout::Rgba8Direct:
    case TexelLayout::Rgba8:
      return TextureFormat::Rgba8Unorm;
    case TexelLayout::Rgba16F:
      return TextureFormat::Rgba16Float;
    case TexelLayout::R8Direct:
      return TextureFormat::R8Unorm;
    case TexelLayout::R32F:
      return TextureFormat::R32Float;
  }
  return TextureFormat::Rgba8Unorm;
}

}  // namespace

// Textures of released pages, each with the frame it was released in, for
// a page of the same size and format to reuse: a fresh texture costs the
// driver an allocation, page faults and a clear.
struct PagePool {
  struct Spare {
    TextureRef texture;
    TextureViewRef view;
    std::uint64_t frame = 0;
  };
  std::vector<Spare> spares;
  std::uint64_t frame = 0;
};

namespace {

constexpr std::uint64_t kPagePoolBytes = 256ull << 20;

// What the page cache keeps of a page's texture; released, it goes back to
// the pool while the compositor lives.
struct PageTexture {
  TextureRef texture;
  TextureViewRef view;
  std::weak_ptr<PagePool> pool;

  PageTexture(TextureRef t, TextureViewRef v, std::weak_ptr<PagePool> p)
      : texture(std::move(t)), view(std::move(v)), pool(std::move(p)) {}
  PageTexture(const PageTexture&) = delete;
  PageTexture& operator=(const PageTexture&) = delete;
  ~PageTexture() {
    if (auto p = pool.lock()) p->spares.push_back({std::move(texture), std::move(view), p->frame});
  }
};

// Whether Content pass `l` can be folded into the Blend pass right after
// it: the Blend takes the Content's slot as its source, the Content needs
// only its texels, mask and colour, and nothing later reads the slot before
// it is wholly written again.
bool foldable(const plan::Plan& plan, std::size_t l) {
  if (l + 1 >= plan.passes.size()) return false;
  const plan::Pass& c = plan.passes[l];
  const plan::Pass& b = plan.passes[l + 1];
  if (c.kernel != plan::Kernel::Content || b.kernel != plan::Kernel::Blend) return false;
  if (c.gradient || c.lut || c.pattern != nullptr || c.map || c.flags != 0 || b.mask || b.map) return false;
  if (!b.b || *b.b != c.dst || (b.a && *b.a == c.dst) || c.rect != b.rect || c.dst == plan.out) return false;
  for (std::size_t k = l + 2; k < plan.passes.size(); ++k) {
    const plan::Pass& p = plan.passes[k];
    for (const auto& read : {p.a, p.b, p.c, p.d})
      if (read && *read == c.dst) return false;
    if (p.dst == c.dst && !p.rect && p.kernel != plan::Kernel::CopyRect) return true;
  }
  return true;
}

// The Blend's Op words with the Content's source fields: mask strength,
// texture and mask placements, colour, and their flags.
std::array<std::uint8_t, kOpBytes> fold_words(std::array<std::uint8_t, kOpBytes> blend,
                                              const std::array<std::uint8_t, kOpBytes>& content) {
  std::memcpy(&blend[20], &content[20], 8);
  std::memcpy(&blend[32], &content[32], 48);
  for (std::size_t k = 8; k < 12; ++k) blend[k] |= content[k];
  return blend;
}

std::uint64_t texture_bytes(const TextureRef& t) {
  return std::uint64_t{t->desc.size.width} * t->desc.size.height * texel_bytes(t->desc.format);
}

// A source of one pass in the current chunk: its page's view and placement.
struct Bound {
  TextureViewRef view;
  Placement placement;
};

Rect doc_rect_of(const doc::Document& document) {
  return {0, 0, static_cast<std::int32_t>(document.size.width), static_cast<std::int32_t>(document.size.height)};
}

Rect rounded_doc(const doc::Document& document) {
  const auto up = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::min<std::int64_t>((v + 255) / 256 * 256, INT32_MAX));
  };
  return {0, 0, up(document.size.width), up(document.size.height)};
}

}  // namespace

TextureFormat Compositor::preferred_acc_format(const Device& device) {
  const auto features = device.format_features(TextureFormat::Rgba32Float);
  return (features.allowed_usages & TextureUsage::RenderAttachment) != 0 ? TextureFormat::Rgba32Float
                                                                         : TextureFormat::Rgba16Float;
}

std::expected<Compositor, std::string> Compositor::try_new_with_format(Device& device, TextureFormat format) {
  device.push_error_scope(ErrorFilter::Validation);
  device.push_error_scope(ErrorFilter::Internal);
  auto compositor = new_with_format(device, format);
  auto internal = device.pop_error_scope();
  auto validation = device.pop_error_scope();
  if (internal) return std::unexpected("couldn't build the compositor's pipelines: " + internal->message);
  if (validation) return std::unexpected("couldn't build the compositor's pipelines: " + validation->message);
  return compositor;
}

Compositor Compositor::new_with_format(Device& device, TextureFormat format) {
  Compositor compositor(device.limits().max_texture_dimension_2d, format);
  Compositor* c = &compositor;
  auto module = device.create_shader_module({"qv_compose", std::string(compose_kernel_source()), compose_kernel_bindings()});
  c->uniform_layout_ = device.create_bind_group_layout(
      {"qv_compose_uniforms",
       {{0, ShaderStage::Fragment, BufferBindingLayout{true, kChunkBytes}},
        {1, ShaderStage::Fragment, BufferBindingLayout{true, kOpBytes}}}});
  BindGroupLayoutDescriptor textures{"qv_compose_textures", {}};
  for (std::uint32_t b = 0; b < 8; ++b)
    textures.entries.push_back(
        {b, ShaderStage::Fragment, TextureBindingLayout{TextureSampleType::FloatUnfilterable, ViewDimension::D2, false}});
  c->texture_layout_ = device.create_bind_group_layout(textures);
  auto layout = device.create_pipeline_layout({"qv_compose", {c->uniform_layout_, c->texture_layout_}});
  c->layout_ = layout;
  c->page_pool_ = std::make_shared<PagePool>();
  for (std::size_t k = 0; k < plan::kKernelCount; ++k) {
    const auto kernel = static_cast<plan::Kernel>(k);
    if (!plan::is_chunk_kernel(kernel) || !has_kernel_entry(kernel)) continue;
    const std::string entry = plan::entry_name(kernel);
    c->pipelines_[{kernel, format}] =
        device.create_render_pipeline({entry, layout, module, "vs", entry, ColorTargetState{format, std::nullopt, 0xF}});
  }
  auto zero = device.create_shader_module({"qv_compose_zero", std::string(zero_kernel_source()), {}});
  c->zero_ = device.create_render_pipeline({"fs_zero", device.create_pipeline_layout({"qv_compose_zero", {}}), zero, "vs",
                                            "fs_zero", ColorTargetState{format, std::nullopt, 0xF}});
  // Effect-map pipelines are all or none, inside their own error scopes: a
  // device that cannot render to single-channel floats still composites.
  device.push_error_scope(ErrorFilter::Validation);
  device.push_error_scope(ErrorFilter::Internal);
  std::vector<std::pair<std::pair<plan::Kernel, TextureFormat>, RenderPipelineRef>> maps;
  for (std::size_t k = 0; k < plan::kKernelCount; ++k) {
    const auto kernel = static_cast<plan::Kernel>(k);
    if (!plan::is_map_kernel(kernel)) continue;
    const std::string entry = plan::entry_name(kernel);
    for (const auto target : {TextureFormat::R32Float, TextureFormat::R16Float})
      maps.push_back({{kernel, target},
                      device.create_render_pipeline(
                          {entry, layout, module, "vs", entry, ColorTargetState{target, std::nullopt, 0xF}})});
  }
  auto internal = device.pop_error_scope();
  auto validation = device.pop_error_scope();
  if (auto error = internal ? internal : validation) {
    c->state.float_maps = false;
    base::log::write(base::log::Level::Info, kLog,
                     "GPU compositor: no effect-map pipelines (" + error->message + "); layer effects use the CPU");
  } else {
    for (auto& [key, pipeline] : maps) c->pipelines_[key] = std::move(pipeline);
    c->state.float_maps = true;
  }
  auto dummy = device.create_texture(
      {"qv_compose_dummy", {1, 1, 1}, 1, 1, TextureDimension::D2, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding});
  c->dummy_ = device.create_view(dummy);
  return compositor;
}

void Compositor::set_texture_limit(std::uint32_t limit) {
  state.set_texture_limit(limit);
  acc_pool_.clear();
  scratch_.clear();
  page_pool_->spares.clear();
}

TextureViewRef Compositor::lut_view(Device& device, const std::vector<plan::LutRow>& rows) {
  const auto count = static_cast<std::uint32_t>(rows.size());
  auto lut = device.create_texture({"qv_compose_lut",
                                    {static_cast<std::uint32_t>(plan::kLutWidth), count, 1},
                                    1,
                                    1,
                                    TextureDimension::D2,
                                    TextureFormat::R32Float,
                                    TextureUsage::CopyDst | TextureUsage::TextureBinding});
  device.queue().write_texture({lut, 0, {}}, plan::lut_bytes(rows), {0, 16384, count},
                               {static_cast<std::uint32_t>(plan::kLutWidth), count, 1});
  return device.create_view(lut);
}

const RenderPipelineRef& Compositor::pass_pipeline(Device& device, plan::Kernel kernel,
                                                   std::span<const std::uint8_t> op, bool fused) {
  const auto general = pipelines_.find({kernel, acc_format_});
  if (general == pipelines_.end()) throw std::logic_error("plan names a kernel without a pipeline");
  const auto word = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v |= std::uint32_t{op[at + k]} << (8 * k);
    return v;
  };
  const auto mode = static_cast<std::int32_t>(word(0)), kind = static_cast<std::int32_t>(word(4));
  const std::uint32_t flags = word(8);
  const auto key = std::tuple{kernel, acc_format_, mode, kind, flags, fused};
  if (const auto it = variants_.find(key); it != variants_.end()) return it->second;
  // Flags vary with the document; past this many programs the general one
  // serves (never for a fused pass, whose uniforms the general one misreads).
  if (variants_.size() >= kMaxPassPrograms && !fused) return general->second;
  const std::string entry = plan::entry_name(kernel);
  device.push_error_scope(ErrorFilter::Validation);
  device.push_error_scope(ErrorFilter::Internal);
  auto module = device.create_shader_module(
      {"qv_compose", compose_kernel_defines(mode, kind, flags, fused) + std::string(compose_kernel_source()),
       compose_kernel_bindings()});
  auto pipeline = device.create_render_pipeline(
      {entry, layout_, module, "vs", entry, ColorTargetState{acc_format_, std::nullopt, 0xF}});
  auto internal = device.pop_error_scope();
  auto validation = device.pop_error_scope();
  if (internal || validation || !pipeline->valid) {
    base::log::write(base::log::Level::Info, kLog,
                     "GPU compositor: the `" + entry + "` program for one pass did not build; using the general one");
    pipeline = general->second;
  }
  return variants_.emplace(key, std::move(pipeline)).first->second;
}

std::pair<TextureRef, TextureViewRef> Compositor::page_texture(Device& device, TextureFormat format, std::uint32_t w,
                                                               std::uint32_t h) {
  auto& spares = page_pool_->spares;
  for (auto it = spares.begin(); it != spares.end(); ++it) {
    const auto& d = it->texture->desc;
    // Only a texture no recorded command still refers to.
    if (d.format != format || d.size.width != w || d.size.height != h || it->texture.use_count() > 2 ||
        it->view.use_count() > 1)
      continue;
    std::pair<TextureRef, TextureViewRef> out{std::move(it->texture), std::move(it->view)};
    spares.erase(it);
    return out;
  }
  auto texture = device.create_texture({"qv_compose_layer",
                                        {w, h, 1},
                                        1,
                                        1,
                                        TextureDimension::D2,
                                        format,
                                        TextureUsage::CopyDst | TextureUsage::TextureBinding});
  auto view = device.create_view(texture);
  return {std::move(texture), std::move(view)};
}

void Compositor::reclaim_staging() {
  std::erase_if(staging_, [&](BufferRef& buffer) {
    if (buffer.use_count() > 1) return false;  // a recorded copy still reads it
    state.resident.recycle(std::move(buffer->shadow));
    return true;
  });
}

void Compositor::trim_page_pool() {
  auto& spares = page_pool_->spares;
  const std::uint64_t frame = state.counters.frame;
  std::erase_if(spares, [&](const PagePool::Spare& s) { return frame - s.frame >= kScratchIdleFrames; });
  std::uint64_t total = 0;
  for (auto it = spares.rbegin(); it != spares.rend(); ++it) total += texture_bytes(it->texture);
  auto it = spares.begin();
  // Spares are memory the page budget no longer counts: keep them a small share of it.
  const std::uint64_t cap = std::min(kPagePoolBytes, state.page_budget / 8);
  for (; it != spares.end() && total > cap; ++it) total -= texture_bytes(it->texture);
  spares.erase(spares.begin(), it);
}

bool Compositor::has_pipeline(plan::Kernel kernel, TextureFormat format) const {
  return pipelines_.contains({kernel, format});
}

std::optional<plan::Unsupported> Compositor::check_kernels(const plan::Plan& plan) const {
  for (const auto& pass : plan.passes) {
    if (!plan::is_chunk_kernel(pass.kernel) || has_pipeline(pass.kernel, acc_format_)) continue;
    return plan::Unsupported{"the `" + plan::entry_name(pass.kernel) + "` kernel of `" + pass.source_name +
                             "` is not on the GPU yet"};
  }
  return std::nullopt;
}

std::optional<plan::Unsupported> Compositor::supports(const doc::Document& document) const {
  const auto planned = plan::plan(document);
  if (!planned) return planned.error();
  if (auto refused = check_kernels(*planned)) return refused;
  if (auto refused = state.check_textures(*planned)) return refused;
  return check_effects(document, *planned);
}

std::uint64_t Compositor::working_set(const doc::Document& document, const geom::Rect& rect) const {
  return gpu::working_set(document, rect, state.chunk);
}

std::optional<plan::Unsupported> Compositor::fault() const {
  if (!health_) return std::nullopt;
  if (const auto f = health_->fault()) return plan::Unsupported{health::text(*f)};
  return std::nullopt;
}

TextureViewRef Compositor::pattern_view(Device& device, const doc::pattern::Pattern& pattern) {
  std::uint64_t fp = (std::uint64_t{pattern.width} << 32) | pattern.height;
  for (const auto& [coord, tile] : pattern.surface.tiles())
    fp = (fp * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(coord.ty)) ^
         (static_cast<std::uint64_t>(static_cast<std::int64_t>(coord.tx)) << 20) ^ tile->serial();
  std::string key = pattern.id;
  key.push_back('\0');
  key += pattern.name;
  if (const auto it = patterns_.find(key); it != patterns_.end() && it->second.first == fp) return it->second.second;
  const Rect r{0, 0, static_cast<std::int32_t>(pattern.width), static_cast<std::int32_t>(pattern.height)};
  std::vector<raster::Rgba> px(static_cast<std::size_t>(r.area()));
  pattern.surface.read_rgba_into(r, px);
  std::vector<std::uint8_t> bytes(px.size() * 16);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const float a = px[i][3];
    const float v[4] = {px[i][0] * a, px[i][1] * a, px[i][2] * a, a};
    std::memcpy(&bytes[i * 16], v, 16);
  }
  auto texture = device.create_texture({"qv_pattern",
                                        {std::max(pattern.width, 1u), std::max(pattern.height, 1u), 1},
                                        1,
                                        1,
                                        TextureDimension::D2,
                                        TextureFormat::Rgba32Float,
                                        TextureUsage::CopyDst | TextureUsage::TextureBinding});
  if (!px.empty())
    device.queue().write_texture({texture, 0, {}}, bytes, {0, pattern.width * 16, pattern.height},
                                 {pattern.width, pattern.height, 1});
  auto view = device.create_view(texture);
  patterns_[key] = {fp, view};
  return view;
}

plan::Result<Stats> Compositor::encode_inner(Device& device, CommandEncoder& encoder, const doc::Document& document,
                                             const geom::Rect& rect, const TileCallback& on_tile, bool flush) {
  if (auto f = fault()) return std::unexpected(*f);
  std::shared_ptr<const color::convert::CmykSpace> cmyk;
  if (document.mode == color::ColorMode::Cmyk) {
    cmyk = color::convert::CmykSpace::for_profile(document.icc_profile);
    // The default transforms count as a space of their own.
    state.counters.cmyk_id = cmyk ? cmyk->profile_hash | 1 : 1;
  } else {
    state.counters.cmyk_id = 0;
  }
  return encode_scoped(device, encoder, document, rect, on_tile, flush, cmyk.get());
}

plan::Result<Stats> Compositor::encode_scoped(Device& device, CommandEncoder& encoder, const doc::Document& document,
                                              const geom::Rect& rect, const TileCallback& on_tile, bool flush,
                                              const color::convert::CmykSpace* cmyk) {
  const Rect clipped = rect.intersect(doc_rect_of(document));
  auto planned = plan::plan(document);
  if (!planned) return std::unexpected(planned.error());
  const plan::Plan& plan = *planned;
  if (auto refused = check_kernels(plan)) return std::unexpected(*refused);
  if (auto refused = state.check_textures(plan)) return std::unexpected(*refused);
  if (auto refused = check_effects(document, plan)) return std::unexpected(*refused);

  Stats stats;
  stats.passes = plan.passes.size();
  stats.accumulators = plan.slots;
  if (clipped.is_empty()) return stats;

  Queue& queue = device.queue();
  auto& counters = state.counters;
  if (counters.frame == 0) queue.submit({});
  ++counters.frame;
  ++counters.chunk_seq;
  counters.uploaded = 0;
  page_pool_->frame = counters.frame;
  reclaim_staging();

  // Effect layers: small ones get their maps for the whole effect rectangle
  // now, large ones page by page with an apron.
  std::vector<std::optional<std::int32_t>> aprons(plan.fx_layers.size());
  for (std::size_t i = 0; i < plan.fx_layers.size(); ++i) {
    const auto& fl = plan.fx_layers[i];
    if (fl.effect_rect.width() > state.tex_limit || fl.effect_rect.height() > state.tex_limit)
      aprons[i] = fx_apron(document, *fl.layer);
    else
      sync_fx(device, encoder, document, fl, FxKey{fl.layer->id, std::nullopt}, fl.effect_rect, stats);
  }

  // Source bounds per pass: the surface's tiles within the document.
  const Rect whole = rounded_doc(document);
  struct Sources {
    std::optional<Rect> colour;
    std::optional<Rect> mask;
  };
  std::vector<Sources> sources(plan.passes.size());
  std::vector<TextureViewRef> luts(plan.passes.size());
  std::vector<TextureViewRef> patterns(plan.passes.size());
  for (std::size_t l = 0; l < plan.passes.size(); ++l) {
    const auto& pass = plan.passes[l];
    if (pass.layer) sources[l].colour = pass.layer->surface.get().tile_bounds().intersect(whole);
    if (pass.mask) sources[l].mask = pass.mask->surface.get().tile_bounds().intersect(whole);
    if (pass.lut && !pass.lut->empty()) luts[l] = lut_view(device, *pass.lut);
    if (pass.pattern != nullptr) patterns[l] = pattern_view(device, *pass.pattern);
  }

  // On a software rasteriser every pass costs a trip through memory, so a
  // layer's Content pass is folded into its Blend where the result is the
  // same bit for bit (32-bit accumulators). Other back ends draw the plan as
  // it stands.
  std::vector<bool> fold(plan.passes.size(), false);
  if (device.adapter_info().backend == Backend::Gl && device.adapter_info().device_type == DeviceType::Cpu &&
      acc_format_ == TextureFormat::Rgba32Float)
    for (std::size_t l = 0; l < plan.passes.size(); ++l) fold[l] = foldable(plan, l);

  const auto chunks = state.chunk_order(clipped);
  stats.chunks = chunks.size();
  const std::uint64_t threshold = state.flush_threshold();
  std::uint64_t work = 0;
  std::uint64_t evicted_bytes = 0;
  std::optional<SubmissionIndex> pending;
  const auto chunk = static_cast<std::int32_t>(state.chunk);
  const auto tile_side = static_cast<std::uint32_t>(state.tile);

  for (const Rect& piece : chunks) {
    ++counters.chunk_seq;
    const Rect cell = cell_rect(piece.x0, piece.y0, chunk);
    const std::int32_t cx = cell.x0 / chunk;
    const std::int32_t cy = cell.y0 / chunk;
    for (std::size_t i = 0; i < plan.fx_layers.size(); ++i) {
      const auto& fl = plan.fx_layers[i];
      if (!aprons[i] || fl.effect_rect.intersect(cell).is_empty()) continue;
      const Rect region = [&] {
        const Rect hit = fl.effect_rect.intersect(cell);
        const std::int32_t a = *aprons[i];
        return Rect{base::sat_add(hit.x0, -a), base::sat_add(hit.y0, -a), base::sat_add(hit.x1, a), base::sat_add(hit.y1, a)}
            .intersect(fl.effect_rect);
      }();
      sync_fx(device, encoder, document, fl, FxKey{fl.layer->id, std::pair{cx, cy}}, region, stats);
    }
    const auto tiles = grid_rects(piece, static_cast<std::int32_t>(tile_side));
    stats.chunk_tiles += tiles.size();
    if (!tiles.empty()) {
      while (acc_pool_.size() < plan.slots) {
        auto texture = device.create_texture({"qv_compose_chunk",
                                              {tile_side, tile_side, 1},
                                              1,
                                              1,
                                              TextureDimension::D2,
                                              acc_format_,
                                              TextureUsage::CopySrc | TextureUsage::CopyDst |
                                                  TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
        acc_pool_.emplace_back(texture, device.create_view(texture));
      }

      // Pages of every pass source in this cell.
      std::vector<std::optional<Bound>> colour(plan.passes.size());
      std::vector<std::optional<Bound>> mask(plan.passes.size());
      const auto make_resident = [&](doc::LayerId layer, plan::Role role, const raster::Surface& surface,
                                     const Rect& bounds) -> std::optional<Bound> {
        const Rect page = cell.intersect(bounds);
        auto synced = state.resident.sync(document.id, PageKey{layer, role, cx, cy}, surface, page, counters, stats,
                                          cmyk);
        if (!synced) return std::nullopt;
        Resident& entry = state.resident.entries().at(synced->page.key);
        const TextureFormat format = format_of(entry.layout);
        const std::uint32_t bpt = bytes_per_texel(entry.layout);
        const auto w = static_cast<std::uint32_t>(synced->page.w);
        const auto h = static_cast<std::uint32_t>(synced->page.h);
        if (synced->staging) {
          auto [texture, view] = page_texture(device, format, w, h);
          // The page's texels become the mapped range itself: no zeroing, no second copy.
          auto buffer = device.create_buffer_with("qv_page_upload", BufferUsage::CopySrc, std::move(*synced->staging));
          encoder.copy_buffer_to_texture(buffer, {0, w * bpt, h}, {texture, 0, {}}, {w, h, 1});
          staging_.push_back(std::move(buffer));
          entry.texture = std::make_shared<PageTexture>(std::move(texture), std::move(view), page_pool_);
        }
        auto* page_texture = static_cast<PageTexture*>(entry.texture.get());
        if (page_texture == nullptr) return std::nullopt;
        for (const auto& write : synced->writes)
          queue.write_texture({page_texture->texture, 0,
                               {static_cast<std::uint32_t>(write.x), static_cast<std::uint32_t>(write.y), 0}},
                              write.bytes, {0, 256 * bpt, 256}, {256, 256, 1});
        return Bound{page_texture->view, Placement{synced->page.x, synced->page.y, synced->page.w, synced->page.h}};
      };
      for (std::size_t l = 0; l < plan.passes.size(); ++l) {
        const auto& pass = plan.passes[l];
        if (pass.layer && sources[l].colour)
          colour[l] = make_resident(pass.layer->layer, pass.layer->role, pass.layer->surface.get(), *sources[l].colour);
        if (pass.mask && sources[l].mask)
          mask[l] = make_resident(pass.mask->layer, plan::Role::MaskPixels, pass.mask->surface.get(), *sources[l].mask);
      }

      // Effect maps the passes read.
      std::vector<std::optional<std::pair<TextureViewRef, Rect>>> fx_maps(plan.passes.size());
      for (std::size_t l = 0; l < plan.passes.size(); ++l) {
        const auto& pass = plan.passes[l];
        if (!pass.map || pass.map->layer >= plan.fx_layers.size()) continue;
        const auto& fl = plan.fx_layers[pass.map->layer];
        const FxKey key{fl.layer->id, aprons[pass.map->layer] ? std::optional(std::pair{cx, cy}) : std::nullopt};
        fx_maps[l] = map_view(device, key, *pass.map);
      }

      // One uniform buffer per chunk: the tiles' Chunk blocks, then every pass's Op.
      const std::size_t slots = tiles.size() + plan.passes.size();
      std::vector<std::uint8_t> uniforms(slots * kUniformSlot, 0);
      std::vector<const RenderPipelineRef*> programs(plan.passes.size(), nullptr);
      std::vector<bool> folded(plan.passes.size(), false);
      for (std::size_t k = 0; k < tiles.size(); ++k) {
        const auto words = chunk_words(tiles[k]);
        std::memcpy(&uniforms[k * kUniformSlot], words.data(), words.size());
      }
      std::array<std::uint8_t, kOpBytes> previous{};
      for (std::size_t l = 0; l < plan.passes.size(); ++l) {
        auto words = op_words(plan.passes[l], colour[l] ? std::optional(colour[l]->placement) : std::nullopt,
                              mask[l] ? std::optional(mask[l]->placement) : std::nullopt,
                              fx_maps[l] ? std::optional(fx_maps[l]->second) : std::nullopt);
        if (l > 0 && fold[l - 1]) {
          const auto merged = fold_words(words, previous);
          const RenderPipelineRef& program = pass_pipeline(device, plan.passes[l].kernel, merged, true);
          if (program != pipelines_.at({plan.passes[l].kernel, acc_format_})) {
            folded[l - 1] = true;
            programs[l] = &program;
            words = merged;
          }
        }
        previous = words;
        std::memcpy(&uniforms[(tiles.size() + l) * kUniformSlot], words.data(), words.size());
        if (programs[l] == nullptr && plan::is_chunk_kernel(plan.passes[l].kernel) &&
            has_kernel_entry(plan.passes[l].kernel))
          programs[l] = &pass_pipeline(device, plan.passes[l].kernel, words);
      }
      auto uniform_buffer = device.create_buffer(
          {"qv_compose_uniforms", uniforms.size(), BufferUsage::Uniform | BufferUsage::CopyDst, false});
      queue.write_buffer(uniform_buffer, 0, uniforms);
      auto uniform_group = device.create_bind_group(
          {"qv_compose_uniforms",
           uniform_layout_,
           {{0, BufferBinding{uniform_buffer, 0, kChunkBytes}}, {1, BufferBinding{uniform_buffer, 0, kOpBytes}}}});

      const auto acc = [&](std::optional<std::uint32_t> slot) -> TextureViewRef {
        if (!slot) return dummy_;
        if (*slot >= acc_pool_.size()) throw std::logic_error("plan names an accumulator beyond its count");
        return acc_pool_[*slot].second;
      };
      std::vector<BindGroupRef> groups(plan.passes.size());
      for (std::size_t l = 0; l < plan.passes.size(); ++l) {
        const auto& pass = plan.passes[l];
        if (!plan::is_chunk_kernel(pass.kernel)) continue;
        // A Blend with its Content folded in reads the Content's sources.
        const std::size_t src = l > 0 && folded[l - 1] ? l - 1 : l;
        const auto& source = plan.passes[src];
        const TextureViewRef views[8] = {acc(pass.a),
                                         src == l ? acc(pass.b) : dummy_,
                                         colour[src] ? colour[src]->view : (source.d ? acc(source.d) : dummy_),
                                         mask[src] ? mask[src]->view : dummy_,
                                         luts[l] ? luts[l] : dummy_,
                                         acc(pass.c),
                                         fx_maps[l] ? fx_maps[l]->first : dummy_,
                                         patterns[l] ? patterns[l] : dummy_};
        BindGroupDescriptor desc{"qv_compose_pass", texture_layout_, {}};
        for (std::uint32_t b = 0; b < 8; ++b) desc.entries.push_back({b, views[b]});
        groups[l] = device.create_bind_group(desc);
      }

      for (std::size_t k = 0; k < tiles.size(); ++k) {
        const Rect& t = tiles[k];
        for (std::size_t l = 0; l < plan.passes.size(); ++l) {
          const auto& pass = plan.passes[l];
          if (folded[l]) continue;
          Rect region{0, 0, static_cast<std::int32_t>(t.width()), static_cast<std::int32_t>(t.height())};
          if (pass.rect) {
            const Rect hit = pass.rect->intersect(t);
            if (hit.is_empty()) continue;
            region = {hit.x0 - t.x0, hit.y0 - t.y0, hit.x1 - t.x0, hit.y1 - t.y0};
          }
          const auto rw = static_cast<std::uint32_t>(region.width());
          const auto rh = static_cast<std::uint32_t>(region.height());
          const Origin3d at{static_cast<std::uint32_t>(region.x0), static_cast<std::uint32_t>(region.y0), 0};
          if (pass.kernel == plan::Kernel::CopyRect || pass.kernel == plan::Kernel::CopyFull) {
            if (!pass.a) continue;
            if (pass.dst >= acc_pool_.size() || *pass.a >= acc_pool_.size())
              throw std::logic_error("plan names an accumulator beyond its count");
            encoder.copy_texture_to_texture({acc_pool_[*pass.a].first, 0, at}, {acc_pool_[pass.dst].first, 0, at},
                                            {rw, rh, 1});
            continue;
          }
          // Later passes read and write only the tile's part of the slot: a
          // tile smaller than the slot has only that part cleared.
          const bool clear = pass.kernel == plan::Kernel::Clear && rw == tile_side && rh == tile_side;
          auto render = encoder.begin_render_pass(
              {"qv_compose_pass", {acc(pass.dst), clear ? LoadOp::Clear : LoadOp::Load, Color{}, true}, {}});
          if (pass.kernel == plan::Kernel::Clear && !clear) {
            render.set_pipeline(zero_);
            render.set_scissor_rect(at.x, at.y, rw, rh);
            render.draw(3, 1);
          } else if (!clear) {
            if (programs[l] == nullptr) throw std::logic_error("plan names a kernel without a pipeline");
            render.set_pipeline(*programs[l]);
            render.set_scissor_rect(at.x, at.y, rw, rh);
            render.set_bind_group(0, uniform_group,
                                  {static_cast<std::uint32_t>(k * kUniformSlot),
                                   static_cast<std::uint32_t>((tiles.size() + l) * kUniformSlot)});
            render.set_bind_group(1, groups[l]);
            render.draw(3, 1);
          }
          render.end();
        }
        if (on_tile) on_tile(encoder, ChunkOut{acc_pool_.at(plan.out).first, acc_pool_.at(plan.out).second, t});
      }
    }

    const auto [count, bytes] = state.evict();
    stats.evicted += count;
    evicted_bytes += bytes;
    work += plan.passes.size() * static_cast<std::uint64_t>(piece.area());
    if (flush && (counters.uploaded >= threshold || work >= kWorkLimit || evicted_bytes >= threshold)) {
      CommandEncoder fresh("qv_compose");
      std::swap(fresh, encoder);
      const SubmissionIndex submitted = queue.submit({fresh.finish()});
      if (pending) {
        if (health_) health_->wait(device, *pending);
        else (void)device.poll(true, *pending);
      }
      ++stats.flushes;
      counters.uploaded = 0;
      reclaim_staging();
      if (auto f = fault()) return std::unexpected(*f);
      pending = submitted;
      work = 0;
      evicted_bytes = 0;
    }
  }

  state.sweep(document);
  stats.evicted += state.evict().first;
  trim_page_pool();
  std::erase_if(scratch_, [&](const auto& item) { return counters.frame - item.second >= kScratchIdleFrames; });
  return stats;
}

}  // namespace quorvantis::gpu
