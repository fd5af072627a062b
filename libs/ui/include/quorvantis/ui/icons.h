#pragma once
// The program's 132 line icons, built in as SVG texts: the white-stroke map
// the interface draws from (tinted at draw time), image descriptions whose
// address names the picture to the image loader, the tool bar's icon of each
// tool, and an icon drawn as the pointer. Pictures are rasterised by the
// context's image loader at the pixel size drawn, once per (name, size).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::ui::icons {

struct IconEntry {
  std::string_view name;
  std::string_view svg;
};

inline constexpr std::size_t kIconCount = 133;
// The icon set in table order.
std::span<const IconEntry> table();

namespace white_icons {
using Map = std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>, std::less<>>;
// Every icon with "currentColor" made "#ffffff" and stroke-width="2" made
// "1.75"; built once, on first use, safe to ask from several threads.
const Map& map();
// The rewriting applied to each icon (invalid UTF-8 becomes U+FFFD first).
std::string rewrite(std::string_view svg);
}  // namespace white_icons

bool exists(std::string_view name);

// What the image loader draws: the picture's address and bytes, the size in
// points and the tint.
struct IconImage {
  ImageSource source;
  Vec2 size;
  Color32 tint;
};

inline constexpr std::string_view kUriPrefix = "bytes://icons/";
// An unknown name draws the "square" icon; the address keeps the name
// asked for.
IconImage image(std::string_view name, Color32 tint, float size);
// Draws the image over `rect` (rasterised for the screen's pixel density).
void paint(const Painter& painter, const IconImage& image, Rect rect);

// The tool bar icon of the tool with that index in the tool list (Move,
// RectMarquee, ... SliceSelect); "square" past the end.
inline constexpr std::size_t kToolCount = 52;
std::string_view tool_icon(std::size_t tool);
// The tool's name in the tool list, for tables and tests.
std::string_view tool_name(std::size_t tool);

// Icon buttons take size x size points, sense clicks, and show the
// translated tooltip while the pointer rests on them (an empty tooltip
// shows none, except on the dock rail which always has one).

// Paints an icon button's background for its state; returns the icon colour.
Color32 button_chrome(Region& region, Rect rect, bool selected, bool hovered);
// A square icon button in the look of the current theme; the icon is 52 %
// of the size.
Response button(Region& region, std::string_view icon, bool selected, std::string_view tooltip, float size);
// A tool bar button: `button`, except in the Pro theme (a blue selected
// square, light icons at 56 % of the size).
Response tool_button(Region& region, std::string_view icon, bool selected, std::string_view tooltip, float size);
// A button of the collapsed dock rail.
Response rail_button(Region& region, std::string_view icon, bool active, std::string_view tooltip, float size);

// Draws the icon as the pointer at `pos`: white with a one-point dark
// outline, `hot` the hot spot as a fraction of the icon.
void cursor(Context& ctx, std::string_view name, Vec2 pos, Vec2 hot, float size);

}  // namespace quorvantis::ui::icons
