#pragma once
// The render context: what every layer of one render needs to know about
// the document, plus the per-render tables that let all tiles share the
// costly preparations (compiled vector masks, layer-style maps, adjustment
// plans). One Ctx
// exists per render call; every tile of that render, on every worker
// thread, borrows it. The document and the pattern table it points to must
// outlive it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quorvantis/color/format.h"
#include "quorvantis/compose/adjust.h"
#include "quorvantis/compose/buffer.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/compose/render_modes.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/vector.h"

namespace quorvantis::compose {

using color::ColorMode;
using color::SampleType;

// How a record handed to a per-render table is identified. Records of the
// rendered document (and a lone layer being rendered) outlive the render
// and are keyed by their address; copies the compositor makes for the
// length of one call are keyed by their content, so a copy can never pick
// up what was prepared for another record that once had its address.
enum class Keying : std::uint8_t { Identity, Content };

// The vector masks of one render, each compiled at most once however many
// tiles sample it. The lock covers only finding or inserting a cell;
// compiling runs outside it, once per cell, while other callers of the same
// cell wait.
class RenderVectorMasks {
 public:
  RenderVectorMasks();
  ~RenderVectorMasks();
  RenderVectorMasks(RenderVectorMasks&&) noexcept;
  RenderVectorMasks& operator=(RenderVectorMasks&&) noexcept;

  // Coverage of `mask` over `rect`, rows from the top, 1 = visible.
  std::vector<float> values(const doc::vector::VectorMask& mask, const Rect& rect,
                            Keying keying = Keying::Identity) const;
  // How many masks were compiled so far.
  std::size_t compilations() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

namespace effects {
struct FxMaps;
}

// The layer-style maps of one render by cache key, and the key of each
// document layer the render has asked for, so that tiles neither rebuild
// maps nor recompute keys. Lookups and insertions lock; nothing is built
// under the lock.
class RenderFxMaps {
 public:
  RenderFxMaps();
  ~RenderFxMaps();
  RenderFxMaps(RenderFxMaps&&) noexcept;
  RenderFxMaps& operator=(RenderFxMaps&&) noexcept;

  std::shared_ptr<const effects::FxMaps> find(std::uint64_t key) const;
  // Stores `maps` under `key` unless maps are there already; returns the
  // stored ones.
  std::shared_ptr<const effects::FxMaps> insert(std::uint64_t key, std::shared_ptr<const effects::FxMaps> maps) const;
  // The key remembered for a layer of the rendered document (matched by
  // address and identifier).
  std::optional<std::uint64_t> key_of(const doc::Layer& layer) const;
  void remember(const doc::Layer& layer, std::uint64_t key) const;
  std::size_t size() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

struct Ctx {
  // Exponent that brings colour values to linear light for the adjustments;
  // none means the sRGB curve.
  std::optional<float> linear_gamma;
  const pattern::PreparedPatterns* patterns = nullptr;
  Rect canvas;
  std::array<float, 2> global_light{120.0f, 30.0f};  // angle, altitude in degrees
  RenderVectorMasks vector_masks;
  RenderFxMaps fx_maps;
  const doc::Document* doc = nullptr;  // none for a lone layer
  SampleType depth = SampleType::F32;
  ColorMode mode = ColorMode::Rgb;
  // How this render blends and converts colours, passed to every routine
  // that does either, whichever thread runs it.
  RenderModes modes;

  // The context every document render builds; its modes are the document's.
  static Ctx for_doc(const doc::Document& document, const pattern::PreparedPatterns& patterns);
  // A lone layer rendered over `rect` with no document: RGB, 32-bit, with
  // the modes the caller gives.
  static Ctx for_lone_layer(const Rect& rect, const pattern::PreparedPatterns& patterns, const RenderModes& modes = {});

  // The adjustment prepared for this render's colour handling, once per
  // record of the document and render.
  adjust::Plan adjustment_plan(const doc::adjust::Adjustment& adjustment) const;

  Ctx();
  ~Ctx();
  Ctx(Ctx&&) noexcept;
  Ctx& operator=(Ctx&&) noexcept;

 private:
  struct Plans;
  std::unique_ptr<Plans> plans_;
};

}  // namespace quorvantis::compose
