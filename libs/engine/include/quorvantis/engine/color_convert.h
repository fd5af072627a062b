#pragma once
// Converting a document, in memory, from its profile to another: the layer
// surfaces through one colour transform (tile batches on the worker pool),
// the colours stored in styles, fills, text and shapes through the same
// transform, then the new mode and the new embedded profile. Masks and
// extra channels are left shared with the document the caller cloned.
//
// The caller hands in a private copy and installs it; nothing here records
// history or touches session state. Runs on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "quorvantis/cms/intent.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/color/color.h"
#include "quorvantis/color/format.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/engine/errors.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::engine::color_cmds {

// Tiles converted per batched call: bounds the tiles in flight of one call
// whatever the surface's size.
inline constexpr std::size_t kConvertBatchTiles = 64;

// The mode the layer surfaces of a document mode are stored in.
color::ColorMode composite_mode(color::ColorMode mode);
// The document mode a profile's colour space gives: Lab, Rgb, Grayscale or
// Cmyk; none for any other space.
std::optional<color::ColorMode> mode_of_space(const cms::profile::ColorSpace& space);

// Converts the whole document to `target`; "cannot convert to a {} profile"
// or "colour management: {}" before anything has changed.
std::expected<void, EngineError> convert_document(doc::Document& document, const cms::profile::Profile& target,
                                                  cms::Intent intent, bool black_point_compensation,
                                                  std::size_t batch_tiles = kConvertBatchTiles);

// A new surface of `target` format: through the transform when the surface
// is in the source mode and the channel counts and alpha agree, else by the
// plain format conversion. Absent tiles stay absent.
raster::Surface convert_surface(const raster::Surface& surface, color::ColorMode source_mode,
                                const color::PixelFormat& target, const cms::transform::Transform& transform,
                                std::size_t batch_tiles = kConvertBatchTiles);

// Rows of the document rebuilt at a time by the multichannel conversion:
// bounds its buffers (a band of floats per ink and one for the result)
// whatever the document's height.
inline constexpr std::int32_t kModeBandRows = 256;

// How a multichannel document became a colour image.
enum class InkRoute : std::uint8_t { Channels = 0, Appearance = 1 };

// Rebuilds a multichannel document as one locked "Background" layer of the
// target mode (Grayscale, Rgb, Cmyk or Lab): one ink channel to Grayscale,
// three to Rgb or Lab and four to Cmyk map directly (coverage for CMYK, one
// minus coverage otherwise); any other count converts the composite
// appearance. Ink channels disappear, alpha channels stay; the profile is
// not touched. Refused only when a band does not fit in memory.
std::expected<InkRoute, EngineError> rebuild_multichannel(doc::Document& document, color::ColorMode target,
                                                          std::int32_t band_rows = kModeBandRows);

// A colour stored in the source mode goes through the transform (results
// clamped to 0..1, unused values 0, alpha kept); others stay as they are.
void convert_color(color::Color& c, color::ColorMode source_mode, color::ColorMode target_mode,
                   const cms::transform::Transform& transform);
void convert_fill(doc::Fill& fill, color::ColorMode source_mode, color::ColorMode target_mode,
                  const cms::transform::Transform& transform);
void paint_colors(doc::effects::FxPaint& paint, color::ColorMode source_mode, color::ColorMode target_mode,
                  const cms::transform::Transform& transform);
// The layer's style colours, then its content's (a group's children too).
void convert_layer_colors(doc::Layer& layer, color::ColorMode source_mode, color::ColorMode target_mode,
                          const cms::transform::Transform& transform);

}  // namespace quorvantis::engine::color_cmds
