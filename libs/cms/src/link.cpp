// Joining two profiles at the connection space: PCS conversion, the white
// scaling of absolute colorimetric rendering and black-point compensation.

#include <algorithm>
#include <cmath>
#include <string>

#include "quorvantis/base/debug.h"
#include "quorvantis/cms/transform.h"

namespace quorvantis::cms::transform {

using pipeline::Pipeline;
using pipeline::Stage;
using profile::ColorSpace;
using profile::Pcs;
using profile::Profile;
using profile::ProfileClass;

namespace {

bool refused_class(const Profile& p) {
  const auto k = p.profile_class.kind;
  return (k == ProfileClass::Kind::DeviceLink || k == ProfileClass::Kind::Abstract ||
          k == ProfileClass::Kind::NamedColor) &&
         p.color_space != ColorSpace::Lab;
}

// The white used for absolute colorimetric: version 2 display profiles are
// taken as D50 whatever their media white says.
math::Vec3 absolute_white(const Profile& p) {
  if (p.version[0] < 4 && p.profile_class == ProfileClass::Display) return math::kD50;
  return p.white_point;
}

bool positive_finite(const math::Vec3& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x) && x > 0.0; });
}

void scaling_join(std::vector<Stage>& out, Pcs pre, Pcs post, const math::Vec3& scale, const math::Vec3& offset) {
  if (pre == Pcs::Lab) out.push_back(Stage::LabToXyz{});
  out.push_back(Stage::Matrix{{scale[0], 0.0, 0.0, 0.0, scale[1], 0.0, 0.0, 0.0, scale[2]},
                              {offset[0], offset[1], offset[2]},
                              3,
                              3});
  if (post == Pcs::Lab) out.push_back(Stage::XyzToLab{});
}

void plain_join(std::vector<Stage>& out, Pcs pre, Pcs post) {
  if (pre == Pcs::Lab && post == Pcs::Xyz) out.push_back(Stage::LabToXyz{});
  if (pre == Pcs::Xyz && post == Pcs::Lab) out.push_back(Stage::XyzToLab{});
}

}  // namespace

std::size_t channel_count(const ColorSpace& space) { return space.channels().value_or(0); }

std::optional<std::vector<float>> device_white(const ColorSpace& space) {
  switch (space.kind) {
    case ColorSpace::Kind::Lab: return std::vector<float>{1.0f, 0.5f, 0.5f};
    case ColorSpace::Kind::Rgb: return std::vector<float>{1.0f, 1.0f, 1.0f};
    case ColorSpace::Kind::Gray: return std::vector<float>{1.0f};
    case ColorSpace::Kind::Cmyk: return std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f};
    case ColorSpace::Kind::Cmy: return std::vector<float>{0.0f, 0.0f, 0.0f};
    default: return std::nullopt;
  }
}

double measure_black_point(const Profile& profile, std::vector<Stage> stages, Pcs pcs, std::span<const float> device) {
  const std::size_t n = std::min(channel_count(profile.color_space), pipeline::kMaxChannels);
  const Pipeline p = Pipeline::from_stages(std::move(stages), n);
  std::array<float, pipeline::kMaxChannels> in{}, out{};
  std::copy_n(device.begin(), std::min(device.size(), n), in.begin());
  p.eval(in, out);
  double y;
  if (pcs == Pcs::Lab) {
    const double f = (static_cast<double>(out[0]) + 16.0) / 116.0;
    const double f3 = f * f * f;
    y = f3 > 0.008856451679035631 ? f3 : (116.0 * f - 16.0) / 903.2962962962963;
  } else {
    y = static_cast<double>(out[1]);
  }
  // A NaN black would spread through the compensation matrix; count it as 0.
  if (!(y > 0.0)) return 0.0;
  return std::min(y, 0.5);
}

