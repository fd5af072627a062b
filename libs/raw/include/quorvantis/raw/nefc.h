#pragma once
// Nikon compressed NEF: a Huffman-coded stream of differences with a 2 x 2
// predictor, mapped through the linearization curve the camera keeps in its
// maker note (tag 0x96). Sequential by nature: each row starts from what the
// row two above it left behind. Keeps nothing between calls.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw::nefc {

struct NefTable {
  // (p00, p01) for even rows, (p10, p11) for odd rows.
  std::array<std::array<std::int32_t, 2>, 2> predictors{};
  std::optional<std::vector<std::uint16_t>> curve;
};

// The maker note's own view (positions count from its embedded header) and
// its first directory.
struct MakerNote {
  tiff::Tiff view;
  tiff::Ifd ifd;
};

Result<NefTable> parse_table(std::span<const std::uint8_t> table, bool little_endian, std::uint32_t bits);

// width x height samples, row-major. The output is bounded by the stream:
// fewer than a quarter byte per pixel is refused before allocating.
Result<std::vector<std::uint16_t>> decode(std::span<const std::uint8_t> stream, std::uint64_t width,
                                          std::uint64_t height, std::uint32_t bits, const NefTable& table);

// The plane of a raw directory with Compression 34713; the plane passes the
// limits and the memory check before it is allocated.
Result<sensor::Plane> read_compressed(const tiff::Tiff& file, std::span<const tiff::Entry> raw,
                                      const std::optional<MakerNote>& note, const Limits& limits);

}  // namespace quorvantis::raw::nefc
