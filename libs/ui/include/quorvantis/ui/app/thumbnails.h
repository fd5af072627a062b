#pragma once
// Layer and mask thumbnails and cached content bounds of the application
// object, validated by a fingerprint of the surface's tile table rather than
// by change events: a tile's serial is renewed on every write, so any pixel
// change gives a new fingerprint and no pixel is read to find out. Serials,
// never addresses: a freed tile's memory may hold the next tile.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/ui/image.h"

namespace quorvantis::ui::thumbnails {

inline constexpr std::uint32_t kSize = 64;

// FNV-1a over the tile table: the tile count, then per tile in coordinate
// order its serial and its coordinate packed as column << 32 | row.
std::uint64_t tile_fingerprint(const raster::Surface& surface);

// The picture key of a layer or mask: its fingerprint XOR (width << 40).
std::uint64_t picture_key(const raster::Surface* source, std::uint32_t document_width);

// The 64 x 64 premultiplied picture of a document-sized surface, letterboxed
// and sampled by nearest neighbour; `gray` reads the first sample as an
// opaque grey (masks).
ColorImage picture(const raster::Surface* source, std::uint32_t width, std::uint32_t height, bool gray);

// The longer side of the Channels panel's composite picture.
inline constexpr std::uint32_t kChannelSide = 56;

// One picture of the Channels panel with its texture name.
struct ChannelPicture {
  std::string name;  // "composite", "c0".., "a0"..
  ColorImage image;
};

// The composite, then the colour channels the mode shows as greys (none
// for Bitmap, Grayscale and Duotone; RGB of the composite for Indexed and
// Multichannel; CMYK inverted so that ink is dark), then the extra
// channels and the quick mask; all square, the picture centred.
std::vector<ChannelPicture> channel_pictures(const doc::Document& document);

}  // namespace quorvantis::ui::thumbnails
