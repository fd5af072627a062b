#pragma once
// The blur gallery. Tilt-Shift, Iris and Field Blur give every pixel its own
// Gaussian sigma from the filter's geometry and blend seven blurred copies
// of the window (sigmas 0 and sigmax / 32 up to sigmax), so a tile costs at
// most seven box-pass blurs whatever the variety of sigmas. Spin and Path
// Blur average 2 to 64 bilinear samples along an arc or a path direction
// through each affected pixel.
//
// Positions are fractions of the run's bounds from its top-left corner,
// sizes fractions of its shorter side D; pixels are taken at their centres.
// Averages are alpha-premultiplied when the run has alpha. Pure; per tile.

#include <array>
#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/algo/params_ext.h"

namespace quorvantis::algo::gallery {

// A sharp band through the centre at `angle` of half-width focus x D, the
// blur easing in over transition x D to sigma 0.6 x blur.
std::vector<float> tilt_shift(const image::Image& src, const Rect& out, const KernelContext& ctx, float blur,
                              float centerX, float centerY, float angle, float focus, float transition);
// Sharp inside each pin's feathered ellipse; the sharpest pin wins.
std::vector<float> iris(const image::Image& src, const Rect& out, const KernelContext& ctx,
                        const std::vector<params_ext::IrisPin>& pins);
// An inverse-square weighted average of the pins' blurs.
std::vector<float> field(const image::Image& src, const Rect& out, const KernelContext& ctx,
                         const std::vector<params_ext::FieldPin>& pins);
// Pixels inside a pin's ellipse turned about its centre; the first pin that
// holds a pixel acts on it.
std::vector<float> spin(const image::Image& src, const Rect& out, const KernelContext& ctx,
                        const std::vector<params_ext::SpinPin>& pins);
// Every pixel smeared along the nearby paths' direction by their speed.
std::vector<float> path(const image::Image& src, const Rect& out, const KernelContext& ctx,
                        const std::vector<params_ext::BlurPath>& paths);

// The seven blur levels for a largest sigma.
std::array<float, 7> levels(float sigma_max);

}  // namespace quorvantis::algo::gallery
