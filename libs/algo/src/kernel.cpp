#include "quorvantis/algo/kernel.h"

#include "quorvantis/algo/blur.h"
#include "quorvantis/algo/blur2.h"
#include "quorvantis/algo/color_to_alpha.h"
#include "quorvantis/algo/denoise.h"
#include "quorvantis/algo/gallery.h"
#include "quorvantis/algo/noise.h"
#include "quorvantis/algo/sharpen.h"

namespace quorvantis::algo {

namespace stylize {

std::vector<float> per_pixel(const image::Image& img, const Rect& tile, bool alpha,
                             base::par::FunctionRef<float(float)> rule) {
  std::vector<float> out = img.crop(tile);
  const std::size_t n = img.channels;
  if (n == 0) return out;
  const std::size_t colours = alpha ? n - 1 : n;
  for (std::size_t i = 0; i < out.size(); i += n)
    for (std::size_t c = 0; c < colours; ++c) out[i + c] = rule(out[i + c]);
  return out;
}

}  // namespace stylize

namespace {

using image::Image;
namespace f = filters;

struct Tile {
  const Image& img;
  const Rect& rect;
  const KernelContext& ctx;

  std::vector<float> operator()(const f::GaussianBlur& p) const {
    return blur::gaussian(img, rect, ctx.alpha, p.radius);
  }
  std::vector<float> operator()(const f::BoxBlur& p) const { return blur::boxed(img, rect, ctx.alpha, p.radius); }
  std::vector<float> operator()(const f::MotionBlur& p) const {
    return blur::motion(img, rect, ctx.alpha, p.angle, p.distance);
  }
  std::vector<float> operator()(const f::RadialBlur& p) const {
    return blur::radial(img, rect, ctx, p.method, p.quality, p.amount, p.centerX, p.centerY);
  }
  std::vector<float> operator()(const f::SurfaceBlur& p) const {
    return blur::surface(img, rect, ctx.alpha, p.radius, p.threshold);
  }
  std::vector<float> operator()(const f::UnsharpMask& p) const {
    return sharpen::unsharp(img, rect, ctx.alpha, p.amount, p.radius, p.threshold);
  }
  std::vector<float> operator()(const f::SmartSharpen& p) const {
    return sharpen::smart(img, rect, ctx.alpha, p.amount, p.radius, p.reduceNoise);
  }
  std::vector<float> operator()(const f::HighPass& p) const {
    return sharpen::high_pass(img, rect, ctx.alpha, p.radius);
  }
  std::vector<float> operator()(const f::AddNoise& p) const {
    return noise::add(img, rect, ctx.alpha, p.distribution, p.monochromatic, p.amount, p.seed);
  }
  std::vector<float> operator()(const f::Median& p) const { return noise::median(img, rect, false, p.radius, 0.0f); }
  std::vector<float> operator()(const f::DustAndScratches& p) const {
    return noise::median(img, rect, true, p.radius, p.threshold);
  }
  std::vector<float> operator()(const f::Solarize&) const {
    return stylize::per_pixel(img, rect, ctx.alpha, [](float v) { return stylize::solarize(v); });
  }
  std::vector<float> operator()(const f::Invert&) const {
    return stylize::per_pixel(img, rect, ctx.alpha, [](float v) { return stylize::invert(v); });
  }
  std::vector<float> operator()(const f::ReduceNoise& p) const {
    const denoise::Settings s{p.strength, p.preserveDetails, p.reduceColorNoise, p.sharpenDetails,
                              p.removeJpegArtifact};
    return denoise::reduce_noise(img, rect, ctx.mode, ctx.alpha, s);
  }
  std::vector<float> operator()(const f::SmartBlur& p) const {
    return blur2::smart_blur(img, rect, ctx.mode, ctx.alpha, p.quality, p.radius, p.threshold, p.mode);
  }
  std::vector<float> operator()(const f::LensBlur& p) const {
    const blur2::LensBlurParams lp{p.depthMap,      p.radius,      p.blades,       p.curvature,    p.rotation,
                                   p.focalDistance, p.brightness,  p.threshold,    p.noise,        p.seed,
                                   p.depth,         p.invertDepth, p.distribution, p.monochromatic};
    return blur2::lens_blur(img, rect, ctx.mode, ctx.alpha, lp);
  }
  std::vector<float> operator()(const f::ShapeBlur& p) const {
    return blur2::shape_blur(img, rect, ctx.alpha, p.shape, p.radius);
  }
  std::vector<float> operator()(const f::TiltShift& p) const {
    return gallery::tilt_shift(img, rect, ctx, p.blur, p.centerX, p.centerY, p.angle, p.focus, p.transition);
  }
  std::vector<float> operator()(const f::IrisBlur& p) const { return gallery::iris(img, rect, ctx, p.pins); }
  std::vector<float> operator()(const f::FieldBlur& p) const { return gallery::field(img, rect, ctx, p.pins); }
  std::vector<float> operator()(const f::SpinBlur& p) const { return gallery::spin(img, rect, ctx, p.pins); }
  std::vector<float> operator()(const f::PathBlur& p) const { return gallery::path(img, rect, ctx, p.paths); }
  std::vector<float> operator()(const f::ColorToAlpha& p) const {
    return color_to_alpha::color_to_alpha(img, rect, ctx, p.color, p.transparencyThreshold, p.opacityThreshold);
  }
  // The filters whose kernels are not built.
  template <class Other>
  std::vector<float> operator()(const Other&) const {
    return {};
  }
};

}  // namespace

std::vector<float> kernel(const FilterParams& params, const image::Image& img, const Rect& tile,
                          const KernelContext& ctx) {
  return std::visit(Tile{img, tile, ctx}, params.filter);
}

}  // namespace quorvantis::algo
