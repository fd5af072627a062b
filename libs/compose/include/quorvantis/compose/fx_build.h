#pragma once
// The maps of a layer style, built once per layer and rectangle and then
// shared by every tile that composites the layer: the shape the effects
// attach to, one or two maps per shadow, glow, satin and bevel, the
// distance maps strokes are painted from, and the frames of gradient
// strokes. Strokes and overlays need no map of their own.
//
// Also here: the shape of a styled layer (its coverage over a rectangle),
// the rectangle a layer's maps cover, and the walk that finds the styled
// layers of a render.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorvantis/compose/advanced.h"
#include "quorvantis/compose/context.h"
#include "quorvantis/compose/fx_bevel.h"
#include "quorvantis/compose/fx_maps.h"
#include "quorvantis/compose/fx_paint.h"
#include "quorvantis/compose/pattern.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/layer.h"

namespace quorvantis::compose {

namespace effects {

// Immutable once built; shared by reference count between the render's
// table, the process-wide cache and the tiles compositing with it.
struct FxMaps {
  Map coverage;                        // the effect shape over `rect`
  std::vector<std::vector<Map>> maps;  // one list per enabled effect, in the enabled order
  std::vector<std::uint8_t> placements;  // per enabled effect: a bevel's BevelPlacement, else 0
  std::vector<std::pair<float, Rect>> stroke_frames;  // (outward reach, frame) of gradient strokes
  std::optional<std::vector<float>> inside;           // chamfer inside distance, when a stroke is enabled
  std::optional<std::vector<float>> outside;          // chamfer outside distance, when a stroke is enabled
  std::optional<std::vector<float>> shape_outside;    // outside distance of the normalised shape
  Rect rect;                                          // map pixel (0, 0) is document pixel (x0, y0)
  bool shape_flag = false;                            // the shape comes from the vector path

  // `values` (a map over `rect`) over `target`, `fill` where the target
  // leaves `rect`.
  std::vector<float> crop_vec(std::span<const float> values, const Rect& target, float fill) const;
  // The same into `out`, reusing its storage.
  void crop_into(std::span<const float> values, const Rect& target, float fill, std::vector<float>& out) const;
  // The frame recorded for a stroke's outward reach, compared bit for bit.
  std::optional<Rect> stroke_frame(float reach) const;
  // Bytes of map storage: 4 x pixels x (coverage + every listed map + each
  // distance map present).
  std::uint64_t byte_size() const;
};

// The effects of a style whose own flag is set, in list order: the order
// that indexes FxMaps::maps and FxMaps::placements.
std::vector<const doc::effects::Effect*> enabled_list(const doc::Effects& effects);

// How far a stroke reaches outwards: its size Outside, half of it Center,
// 0 Inside.
float stroke_reach(const doc::effects::StrokeFx& stroke);

// The layer's shape is taken from its vector path: a shape layer with a
// non-inverted path of at least one knot, a fill, and no stroke outside
// the shape.
bool path_shape(const doc::Layer& layer);

// Drop shadow (inner = false) or inner shadow of a coverage map whose
// pixel (0, 0) is document pixel (x0, y0): offset away from the light,
// spread, blurred, contoured and grained.
Map shadow_map(const Map& coverage, const doc::effects::Shadow& shadow, bool inner, std::int32_t x0,
               std::int32_t y0, float global_angle);

// Outer or inner glow: Softer (dilated and blurred) or Precise (a ramp of
// the exact distance), ranged contour, grain.
Map glow_map(const Map& coverage, const doc::effects::Glow& glow, bool inner, std::int32_t x0, std::int32_t y0);

// Satin: the difference of two blurred copies shifted both ways along the
// angle, contoured and limited to the shape.
Map satin_map(const Map& coverage, const doc::effects::Satin& satin);

// Builds every map of the layer's enabled effects from `shape` (one value
// per pixel of `rect`). `origin` anchors linked bevel textures.
FxMaps build_maps_prepared(const doc::Layer& layer, std::vector<float> shape, const Rect& rect,
                           const Origin& origin, const pattern::PreparedPatterns& patterns, float global_angle,
                           float global_altitude);

}  // namespace effects

// The coverage a styled layer's effects attach to over `rect`: everything
// (or its masks) with transparency shapes off; the vector path merged with
// the stored rendering for a path-shaped layer; the content's alpha
// otherwise.
std::vector<float> effect_shape(const doc::Layer& layer, const Rect& rect, const Ctx& ctx,
                                Keying keying = Keying::Identity);

// The rectangle a layer's maps cover: its bounds grown by the effects'
// margin, within the canvas grown by the same margin; (0, 0, 0, 0) when
// empty.
Rect effect_rect(const doc::Layer& layer, const Ctx& ctx);

// Where pattern textures of the style are anchored: the style's reference
// point, else the floored top-left of a shape layer's path, else the
// top-left of the layer's bounds.
effects::Origin effect_origin(const doc::Layer& layer, const Ctx& ctx);

// Builds the maps of `layer` (an effects source) for this render, without
// any cache.
effects::FxMaps build_effect_maps(const doc::Layer& layer, const Ctx& ctx, Keying keying = Keying::Identity);

// A styled layer found in a render: the layer of the document, and the
// layer its effects are built from (itself, or a copy without the masks
// that hide its effects).
struct StyledLayer {
  const doc::Layer* layer = nullptr;
  advanced::SourceLayer source;
};

// Appends to `out` the visible styled layers of `layers` not empty in
// `rect`, walking into groups up to 64 levels deep; a layer clipped to a
// hidden base is skipped.
void effect_layers(std::span<const doc::Layer> layers, const Rect& rect, std::uint32_t depth,
                   std::vector<StyledLayer>& out);

// The effect shape of a layer of `document` over `rect` with a context of
// its own, for the GPU compositor's effect passes (which ask for many
// rectangles at once).
std::vector<float> layer_shape(const doc::Document& document, const doc::Layer& layer, const Rect& rect);

}  // namespace quorvantis::compose
