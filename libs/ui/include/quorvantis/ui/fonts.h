#pragma once
// Font definitions of a context: named font files (shared bytes, face index,
// per-font scale and vertical offset) and families, each an ordered list of
// font names where a glyph comes from the first font that has it. A context
// installs new definitions between frames, never inside one.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvantis::ui {

struct FontTweak {
  // Multiplies the font's size.
  float scale = 1.0f;
  // Vertical shift as a fraction of the font size (positive moves down).
  float y_offset_factor = 0.0f;
  // Vertical shift in points.
  float y_offset = 0.0f;
  bool operator==(const FontTweak&) const = default;
};

struct FontData {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t index = 0;  // face index inside a collection
  FontTweak tweak;
  // Built into the toolkit back end (no bytes): its bitmap font, which
  // covers printable ASCII.
  bool builtin = false;

  static FontData from_bytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint32_t index = 0) {
    return FontData{std::move(bytes), index, {}, false};
  }
};

struct FontFamily {
  enum class Kind : std::uint8_t { Proportional = 0, Monospace = 1, Name = 2 };
  Kind kind = Kind::Proportional;
  std::string name;  // Name only

  static FontFamily proportional() { return {Kind::Proportional, {}}; }
  static FontFamily monospace() { return {Kind::Monospace, {}}; }
  static FontFamily named(std::string n) { return {Kind::Name, std::move(n)}; }
  auto operator<=>(const FontFamily&) const = default;
  bool operator==(const FontFamily&) const = default;
};

// A font family at a size in points.
struct FontId {
  float size = 13.0f;
  FontFamily family;

  static FontId proportional(float size) { return {size, FontFamily::proportional()}; }
  static FontId monospace(float size) { return {size, FontFamily::monospace()}; }
  bool operator==(const FontId&) const = default;
};

inline constexpr const char* kStockFontName = "ProggyClean";

struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<FontFamily, std::vector<std::string>> families;

  // The toolkit's stock set: its bitmap font, first in both families.
  static FontDefinitions stock();
  bool operator==(const FontDefinitions& o) const;
};

// Where an added font goes in a family.
enum class FontPriority : std::uint8_t { Highest = 0, Lowest = 1 };

struct FontInsert {
  std::string name;
  FontData data;
  std::vector<std::pair<FontFamily, FontPriority>> families;
};

}  // namespace quorvantis::ui
