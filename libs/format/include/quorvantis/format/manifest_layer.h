#pragma once
// The manifest form of a layer: `LayerM` with its content record `ContentM`
// (seven kinds tagged by "kind"; a group's children are layer records again)
// and the side records of a layer: pixel mask, layer style, fill cache,
// video data and the smart-object source.
//
// Pixels and byte blocks never stand here: surfaces are `SurfaceM` records
// and kept bytes are blob names (content names of blob objects). Every other
// value keeps the document model's own JSON form.
//
// Reading: keys in any order, unknown keys skipped, null for an optional
// value the same as a missing key, every record also given as an array of
// its values in declaration order. A layer's content and everything inside
// it is read in the buffered context (manifest_json.h), so a layer record
// nested in a group's "children" also takes a content "kind" given as the
// kind's index 0 to 6.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/color/blend.h"
#include "quorvantis/color/color.h"
#include "quorvantis/doc/adjust.h"
#include "quorvantis/doc/artboard.h"
#include "quorvantis/doc/blending.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/fill.h"
#include "quorvantis/doc/locks.h"
#include "quorvantis/doc/mode.h"
#include "quorvantis/doc/shape.h"
#include "quorvantis/doc/smart_object.h"
#include "quorvantis/doc/text.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/doc/video.h"
#include "quorvantis/format/manifest_json.h"
#include "quorvantis/format/manifest_surface.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/geom/warp.h"

namespace quorvantis::format::manifest {

using base::field;

// A pixel layer mask; every key required.
struct MaskM {
  SurfaceM surface;
  bool enabled = true;
  bool linked = true;
  float density = 1.0f;
  float feather = 0.0f;

  bool operator==(const MaskM&) const = default;

  static constexpr std::string_view type_name = "MaskM";
  static constexpr auto fields() {
    return std::tuple{field("surface", &MaskM::surface), field("enabled", &MaskM::enabled),
                      field("linked", &MaskM::linked), field("density", &MaskM::density),
                      field("feather", &MaskM::feather)};
  }
};

// A layer style. "psd_raw" may be missing from an object but not from the
// array form; "reference" may be left off the end of the array too.
struct EffectsM {
  bool enabled = true;
  std::vector<doc::effects::Effect> items;
  std::optional<std::string> psd_raw;  // blob name of the kept PSD effects data
  std::optional<std::pair<double, double>> reference;

  bool operator==(const EffectsM&) const = default;

  static constexpr std::string_view type_name = "EffectsM";
  static constexpr auto fields() {
    return std::tuple{field("enabled", &EffectsM::enabled), field("items", &EffectsM::items),
                      field("psd_raw", &EffectsM::psd_raw).missing_is_none(),
                      field("reference", &EffectsM::reference).or_default()};
  }
};

// A fill layer's rendering and the fill it was rendered from.
struct FillCacheM {
  doc::Fill fill;
  SurfaceM surface;

  bool operator==(const FillCacheM&) const = default;

  static constexpr std::string_view type_name = "FillCacheM";
  static constexpr auto fields() {
    return std::tuple{field("fill", &FillCacheM::fill), field("surface", &FillCacheM::surface)};
  }
};

struct VideoDataM {
  std::vector<SurfaceM> frames;
  doc::video::VideoSource source;
  float fps = 0.0f;
  bool show_altered = false;

  bool operator==(const VideoDataM&) const = default;

  static constexpr std::string_view type_name = "VideoDataM";
  static constexpr auto fields() {
    return std::tuple{field("frames", &VideoDataM::frames), field("source", &VideoDataM::source),
                      field("fps", &VideoDataM::fps), field("show_altered", &VideoDataM::show_altered).or_default()};
  }
};

// Where a smart object's file comes from: {"kind": "embedded", "file_name",
// "blob"} or {"kind": "linked", "path"}; every key required. The tag may
// also be the kind's index (0 or 1).
struct SmartSourceM {
  struct Embedded {
    std::string file_name;
    std::string blob;  // blob name of the file's bytes

    bool operator==(const Embedded&) const = default;
    static constexpr std::string_view type_name = "Embedded";
    static constexpr auto fields() {
      return std::tuple{field("file_name", &Embedded::file_name), field("blob", &Embedded::blob)};
    }
  };
  struct Linked {
    std::string path;

    bool operator==(const Linked&) const = default;
    static constexpr std::string_view type_name = "Linked";
    static constexpr auto fields() { return std::tuple{field("path", &Linked::path)}; }
  };

  using Kind = std::variant<Embedded, Linked>;

  Kind kind;

  bool operator==(const SmartSourceM&) const = default;

