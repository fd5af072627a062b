#include <nlohmann/json.hpp>

#include "color_params.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/services.h"

namespace quorvantis::engine {

using color::ColorMode;
using color_cmds::ProfilePtr;

namespace {

// The setting's profile when it has the mode's colour space, else the
// built-in default; broken settings are not reported here.
ProfilePtr working_setting_or_default(const std::string& id, ColorMode mode) {
  auto p = color_cmds::resolve_profile(id, nullptr, mode);
  if (p && (*p)->color_space == color_cmds::space_of_mode(mode)) return *p;
  return color_cmds::working_profile(mode);
}

struct Family {
  color_cmds::Policy policy;
  bool lab = false;
};

Family family_of(const color_cmds::ColorSettings& s, ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return {s.policy_gray};
    case ColorMode::Cmyk:
      return {s.policy_cmyk};
    case ColorMode::Lab:
      return {color_cmds::Policy::Preserve, true};
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      break;
  }
  return {s.policy_rgb};
}

}  // namespace

namespace color_cmds {

base::json::Value merge(base::json::Value a, const base::json::Value& b) {
  if (!a.is_object() || !b.is_object()) return a;
  for (const auto& [key, value] : b.items()) a[key] = value;
  return a;
}

}  // namespace color_cmds

base::json::Value ColorState::open_policy(doc::Document& document) const {
  using base::json::Value;
  const Family family = family_of(settings, document.mode);
  if (family.lab) return Value{{"action", "kept"}};
  const ProfilePtr working_profile = working(document.mode);
  const std::string policy(color_cmds::kPolicyNames[static_cast<std::size_t>(family.policy)]);

  ProfilePtr embedded;
  if (document.icc_profile) {
    auto parsed = color_cmds::profile_from_bytes(document.icc_profile);
    if (parsed && (*parsed)->color_space == color_cmds::space_of_mode(document.mode)) embedded = *parsed;
  }
  if (embedded) {
    bool same = embedded->same_colors(*working_profile);
    Value report{{"embedded", embedded->description},
                 {"working", working_profile->description},
                 {"mismatch", !same},
                 {"policy", policy}};
    // Linear light is what a float document is meant to hold.
    if (document.depth == color::SampleType::F32 &&
        embedded->same_colors(*cms::builtin::profile(cms::builtin::Builtin::LinearSrgb)))
      same = true;
    if (same) return color_cmds::merge(std::move(report), Value{{"action", "kept"}});
    std::string action = "kept";
    switch (family.policy) {
      case color_cmds::Policy::Preserve:
        break;
      case color_cmds::Policy::Convert:
        // A refused conversion has changed nothing: the document is kept.
        if (color_cmds::convert_document(document, *working_profile, color_cmds::settings_intent(settings),
                                         settings.bpc))
          action = "converted";
        break;
      case color_cmds::Policy::Off:
        document.icc_profile.reset();
        action = "discarded";
        break;
    }
    return color_cmds::merge(std::move(report), Value{{"action", action}, {"ask", settings.ask_on_mismatch}});
  }

  std::string action = "untagged";
  if (family.policy != color_cmds::Policy::Off &&
      working_profile->content_hash() != color_cmds::working_profile(document.mode)->content_hash()) {
    document.icc_profile = working_profile->to_bytes();
    action = "assigned";
  }
  return Value{{"action", action},
               {"working", working_profile->description},
               {"policy", policy},
               {"ask", settings.ask_on_missing},
               {"missing", true}};
}

ProfilePtr ColorState::working(ColorMode mode) const {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return working_setting_or_default(settings.working_gray, mode);
    case ColorMode::Cmyk:
      return working_setting_or_default(settings.working_cmyk, mode);
    case ColorMode::Lab:
      return color_cmds::working_profile(mode);
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      break;
  }
  return working_setting_or_default(settings.working_rgb, mode);
}

std::expected<ProfilePtr, EngineError> ColorState::resolve(std::string_view id, const doc::Document* document,
                                                           std::optional<ColorMode> mode) const {
  if (id == "working" || id == "default") return working(mode ? *mode : document ? document->mode : ColorMode::Rgb);
  if (id == "workingRgb" || id == "working-rgb") return working_setting_or_default(settings.working_rgb, ColorMode::Rgb);
  if (id == "workingCmyk" || id == "working-cmyk") return working_setting_or_default(settings.working_cmyk, ColorMode::Cmyk);
  if (id == "workingGray" || id == "working-gray")
    return working_setting_or_default(settings.working_gray, ColorMode::Grayscale);
  return color_cmds::resolve_profile(id, document, mode);
}

}  // namespace quorvantis::engine
