#include "quorvantis/compose/render_modes.h"

#include "quorvantis/doc/document.h"

namespace quorvantis::compose {

RenderModes RenderModes::of(const doc::Document& document) {
  RenderModes modes;
  modes.hdr = document.depth == color::SampleType::F32;
  modes.lab_mix = document.mode == color::ColorMode::Lab;
  if (document.mode == color::ColorMode::Cmyk)
    modes.cmyk = color::convert::CmykSpace::for_profile(document.icc_profile);
  return modes;
}

}  // namespace quorvantis::compose
