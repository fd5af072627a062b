#include "quorvantis/doc/vector.h"

#include "quorvantis/base/json.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/doc/shape.h"

namespace quorvantis::doc::vector {

std::vector<Segment> Subpath::segments() const {
  const std::size_t n = knots.size();
  std::vector<Segment> out;
  if (n < 2) return out;
  const std::size_t count = closed ? n : n - 1;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Knot& a = knots[i];
    const Knot& b = knots[(i + 1) % n];
    out.push_back(Segment{a.anchor, a.out_ctrl, b.in_ctrl, b.anchor});
  }
  return out;
}

std::optional<Box> Path::control_bounds() const {
  std::optional<Box> box;
  for (const Subpath& sp : subpaths) {
    for (const Knot& k : sp.knots) {
      if (!box) box = Box{k.anchor.x, k.anchor.y, k.anchor.x, k.anchor.y};
      for (const Point& p : {k.anchor, k.in_ctrl, k.out_ctrl}) {
        (*box)[0] = base::nan_min((*box)[0], p.x);
        (*box)[1] = base::nan_min((*box)[1], p.y);
        (*box)[2] = base::nan_max((*box)[2], p.x);
        (*box)[3] = base::nan_max((*box)[3], p.y);
      }
    }
  }
  return box;
}

Path Path::transform(const geom::Affine& m) const {
  Path out = *this;
  for (Subpath& sp : out.subpaths) {
    for (Knot& k : sp.knots) {
      k.anchor = m.apply(k.anchor);
      k.in_ctrl = m.apply(k.in_ctrl);
      k.out_ctrl = m.apply(k.out_ctrl);
    }
  }
  return out;
}

}  // namespace quorvantis::doc::vector

QV_DOC_PATH_JSON(QV_JSON_INSTANCE)
QV_DOC_SHAPE_JSON(QV_JSON_INSTANCE)
