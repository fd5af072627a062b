#include "quorvantis/ui/cjk_fonts.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "quorvantis/ui/theme_fonts.h"
#include "unicode.h"

namespace quorvantis::ui::cjk_fonts {

namespace {

std::uint16_t rd16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
std::uint32_t rd32(std::span<const std::uint8_t> d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::shared_ptr<const std::vector<std::uint8_t>>> read_candidate(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxFontFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size) return std::nullopt;
  return std::shared_ptr<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace

Sources Sources::system(std::optional<std::string> ui_language) {
  Sources s;
  s.locale = [ui_language]() -> std::optional<std::string> {
    if (ui_language && (*ui_language == "zh-hans" || *ui_language == "zh-hant" || *ui_language == "ja" ||
                        *ui_language == "ko"))
      return ui_language;
    return cjk::ui_locale::locale();
  };
  s.font_files = [](std::uint8_t script) { return cjk::font_files(script); };
  s.last_resort_files = [] { return cjk::last_resort_files(); };
  s.embedded_fonts = [](std::uint8_t script) { return morvel_embedded(script); };
  return s;
}

std::vector<EmbeddedCjkFont> morvel_embedded(std::uint8_t /*script*/) { return {}; }

std::string CjkFallback::next_name() const { return "system-cjk-" + std::to_string(registered.size()); }

std::optional<LoadedFont> CjkFallback::load_first(const std::vector<cjk::FontFile>& candidates) {
  for (const auto& c : candidates) {
    if (std::find(tried_files.begin(), tried_files.end(), c.path) != tried_files.end()) continue;
    auto bytes = read_candidate(c.path);
    if (!bytes) continue;
    std::uint32_t face = cjk::face_index_for_family(**bytes, c.family);
    tried_files.push_back(c.path);
    std::string name = next_name();
    registered.push_back({name, c.path, *bytes, face});
    return LoadedFont{std::move(name), *bytes, face};
  }
  return std::nullopt;
}

std::optional<LoadedFont> CjkFallback::next_font(std::uint32_t script_class) {
  if (order[0] == 255) order = cjk::script_order(sources.locale ? sources.locale() : std::nullopt);
  std::uint8_t preferred = order[0];
  switch (script_class & 0xff) {
    case cjk::kClassKana: preferred = cjk::kJapanese; break;
    case cjk::kClassHangul: preferred = cjk::kKorean; break;
    case cjk::kClassBopomofo: preferred = cjk::kTraditionalChinese; break;
    default: break;
  }
  std::array<std::uint8_t, 5> candidates{preferred, order[0], order[1], order[2], order[3]};
  for (std::uint8_t script : candidates) {
    if (std::find(tried_scripts.begin(), tried_scripts.end(), script) != tried_scripts.end()) continue;
    tried_scripts.push_back(script);
    if (sources.embedded_fonts) {
      for (const auto& e : sources.embedded_fonts(script)) {
        if (!e.bytes || e.bytes->empty()) continue;
        std::string key = "morvel-fonts/" + e.name + " " + e.label;
        if (std::find(tried_files.begin(), tried_files.end(), key) == tried_files.end()) {
          tried_files.push_back(key);
          std::string name = next_name();
          registered.push_back({name, key, e.bytes, 0});
          return LoadedFont{std::move(name), e.bytes, 0};
        }
        break;
      }
    }
    if (sources.font_files)
      if (auto f = load_first(sources.font_files(script))) return f;
  }
  if (!last_resort_done) {
    last_resort_done = true;
    if (sources.last_resort_files) return load_first(sources.last_resort_files());
  }
  return std::nullopt;
}

std::optional<VerticalMetrics> vertical_metrics(std::span<const std::uint8_t> d, std::uint32_t face_index) {
  if (d.size() < 4) return std::nullopt;
  std::size_t dir = 0;
  if (std::equal(d.begin(), d.begin() + 4, "ttcf")) {
    std::size_t at = 12 + std::size_t{face_index} * 4;
    if (d.size() < at + 4) return std::nullopt;
    dir = rd32(d, at);
  }
  if (dir + 6 > d.size()) return std::nullopt;
  std::uint16_t tables = rd16(d, dir + 4);
  if (tables == 0 || dir + 12 + std::size_t{tables} * 16 > d.size()) return std::nullopt;
  std::optional<std::size_t> head;
  std::optional<std::size_t> hhea;
  for (std::uint16_t i = 0; i < tables; ++i) {
    std::size_t rec = dir + 12 + std::size_t{i} * 16;
    auto tag = d.subspan(rec, 4);
    if (std::equal(tag.begin(), tag.end(), "head")) head = rd32(d, rec + 8);
    if (std::equal(tag.begin(), tag.end(), "hhea")) hhea = rd32(d, rec + 8);
  }
  if (!head || !hhea) return std::nullopt;
  if (*head + 20 > d.size() || *hhea + 10 > d.size()) return std::nullopt;
  std::uint16_t upem = rd16(d, *head + 18);
  if (upem == 0) return std::nullopt;
  auto s16 = [&](std::size_t at) { return static_cast<float>(static_cast<std::int16_t>(rd16(d, at))); };
  float em = static_cast<float>(upem);
  return VerticalMetrics{s16(*hhea + 4) / em, s16(*hhea + 6) / em, s16(*hhea + 8) / em};
}

float vertical_offset(const VerticalMetrics& inter, const VerticalMetrics& added) {
  float h_inter = inter.ascender - inter.descender + inter.line_gap;
  float h_new = added.ascender - added.descender + added.line_gap;
  float off = (inter.ascender - added.ascender) - 0.5f * (h_inter - h_new);
  if (!std::isfinite(off)) return 0.0f;
  return std::clamp(off, -0.5f, 0.5f);
}

namespace missing_char {

void collect(const Shape& shape, std::vector<char32_t>& list) {
  if (const auto* l = std::get_if<ShapeList>(&shape.value)) {
    for (const auto& s : l->shapes) collect(s, list);
    return;
  }
  const auto* t = std::get_if<TextShape>(&shape.value);
  if (!t || !t->galley) return;
  std::string_view text = t->galley->text;
  if (is_ascii(text)) return;
  std::size_t i = 0;
  while (i < text.size()) {
    if (list.size() >= kMaxCollected) return;
    unicode::Decoded d = unicode::decode(text, i);
    i += d.len;
    char32_t c = d.valid ? d.cp : U'\uFFFD';
    if (!cjk::is_cjk(cjk::classify(c))) continue;
    if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  }
}

}  // namespace missing_char

void CjkFontPlugin::on_output(Context& ctx, FrameOutput& output) {
  CjkFallback& st = state;
  if (st.pending_repaint) {
    st.pending_repaint = false;
    ctx.request_repaint();
    return;
  }
  if (st.exhausted()) return;
  std::vector<char32_t> chars;
  for (const auto& s : output.shapes) missing_char::collect(s, chars);
  if (chars.empty()) return;
  std::optional<char32_t> missing;
  {
    std::unique_lock lock(ctx.rw_lock());
    for (char32_t c : chars)
      if (!ctx.has_glyph(FontFamily::proportional(), c)) {
        missing = c;
        break;
      }
  }
  if (!missing) return;
  std::uint32_t cls = cjk::classify(*missing);
  if (!cjk::is_cjk(cls)) return;
  auto font = st.next_font(cls);
  if (!font) {
    if (!st.exhausted()) ctx.request_repaint();
    return;
  }
  FontData data = FontData::from_bytes(font->bytes, font->index);
  std::optional<VerticalMetrics> inter_m;
  {
    std::unique_lock lock(ctx.rw_lock());
    const auto& defs = ctx.font_definitions();
    if (auto it = defs.font_data.find("Inter"); it != defs.font_data.end() && it->second.bytes)
      inter_m = vertical_metrics(*it->second.bytes, it->second.index);
  }
  auto new_m = vertical_metrics(*font->bytes, font->index);
  if (inter_m && new_m) data.tweak.y_offset_factor = vertical_offset(*inter_m, *new_m);
  theme::size_ui_font(ctx, font->name, data);
  FontInsert insert{font->name, data, {}};
  for (const auto& [family, _] : ctx.font_definitions().families) insert.families.push_back({family, FontPriority::Lowest});
  for (const auto& f : {FontFamily::proportional(), FontFamily::monospace()})
    if (!ctx.font_definitions().families.contains(f)) insert.families.push_back({f, FontPriority::Lowest});
  ctx.add_font(std::move(insert));
  ctx.request_repaint();
}

void install_with(Context& ctx, const Sources& sources) {
  bool found = ctx.with_plugin<CjkFontPlugin>([&](CjkFontPlugin& p) {
    p.state = CjkFallback{};
    p.state.sources = sources;
  });
  if (!found) ctx.add_plugin(std::make_shared<CjkFontPlugin>(sources));
}

}  // namespace quorvantis::ui::cjk_fonts
