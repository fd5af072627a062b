#pragma once
// Combining a selection with a new shape, as the selection tools do with
// their mode: the current coverage o and the shape's coverage s of each pixel
// give
//
//   replace    s
//   add        max(o, s)
//   subtract   o x (1 - s)
//   intersect  min(o, s)
//
// in single precision, whether the shape is hard, anti-aliased or feathered,
// so that soft edges combine the same way on every route. Without a current
// selection o is 0 everywhere. combine_with follows op.h.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/interrupt.h"
#include "quorvantis/raster/op.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::raster::selection {

enum class CombineMode : std::uint8_t { Replace = 0, Add = 1, Subtract = 2, Intersect = 3 };
inline constexpr std::array<std::string_view, 4> kCombineModeNames{"Replace", "Add", "Subtract", "Intersect"};
constexpr std::span<const std::string_view> enum_names(CombineMode) { return kCombineModeNames; }

float combine_value(float current, float shape, CombineMode mode);

// dst over the region becomes the combination of the first channels of
// `current` (null: none) and `shape`; dst has one channel (else
// ContractViolation). Works in bands of rows, so no buffer holds the whole
// region.
std::expected<void, OpError> combine_with(Surface& dst, const Surface* current, const Surface& shape,
                                          CombineMode mode, const geom::Rect& region, const interrupt::Hooks& hooks);

}  // namespace quorvantis::raster::selection
