#pragma once
// The session's colour settings: working spaces per colour family, the
// open policies, the mismatch questions, the intent and black-point
// compensation of conversions, the text blending gamma and the monitor
// profile. A plain value kept in the session's colour state and in
// "preferences.json" under "colorSettings"; it does not check its profile
// ids itself (validate_settings in color_cmds.h does).
//
// Thread rule: a value; the text gamma it mirrors is process-wide.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::engine::color_cmds {

// What the open policy does with a document's embedded profile.
enum class Policy : std::uint8_t { Preserve = 0, Convert = 1, Off = 2 };
inline constexpr std::array<std::string_view, 3> kPolicyNames{"preserve", "convert", "off"};
constexpr std::span<const std::string_view> enum_names(Policy) { return kPolicyNames; }

// A single-precision number: integers and floating point, but a value
// beyond the f32 range is refused rather than read as infinity, which would
// be written back as null and lose every setting at the next start.
struct F32RangeCodec {
  static base::json::Result<float> read(const base::json::Value& v, base::json::Context ctx);
  static std::string expecting() { return "f32"; }
  static void write(base::json::Writer& w, const float& v);
  static void debug(std::string& out, const float& v);
};

struct ColorSettings {
  std::string working_rgb = "srgb";
  std::string working_cmyk = "fogra39";
  std::string working_gray = "sgray";
  Policy policy_rgb = Policy::Preserve;
  Policy policy_cmyk = Policy::Preserve;
  Policy policy_gray = Policy::Preserve;
  bool ask_on_mismatch = true;
  bool ask_on_paste = true;   // kept, edited and reported only
  bool ask_on_missing = false;
  std::string intent = "perceptual";
  bool bpc = true;
  bool dither = true;  // kept, edited and reported only
  float blend_text_gamma = 1.45f;
  std::string monitor_profile = "auto";

  static ColorSettings default_() { return {}; }

  static constexpr std::string_view type_name = "ColorSettings";
  static constexpr auto fields() {
    using prefs::pref;
    return std::tuple{
        pref<&ColorSettings::working_rgb>("workingRgb"),
        pref<&ColorSettings::working_cmyk>("workingCmyk"),
        pref<&ColorSettings::working_gray>("workingGray"),
        pref<&ColorSettings::policy_rgb>("policyRgb"),
        pref<&ColorSettings::policy_cmyk>("policyCmyk"),
        pref<&ColorSettings::policy_gray>("policyGray"),
        pref<&ColorSettings::ask_on_mismatch>("askOnMismatch"),
        pref<&ColorSettings::ask_on_paste>("askOnPaste"),
        pref<&ColorSettings::ask_on_missing>("askOnMissing"),
        pref<&ColorSettings::intent>("intent"),
        pref<&ColorSettings::bpc>("bpc"),
        pref<&ColorSettings::dither>("dither"),
        base::field_with<F32RangeCodec>("blendTextGamma", &ColorSettings::blend_text_gamma)
            .or_default(&prefs::detail::factory_member<&ColorSettings::blend_text_gamma>),
        pref<&ColorSettings::monitor_profile>("monitorProfile")};
  }
  bool operator==(const ColorSettings&) const = default;
};

// The in-memory JSON value: fourteen keys in byte order, the gamma widened
// to 64 bits (a value that is not finite becomes null).
base::json::Value settings_to_json(const ColorSettings& settings);
// Reads an object (absent keys take their defaults, unknown keys are
// skipped) or an array of up to fourteen values in declaration order; the
// reader's standard texts on failure.
std::expected<ColorSettings, std::string> settings_from_json(const base::json::Value& value);

// Sets the process-wide text gamma from the settings: clamped to 1.0..2.2,
// 1.45 when not finite.
void apply_text_gamma(const ColorSettings& settings);

// Loading "preferences.json": when its object has "colorSettings", the
// settings read from it (the defaults when they cannot be read) replace
// `settings` and the text gamma follows; otherwise nothing changes. Text
// that is not a JSON object changes nothing either.
void load_from_preferences_text(ColorSettings& settings, std::string_view file_text);
// Adds "colorSettings" to the compact text of a preferences object.
void append_to_preferences_text(std::string& file_text, const ColorSettings& settings);

}  // namespace quorvantis::engine::color_cmds
