#pragma once
// The interface fonts: Inter (regular, medium, semibold) and JetBrains Mono,
// built into the program; the families the interface names ("medium",
// "semibold"); and the user's font-size step, applied to every font's scale
// by UiFontSizePlugin after each frame. UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/fonts.h"
#include "quorvantis/ui/plugin.h"

namespace quorvantis::ui::cjk_fonts {
struct Sources;
}

namespace quorvantis::ui::theme {

struct EmbeddedFont {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// "Inter", "Inter-Medium", "Inter-SemiBold", "JetBrainsMono".
std::span<const EmbeddedFont> embedded_fonts();
// The embedded font's bytes, shared (made once per process).
std::shared_ptr<const std::vector<std::uint8_t>> embedded_font_bytes(std::string_view name);

inline const FontFamily& medium_family() {
  static const FontFamily f = FontFamily::named("medium");
  return f;
}
inline const FontFamily& semibold_family() {
  static const FontFamily f = FontFamily::named("semibold");
  return f;
}

// Font-size steps 0..3 (tiny, small, medium, large) and their factors.
inline constexpr std::array<float, 4> kFontSizeFactors = {5.0f / 6.0f, 1.0f, 7.0f / 6.0f, 4.0f / 3.0f};
inline constexpr std::uint8_t kDefaultFontSizeStep = 1;
// The factor of a step; steps above 3 count as 3.
float font_size_factor(std::uint8_t step);

// The stored step, or 1 when none is stored.
std::uint8_t ui_font_size(Context& ctx);
// What the preferences runtime does when `interface.uiFontSize` changes.
void set_ui_font_size(Context& ctx, std::uint8_t step);
// The stored unscaled scale of a font, if any.
std::optional<float> base_scale(Context& ctx, std::string_view font_name);
// Records the font's current scale as its base and scales it for the
// current step.
void size_ui_font(Context& ctx, std::string_view font_name, FontData& data);

// Installs the interface fonts and families scaled for the current step,
// registers or refreshes UiFontSizePlugin, then hands over to the CJK
// fallback with `sources`. The fonts take effect from the next frame.
void install_fonts_with(Context& ctx, const cjk_fonts::Sources& sources);

// Rescales every font after a frame in which the step changed.
class UiFontSizePlugin final : public Plugin {
 public:
  UiFontSizePlugin(bool pending, std::uint8_t step) : pending_(pending), step_(step) {}
  std::string_view debug_name() const override { return "quorvantis-ui-font-size"; }
  void on_output(Context& ctx, FrameOutput& output) override;

  bool pending() const { return pending_; }
  std::uint8_t step() const { return step_; }
  void refresh(std::uint8_t step) {
    pending_ = true;
    step_ = step;
  }

 private:
  bool pending_;
  std::uint8_t step_;
};

}  // namespace quorvantis::ui::theme
