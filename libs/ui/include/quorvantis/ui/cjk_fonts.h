#pragma once
// The CJK font fallback: after each frame, CjkFontPlugin looks for a CJK
// character the frame drew that the interface fonts lack, picks a system font
// for that character's script, and adds it at the end of every font family,
// one font per frame, until the text renders or every candidate was tried.
// UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/ui/cjk.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/plugin.h"

namespace quorvantis::ui::cjk_fonts {

// A font built into the program for a script.
struct EmbeddedCjkFont {
  std::string name;
  std::string label;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// Where fallback fonts come from.
struct Sources {
  std::function<std::optional<std::string>()> locale;
  std::function<std::vector<cjk::FontFile>(std::uint8_t)> font_files;
  std::function<std::vector<cjk::FontFile>()> last_resort_files;
  std::function<std::vector<EmbeddedCjkFont>(std::uint8_t)> embedded_fonts;

  // The program's set: the interface language when it is "zh-hans",
  // "zh-hant", "ja" or "ko", else the user's locale; fontconfig's files;
  // no embedded fonts.
  static Sources system(std::optional<std::string> ui_language = {});
};

// No CJK font is built in.
std::vector<EmbeddedCjkFont> morvel_embedded(std::uint8_t script);

struct LoadedFont {
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t index = 0;
};

struct RegisteredFont {
  std::string name;
  std::string path;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t index = 0;
};

// Files larger than this are never read.
inline constexpr std::uint64_t kMaxFontFileBytes = 134'217'728;

struct CjkFallback {
  std::vector<std::uint8_t> tried_scripts;
  std::vector<std::string> tried_files;
  std::vector<RegisteredFont> registered;
  Sources sources;
  cjk::ScriptOrder order{255, 255, 255, 255};
  bool pending_repaint = true;
  bool last_resort_done = false;

  std::optional<LoadedFont> next_font(std::uint32_t script_class);
  std::optional<LoadedFont> load_first(const std::vector<cjk::FontFile>& candidates);
  bool exhausted() const { return tried_scripts.size() >= 4 && last_resort_done; }

 private:
  std::string next_name() const;
};

struct VerticalMetrics {
  float ascender = 0.0f;
  float descender = 0.0f;
  float line_gap = 0.0f;
  bool operator==(const VerticalMetrics&) const = default;
};
// From the font's "head" and "hhea" tables, in ems; none when the data does
// not parse.
std::optional<VerticalMetrics> vertical_metrics(std::span<const std::uint8_t> font, std::uint32_t face_index);
// The vertical offset (fraction of the size) that lines the new font's
// glyphs up with Inter's, clamped to -0.5..0.5; 0 when not finite.
float vertical_offset(const VerticalMetrics& inter, const VerticalMetrics& added);

namespace missing_char {
inline constexpr std::size_t kMaxCollected = 256;
// Adds the CJK characters of a painted shape to the list (once each).
void collect(const Shape& shape, std::vector<char32_t>& list);
}  // namespace missing_char

class CjkFontPlugin final : public Plugin {
 public:
  explicit CjkFontPlugin(Sources sources) { state.sources = std::move(sources); }
  std::string_view debug_name() const override { return "quorvantis-cjk-fonts"; }
  void on_output(Context& ctx, FrameOutput& output) override;

  CjkFallback state;
};

// Installs CjkFontPlugin, or resets its state (fresh lists, order unknown,
// first frame only repaints).
void install_with(Context& ctx, const Sources& sources);

}  // namespace quorvantis::ui::cjk_fonts
