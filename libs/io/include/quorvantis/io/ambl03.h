#pragma once
// Projects saved by release 0.3 of the program: a ZIP archive holding
// "document.json" and one PNG per image layer and per layer mask, opened
// as an RGB 8-bit document with text, image and shape layers. Read only:
// every import is marked as not writable back to its source.
//
// Runs on the caller's thread with no state between calls. Bytes read from
// the archive and decoded pixels count against one budget per import (the
// memory available when it starts), so that many layers naming one huge
// entry cannot exhaust memory: a layer over the budget stays empty with its
// pixels warning.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/codecs/image_types.h"
#include "quorvantis/color/color.h"
#include "quorvantis/doc/vector.h"
#include "quorvantis/io/error.h"

namespace quorvantis::io::ambl03 {

// A ZIP archive with "document.json" and without the native bundle's
// "manifest.json".
bool is_ambl03(std::span<const std::uint8_t> bytes);

std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes);

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> samples;  // 8-bit, interleaved in the requested layout
};

// Any raster format the codecs recognise, decoded upright under the default
// limits, or lower ones when `max_bytes` is smaller.
std::expected<Decoded, IoError> decode_png(std::span<const std::uint8_t> bytes, codecs::ChannelLayout layout,
                                           std::uint64_t max_bytes = UINT64_MAX);

// "RRGGBB" or "AARRGGBB" after trimming white space and every leading '#'.
std::optional<color::Color> hex_color(std::string_view text);

// The knots of a 0.3 vector mask: nodes of six finite numbers (anchor, in
// handle, out handle), moved by the layer's position.
std::vector<doc::vector::Knot> pen_path(const base::json::Value& nodes, double x, double y);

}  // namespace quorvantis::io::ambl03
