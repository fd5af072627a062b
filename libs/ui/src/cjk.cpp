#include "quorvantis/ui/cjk.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace quorvantis::ui::cjk {

namespace {

std::string lower_tag(std::string_view locale) {
  std::string s;
  for (char c : locale) {
    if (c == '.' || c == '@' || c == ':') break;
    s.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return s;
}

std::vector<std::string> subtags(const std::string& tag) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= tag.size()) {
    std::size_t dash = tag.find('-', start);
    if (dash == std::string::npos) dash = tag.size();
    out.push_back(tag.substr(start, dash - start));
    start = dash + 1;
  }
  return out;
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

std::uint16_t be16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// Whether the name table of the face whose directory starts at `dir` holds
// `family` as a family or typographic family name.
bool face_has_family(std::span<const std::uint8_t> d, std::size_t dir, std::string_view family) {
  if (dir + 12 > d.size()) return false;
  std::uint16_t tables = be16(d, dir + 4);
  if (dir + 12 + std::size_t{tables} * 16 > d.size()) return false;
  std::size_t name = 0;
  for (std::uint16_t i = 0; i < tables; ++i) {
    std::size_t rec = dir + 12 + std::size_t{i} * 16;
    if (std::equal(d.begin() + static_cast<long>(rec), d.begin() + static_cast<long>(rec + 4), "name")) name = be32(d, rec + 8);
  }
  if (name == 0 || name + 6 > d.size()) return false;
  std::uint16_t count = be16(d, name + 2);
  std::size_t strings = name + be16(d, name + 4);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t rec = name + 6 + std::size_t{i} * 12;
    if (rec + 12 > d.size()) return false;
    std::uint16_t platform = be16(d, rec);
    std::uint16_t name_id = be16(d, rec + 6);
    std::uint16_t len = be16(d, rec + 8);
    std::size_t off = strings + be16(d, rec + 10);
    if ((name_id != 1 && name_id != 16) || off + len > d.size()) continue;
    std::string text;
    if (platform == 0 || platform == 3) {
      // UTF-16BE; family names are compared in their ASCII and BMP form.
      for (std::size_t k = 0; k + 1 < len; k += 2) {
        std::uint16_t u = be16(d, off + k);
        if (u < 0x80) {
          text.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
          text.push_back(static_cast<char>(0xc0 | (u >> 6)));
          text.push_back(static_cast<char>(0x80 | (u & 0x3f)));
        } else {
          text.push_back(static_cast<char>(0xe0 | (u >> 12)));
          text.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3f)));
          text.push_back(static_cast<char>(0x80 | (u & 0x3f)));
        }
      }
    } else {
      text.assign(reinterpret_cast<const char*>(d.data() + off), len);
    }
    if (text == family) return true;
  }
  return false;
}

void fc_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { FcInit(); });
}

std::string fc_string(FcPattern* p, const char* object) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

constexpr const char* kScriptLangs[4] = {"ja", "zh-cn", "zh-tw", "ko"};
constexpr std::size_t kMaxCandidates = 6;

}  // namespace

ScriptOrder script_order(std::optional<std::string_view> locale) {
  constexpr ScriptOrder kDefault{kSimplifiedChinese, kTraditionalChinese, kJapanese, kKorean};
  if (!locale) return kDefault;
  auto tags = subtags(lower_tag(*locale));
  const std::string& lang = tags.front();
  if (lang == "ja") return {kJapanese, kSimplifiedChinese, kTraditionalChinese, kKorean};
  if (lang == "ko") return {kKorean, kTraditionalChinese, kSimplifiedChinese, kJapanese};
  if (lang == "zh" || lang == "yue") {
    bool hant = false;
    bool hans = false;
    for (std::size_t i = 1; i < tags.size(); ++i) {
      const auto& t = tags[i];
      if (t == "hant" || t == "tw" || t == "hk" || t == "mo") hant = true;
      if (t == "hans" || t == "cn" || t == "sg") hans = true;
    }
    if ((hant && !hans) || (lang == "yue" && tags.size() == 1))
      return {kTraditionalChinese, kSimplifiedChinese, kJapanese, kKorean};
  }
  return kDefault;
}

