#pragma once
// The GPU compositor of one device: the compose-kernel pipelines, the
// accumulator pool, resident layer pages and pattern textures, and the
// chunked encode that replays a document's plan into accumulator tiles.
//
//   auto built = Compositor::try_new_with_format(device, Compositor::preferred_acc_format(device));
//   Compositor& compositor = *built;
//   compositor.set_health(health);
//   compositor.state.page_budget = ...;  // budgets and focus are plain settings
//   if (auto why = compositor.supports(document)) composite_on_cpu(why->display());
//   CommandEncoder encoder("qv_compose");
//   auto stats = compositor.encode_inner(device, encoder, document, rect, on_tile, true);
//   device.queue().submit({encoder.finish()});
//
// Threads: the thread that owns the device (the UI thread) does everything.
// GPU errors are not returned: they reach the device's error handling, which
// the shared DeviceHealth records; an encode refuses to start on a faulted
// device and stops after a flush that finds a fault.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/gpu/gpu.h"
#include "quorvantis/gpu/health.h"
#include "quorvantis/gpucompose/compositor_state.h"
#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu {

namespace fx {
struct MapProgram;
}
struct FxMaps;
struct PagePool;

using Unsupported = plan::Unsupported;

// A finished accumulator tile: its texel (0, 0) is `rect`'s top-left pixel.
struct ChunkOut {
  TextureRef texture;
  TextureViewRef view;
  geom::Rect rect;
};

class Compositor {
 public:
  using TileCallback = std::function<void(CommandEncoder&, const ChunkOut&)>;

  // Builds the pipelines inside error scopes; the error text is "couldn't
  // build the compositor's pipelines: " and the device's message.
  static std::expected<Compositor, std::string> try_new_with_format(Device& device, TextureFormat format);
  static Compositor new_with_format(Device& device, TextureFormat format);
  // rgba32float when it can be rendered to, else rgba16float.
  static TextureFormat preferred_acc_format(const Device& device);

  void set_health(std::shared_ptr<health::DeviceHealth> health) { health_ = std::move(health); }
  void set_texture_limit(std::uint32_t limit);

  std::optional<plan::Unsupported> supports(const doc::Document& document) const;
  std::uint64_t working_set(const doc::Document& document, const geom::Rect& rect) const;

  // Records the composite of `rect` into `encoder`, calling `on_tile` after
  // each accumulator tile. With `flush`, work is submitted part-way when
  // uploads, evictions or queued pass-pixels pile up; `encoder` is then
  // replaced by a fresh one, which the caller finishes and submits.
  plan::Result<Stats> encode_inner(Device& device, CommandEncoder& encoder, const doc::Document& document,
                                   const geom::Rect& rect, const TileCallback& on_tile, bool flush);

  void forget_doc(doc::DocId doc) { state.forget_doc(doc); }
  TextureFormat acc_format() const { return acc_format_; }
  bool has_pipeline(plan::Kernel kernel, TextureFormat format) const;

  CompositorState state;

 private:
  Compositor(std::uint32_t max_tex, TextureFormat format) : state(max_tex), acc_format_(format) {}

  plan::Result<Stats> encode_scoped(Device& device, CommandEncoder& encoder, const doc::Document& document,
                                    const geom::Rect& rect, const TileCallback& on_tile, bool flush,
                                    const color::convert::CmykSpace* cmyk);
  std::optional<plan::Unsupported> check_kernels(const plan::Plan& plan) const;
  // The compositor's refusals of a plan's effects and textures.
  std::optional<plan::Unsupported> check_effects(const doc::Document& document, const plan::Plan& plan) const;
  std::int32_t fx_apron(const doc::Document& document, const doc::Layer& layer) const;
  // Brings the maps of one styled layer (or one page of a large one) up to date over `region`.
  void sync_fx(Device& device, CommandEncoder& encoder, const doc::Document& document, const plan::FxLayer& layer,
               const FxKey& key, const geom::Rect& region, Stats& stats);
  void run_program(Device& device, CommandEncoder& encoder, const fx::MapProgram& program, FxMaps& maps,
                   std::size_t index, const geom::Rect& region, Stats& stats);
  std::optional<std::pair<TextureViewRef, geom::Rect>> map_view(Device& device, const FxKey& key,
                                                                const plan::MapRef& ref) const;
  TextureViewRef lut_view(Device& device, const std::vector<plan::LutRow>& rows);
  TextureViewRef pattern_view(Device& device, const doc::pattern::Pattern& pattern);
  std::optional<plan::Unsupported> fault() const;
  // The kernel's program built for one pass's Op words, made on first use;
  // the general program when that build fails.
  const RenderPipelineRef& pass_pipeline(Device& device, plan::Kernel kernel, std::span<const std::uint8_t> op,
                                         bool fused = false);
  // A texture for a new page: a released page's of the same size and format
  // when one is free, else a new one.
  std::pair<TextureRef, TextureViewRef> page_texture(Device& device, TextureFormat format, std::uint32_t w,
                                                     std::uint32_t h);
  // Drops spare page textures idle for a while and keeps the rest within a cap.
  void trim_page_pool();
  // Page staging buffers no recorded copy refers to any more give their
  // bytes back to the page cache for the next page built.
  void reclaim_staging();

  std::map<std::pair<plan::Kernel, TextureFormat>, RenderPipelineRef> pipelines_;
  // Per-pass programs by kernel, format, mode, kind and flags.
  std::map<std::tuple<plan::Kernel, TextureFormat, std::int32_t, std::int32_t, std::uint32_t, bool>, RenderPipelineRef>
      variants_;
  PipelineLayoutRef layout_;
  RenderPipelineRef zero_;  // clears the part of an accumulator a tile covers
  std::shared_ptr<PagePool> page_pool_;
  std::vector<BufferRef> staging_;
  BindGroupLayoutRef uniform_layout_;
  BindGroupLayoutRef texture_layout_;
  TextureViewRef dummy_;
  std::vector<std::pair<TextureRef, TextureViewRef>> acc_pool_;
  std::vector<std::pair<TextureRef, std::uint64_t>> scratch_;  // spare temporaries, frame of last use
  std::map<std::string, std::pair<std::uint64_t, TextureViewRef>> patterns_;
  std::shared_ptr<health::DeviceHealth> health_;
  TextureFormat acc_format_;
};

}  // namespace quorvantis::gpu