  static constexpr bool is_newtype = true;
  static constexpr std::string_view type_name = "SmartSourceM";
  static constexpr auto fields() { return std::tuple{field("kind", &SmartSourceM::kind)}; }
};

constexpr base::VariantInfo<2> variant_info(base::Tag<SmartSourceM::Kind>) {
  using base::AltKind;
  return {"SmartSourceM",
          {{{"Embedded", AltKind::Struct, "embedded"}, {"Linked", AltKind::Struct, "linked"}}},
          "kind",
          base::TagIndex::Always};
}

struct LayerM;

// What a layer holds: {"kind": tag, then the kind's keys}. Every key is
// written (an absent optional value as null) except a smart object's
// "perspective", which only a matrix brings.
struct ContentM {
  struct Raster {
    SurfaceM surface;

    bool operator==(const Raster&) const = default;
    static constexpr std::string_view type_name = "Raster";
    static constexpr auto fields() { return std::tuple{field("surface", &Raster::surface)}; }
  };

  struct Group {
    std::vector<LayerM> children;  // bottom to top
    bool expanded = false;
    std::optional<doc::comps::Artboard> artboard;

    bool operator==(const Group&) const;
    static constexpr std::string_view type_name = "Group";
    static constexpr auto fields() {
      return std::tuple{field("children", &Group::children), field("expanded", &Group::expanded),
                        field("artboard", &Group::artboard).or_default()};
    }
  };

  struct Adjustment {
    doc::adjust::Adjustment adjustment;

    bool operator==(const Adjustment&) const = default;
    static constexpr std::string_view type_name = "Adjustment";
    static constexpr auto fields() { return std::tuple{field("adjustment", &Adjustment::adjustment)}; }
  };

  struct Fill {
    doc::Fill fill;

    bool operator==(const Fill&) const = default;
    static constexpr std::string_view type_name = "Fill";
    static constexpr auto fields() { return std::tuple{field("fill", &Fill::fill)}; }
  };

  struct Text {
    std::string text;
    std::string font_family;
    float size_pt = 12.0f;
    color::Color color;
    geom::Affine transform;
    std::optional<SurfaceM> cache;
    std::optional<std::string> psd_raw;  // blob name
    std::vector<doc::text::TextRun> runs;
    std::vector<doc::text::ParagraphRun> paragraphs;
    doc::text::TextShape shape;
    doc::text::Orientation orientation = doc::text::Orientation::Horizontal;
    doc::text::AntiAlias antialias = doc::text::AntiAlias::Smooth;
    std::optional<doc::text::TextWarp> warp;

    bool operator==(const Text&) const = default;
    static constexpr std::string_view type_name = "Text";
    static constexpr auto fields() {
      return std::tuple{field("text", &Text::text),
                        field("font_family", &Text::font_family),
                        field("size_pt", &Text::size_pt),
                        field("color", &Text::color),
                        field("transform", &Text::transform),
                        field("cache", &Text::cache).missing_is_none(),
                        field("psd_raw", &Text::psd_raw).missing_is_none(),
                        field("runs", &Text::runs).or_default(),
                        field("paragraphs", &Text::paragraphs).or_default(),
                        field("shape", &Text::shape).or_default(),
                        field("orientation", &Text::orientation).or_default(),
                        field("antialias", &Text::antialias).or_default(+[] { return doc::text::AntiAlias::Smooth; }),
                        field("warp", &Text::warp).or_default()};
    }
  };

  struct Shape {
    std::optional<doc::Fill> fill;
    std::optional<SurfaceM> cache;
    std::optional<std::string> psd_raw;  // blob name
    doc::vector::Path path;
    std::optional<doc::vector::ShapeStroke> stroke;
    std::optional<doc::vector::LiveShape> live;

    bool operator==(const Shape&) const = default;
    static constexpr std::string_view type_name = "Shape";
    static constexpr auto fields() {
      return std::tuple{
          field("fill", &Shape::fill).missing_is_none(),       field("cache", &Shape::cache).missing_is_none(),
          field("psd_raw", &Shape::psd_raw).missing_is_none(), field("path", &Shape::path).or_default(),
          field("stroke", &Shape::stroke).or_default(),        field("live", &Shape::live).or_default()};
    }
  };

  struct Smart {
    SmartSourceM source;
    geom::Affine transform;
    std::vector<doc::SmartFilter> smart_filters;
    std::optional<SurfaceM> cache;
    std::optional<std::string> psd_raw;  // blob name
    bool filters_enabled = true;
    std::optional<MaskM> filter_mask;
    std::optional<geom::warp::Warp> warp;
    std::optional<doc::mode::StackMode> stack_mode;
    std::optional<std::array<double, 9>> perspective;  // written only when present

