#pragma once
// The colour engine as the colour primitives see it. The primitives cannot
// link this library, so they reach it through the seam of
// quorvantis/color/cms_seam.h; a program installs it once at start-up,
// before its first CMYK conversion, and from then on CMYK conversions go
// through real ICC transforms instead of formulas.

#include <memory>

#include "quorvantis/color/cms_seam.h"

namespace quorvantis::cms {

// The process-wide engine: profiles parsed by Profile::parse, built-ins by
// id or alias, transforms from the shared transform cache.
std::shared_ptr<const color::CmsEngine> color_engine();

// install_cms_engine(color_engine()).
void install_into_color();

}  // namespace quorvantis::cms
