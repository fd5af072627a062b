#pragma once
// The manifest of the native bundle: "manifest.json", the JSON description
// of a whole document. `Manifest` holds the format version, the writing
// library and `DocM`, the document record, which holds the layer tree
// (manifest_layer.h), the comps (manifest_comps.h), the extra channels,
// patterns, saved paths and metadata declared here, and the document-level
// records of the model in their own JSON forms.
//
// The records are plain data. The text is written through the pretty JSON
// writer in declaration order after a walk that refuses NaN and infinite
// numbers, and read back from the parsed tree one layer record at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/record.h"
#include "quorvantis/color/color.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/analysis.h"
#include "quorvantis/doc/channels.h"
#include "quorvantis/doc/effects.h"
#include "quorvantis/doc/guides.h"
#include "quorvantis/doc/mode.h"
#include "quorvantis/doc/slices.h"
#include "quorvantis/doc/text_styles.h"
#include "quorvantis/doc/variables.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/doc/video.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/format/manifest_comps.h"
#include "quorvantis/format/manifest_json.h"
#include "quorvantis/format/manifest_layer.h"
#include "quorvantis/format/manifest_surface.h"
#include "quorvantis/geom/geom.h"

namespace quorvantis::format::manifest {

using base::field;

inline constexpr std::string_view kGenerator = "quorvantis-format 0.4.2";
inline constexpr std::string_view kThumbnailEntry = "thumb.png";
inline constexpr std::string_view kCompositeEntry = "composite/preview.png";
// Deepest nesting of arrays and objects a manifest text may have.
inline constexpr std::size_t kMaxJsonDepth = 367;

// An extra channel (or the quick mask). "spot" is null for an alpha channel,
// else [ink colour, solidity]; it may be missing from an object but not from
// the array form.
struct ChannelM {
  std::string name;
  SurfaceM surface;
  std::optional<std::pair<color::Color, float>> spot;
  color::Color color{color::ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  float opacity = 0.5f;
  doc::ColorIndicates indicates = doc::ColorIndicates::MaskedAreas;

  bool operator==(const ChannelM&) const = default;

  static color::Color default_color() { return ChannelM{}.color; }

  static constexpr std::string_view type_name = "ChannelM";
  static constexpr auto fields() {
    return std::tuple{field("name", &ChannelM::name),
                      field("surface", &ChannelM::surface),
                      field("spot", &ChannelM::spot).missing_is_none(),
                      field("color", &ChannelM::color).or_default(+[] { return default_color(); }),
                      field("opacity", &ChannelM::opacity).or_default(+[] { return 0.5f; }),
                      field("indicates", &ChannelM::indicates).or_default()};
  }
};

// A document pattern; every key required.
struct PatternM {
  std::string id;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SurfaceM surface;

  bool operator==(const PatternM&) const = default;

  static constexpr std::string_view type_name = "PatternM";
  static constexpr auto fields() {
    return std::tuple{field("id", &PatternM::id), field("name", &PatternM::name), field("width", &PatternM::width),
                      field("height", &PatternM::height), field("surface", &PatternM::surface)};
  }
};

// A saved path; "psd_raw" (a blob name) may be missing.
struct NamedPathM {
  std::string name;
  doc::vector::Path path;
  std::optional<std::string> psd_raw;

  bool operator==(const NamedPathM&) const = default;

  static constexpr std::string_view type_name = "NamedPathM";
  static constexpr auto fields() {
    return std::tuple{field("name", &NamedPathM::name), field("path", &NamedPathM::path),
                      field("psd_raw", &NamedPathM::psd_raw).or_default()};
  }
};

// A PSD image resource, written as the array [id, name, blob name].
struct PsdResourceM {
  std::uint16_t id = 0;
  std::string name;
  std::string blob;

  bool operator==(const PsdResourceM&) const = default;

  static constexpr bool is_positional = true;
  static constexpr std::string_view type_name = "PsdResourceM";
  static constexpr auto fields() {
    return std::tuple{field("id", &PsdResourceM::id), field("name", &PsdResourceM::name),
                      field("blob", &PsdResourceM::blob)};
  }
};

// A PSD global tagged block, written as [signature, key, blob name], the
// signature and key as eight lowercase hexadecimal digits each.
struct PsdGlobalBlockM {
  std::string signature;
  std::string key;
  std::string blob;

  bool operator==(const PsdGlobalBlockM&) const = default;

  static constexpr bool is_positional = true;
  static constexpr std::string_view type_name = "PsdGlobalBlockM";
  static constexpr auto fields() {
    return std::tuple{field("signature", &PsdGlobalBlockM::signature), field("key", &PsdGlobalBlockM::key),
                      field("blob", &PsdGlobalBlockM::blob)};
  }
};

// The document's file information. "text" is written only when it has
// entries; the two PSD lists are required.
struct MetadataM {
  std::optional<std::string> xmp;
  std::optional<std::string> exif;  // blob name of the EXIF bytes
  std::vector<std::pair<std::string, std::string>> text;
  std::vector<PsdResourceM> psd_resources;
  std::vector<PsdGlobalBlockM> psd_global_blocks;

  bool operator==(const MetadataM&) const = default;

