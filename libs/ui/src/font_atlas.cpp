#include "font_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quorvantis::ui {

FontDefinitions FontDefinitions::stock() {
  FontDefinitions d;
  FontData stock;
  stock.builtin = true;
  d.font_data.emplace(kStockFontName, stock);
  d.families[FontFamily::proportional()] = {kStockFontName};
  d.families[FontFamily::monospace()] = {kStockFontName};
  return d;
}

bool FontDefinitions::operator==(const FontDefinitions& o) const {
  if (families != o.families || font_data.size() != o.font_data.size()) return false;
  for (const auto& [name, d] : font_data) {
    auto it = o.font_data.find(name);
    if (it == o.font_data.end()) return false;
    const FontData& e = it->second;
    if (d.bytes != e.bytes || d.index != e.index || !(d.tweak == e.tweak) || d.builtin != e.builtin) return false;
  }
  return true;
}

namespace detail {

namespace {

// Printable ASCII: what the built-in bitmap font draws.
constexpr char32_t kStockFirst = 0x20;
constexpr char32_t kStockLast = 0x7e;

// Always baked: Latin, the common punctuation (dashes, quotes, bullets,
// ellipsis), the euro and trade mark signs, the four arrows, minus and the
// replacement character. Every other character is baked once a frame draws
// it, so the atlas stays small and quick to rebuild.
constexpr char32_t kBaseRanges[][2] = {
    {0x0020, 0x017f}, {0x2010, 0x2027}, {0x2030, 0x203a}, {0x20ac, 0x20ac}, {0x2122, 0x2122},
    {0x2190, 0x2193}, {0x2212, 0x2212}, {0xfffd, 0xfffd},
};

bool in_base(char32_t c) {
  for (const auto& r : kBaseRanges)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

// The back end stores characters in 16 bits: nothing above U+FFFF.
constexpr char32_t kMaxChar = 0xffff;

// Coverage is kept while the font's bytes live.
struct CoverageEntry {
  std::weak_ptr<const std::vector<std::uint8_t>> bytes;
  std::shared_ptr<const std::vector<char32_t>> chars;
};
std::mutex g_coverage_mutex;
std::map<std::pair<const void*, std::uint32_t>, CoverageEntry> g_coverage;

}  // namespace

std::shared_ptr<const std::vector<char32_t>> font_coverage(const FontData& data) {
  if (!data.bytes || data.bytes->empty()) return std::make_shared<const std::vector<char32_t>>();
  std::pair<const void*, std::uint32_t> key{data.bytes.get(), data.index};
  {
    std::lock_guard lock(g_coverage_mutex);
    if (auto it = g_coverage.find(key); it != g_coverage.end() && !it->second.bytes.expired())
      return it->second.chars;
  }
  auto out = std::make_shared<std::vector<char32_t>>();
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) == 0) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data.bytes->data(), static_cast<FT_Long>(data.bytes->size()),
                           static_cast<FT_Long>(data.index), &face) == 0) {
      FT_UInt gindex = 0;
      FT_ULong c = FT_Get_First_Char(face, &gindex);
      while (gindex != 0) {
        out->push_back(static_cast<char32_t>(c));
        c = FT_Get_Next_Char(face, c, &gindex);
      }
      FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
  }
  std::sort(out->begin(), out->end());
  std::shared_ptr<const std::vector<char32_t>> result = std::move(out);
  std::lock_guard lock(g_coverage_mutex);
  // Entries of dropped fonts are swept as the map is used.
  std::erase_if(g_coverage, [](const auto& kv) { return kv.second.bytes.expired(); });
  g_coverage[key] = CoverageEntry{data.bytes, result};
  return result;
}

const std::vector<std::string>& FontAtlasState::family_fonts(const FontFamily& family) const {
  const auto& defs = newest();
  if (auto it = defs.families.find(family); it != defs.families.end()) return it->second;
  static const std::vector<std::string> none;
  if (auto it = defs.families.find(FontFamily::proportional()); it != defs.families.end()) return it->second;
  return none;
}

float FontAtlasState::first_scale(const FontFamily& family) const {
  const auto& names = family_fonts(family);
  const auto& defs = newest();
  if (names.empty()) return 1.0f;
  auto it = defs.font_data.find(names.front());
  return it == defs.font_data.end() ? 1.0f : it->second.tweak.scale;
}

bool FontAtlasState::has_glyph(const FontFamily& family, char32_t c) const {
  const auto& defs = newest();
  for (const auto& name : family_fonts(family)) {
    auto it = defs.font_data.find(name);
    if (it == defs.font_data.end()) continue;
    if (it->second.builtin) {
      if (c >= kStockFirst && c <= kStockLast) return true;
      continue;
    }
    auto cov = font_coverage(it->second);
    if (std::binary_search(cov->begin(), cov->end(), c)) return true;
  }
  return false;
}

int FontAtlasState::quantize(float px) {
  // Half-pixel steps, 4 to 256 pixels.
  float q = std::round(std::clamp(px, 4.0f, 256.0f) * 2.0f);
  return static_cast<int>(q);
}