CmsResult<double> black_point(const Profile& profile, Intent intent) {
  const auto kind = profile.color_space.kind;
  if (kind == ColorSpace::Kind::Xyz || kind == ColorSpace::Kind::Lab) return 0.0;
  const bool has_tables = std::any_of(profile.a2b.begin(), profile.a2b.end(), [](const auto& l) { return l.has_value(); });
  if (has_tables && profile.version[0] >= 4 && (intent == Intent::Perceptual || intent == Intent::Saturation))
    return 0.0034731;  // Y of the version 4 perceptual reference medium black
  auto pre = profile.device_to_pcs(intent);
  if (!pre) return std::unexpected(pre.error());

  const std::size_t n = std::min(channel_count(profile.color_space), pipeline::kMaxChannels);
  std::array<float, pipeline::kMaxChannels> black{};
  if (has_tables && kind != ColorSpace::Kind::Rgb && kind != ColorSpace::Kind::Gray) {
    auto post = profile.pcs_to_device(intent == Intent::Saturation ? Intent::Saturation : Intent::RelativeColorimetric);
    if (post) {
      std::vector<Stage> stages;
      if (post->pcs == Pcs::Xyz) stages.push_back(Stage::LabToXyz{});
      stages.insert(stages.end(), post->stages.begin(), post->stages.end());
      const Pipeline p = Pipeline::from_stages(std::move(stages), 3);
      std::array<float, pipeline::kMaxChannels> lab{}, out{};
      p.eval(lab, out);
      std::copy_n(out.begin(), n, black.begin());
    } else {
      std::fill_n(black.begin(), n, 1.0f);
    }
  }
  return measure_black_point(profile, std::move(pre->stages), pre->pcs, std::span<const float>(black.data(), n));
}

CmsResult<std::vector<Stage>> link_stages(const Profile& source, const Profile& destination, Intent intent,
                                          bool black_point_compensation) {
  for (const Profile* p : {&source, &destination})
    if (refused_class(*p))
      return std::unexpected(
          CmsError::unsupported(profile::debug_name(p->profile_class) + " profiles cannot be used as a source or destination"));
  auto pre = source.device_to_pcs(intent);
  if (!pre) return std::unexpected(pre.error());
  auto post = destination.pcs_to_device(intent);
  if (!post) return std::unexpected(post.error());

  std::vector<Stage> out = std::move(pre->stages);
  if (intent == Intent::AbsoluteColorimetric) {
    const math::Vec3 ws = absolute_white(source), wd = absolute_white(destination);
    if (!positive_finite(ws) || !positive_finite(wd))
      return std::unexpected(CmsError::invalid("absolute colorimetric needs a positive media white point (source " +
                                               base::debug_text(ws) + ", destination " + base::debug_text(wd) + ")"));
    const math::Vec3 s{ws[0] / wd[0], ws[1] / wd[1], ws[2] / wd[2]};
    if (std::all_of(s.begin(), s.end(), [](double v) { return std::fabs(v - 1.0) < 1e-6; }))
      plain_join(out, pre->pcs, post->pcs);
    else
      scaling_join(out, pre->pcs, post->pcs, s, {0.0, 0.0, 0.0});
  } else if (black_point_compensation) {
    auto bs = black_point(source, intent);
    if (!bs) return std::unexpected(bs.error());
    auto bd = black_point(destination, intent);
    if (!bd) return std::unexpected(bd.error());
    if (std::fabs(*bs - *bd) < 1e-6) {
      plain_join(out, pre->pcs, post->pcs);
    } else {
      math::Vec3 s{}, o{};
      for (int c = 0; c < 3; ++c) {
        const double w = math::kD50[c];
        s[c] = (w - *bd * w) / (w - *bs * w);
        o[c] = (1.0 - s[c]) * w;
      }
      scaling_join(out, pre->pcs, post->pcs, s, o);
    }
  } else {
    plain_join(out, pre->pcs, post->pcs);
  }
  out.insert(out.end(), std::make_move_iterator(post->stages.begin()), std::make_move_iterator(post->stages.end()));
  return out;
}

}  // namespace quorvantis::cms::transform
