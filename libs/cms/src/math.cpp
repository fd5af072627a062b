#include "quorvantis/cms/math.h"

#include <cmath>

namespace quorvantis::cms::math {

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

Vec3 apply(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

double determinant(const Mat3& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

std::optional<Mat3> inverse(const Mat3& m) {
  const double det = determinant(m);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const Mat3 adj{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                 m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                 m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  Mat3 r{};
  for (int i = 0; i < 9; ++i) r[i] = adj[i] / det;
  return r;
}

std::optional<Mat3> rgb_to_xyz_matrix(const Xy& red, const Xy& green, const Xy& blue, const Vec3& white) {
  const Xy prim[3] = {red, green, blue};
  Mat3 p{};
  for (int j = 0; j < 3; ++j) {
    const double x = prim[j][0], y = prim[j][1];
    p[j] = x / y;
    p[3 + j] = 1.0;
    p[6 + j] = (1.0 - x - y) / y;
  }
  const auto inv = inverse(p);
  if (!inv) return std::nullopt;
  const Vec3 s = apply(*inv, white);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p[i * 3 + j] *= s[j];
  return p;
}

Mat3 bradford(const Vec3& source_white, const Vec3& destination_white) {
  constexpr Mat3 m{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
  constexpr Mat3 m_inv{0.9869929054667123,    -0.14705425642099013, 0.15996265166373125,
                       0.43230526972339456,   0.5183602715367776,   0.0492912282128556,
                       -0.008528664575177328, 0.04004282165408487,  0.9684866957875502};
  const Vec3 src = apply(m, source_white);
  const Vec3 dst = apply(m, destination_white);
  const Mat3 d{dst[0] / src[0], 0, 0, 0, dst[1] / src[1], 0, 0, 0, dst[2] / src[2]};
  return mul(m_inv, mul(d, m));
}

}  // namespace quorvantis::cms::math
