#pragma once
// The planner's walk state, alive for one plan() call. Every step follows the
// slot protocol: it takes over one use of each slot it receives and returns
// one use of its result; reading a slot once more first adds a use.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu::plan {

struct Planner {
  explicit Planner(const doc::Document& document);

  std::vector<Pass> passes;
  std::vector<std::uint32_t> free;
  std::vector<std::uint32_t> uses;
  std::vector<FxLayer> fx_layers;
  bool mono_or_float = false;
  float tone_gamma = 1.732f;
  const doc::Document& doc;
  Rect bounds;
  color::SampleType depth = color::SampleType::U8;
  color::ColorMode mode = color::ColorMode::Rgb;

  std::uint32_t emit(Pass pass);
  std::uint32_t fresh_slot();
  void retain(std::uint32_t slot);
  void release(std::uint32_t slot);
  // Copies are pushed without emit: their target is chosen by the caller and
  // they carry no mode flags.
  void push_copy(Kernel kernel, std::uint32_t from, std::uint32_t to, std::optional<Rect> rect);

  Result<std::uint32_t> stack(std::span<const doc::Layer> layers, std::uint32_t a);
  Result<std::uint32_t> layer_any(const doc::Layer& layer, std::span<const doc::Layer> run, std::uint32_t index);
  Result<std::uint32_t> layer_plain(const doc::Layer& layer, std::span<const doc::Layer> run, std::uint32_t index);
  Result<std::uint32_t> content(const doc::Layer& layer);
  Result<std::uint32_t> pattern_content(const doc::Layer& layer, const doc::PatternFill& fill);
  std::uint32_t shape_part(doc::LayerId id, Role role, raster::Surface part, const std::string& name);
  std::optional<MaskUse> mask_use(const doc::Layer& layer) const;
  Result<std::uint32_t> atop(const doc::Layer& layer, std::uint32_t base);
  Result<std::uint32_t> atop_any(const doc::Layer& layer, std::uint32_t base);
  // The clipped layers composited in turn over `base`.
  Result<std::uint32_t> atop_each(std::span<const doc::Layer* const> clipped, std::uint32_t base);
  // An adjustment's result mixed into `base` through the layer's mode, opacity and mask.
  std::uint32_t adj_mix(const doc::Layer& layer, std::uint32_t base, std::uint32_t adjusted);
  std::uint32_t write_back(std::uint32_t index, std::uint32_t r, const Rect& rect);
  Result<std::uint32_t> adjust(const doc::adjust::Adjustment& adjustment, std::uint32_t backdrop,
                               const std::string& name);
  Result<std::uint32_t> effects(const doc::Layer& layer, std::span<const doc::Layer* const> clipped,
                                std::uint32_t backdrop, bool clipped_onto_base);

  void text_gamma(const doc::Layer& layer, Pass& pass) const;
  Result<void> blend_if_check(const doc::Layer& layer) const;
  Result<void> advanced_check(const doc::Layer& layer, std::span<const doc::Layer> run) const;
};

}  // namespace quorvantis::gpu::plan
