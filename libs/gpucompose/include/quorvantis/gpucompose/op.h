#pragma once
// The two uniform blocks of the compose kernels, packed as the kernels read
// them: `Chunk` (16 bytes: target origin and size) and `Op` (176 bytes, 44
// little-endian words) for one pass. A chunk's uniform buffer holds one
// 256-byte slot per accumulator tile, then one per pass.

#include <array>
#include <cstdint>
#include <optional>

#include "quorvantis/geom/geom.h"
#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu {

inline constexpr std::size_t kOpBytes = 176;
inline constexpr std::size_t kChunkBytes = 16;
inline constexpr std::size_t kUniformSlot = 256;

// A texture's placement: the document pixel of its texel (0, 0) and its extent.
struct Placement {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};

std::array<std::uint8_t, kOpBytes> op_words(const plan::Pass& pass, std::optional<Placement> tex,
                                            std::optional<Placement> mask_tex, std::optional<geom::Rect> map);

std::array<std::uint8_t, kChunkBytes> chunk_words(const geom::Rect& target);

}  // namespace quorvantis::gpu
