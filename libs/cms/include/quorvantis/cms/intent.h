#pragma once
// Rendering intents, numbered as in ICC headers and transform options.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvantis::cms {

enum class Intent : std::uint8_t { Perceptual = 0, RelativeColorimetric = 1, Saturation = 2, AbsoluteColorimetric = 3 };

inline constexpr std::array<std::string_view, 4> kIntentNames{"Perceptual", "RelativeColorimetric", "Saturation",
                                                              "AbsoluteColorimetric"};
constexpr std::span<const std::string_view> enum_names(Intent) { return kIntentNames; }

// Reads a user's intent word: the text is reduced to lower-case ASCII letters
// and digits, then "0".."3", "perceptual", "relative", "colorimetric",
// "relativecolorimetric", "saturation", "absolute" or "absolutecolorimetric".
std::optional<Intent> parse_intent(std::string_view text);

}  // namespace quorvantis::cms
