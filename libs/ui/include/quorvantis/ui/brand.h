#pragma once
// The brand header band of the About window and the start screen (the
// program's logo, name and emblem over the decorated screen and colour bars
// of the theme), and the cache that keeps brand pictures as textures in the
// context, decoded once per context. UI thread only.

#include <cstdint>
#include <span>
#include <string_view>

#include "quorvantis/ui/region.h"
#include "quorvantis/ui/texture.h"

namespace quorvantis::ui::brand {

// The brand pictures built into the program: "am-logo" (256 x 256) and
// "am-favicone" (128 x 131), PNG files; empty for other names.
std::span<const std::uint8_t> picture(std::string_view name);

// Where the header's parts go in a band `r`, with the two pictures' sizes.
struct HeaderLayout {
  Rect screen;  // the decorated area, the band less its bottom strip
  Rect mire;    // the 6-point colour-bar strip at the bottom
  Rect logo;
  Rect emblem;
  float padding = 0.0f;  // above and below the logo
  float title_size = 0.0f;
  float title_left = 0.0f;
};
inline constexpr float kMireHeight = 6.0f;
HeaderLayout header_layout(Rect r, Vec2 logo_size, Vec2 emblem_size);

// Paints the header band over `rect`, clipped to it.
void paint_header(Region& region, Rect rect);

// The texture of a brand picture, decoded (by the codecs) and loaded on
// first use; a picture that does not decode becomes a transparent 1 x 1
// texture.
TextureHandle cached(Context& ctx, std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace quorvantis::ui::brand