    bool operator==(const Smart&) const = default;

    static constexpr std::string_view type_name = "Smart";
    static constexpr auto fields() {
      return std::tuple{field("source", &Smart::source),
                        field("transform", &Smart::transform),
                        field("smart_filters", &Smart::smart_filters),
                        field("cache", &Smart::cache).missing_is_none(),
                        field("psd_raw", &Smart::psd_raw).missing_is_none(),
                        field("filters_enabled", &Smart::filters_enabled).or_default(+[] { return true; }),
                        field("filter_mask", &Smart::filter_mask).or_default(),
                        field("warp", &Smart::warp).or_default(),
                        field("stack_mode", &Smart::stack_mode).or_default(),
                        field("perspective", &Smart::perspective).omitted_if_default()};
    }
  };

  // In this order; the index is the kind's number.
  using Kind = std::variant<Raster, Group, Adjustment, Fill, Text, Shape, Smart>;

  Kind kind;

  bool operator==(const ContentM&) const = default;

  static constexpr bool is_newtype = true;
  static constexpr std::string_view type_name = "ContentM";
  static constexpr auto fields() { return std::tuple{field("kind", &ContentM::kind)}; }
};

// Only content held in buffered content (a nested layer's) takes the kind's
// index for its tag.
constexpr base::VariantInfo<7> variant_info(base::Tag<ContentM::Kind>) {
  using base::AltKind;
  return {"ContentM",
          {{{"Raster", AltKind::Struct, "raster"},
            {"Group", AltKind::Struct, "group"},
            {"Adjustment", AltKind::Struct, "adjustment"},
            {"Fill", AltKind::Struct, "fill"},
            {"Text", AltKind::Struct, "text"},
            {"Shape", AltKind::Struct, "shape"},
            {"Smart", AltKind::Struct, "smart"}}},
          "kind",
          base::TagIndex::InBufferedContent};
}

// One layer. Written with every key but "excluded_channels" when it is 0,
// "blend_if" when every range is at its default and "advanced" when the
// options are the defaults. The array form needs the first sixteen values
// except "vector_mask".
struct LayerM {
  std::uint64_t id = 0;
  std::string name;
  bool visible = true;
  doc::Locks locks;
  color::blend::BlendMode blend = color::blend::BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  bool clipped = false;
  std::optional<MaskM> mask;
  std::optional<doc::vector::VectorMask> vector_mask;
  EffectsM effects;
  doc::LabelColor label = doc::LabelColor::None;
  ContentM content;
  // Each PSD block as its four key bytes in hexadecimal and the blob name of its data.
  std::vector<std::pair<std::string, std::string>> psd_blocks;
  std::optional<std::uint32_t> psd_id;
  std::optional<FillCacheM> fill_cache;
  std::optional<std::uint64_t> link_group;
  std::uint32_t excluded_channels = 0;
  doc::BlendIf blend_if;
  doc::AdvancedBlending advanced;
  std::optional<VideoDataM> video;

  bool operator==(const LayerM&) const = default;

  static constexpr std::string_view type_name = "LayerM";
  static constexpr auto fields() {
    return std::tuple{field("id", &LayerM::id),
                      field("name", &LayerM::name),
                      field("visible", &LayerM::visible),
                      field("locks", &LayerM::locks),
                      field("blend", &LayerM::blend),
                      field("opacity", &LayerM::opacity),
                      field("fill_opacity", &LayerM::fill_opacity),
                      field("clipped", &LayerM::clipped),
                      field("mask", &LayerM::mask).missing_is_none(),
                      field("vector_mask", &LayerM::vector_mask).or_default(),
                      field("effects", &LayerM::effects),
                      field("label", &LayerM::label),
                      field("content", &LayerM::content),
                      field("psd_blocks", &LayerM::psd_blocks),
                      field("psd_id", &LayerM::psd_id).missing_is_none(),
                      field("fill_cache", &LayerM::fill_cache).missing_is_none(),
                      field("link_group", &LayerM::link_group).or_default(),
                      field("excluded_channels", &LayerM::excluded_channels).omitted_if_default(),
                      field("blend_if", &LayerM::blend_if).omitted_when(+[](const doc::BlendIf& b) { return b.is_default(); }),
                      field("advanced", &LayerM::advanced).omitted_if_default(),
                      field("video", &LayerM::video).or_default()};
  }
};

inline bool ContentM::Group::operator==(const Group&) const = default;

}  // namespace quorvantis::format::manifest
