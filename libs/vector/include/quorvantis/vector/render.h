#pragma once
// Shape layers into pixels: the fill and the stroke of a ShapeLayer rendered
// into a new sparse Surface of any pixel format.
//
// Colours are evaluated as straight sRGB RGBA per pixel and converted to the
// target colour mode only when samples are written. Work goes band by band
// along the 256-row tile grid on the shared pool, and only tile pieces that
// hold a visible pixel are written, so untouched tiles never exist.

#include <optional>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/doc/shape.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"
#include "quorvantis/vector/paint.h"
#include "quorvantis/vector/raster.h"

namespace quorvantis::vector {

using geom::Rect;
using ::quorvantis::raster::PixelFormat;
using ::quorvantis::raster::Surface;

// One tile piece of a band: a rectangle and its interleaved samples in the
// target format, normalised 0..1, rows from the top.
struct Piece {
  Rect rect;
  std::vector<float> samples;
};

// Turns a band into its pieces; called from several threads at once.
using BandProducer = base::par::FunctionRef<std::vector<Piece>(const Rect&)>;

// Cuts `rect` into bands along the surface's 256-row tile rows, produces up
// to twice the pool's thread count of them at once, and writes their pieces
// into the surface on the calling thread, in band order.
void render_bands(Surface& surface, const Rect& rect, BandProducer producer);

// A shape layer prepared for rendering; never changed afterwards, so it may
// render from several threads at once.
struct CompiledShape {
  struct FillPart {
    Rasterizer coverage;
    Paint paint;
  };
  struct StrokePart {
    Rasterizer coverage;
    Paint paint;
    float opacity = 1;  // at most 1
  };

  std::optional<FillPart> fill;
  // Present when the stroke's width and opacity are both above 0.
  std::optional<StrokePart> stroke;
  // The fill area clipping an Inside or Outside stroke of an all-closed path.
  std::optional<Rasterizer> stroke_clip;
  bool clip_inside = false;  // keep the stroke inside the clip (else outside)
  // Pixels outside which the shape draws nothing; none when it draws nothing.
  std::optional<Rect> bounds;

  // `reference` is the box of gradients not aligned with the layer; CMYK
  // paint colours convert through `cmyk` (none: the default transforms).
  static CompiledShape create(const doc::vector::ShapeLayer& shape, const Rect& reference, double flatness,
                              const color::convert::CmykSpace* cmyk = nullptr);

  // A new surface of `format` (transparent default, no tiles) holding the
  // shape's pixels inside `rect`.
  Surface render(const PixelFormat& format, const Rect& rect) const;
  // Straight RGBA per pixel of `rect`, rows from the top: the fill, with the
  // stroke composited over it.
  std::vector<Rgba> render_rgba(const Rect& rect) const;
};

// The shape compiled at flatness 0.01 with `rect` as reference box and
// rendered over `rect`.
Surface render_shape(const doc::vector::ShapeLayer& shape, const PixelFormat& format, const Rect& rect,
                     const color::convert::CmykSpace* cmyk = nullptr);

}  // namespace quorvantis::vector
