#pragma once
// Between the document model and the manifest records.
//
// Saving: every surface becomes a `SurfaceM` whose tiles, and every kept
// block of bytes becomes a blob name, through the save's `Sink`; everything
// else is copied unchanged. Loading (`Loader`): the records become a
// `Document` again, tiles and blobs coming from a `Fetch`, with identifiers
// kept or drawn afresh and the references of comps and slices following
// their layers. A document the model could not hold (a size outside
// 1..300,000, a selection or mask surface of the wrong format, groups nested
// deeper than 100) is refused as corrupt or over the limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvantis/doc/comps.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/doc/layer.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/format/manifest.h"
#include "quorvantis/format/objects.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::format::convert {

// Deepest group nesting: a layer may lie inside at most 100 groups.
inline constexpr std::size_t kMaxGroupDepth = 100;
// Widest and tallest document accepted from a bundle.
inline constexpr std::uint32_t kMaxDocumentSide = 300'000;
// Tile coordinates whose pixels fit signed 32-bit coordinates.
inline constexpr std::int32_t kMinTileCoord = -8'388'608;
inline constexpr std::int32_t kMaxTileCoord = 8'388'606;

// ---- document to records ----

manifest::SurfaceM surface_m(const raster::Surface& surface, store::Sink& sink);
manifest::LayerM layer_m(const doc::Layer& layer, store::Sink& sink);
manifest::LayerCompM comp_m(const doc::comps::LayerComp& comp, store::Sink& sink);
// The whole document record, layers bottom to top.
manifest::DocM document_m(const doc::Document& doc, store::Sink& sink);

// Calls fn for every surface a save stores: layer pixels, masks, caches,
// fill caches, video frames, channels, the quick mask, the selection and
// pattern pixels.
void for_each_surface(const doc::Document& doc, const std::function<void(const raster::Surface&)>& fn);

// Refuses a document with a layer inside more than 100 nested groups
// (LimitExceeded "layer groups nested deeper than 100"); an empty group may
// itself lie inside 100 groups.
std::expected<void, FormatError> check_nesting(const doc::Document& doc);

// ---- hexadecimal texts ----

// Pairs of digits (either case) to bytes; Corrupt "bad hex `{}`".
std::expected<Bytes, FormatError> unhex(std::string_view text);
// Exactly four bytes; Corrupt "bad 4-byte key `{}`".
std::expected<std::array<std::uint8_t, 4>, FormatError> key4(std::string_view text);

// ---- records to document ----

// Rebuilds one document. Records are taken by value so that the model's
// own records inside them are moved, not copied.
class Loader {
 public:
  Loader(store::Fetch& fetch, bool keep_ids) : fetch_(fetch), keep_ids_(keep_ids) {}

  std::expected<doc::Document, FormatError> document(manifest::DocM record);
  std::expected<doc::Layer, FormatError> layer(manifest::LayerM record, std::size_t depth);
  std::expected<doc::Layer, FormatError> layer_with(manifest::LayerM record, std::vector<doc::Layer> children);
  std::expected<raster::Surface, FormatError> surface(const manifest::SurfaceM& record);
  std::expected<std::optional<raster::Surface>, FormatError> opt_surface(const std::optional<manifest::SurfaceM>& record);
  std::expected<doc::AlphaChannel, FormatError> channel(manifest::ChannelM record);
  std::expected<doc::comps::LayerComp, FormatError> comp(manifest::LayerCompM record);

  // The largest identifier kept from the bundle (document and layers); 0
  // when none was kept.
  std::uint64_t max_id() const { return max_id_; }

 private:
  std::uint64_t layer_id(std::uint64_t stored);
  std::expected<doc::Effects, FormatError> effects(manifest::EffectsM record);
  std::expected<doc::LayerContent, FormatError> content(manifest::ContentM record, std::vector<doc::Layer> children);
  // A model record from one whose only field in another form is its
  // surface (or, for rendered, its rendering and raw bytes).
  template <class D, class M>
  std::expected<D, FormatError> surfaced(M record);
  template <class C, class K>
  std::expected<C, FormatError> rendered(K record);
  std::expected<doc::LayerMask, FormatError> mask(manifest::MaskM record, std::string_view what);
  std::expected<doc::SharedBytes, FormatError> opt_blob(const std::optional<std::string>& name);
  doc::LayerId resolve(std::uint64_t stored) const;

  store::Fetch& fetch_;
  bool keep_ids_;
  std::unordered_map<std::uint64_t, std::uint64_t> ids_;  // stored layer id -> id given
  std::unordered_set<std::uint64_t> given_;                // layer ids given so far
  std::uint64_t max_id_ = 0;
  // Tiles decoded so far, by content name: shared by every position that names them.
  std::unordered_map<std::string, std::shared_ptr<raster::Tile>> tiles_;
};

}  // namespace quorvantis::format::convert