  static constexpr std::string_view type_name = "MetadataM";
  static constexpr auto fields() {
    return std::tuple{field("xmp", &MetadataM::xmp).missing_is_none(),
                      field("exif", &MetadataM::exif).missing_is_none(), field("text", &MetadataM::text).omitted_if_default(),
                      field("psd_resources", &MetadataM::psd_resources),
                      field("psd_global_blocks", &MetadataM::psd_global_blocks)};
  }
};

// The document. Keys 1 to 13 are needed ("icc_profile" and "selection" may
// be missing from an object, not from the array form); the rest take their
// empty or default values. "slices" is written only when there are slices.
struct DocM {
  std::uint64_t id = 0;
  std::string name;
  geom::Size size;
  float resolution_dpi = 72.0f;
  color::ColorMode mode = color::ColorMode::Rgb;
  color::SampleType depth = color::SampleType::U8;
  std::optional<std::string> icc_profile;  // blob name
  std::vector<LayerM> layers;              // bottom to top
  std::vector<ChannelM> channels;
  doc::Guides guides;
  std::optional<SurfaceM> selection;
  MetadataM metadata;
  doc::effects::GlobalLight global_light;
  std::vector<NamedPathM> paths;
  std::optional<doc::vector::Path> work_path;
  std::optional<doc::vector::ClippingPath> clipping_path;
  std::optional<ChannelM> quick_mask;
  std::vector<PatternM> patterns;
  std::optional<doc::mode::ColorTable> color_table;
  std::optional<doc::mode::Duotone> duotone;
  std::vector<LayerCompM> layer_comps;
  std::optional<std::uint32_t> last_applied_comp;
  std::optional<LayerCompM> last_document_state;
  doc::variables::Variables variables;
  std::optional<doc::video::Timeline> timeline;
  doc::analysis::Measurement measurement;
  std::vector<doc::analysis::Note> notes;
  doc::text_styles::TextStyles text_styles;
  doc::slices::Slices slices;

  bool operator==(const DocM&) const = default;

  static constexpr std::string_view type_name = "DocM";
  static constexpr auto fields() {
    return std::tuple{field("id", &DocM::id),
                      field("name", &DocM::name),
                      field("size", &DocM::size),
                      field("resolution_dpi", &DocM::resolution_dpi),
                      field("mode", &DocM::mode),
                      field("depth", &DocM::depth),
                      field("icc_profile", &DocM::icc_profile).missing_is_none(),
                      field("layers", &DocM::layers),
                      field("channels", &DocM::channels),
                      field("guides", &DocM::guides),
                      field("selection", &DocM::selection).missing_is_none(),
                      field("metadata", &DocM::metadata),
                      field("global_light", &DocM::global_light),
                      field("paths", &DocM::paths).or_default(),
                      field("work_path", &DocM::work_path).or_default(),
                      field("clipping_path", &DocM::clipping_path).or_default(),
                      field("quick_mask", &DocM::quick_mask).or_default(),
                      field("patterns", &DocM::patterns).or_default(),
                      field("color_table", &DocM::color_table).or_default(),
                      field("duotone", &DocM::duotone).or_default(),
                      field("layer_comps", &DocM::layer_comps).or_default(),
                      field("last_applied_comp", &DocM::last_applied_comp).or_default(),
                      field("last_document_state", &DocM::last_document_state).or_default(),
                      field("variables", &DocM::variables).or_default(),
                      field("timeline", &DocM::timeline).or_default(),
                      field("measurement", &DocM::measurement).or_default(),
                      field("notes", &DocM::notes).or_default(),
                      field("text_styles", &DocM::text_styles).or_default(),
                      field("slices", &DocM::slices).omitted_when(+[](const doc::slices::Slices& s) {
                        return s.list.empty();
                      })};
  }
};

struct Manifest {
  std::uint32_t format_version = kFormatVersion;
  std::string generator{kGenerator};
  DocM document;
  std::optional<std::string> thumbnail;  // "thumb.png" when the bundle holds it
  std::optional<std::string> composite;  // "composite/preview.png" when the bundle holds it

  bool operator==(const Manifest&) const = default;

  static constexpr std::string_view type_name = "Manifest";
  static constexpr auto fields() {
    return std::tuple{field("format_version", &Manifest::format_version), field("generator", &Manifest::generator),
                      field("document", &Manifest::document), field("thumbnail", &Manifest::thumbnail).or_default(),
                      field("composite", &Manifest::composite).or_default()};
  }
};

// ---- the manifest text ----

// The finite check: fails with the non-finite error naming the path of the
// first NaN or infinite number in writing order ("document.layers[2].opacity").
std::expected<void, FormatError> check_finite(const Manifest& m);

// Refuses a JSON text whose arrays and objects nest deeper than 367 levels,
// counting brackets outside strings (the limit error); the text need not be
// valid JSON.
std::expected<void, FormatError> check_nesting(std::string_view text);

// "manifest.json": the finite check, then the pretty JSON text (two spaces of
// indentation, no line break at the end), then the nesting check.
std::expected<std::string, FormatError> write_manifest(const Manifest& m);

// The manifest from "manifest.json": the nesting check, the parse (a syntax
// error is the JSON error), the format version (corrupt without a usable
// one, the newer-format error above 1), then the records, the layer tree one
// layer record at a time (layers_from_json). Every record error is the JSON
// error; nothing partial is returned.
std::expected<Manifest, FormatError> read_manifest_text(std::string_view text);

// Reads layer records from parsed values, depth first: before a layer is
// read, the "children" array of its content is taken out of the value (an
// empty array stays) and read the same way, and the children are put into
// the layer's group afterwards; a layer that is no group drops them. Layer
// records or contents given as arrays keep their children and read them
// themselves.
std::expected<std::vector<LayerM>, FormatError> layers_from_json(std::vector<base::json::Value>& values);

}  // namespace quorvantis::format::manifest

QV_MANIFEST_RECORDS(QV_MANIFEST_JSON_EXTERN)
