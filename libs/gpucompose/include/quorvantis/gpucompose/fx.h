#pragma once
// Effect-map programs: each enabled effect of a styled layer becomes a short
// list of map-kernel stages over the layer's effect region (shift, dilate,
// blur, glow, stroke band, bevel height and shading, finish). The numbers
// come from the CPU compositor's own tables (tent kernel, contour tables,
// distance fields), so the two paths agree up to float rounding.
//
// Also the bookkeeping of the effect-map cache that needs no device: stage
// reaches and aprons, the regions each stage must redraw, temporary slots,
// the dirty rectangle from tile snapshots, and the fingerprints that key it.
// Everything here is pure and runs on the compositor's thread, except
// `shape`, whose bands run on the worker pool.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/hash.h"
#include "quorvantis/compose/fx_maps.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu::fx {

using compose::effects::FieldKind;
using geom::Rect;

struct ShapeSrc {
  bool operator==(const ShapeSrc&) const = default;
};
struct FieldSrc {
  FieldKind kind = FieldKind::OutsideExact;
  bool operator==(const FieldSrc&) const = default;
};
struct StageSrc {
  std::size_t index = 0;
  bool operator==(const StageSrc&) const = default;
};
using MapSrc = std::variant<ShapeSrc, FieldSrc, StageSrc>;

// A field needed for a radius r has the reach ceil(min(r, 512)) + 2, and its
// bands see that far around them. A field needed beyond 512 pixels has the
// capped reach and is right only when computed over its whole entry at once.
inline constexpr float kMaxFieldRadius = 512.0f;
inline constexpr std::int32_t kCappedFieldReach = static_cast<std::int32_t>(kMaxFieldRadius) + 2;

struct Stage {
  std::optional<std::uint32_t> out;
  std::optional<doc::pattern::Pattern> pattern;
  std::optional<MapSrc> a, b, s;
  std::shared_ptr<const std::vector<float>> lut;
  plan::Vec4 p0{}, p1{}, p3{}, p4{};
  std::int32_t reach = 0;
  plan::Kernel kernel = plan::Kernel::MFinish;
};

struct MapProgram {
  std::vector<Stage> stages;
  std::vector<std::pair<FieldKind, std::int32_t>> fields;
  std::uint64_t key = 0;  // lowest bit 1; 0 for an empty program
  std::uint32_t outputs = 0;
};

// The program of one effect. `vector` marks a shape layer whose own alpha is
// its effect shape; (origin_x, origin_y) is the layer's pattern origin.
MapProgram program_with(const doc::effects::Effect& effect, bool vector, std::span<const doc::pattern::Pattern> patterns,
                        float light_angle, float light_altitude, double origin_x, double origin_y);

// The programs of a layer's enabled effects, in list order (overlays give
// empty programs and keep their place).
std::vector<MapProgram> layer_programs(const doc::Document& document, const doc::Layer& layer, bool vector,
                                       double origin_x, double origin_y);

// For every field a program reads, the largest reach any program asks.
std::map<FieldKind, std::int32_t> field_reaches(std::span<const MapProgram> programs);

// How far each stage's output depends on the shape around a pixel.
std::vector<std::int32_t> stage_reach(std::span<const Stage> stages, const std::map<FieldKind, std::int32_t>& fields);

// How far a layer's maps reach beyond a region: the largest reach of a
// written stage plus 2 (at least 2).
std::int32_t apron(std::span<const MapProgram> programs);

// The region each stage must draw so that its outputs are right over `p`
// (inside the entry's rectangle `r`).
std::vector<Rect> stage_regions(std::span<const Stage> stages, const std::vector<std::int32_t>& reach, const Rect& p,
                                const Rect& r);

// Temporary slots of the stages without an output map (linear scan, slots
// freed after their last reader): one entry per stage, none for outputs.
std::vector<std::optional<std::uint32_t>> temp_slots(std::span<const Stage> stages);

// The rows of `rect` out of a row-major map covering `map_rect`.
std::vector<float> crop(std::span<const float> map, const Rect& map_rect, const Rect& rect);

// The layer's coverage over `region`, in bands of 128 rows on the pool.
std::vector<float> shape(const doc::Document& document, const doc::Layer& layer, const Rect& region);

using Snapshot = std::map<geom::TileCoord, std::shared_ptr<raster::Tile>>;
Snapshot snapshot(const raster::Surface& surface);

// The pixels of `r` that changed between a snapshot and the current surface
// (whole 256-pixel cells), for the content and the mask slot.
Rect dirty_rect(const std::optional<Snapshot>& content_before, const raster::Surface* content_now,
                const std::optional<Snapshot>& mask_before, const raster::Surface* mask_now, const Rect& r);

namespace group_key {
void surface_fp(const raster::Surface& surface, base::SipHasher13& hasher);
void walk(const doc::Layer& layer, base::SipHasher13& hasher);
}  // namespace group_key

// The fingerprint of a styled layer's maps' inputs (groups: their contents).
std::uint64_t layer_fingerprint(const doc::Document& document, const doc::Layer& layer, bool vector);

// The coverage-stroke flag: a shape layer whose effects take its own alpha.
bool coverage_stroke(const doc::Layer& layer);

}  // namespace quorvantis::gpu::fx