std::uint32_t classify(char32_t c) {
  std::uint32_t block = static_cast<std::uint32_t>(c) & ~0xffu;
  auto with = [&](std::uint32_t cls) { return block | cls; };
  if (in(c, 0x3040, 0x30ff) || in(c, 0x31f0, 0x31ff) || in(c, 0xff66, 0xff9f) || in(c, 0x1b000, 0x1b16f) ||
      in(c, 0x3190, 0x319f) || in(c, 0x32d0, 0x32fe) || in(c, 0x3300, 0x3357))
    return with(kClassKana);
  if (in(c, 0x1100, 0x11ff) || in(c, 0x3130, 0x318f) || in(c, 0xa960, 0xa97f) || in(c, 0xac00, 0xd7ff) ||
      in(c, 0xffa0, 0xffdc) || in(c, 0x3200, 0x321e) || in(c, 0x3260, 0x327e))
    return with(kClassHangul);
  if (in(c, 0x3100, 0x312f) || in(c, 0x31a0, 0x31bf)) return with(kClassBopomofo);
  if (in(c, 0x2e80, 0x2fff) || in(c, 0x3000, 0x303f) || in(c, 0x31c0, 0x31ef) || in(c, 0x3200, 0x33ff) ||
      in(c, 0x3400, 0x4dbf) || in(c, 0x4e00, 0x9fff) || in(c, 0xf900, 0xfaff) || in(c, 0xfe10, 0xfe1f) ||
      in(c, 0xfe30, 0xfe4f) || in(c, 0xff00, 0xffef) || in(c, 0x20000, 0x3134f))
    return with(kClassOther);
  return with(kClassNotCjk);
}

std::uint32_t face_index_for_family(std::span<const std::uint8_t> data, std::string_view family) {
  if (family.empty() || data.size() < 16) return 0;
  if (!std::equal(data.begin(), data.begin() + 4, "ttcf")) return 0;
  std::uint32_t faces = be32(data, 8);
  for (std::uint32_t i = 0; i < faces; ++i) {
    std::size_t at = 12 + std::size_t{i} * 4;
    if (at + 4 > data.size()) break;
    if (face_has_family(data, be32(data, at), family)) return i;
  }
  return 0;
}

std::vector<FontFile> font_files(std::uint8_t script) {
  std::vector<FontFile> out;
  if (script > 3) return out;
  fc_init_once();
  const char* lang = kScriptLangs[script];
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pat, FcTrue, nullptr, &result);
  if (set) {
    for (int i = 0; i < set->nfont && out.size() < kMaxCandidates; ++i) {
      FcPattern* f = set->fonts[i];
      FcLangSet* langs = nullptr;
      if (FcPatternGetLangSet(f, FC_LANG, 0, &langs) != FcResultMatch || !langs) continue;
      if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangDifferentLang) continue;
      FontFile file{fc_string(f, FC_FILE), fc_string(f, FC_FAMILY)};
      if (file.path.empty() || std::find(out.begin(), out.end(), file) != out.end()) continue;
      out.push_back(std::move(file));
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pat);
  return out;
}

std::vector<FontFile> last_resort_files() {
  fc_init_once();
  std::vector<FontFile> out;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
    FontFile file{fc_string(match, FC_FILE), fc_string(match, FC_FAMILY)};
    if (!file.path.empty()) out.push_back(std::move(file));
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return out;
}

namespace ui_locale {

namespace {
std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}
bool usable(const std::string& v) { return !v.empty() && v != "C" && v != "POSIX" && !v.starts_with("C."); }
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}
}  // namespace

std::optional<std::string> pick_locale(std::optional<std::string_view> override_value,
                                       std::span<const std::optional<std::string_view>> candidates) {
  if (override_value) {
    std::string v = trimmed(*override_value);
    if (!v.empty()) return v;
  }
  for (const auto& c : candidates) {
    if (!c) continue;
    std::string v = trimmed(*c);
    if (usable(v)) return v;
  }
  return std::nullopt;
}

const std::optional<std::string>& locale() {
  static const std::optional<std::string> value = [] {
    std::array<std::optional<std::string_view>, 4> candidates = {env("LC_ALL"), env("LC_MESSAGES"), env("LANG"),
                                                                  env("LANGUAGE")};
    return pick_locale(env("QUORVANTIS_LOCALE"), candidates);
  }();
  return value;
}

}  // namespace ui_locale
}  // namespace quorvantis::ui::cjk
