#pragma once
// What the CJK font fallback needs from text handling, in the form this
// program has on Linux: the script order for a locale, the character
// classifier, the face finder for font collections, candidate system fonts
// per script found through fontconfig, and the user's locale from the
// environment.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::ui::cjk {

// Scripts, one byte each.
inline constexpr std::uint8_t kJapanese = 0;
inline constexpr std::uint8_t kSimplifiedChinese = 1;
inline constexpr std::uint8_t kTraditionalChinese = 2;
inline constexpr std::uint8_t kKorean = 3;
// Four scripts, most preferred first.
using ScriptOrder = std::array<std::uint8_t, 4>;

// Read case-insensitively, "_" as "-", cut at "." or "@"; the first subtag
// is the language.
ScriptOrder script_order(std::optional<std::string_view> locale);

// Classes in the low byte; the upper bits carry the 256-code-point block.
inline constexpr std::uint32_t kClassOther = 0;  // ideographs, CJK symbols, full-width forms
inline constexpr std::uint32_t kClassKana = 1;
inline constexpr std::uint32_t kClassHangul = 2;
inline constexpr std::uint32_t kClassBopomofo = 3;
inline constexpr std::uint32_t kClassNotCjk = 255;
std::uint32_t classify(char32_t c);
inline bool is_cjk(std::uint32_t cls) { return (cls & 0xff) != kClassNotCjk; }

// The face of a collection ("ttcf") whose name table carries the family
// name; 0 for single fonts, unknown names and short data.
std::uint32_t face_index_for_family(std::span<const std::uint8_t> data, std::string_view family);

struct FontFile {
  std::string path;
  std::string family;
  bool operator==(const FontFile&) const = default;
};

// Installed fonts that cover the script, best first (fontconfig's sans-serif
// choice for the script's language). The files are not opened.
std::vector<FontFile> font_files(std::uint8_t script);
// fontconfig's "sans-serif" face, whatever it covers.
std::vector<FontFile> last_resort_files();

namespace ui_locale {
// The user's locale, read once per process: QUORVANTIS_LOCALE, else the
// first usable of LC_ALL, LC_MESSAGES, LANG and LANGUAGE (trimmed; empty,
// "C", "C.*" and "POSIX" do not count).
const std::optional<std::string>& locale();
// The same rule over given values, for tests.
std::optional<std::string> pick_locale(std::optional<std::string_view> override_value,
                                       std::span<const std::optional<std::string_view>> candidates);
}  // namespace ui_locale

}  // namespace quorvantis::ui::cjk
