#include "quorvantis/cms/profile.h"
#include "quorvantis/engine/color_cmds.h"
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

}  // namespace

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
