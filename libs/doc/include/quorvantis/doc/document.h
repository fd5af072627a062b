#pragma once
// One open image: identity, canvas, colour mode and depth, the layer tree,
// extra channels and every document-level record kept with it.
//
// A copy (the copy constructor) is the same document at another moment: it
// keeps the identifier and every layer identifier, duplicates every record
// and list, and shares the pixel tiles of every surface and every byte block
// held by shared reference (ICC profile, metadata blocks, raw PSD data,
// embedded files). It costs the records plus one map entry per tile, so the
// engine can copy the whole document for every edit, job and preview.
//
// Every list of layers runs bottom to top: index 0 is the lowest layer of
// its list. An index path addresses a layer from the root list through group
// children; lookups by identifier take the first match of the pre-order
// walk and keep no index, so they always see the tree as it is.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/color.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/analysis.h"
#include "quorvantis/doc/channels.h"
#include "quorvantis/doc/comps.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/guides.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/doc/locks.h"
#include "quorvantis/doc/metadata.h"
#include "quorvantis/doc/mode.h"
#include "quorvantis/doc/pattern.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/doc/slices.h"
#include "quorvantis/doc/text_styles.h"
#include "quorvantis/doc/variables.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/doc/video.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc {

using IndexPath = std::vector<std::uint64_t>;

// One layer of the pre-order walk; `path` is the entry's own list.
struct WalkEntry {
  IndexPath path;
  std::size_t depth = 0;  // enclosing groups
  const Layer* layer = nullptr;
};

// A top-level group carrying an artboard record; valid while the document
// is unchanged.
struct ArtboardEntry {
  LayerId id;
  std::string_view name;
  const comps::Artboard* artboard = nullptr;
};

struct Document {
  DocId id;
  std::string name;
  geom::Size size;
  float resolution_dpi = 72.0f;
  color::ColorMode mode = color::ColorMode::Rgb;
  color::SampleType depth = color::SampleType::U8;
  SharedBytes icc_profile;
  std::vector<Layer> layers;
  std::vector<AlphaChannel> channels;
  Guides guides;
  std::optional<raster::Surface> selection;
  Metadata metadata;
  effects::GlobalLight global_light;
  std::vector<vector::NamedPath> paths;
  std::optional<vector::Path> work_path;
  std::optional<vector::ClippingPath> clipping_path;
  std::optional<AlphaChannel> quick_mask;
  std::vector<pattern::Pattern> patterns;
  std::optional<mode::ColorTable> color_table;
  std::optional<mode::Duotone> duotone;
  std::vector<comps::LayerComp> layer_comps;
  std::optional<std::uint32_t> last_applied_comp;
  std::optional<comps::LayerComp> last_document_state;
  analysis::Measurement measurement;
  std::vector<analysis::Note> notes;
  text_styles::TextStyles text_styles;
  slices::Slices slices;
  variables::Variables variables;
  std::optional<video::Timeline> timeline;

  // ---- construction ----

  // A fresh identifier (drawn first), no layers, every other field empty or
  // at its default. Arguments are not checked: a zero size is kept.
  static Document create(std::string name, std::uint32_t width, std::uint32_t height, color::ColorMode mode,
                         color::SampleType depth);
  // create() plus one raster layer "Background" (identifier drawn after the
  // document's) in layer_format(), transparency and position locked, its
  // canvas filled with `background` (alpha kept) and not pruned.
  static Document with_background(std::string name, std::uint32_t width, std::uint32_t height,
                                  color::ColorMode mode, color::SampleType depth, const color::Color& background);

  // The format layers hold their pixels in: alpha, the document's depth, and
  // its mode except Bitmap and Duotone -> Grayscale, Indexed and
  // Multichannel -> Rgb.
  color::PixelFormat layer_format() const;

  // ---- the layer tree ----

  // Pre-order: each list from index 0 up, a group before its children,
  // collapsed and empty groups included.
  std::vector<WalkEntry> walk() const;
  std::size_t layer_count() const;
  // The groups enclosing the deepest layer; empty groups add nothing.
  std::size_t max_group_depth() const;

  std::optional<IndexPath> path_of(LayerId id) const;
  const Layer* layer(LayerId id) const;
  Layer* layer_mut(LayerId id);

  // Inserts `layer` right above `anchor` in the anchor's own list (a group
  // anchor gets a sibling, not a child), or at the top of the document when
  // there is no anchor or it is not found. Returns the layer's identifier,
  // which is not checked against the tree.
  LayerId insert_above(std::optional<LayerId> anchor, Layer layer);
  // The layer taken out with everything inside it; none when absent.
  std::optional<Layer> remove(LayerId id);
  // Moves the layer by `offset` places within its own list (positive: up).
  // A move past either end is refused whole: false, nothing changes.
  bool shift(LayerId id, std::int32_t offset);

  // The layer's own locks merged with those of every enclosing group; no
  // locks for an empty path; parts of the path that do not resolve add
  // nothing.
  Locks locks_at(std::span<const std::uint64_t> path) const;
  Locks effective_locks(LayerId id) const;

  // "base 1", "base 2", ...: the first that no layer of the tree is named.
  std::string next_layer_name(std::string_view base) const;
  // The name for a duplicate of a layer named `name`: "X copy", then
  // "X copy 2", ..., an existing " copy" or " copy N" suffix stripped first.
  std::string copy_name(std::string_view name) const;
  // One above the largest link group in use (1 when none); only when the
  // largest possible number is taken, the smallest free one; none when
  // every number is in use.
  std::optional<std::uint64_t> unused_link_group() const;

  // Top-level groups carrying an artboard record, bottom to top.
  std::vector<ArtboardEntry> artboards() const;

  // Names the members for the manifest converter; no JSON or printed form.
  static constexpr auto fields() {
    return std::tuple{base::field("id", &Document::id),
                      base::field("name", &Document::name),
                      base::field("size", &Document::size),
                      base::field("resolution_dpi", &Document::resolution_dpi),
                      base::field("mode", &Document::mode),
                      base::field("depth", &Document::depth),
                      base::field("icc_profile", &Document::icc_profile),
                      base::field("layers", &Document::layers),
                      base::field("channels", &Document::channels),
                      base::field("guides", &Document::guides),
                      base::field("selection", &Document::selection),
                      base::field("metadata", &Document::metadata),
                      base::field("global_light", &Document::global_light),
                      base::field("paths", &Document::paths),
                      base::field("work_path", &Document::work_path),
                      base::field("clipping_path", &Document::clipping_path),
                      base::field("quick_mask", &Document::quick_mask),
                      base::field("patterns", &Document::patterns),
                      base::field("color_table", &Document::color_table),
                      base::field("duotone", &Document::duotone),
                      base::field("layer_comps", &Document::layer_comps),
                      base::field("last_applied_comp", &Document::last_applied_comp),
                      base::field("last_document_state", &Document::last_document_state),
                      base::field("measurement", &Document::measurement),
                      base::field("notes", &Document::notes),
                      base::field("text_styles", &Document::text_styles),
                      base::field("slices", &Document::slices),
                      base::field("variables", &Document::variables),
                      base::field("timeline", &Document::timeline)};
  }
};

// The layer at `path` of a list of layers; none for an empty or invalid path.
const Layer* layer_at(const std::vector<Layer>& layers, std::span<const std::uint64_t> path);
Layer* layer_at_mut(std::vector<Layer>& layers, std::span<const std::uint64_t> path);

}  // namespace quorvantis::doc
