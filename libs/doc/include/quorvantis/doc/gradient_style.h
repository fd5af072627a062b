#pragma once
// The shape of a gradient ramp, shared by the gradients of fill layers and of
// layer effects.
//
// JSON: the name as a string; a reader also takes an object whose single key
// is the name and whose value is null (buffered content: or an empty
// object). Printed form: the name.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>


namespace quorvantis::doc::effects {

enum class GradientStyle : std::uint8_t { Linear, Radial, Angle, Reflected, Diamond };
inline constexpr std::array<std::string_view, 5> kGradientStyleNames{"Linear", "Radial", "Angle", "Reflected",
                                                                     "Diamond"};
constexpr std::span<const std::string_view> enum_names(GradientStyle) { return kGradientStyleNames; }

}  // namespace quorvantis::doc::effects

namespace quorvantis::doc {
using effects::GradientStyle;
}  // namespace quorvantis::doc
