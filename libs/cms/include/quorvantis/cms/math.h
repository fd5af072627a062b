#pragma once
// Colour-science helpers in double precision. Matrices are row-major and act
// on column vectors (result = M x v).

#include <array>
#include <optional>

namespace quorvantis::cms::math {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;
using Xy = std::array<double, 2>;  // a chromaticity (x, y)

inline constexpr Vec3 kD50{0.9642, 1.0, 0.8249};
inline constexpr Mat3 kIdentity3{1, 0, 0, 0, 1, 0, 0, 0, 1};

Mat3 mul(const Mat3& a, const Mat3& b);
Vec3 apply(const Mat3& m, const Vec3& v);
double determinant(const Mat3& m);
// The adjugate over the determinant; none when the determinant is not finite
// or its magnitude is below 1e-12.
std::optional<Mat3> inverse(const Mat3& m);

// The RGB-to-XYZ matrix of three primaries under a white given as XYZ
// (columns red, green, blue); none when the primaries are degenerate.
std::optional<Mat3> rgb_to_xyz_matrix(const Xy& red, const Xy& green, const Xy& blue, const Vec3& white);

// Bradford chromatic adaptation from one white to another (both XYZ).
Mat3 bradford(const Vec3& source_white, const Vec3& destination_white);

}  // namespace quorvantis::cms::math
