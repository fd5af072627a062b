#include "quorvantis/cms/intent.h"

#include <string>

#include "names.h"

namespace quorvantis::cms {

std::optional<Intent> parse_intent(std::string_view text) {
  const std::string key = detail::reduce_name(text);
  if (key.size() == 1) {
    if (key[0] >= '0' && key[0] <= '3') return static_cast<Intent>(key[0] - '0');
    return std::nullopt;
  }
  if (key == "perceptual") return Intent::Perceptual;
  if (key == "relative" || key == "colorimetric" || key == "relativecolorimetric") return Intent::RelativeColorimetric;
  if (key == "saturation") return Intent::Saturation;
  if (key == "absolute" || key == "absolutecolorimetric") return Intent::AbsoluteColorimetric;
  return std::nullopt;
}

}  // namespace quorvantis::cms
