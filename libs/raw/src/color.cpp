#include "quorvantis/raw/color.h"

#include <algorithm>
#include <cmath>

namespace quorvantis::raw::color {

namespace {

constexpr double kMinY = 0.000001;
constexpr double kTiny = 0.000000001;
constexpr Vec3 kD50White{0.3457 / 0.3585, 1, 0.2958 / 0.3585};
constexpr Vec3 kD65White{0.3127 / 0.329, 1, 0.3583 / 0.329};
constexpr Vec3 kAdaptationWhite{0.9642, 1, 0.8249};
constexpr Mat3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

Mat3 blend(double w, const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 9; ++i) r[i] = w * a[i] + (1 - w) * b[i];
  return r;
}

}  // namespace

double temperature_of(Xy c) {
  double n = (c.x - 0.332) / (0.1858 - c.y);
  double t = 449 * n * n * n + 3525 * n * n + 6823.3 * n + 5520.33;
  if (!std::isfinite(t)) return 5000;
  return std::min(50000.0, std::max(2000.0, t));
}

Vec3 xyz_of(Xy c) {
  double y = std::max(c.y, kMinY);
  return {c.x / y, 1, (1 - c.x - c.y) / y};
}

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

Vec3 mat_vec(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Mat3 diag(double a, double b, double c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }

std::optional<Mat3> invert(const Mat3& m) {
  double c00 = m[4] * m[8] - m[5] * m[7];
  double c01 = m[3] * m[8] - m[5] * m[6];
  double c02 = m[3] * m[7] - m[4] * m[6];
  double det = m[0] * c00 - m[1] * c01 + m[2] * c02;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  double k = 1 / det;
  Mat3 r{c00 * k,
         -(m[1] * m[8] - m[2] * m[7]) * k,
         (m[1] * m[5] - m[2] * m[4]) * k,
         -c01 * k,
         (m[0] * m[8] - m[2] * m[6]) * k,
         -(m[0] * m[5] - m[2] * m[3]) * k,
         c02 * k,
         -(m[0] * m[7] - m[1] * m[6]) * k,
         (m[0] * m[4] - m[1] * m[3]) * k};
  for (double v : r)
    if (!std::isfinite(v)) return std::nullopt;
  return r;
}

Mat3 bradford(const Vec3& source, const Vec3& destination) {
  auto bi = invert(kBradford);
  if (!bi) return kIdentity;
  Vec3 s = mat_vec(kBradford, source);
  if (std::abs(s[2]) < kTiny || std::abs(s[0]) < kTiny || std::abs(s[1]) < kTiny) return kIdentity;
  Vec3 d = mat_vec(kBradford, destination);
  return mul(mul(*bi, diag(d[0] / s[0], d[1] / s[1], d[2] / s[2])), kBradford);
}

Mat3 rgb_to_xyz(Xy red, Xy green, Xy blue, Xy white) {
  Vec3 r = xyz_of(red), g = xyz_of(green), b = xyz_of(blue);
  Mat3 p{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  auto pi = invert(p);
  if (!pi) return kIdentity;
  Vec3 s = mat_vec(*pi, xyz_of(white));
  return mul(p, diag(s[0], s[1], s[2]));
}

Mat3 srgb_to_xyz_d50() {
  return mul(bradford(kD65White, kD50White), rgb_to_xyz({0.64, 0.33}, {0.3, 0.6}, {0.15, 0.06}, kD65));
}

Mat3 xyz_d50_to_prophoto() {
  return invert(rgb_to_xyz({0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}, kD50)).value_or(kIdentity);
}

double first_weight(const ColorInfo& info, double t) {
  if (info.calibrations.size() < 2) return 1;
  double t1 = info.calibrations[0].temperature, t2 = info.calibrations[1].temperature;
  if (t <= t1 || std::abs(t1 - t2) <= 1) return 1;
  if (t >= t2) return 0;
  double w = (1 / t - 1 / t2) / (1 / t1 - 1 / t2);
  return std::min(1.0, std::max(0.0, w));
}

std::optional<InterpolatedCalibration> ColorInfo::at(double t) const {
  if (calibrations.empty()) return std::nullopt;
  const Calibration& c1 = calibrations[0];
  InterpolatedCalibration out;
  Mat3 cm = c1.color_matrix, cc = c1.camera_calibration;
  out.forward_matrix = c1.forward_matrix;
  if (calibrations.size() >= 2) {
    const Calibration& c2 = calibrations[1];
    double w = first_weight(*this, t);
    cm = blend(w, c1.color_matrix, c2.color_matrix);
    cc = blend(w, c1.camera_calibration, c2.camera_calibration);
    out.forward_matrix.reset();
    if (c1.forward_matrix && c2.forward_matrix) out.forward_matrix = blend(w, *c1.forward_matrix, *c2.forward_matrix);
  }
  Mat3 ab = analog_balance ? diag((*analog_balance)[0], (*analog_balance)[1], (*analog_balance)[2]) : kIdentity;
  out.analog_calibration = mul(ab, cc);
  out.xyz_to_camera = mul(out.analog_calibration, cm);
  return out;
}

Xy ColorInfo::neutral_to_xy(const Vec3& n) const {
  Xy c = kD50;
  Xy next = c;
  for (int round = 0; round < 30; ++round) {
    auto cal = at(temperature_of(c));
    if (!cal) return c;
    auto k = invert(cal->xyz_to_camera);
    if (!k) return c;
    Vec3 xyz = mat_vec(*k, n);
    double s = xyz[0] + xyz[1] + xyz[2];
    if (!(s > kTiny) || !std::isfinite(s)) return c;
    next = {xyz[0] / s, xyz[1] / s};
    if (!(next.x >= 0 && next.x < 1) || !(next.y >= 0 && next.y < 1)) return c;
    if (std::abs(next.x - c.x) + std::abs(next.y - c.y) < 0.0000001) return next;
    c = next;
  }
  return next;
}

std::optional<Vec3> ColorInfo::xy_to_neutral(Xy white) const {
  auto cal = at(temperature_of(white));
  if (!cal) return std::nullopt;
  Vec3 v = mat_vec(cal->xyz_to_camera, xyz_of(white));
  double m = std::max({v[0], v[1], v[2]});
  if (!(m > kTiny)) return std::nullopt;
  for (double c : v)
    if (!std::isfinite(c) || !(c > 0)) return std::nullopt;
  return Vec3{v[0] / m, v[1] / m, v[2] / m};
}

std::optional<Mat3> ColorInfo::balanced_to_xyz_d50(const Vec3& n) const {
  for (double c : n)
    if (!(c > 0)) return std::nullopt;
  double m = std::max({n[0], n[1], n[2]});
  Vec3 nn{n[0] / m, n[1] / m, n[2] / m};
  Xy white = neutral_to_xy(n);
  auto cal = at(temperature_of(white));
  if (!cal) return std::nullopt;
  Mat3 r;
  if (cal->forward_matrix) {
    auto q = invert(cal->analog_calibration);
    if (!q) return std::nullopt;
    Vec3 ref = mat_vec(*q, n);
    for (double c : ref)
      if (!(c > 0)) return std::nullopt;
    r = mul(mul(mul(*cal->forward_matrix, diag(1 / ref[0], 1 / ref[1], 1 / ref[2])), *q), diag(nn[0], nn[1], nn[2]));
  } else {
    auto k = invert(cal->xyz_to_camera);
    if (!k) return std::nullopt;
    Mat3 a = bradford(xyz_of(white), kAdaptationWhite);
    r = mul(mul(a, *k), diag(nn[0], nn[1], nn[2]));
  }
  double s = r[3] + r[4] + r[5];
  if (!(s > kTiny) || !std::isfinite(s)) return std::nullopt;
  for (double& v : r) v /= s;
  return r;
}

}  // namespace quorvantis::raw::color
