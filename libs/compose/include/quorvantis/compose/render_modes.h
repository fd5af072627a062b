#pragma once
// How one render does its arithmetic, decided by the document once: whether
// the blend modes that clip at 1 keep values above it, whether Normal mixes
// in Lab, and which CMYK space colours convert through. The value travels
// in the render context and is handed to every routine that blends or
// converts, so work the pool runs on any thread computes exactly as the
// render's own thread does. Immutable once made; copies share the space.

#include <memory>

#include "quorvantis/color/convert.h"

namespace quorvantis::doc {
struct Document;
}

namespace quorvantis::compose {

struct RenderModes {
  // A 32-bit float document: LinearDodge and Divide are not capped at 1.
  bool hdr = false;
  // A Lab document: Normal mixes backdrop and source in Lab.
  bool lab_mix = false;
  // A CMYK document's own profile; none converts through the default
  // transforms.
  std::shared_ptr<const color::convert::CmykSpace> cmyk;

  // The modes of rendering `document`: hdr for F32, lab_mix for Lab, and
  // for a CMYK document the space of its profile (which may be none).
  static RenderModes of(const doc::Document& document);

  const color::convert::CmykSpace* cmyk_space() const { return cmyk.get(); }
};

}  // namespace quorvantis::compose
