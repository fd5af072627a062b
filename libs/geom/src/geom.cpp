#include "quorvantis/geom/geom.h"

#include <cmath>

namespace quorvantis::geom {

Affine Affine::rotate(double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  return {{c, s, -s, c, 0, 0}};
}

std::optional<Affine> Affine::inverse() const {
  double det = m[0] * m[3] - m[2] * m[1];
  // A NaN determinant fails the test and inverts to non-numbers, as intended.
  if (std::fabs(det) < 1e-12) return std::nullopt;
  double k = 1.0 / det;
  return Affine{{m[3] * k, -m[1] * k, -m[2] * k, m[0] * k, (m[2] * m[5] - m[3] * m[4]) * k,
                 (m[1] * m[4] - m[0] * m[5]) * k}};
}

}  // namespace quorvantis::geom