ImFont* FontAtlasState::font_for(const FontFamily& family, float px) {
  int q = quantize(px);
  if (last_ && last_->first.second == q && last_->first.first == family) return last_->second;
  if (auto it = baked_.find({family, q}); it != baked_.end()) {
    last_ = {it->first, it->second};
    return it->second;
  }
  // Bound the sizes one atlas holds; beyond that, the nearest is scaled.
  if (wanted_sizes_.size() + baked_.size() < 64 && wanted_sizes_.insert({family, q}).second) dirty_ = true;
  ImFont* best = nullptr;
  int best_d = 1 << 30;
  for (const auto& [key, font] : baked_) {
    int d = std::abs(key.second - q) + (key.first == family ? 0 : 100000);
    if (d < best_d) {
      best_d = d;
      best = font;
    }
  }
  return best;
}

void FontAtlasState::want_glyphs(const ImFont* font, const char* begin, const char* end) {
  const char* s = begin;
  while (s < end) {
    if (static_cast<unsigned char>(*s) < 0x80) {
      ++s;
      continue;
    }
    unsigned int c = 0;
    int n = ImTextCharFromUtf8(&c, s, end);
    s += n > 0 ? n : 1;
    if (c > kMaxChar || in_base(c) || glyphs_.count(c) || requested_.count(c)) continue;
    if (font && font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
    requested_.insert(c);
    bool someone_has = false;
    for (const auto& [family, _] : newest().families)
      if (has_glyph(family, c)) {
        someone_has = true;
        break;
      }
    if (someone_has) {
      wanted_glyphs_.insert(c);
      dirty_ = true;
    }
  }
}

bool FontAtlasState::needs_build() const { return dirty_ || pending.has_value(); }

bool FontAtlasState::adopt_pending() {
  if (!pending) return false;
  current = std::move(*pending);
  pending.reset();
  // A new font set may cover characters an earlier one lacked.
  requested_.clear();
  dirty_ = true;
  return true;
}

bool FontAtlasState::build(ImFontAtlas& atlas, float pixels_per_point) {
  if (built_ppp_ != 0.0f && built_ppp_ != pixels_per_point) {
    // Sizes are kept in pixels: re-derive them for the new density.
    std::set<std::pair<FontFamily, int>> rescaled;
    for (const auto& [key, _] : baked_)
      rescaled.insert({key.first, quantize(key.second * 0.5f / built_ppp_ * pixels_per_point)});
    for (const auto& key : wanted_sizes_) rescaled.insert(key);
    wanted_sizes_ = std::move(rescaled);
  } else {
    for (const auto& [key, _] : baked_) wanted_sizes_.insert(key);
  }
  built_ppp_ = pixels_per_point;
  glyphs_.insert(wanted_glyphs_.begin(), wanted_glyphs_.end());
  wanted_glyphs_.clear();
  // The default font: proportional at 13 points.
  wanted_sizes_.insert({FontFamily::proportional(), quantize(13.0f * pixels_per_point)});

  ranges_.clear();
  for (const auto& r : kBaseRanges) {
    ranges_.push_back(static_cast<unsigned short>(r[0]));
    ranges_.push_back(static_cast<unsigned short>(r[1]));
  }
  for (char32_t c : glyphs_) {
    ranges_.push_back(static_cast<unsigned short>(c));
    ranges_.push_back(static_cast<unsigned short>(c));
  }
  ranges_.push_back(0);

  auto add_all = [&](bool stock_only) {
    atlas.Clear();
    last_.reset();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // Unhinted, as the interface fonts are drawn everywhere else too; the
    // CFF hinter also doubles the time a rebuild takes.
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
    baked_.clear();
    keep_alive_.clear();
    for (const auto& key : wanted_sizes_) {
      float px = static_cast<float>(key.second) * 0.5f;
      ImFont* first_font = nullptr;
      const auto& names = stock_only ? std::vector<std::string>{kStockFontName} : family_fonts(key.first);
      for (const auto& name : names) {
        FontData data;
        if (stock_only) {
          data.builtin = true;
        } else {
          auto it = current.font_data.find(name);
          if (it == current.font_data.end()) continue;
          data = it->second;
        }
        ImFontConfig cfg;
        cfg.MergeMode = first_font != nullptr;
        cfg.SizePixels = px * data.tweak.scale;
        cfg.GlyphOffset.y = cfg.SizePixels * data.tweak.y_offset_factor + data.tweak.y_offset * pixels_per_point;
        cfg.GlyphRanges = reinterpret_cast<const ImWchar*>(ranges_.data());
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        std::snprintf(cfg.Name, sizeof(cfg.Name), "%s %.1fpx", name.c_str(), static_cast<double>(px));
        ImFont* f = nullptr;
        if (data.builtin) {
          f = atlas.AddFontDefault(&cfg);
        } else if (data.bytes && !data.bytes->empty()) {
          cfg.FontData = const_cast<std::uint8_t*>(data.bytes->data());
          cfg.FontDataSize = static_cast<int>(data.bytes->size());
          cfg.FontDataOwnedByAtlas = false;
          cfg.FontNo = static_cast<int>(data.index);
          keep_alive_.push_back(data.bytes);
          f = atlas.AddFont(&cfg);
        }
        if (!first_font) first_font = f;
      }
      if (!first_font) {
        ImFontConfig cfg;
        cfg.SizePixels = px;
        cfg.GlyphRanges = reinterpret_cast<const ImWchar*>(ranges_.data());
        first_font = atlas.AddFontDefault(&cfg);
      }
      baked_[key] = first_font;
    }
    return atlas.Build();
  };
  bool ok = add_all(false);
  if (!ok) add_all(true);
  wanted_sizes_.clear();
  dirty_ = false;
  return ok;
}

}  // namespace detail
}  // namespace quorvantis::ui
