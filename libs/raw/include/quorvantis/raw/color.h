#pragma once
// Camera colour in the DNG model: per-illuminant colour matrices (XYZ to
// camera), camera calibrations and optional forward matrices, interpolated by
// colour temperature; the white-point search between a camera neutral and a
// chromaticity; and the matrix from white-balanced camera RGB to XYZ D50.
// Matrices are 3 x 3 doubles, row-major, applied to column vectors. Every
// function is pure; failure is an absent result or a documented fallback.

#include <array>
#include <optional>
#include <vector>

namespace quorvantis::raw::color {

using Mat3 = std::array<double, 9>;
using Vec3 = std::array<double, 3>;

struct Xy {
  double x = 0, y = 0;
  bool operator==(const Xy&) const = default;
};

struct Calibration {
  std::optional<Mat3> forward_matrix;  // balanced camera RGB -> XYZ D50
  double temperature = 0;              // kelvin
  Mat3 color_matrix{};                 // XYZ -> camera RGB
  Mat3 camera_calibration{};           // identity when the file has none
  bool operator==(const Calibration&) const = default;
};

struct InterpolatedCalibration {
  std::optional<Mat3> forward_matrix;
  Mat3 xyz_to_camera{};       // AB x CC x CM
  Mat3 analog_calibration{};  // AB x CC
};

struct ColorInfo {
  std::optional<Vec3> analog_balance;
  std::optional<Vec3> as_shot_neutral;
  std::optional<Xy> as_shot_white_xy;
  std::vector<Calibration> calibrations;  // ascending temperature, at most two
  std::optional<Vec3> as_shot_multipliers;

  std::optional<InterpolatedCalibration> at(double temperature) const;
  Xy neutral_to_xy(const Vec3& neutral) const;
  std::optional<Vec3> xy_to_neutral(Xy white) const;
  std::optional<Mat3> balanced_to_xyz_d50(const Vec3& neutral) const;

  bool operator==(const ColorInfo&) const = default;
};

inline constexpr Xy kD50{0.3457, 0.3585};
inline constexpr Xy kD65{0.3127, 0.329};
inline constexpr Mat3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// McCamy's approximation, clamped to 2000..50000 K; 5000 K where undefined.
double temperature_of(Xy c);
// XYZ of a white of chromaticity c, with Y = 1.
Vec3 xyz_of(Xy c);
// Weight of the first calibration at temperature t (linear in 1/t).
double first_weight(const ColorInfo& info, double t);

Mat3 mul(const Mat3& a, const Mat3& b);
Vec3 mat_vec(const Mat3& m, const Vec3& v);
Mat3 diag(double a, double b, double c);
std::optional<Mat3> invert(const Mat3& m);
Mat3 bradford(const Vec3& source_white, const Vec3& destination_white);
Mat3 rgb_to_xyz(Xy red, Xy green, Xy blue, Xy white);
Mat3 srgb_to_xyz_d50();
Mat3 xyz_d50_to_prophoto();

}  // namespace quorvantis::raw::color
