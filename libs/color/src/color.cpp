#include "quorvantis/color/color.h"

#include "quorvantis/color/convert.h"

namespace quorvantis::color {

std::array<float, 3> Color::to_rgb(const convert::CmykSpace* cmyk) const {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {c[0], c[0], c[0]};
    case ColorMode::Cmyk: return convert::cmyk_to_rgb(c, cmyk);
    case ColorMode::Lab:
      return convert::lab_to_srgb(100.0f * c[0], 255.0f * c[1] - 128.0f, 255.0f * c[2] - 128.0f);
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return {c[0], c[1], c[2]};
}

}  // namespace quorvantis::color
