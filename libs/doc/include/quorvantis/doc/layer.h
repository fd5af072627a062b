#pragma once
// A layer of the document's tree and its seven content kinds.
//
// A copy (the copy constructor) keeps the identifier and duplicates the
// layer's structure (names, lists, parameter records, group children) while
// sharing, by one more reference each, every pixel tile of every surface in
// it and every byte block read from a file (PSD blocks and raw data,
// embedded smart-object files, colour-lookup data). Its cost therefore
// grows with the records and the number of tiles, never with pixel bytes.
// A copy placed beside its source gets new identities from reassign_ids().
//
// Layers have no equality, printed form or JSON form of their own; their
// field lists name the members for the manifest converter.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/doc/artboard.h"
#include "quorvantis/doc/blending.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/fill.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/doc/locks.h"
#include "quorvantis/doc/mask.h"
#include "quorvantis/doc/shape.h"
#include "quorvantis/doc/shared_bytes.h"
#include "quorvantis/doc/smart_object.h"
#include "quorvantis/doc/text.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/doc/video.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::doc {

struct Layer;

struct GroupContent {
  std::vector<Layer> children;  // bottom to top
  bool expanded = false;        // shown open in the Layers panel
  std::optional<comps::Artboard> artboard;  // present when the group is an artboard

  static constexpr auto fields() {
    return std::tuple{base::field("children", &GroupContent::children),
                      base::field("expanded", &GroupContent::expanded),
                      base::field("artboard", &GroupContent::artboard)};
  }
};

// The kinds in this order: Raster, Group, Adjustment, Fill, Text, Shape, Smart.
using LayerContent =
    std::variant<raster::Surface, GroupContent, adjust::Adjustment, Fill, TextLayer, vector::ShapeLayer, SmartObject>;

enum class ContentKind : std::uint8_t { Raster, Group, Adjustment, Fill, Text, Shape, Smart };

// A PSD tagged block kept for export: the four key bytes as read and the
// block's data. Replaced whole, never changed in place.
struct PsdBlock {
  std::array<std::uint8_t, 4> key{};
  SharedBytes data;
};

struct Layer {
  LayerId id;
  std::string name;
  bool visible = true;
  Locks locks;
  color::blend::BlendMode blend = color::blend::BlendMode::Normal;
  float opacity = 1.0f;       // 0..1
  float fill_opacity = 1.0f;  // 0..1
  bool clipped = false;
  std::optional<LayerMask> mask;
  std::optional<vector::VectorMask> vector_mask;
  Effects effects;
  LabelColor label = LabelColor::None;
  LayerContent content;
  std::vector<PsdBlock> psd_blocks;   // filled by PSD import only
  std::optional<std::uint32_t> psd_id;  // the layer id the PSD file gave
  std::optional<FillCache> fill_cache;  // pixels a fill layer came with
  std::optional<std::uint64_t> link_group;
  std::uint32_t excluded_channels = 0;  // bit i: colour channel i left out of blending
  BlendIf blend_if;
  AdvancedBlending advanced;
  std::optional<video::VideoData> video;

  // A fresh identifier (drawn first) and every other field at its default.
  static Layer create(std::string name, LayerContent content);
  // Raster content: an empty surface of `format` with an all-zero default pixel.
  static Layer raster(std::string name, const color::PixelFormat& format);

  ContentKind kind() const { return static_cast<ContentKind>(content.index()); }
  const GroupContent* group() const { return std::get_if<GroupContent>(&content); }
  GroupContent* group() { return std::get_if<GroupContent>(&content); }

  // The surface holding the layer's own pixels: a raster layer's surface, or
  // the rendering of a text, shape or smart-object layer when it has one.
  // Group, adjustment and fill layers have none (a fill cache is not one).
  const raster::Surface* surface() const;

  // New identifiers for this layer and its descendants, in pre-order; every
  // psd_id cleared. Nothing else changes.
  void reassign_ids();

  static constexpr auto fields() {
    return std::tuple{base::field("id", &Layer::id),
                      base::field("name", &Layer::name),
                      base::field("visible", &Layer::visible),
                      base::field("locks", &Layer::locks),
                      base::field("blend", &Layer::blend),
                      base::field("opacity", &Layer::opacity),
                      base::field("fill_opacity", &Layer::fill_opacity),
                      base::field("clipped", &Layer::clipped),
                      base::field("mask", &Layer::mask),
                      base::field("vector_mask", &Layer::vector_mask),
                      base::field("effects", &Layer::effects),
                      base::field("label", &Layer::label),
                      base::field("content", &Layer::content),
                      base::field("psd_blocks", &Layer::psd_blocks),
                      base::field("psd_id", &Layer::psd_id),
                      base::field("fill_cache", &Layer::fill_cache),
                      base::field("link_group", &Layer::link_group),
                      base::field("excluded_channels", &Layer::excluded_channels),
                      base::field("blend_if", &Layer::blend_if),
                      base::field("advanced", &Layer::advanced),
                      base::field("video", &Layer::video)};
  }
};

}  // namespace quorvantis::doc
