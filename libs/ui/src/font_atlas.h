#pragma once
// The glyph atlas behind a context's font definitions: one back-end font per
// (family, pixel size) in use, each merging the family's fonts in order, and
// the set of characters baked beyond the base ranges. Sizes and characters
// first asked for in a frame are baked between frames.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "quorvantis/ui/fonts.h"

struct ImFont;
struct ImFontAtlas;

namespace quorvantis::ui::detail {

// Which characters a font file maps (its character map), sorted.
std::shared_ptr<const std::vector<char32_t>> font_coverage(const FontData& data);

class FontAtlasState {
 public:
  FontDefinitions current = FontDefinitions::stock();
  std::optional<FontDefinitions> pending;

  const FontDefinitions& newest() const { return pending ? *pending : current; }
  bool has_glyph(const FontFamily& family, char32_t c) const;
  // The family's font list, falling back to the proportional one.
  const std::vector<std::string>& family_fonts(const FontFamily& family) const;
  float first_scale(const FontFamily& family) const;

  // The baked font for the family at `px` pixels, or the nearest baked one
  // (recording the size as wanted).
  ImFont* font_for(const FontFamily& family, float px);
  // Records characters the baked fonts lack but some font has.
  void want_glyphs(const ImFont* font, const char* begin, const char* end);
  bool needs_build() const;
  // Rebuilds the atlas; returns false when the fonts did not load (the
  // stock font is used then).
  bool build(ImFontAtlas& atlas, float pixels_per_point);
  bool adopt_pending();

 private:
  static int quantize(float px);
  std::map<std::pair<FontFamily, int>, ImFont*> baked_;
  // The last lookup, which nearly every text repeats.
  std::optional<std::pair<std::pair<FontFamily, int>, ImFont*>> last_;
  std::set<std::pair<FontFamily, int>> wanted_sizes_;
  std::set<char32_t> glyphs_;
  std::set<char32_t> wanted_glyphs_;
  std::set<char32_t> requested_;
  std::vector<unsigned short> ranges_;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> keep_alive_;
  float built_ppp_ = 0.0f;
  bool dirty_ = true;
};

}  // namespace quorvantis::ui::detail
