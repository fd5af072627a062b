#pragma once
// Finds the JPEG previews a raw file carries (RAF header, Olympus camera
// settings, JPEG interchange tags, JPEG-compressed strips, the Panasonic
// JPEG tag) and returns the largest, measured from its frame header without
// decoding it. Pure and re-entrant; a Preview borrows the caller's buffer.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace quorvantis::raw::preview {

struct Preview {
  std::span<const std::uint8_t> bytes;  // the whole JPEG stream
  std::uint32_t width = 0, height = 0;
};

// Largest area wins; among equal areas the later candidate.
std::optional<Preview> embedded_preview(std::span<const std::uint8_t> file);

// (width, height) from the first DCT frame header (baseline, extended or
// progressive); none for lossless, hierarchical or arithmetic frames, a zero
// size, or a scan before any frame.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dct_jpeg_size(std::span<const std::uint8_t> bytes);

}  // namespace quorvantis::raw::preview
