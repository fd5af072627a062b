// Profile evaluation: a profile's two halves as stage lists, the RGB form of
// a grey profile and the same-colours test.

#include <cmath>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/cms/transform.h"

namespace quorvantis::cms::profile {

using pipeline::Stage;

namespace {

// AToB / BToA slot for an intent: absolute colorimetric shares table 1;
// a missing slot falls back to table 0.
const std::optional<Lut>& table_for(const std::array<std::optional<Lut>, 3>& tables, Intent intent) {
  const std::size_t slot = intent == Intent::AbsoluteColorimetric ? 1 : static_cast<std::size_t>(intent);
  return tables[slot] ? tables[slot] : tables[0];
}

}  // namespace

CmsResult<PcsStages> Profile::device_to_pcs(Intent intent) const {
  if (const auto& lut = table_for(a2b, intent)) {
    PcsStages out{lut->stages, pcs};
    if (pcs == Pcs::Lab)
      out.stages.push_back(lut->kind == LutKind::Lut16 ? Stage(Stage::DecodeLabV2{}) : Stage(Stage::DecodeLabV4{}));
    else
      out.stages.push_back(Stage::DecodeXyz{});
    return out;
  }
  switch (color_space.kind) {
    case ColorSpace::Kind::Xyz: return PcsStages{{Stage::DecodeXyz{}}, Pcs::Xyz};
    case ColorSpace::Kind::Lab: return PcsStages{{Stage::DecodeLabV4{}}, Pcs::Lab};
    case ColorSpace::Kind::Rgb:
      if (!colorants || !trc) return std::unexpected(CmsError::unsupported("RGB profile without matrix/TRC or AToB tags"));
      return PcsStages{{Stage::Curves{{(*trc)[0], (*trc)[1], (*trc)[2]}}, Stage::matrix3(*colorants)}, Pcs::Xyz};
    case ColorSpace::Kind::Gray: {
      if (!gray_trc) return std::unexpected(CmsError::unsupported("gray profile without kTRC"));
      std::vector<double> column =
          pcs == Pcs::Lab ? std::vector<double>{100.0, 0.0, 0.0} : std::vector<double>{0.9642, 1.0, 0.8249};
      return PcsStages{{Stage::Curves{{*gray_trc}}, Stage::Matrix{std::move(column), {0.0, 0.0, 0.0}, 3, 1}}, pcs};
    }
    default: return std::unexpected(CmsError::unsupported(debug_name(color_space) + " profile without AToB tags"));
  }
}

CmsResult<PcsStages> Profile::pcs_to_device(Intent intent) const {
  if (const auto& lut = table_for(b2a, intent)) {
    PcsStages out{{}, pcs};
    if (pcs == Pcs::Lab)
      out.stages.push_back(lut->kind == LutKind::Lut16 ? Stage(Stage::EncodeLabV2{}) : Stage(Stage::EncodeLabV4{}));
    else
      out.stages.push_back(Stage::EncodeXyz{});
    out.stages.insert(out.stages.end(), lut->stages.begin(), lut->stages.end());
    return out;
  }
  switch (color_space.kind) {
    case ColorSpace::Kind::Xyz: return PcsStages{{Stage::EncodeXyz{}}, Pcs::Xyz};
    case ColorSpace::Kind::Lab: return PcsStages{{Stage::EncodeLabV4{}}, Pcs::Lab};
    case ColorSpace::Kind::Rgb: {
      if (!colorants || !trc) return std::unexpected(CmsError::unsupported("RGB profile without matrix/TRC or BToA tags"));
      const auto inverse = math::inverse(*colorants);
      if (!inverse) return std::unexpected(CmsError::invalid("singular colorant matrix"));
      return PcsStages{{Stage::matrix3(*inverse), Stage::InverseCurves{{(*trc)[0], (*trc)[1], (*trc)[2]}}}, Pcs::Xyz};
    }
    case ColorSpace::Kind::Gray: {
      if (!gray_trc) return std::unexpected(CmsError::unsupported("gray profile without kTRC"));
      std::vector<double> row = pcs == Pcs::Lab ? std::vector<double>{0.01, 0.0, 0.0} : std::vector<double>{0.0, 1.0, 0.0};
      return PcsStages{{Stage::Matrix{std::move(row), {0.0}, 1, 3}, Stage::InverseCurves{{*gray_trc}}}, pcs};
    }
    default: return std::unexpected(CmsError::unsupported(debug_name(color_space) + " profile without BToA tags"));
  }
}

std::optional<Profile> Profile::gray_as_rgb() const {
  if (!gray_trc || pcs == Pcs::Lab) return std::nullopt;
  Profile p;
  p.version = version;
  p.profile_class = profile_class;
  p.pcs = pcs;
  p.intent = intent;
  p.white_point = white_point;
  p.black_point = black_point;
  p.chad = chad;
  p.copyright = copyright;
  p.color_space = ColorSpace::Rgb;
  p.description = description + " (as RGB)";
  // Each column a third of the D50 white: equal R, G and B sum to the grey's XYZ.
  const double x = 0.9642 / 3.0, y = 1.0 / 3.0, z = 0.8249 / 3.0;
  p.colorants = math::Mat3{x, x, x, y, y, y, z, z, z};
  p.trc = std::array<curve::Curve, 3>{*gray_trc, *gray_trc, *gray_trc};
  return p;
}

bool Profile::same_colors(const Profile& other) const {
  if (content_hash() == other.content_hash()) return true;
  if (!(color_space == other.color_space)) return false;
  const std::size_t channels = transform::channel_count(color_space);
  if (channels == 0 || channels > 4) return false;

  // The full pipelines of both conversions to normalised Lab.
  const auto lab = builtin::profile(builtin::Builtin::LabD50);
  const transform::TransformOptions options{Intent::RelativeColorimetric, false, true};
  auto mine = transform::link_stages(*this, *lab, options.intent, options.black_point_compensation);
  auto theirs = transform::link_stages(other, *lab, options.intent, options.black_point_compensation);
  if (!mine || !theirs) return false;
  auto a = pipeline::Pipeline{std::move(*mine), channels, 0};
  auto b = pipeline::Pipeline{std::move(*theirs), channels, 0};
  a.outputs = pipeline::channels_through(a.stages, channels);
  b.outputs = pipeline::channels_through(b.stages, channels);
  if (a.outputs < 3 || b.outputs < 3 || a.outputs > pipeline::kMaxChannels || b.outputs > pipeline::kMaxChannels)
    return false;
  a.optimize();
  b.optimize();

  const std::size_t steps = channels == 4 ? 9 : 17;
  std::size_t total = 1;
  for (std::size_t c = 0; c < channels; ++c) total *= steps;
  std::array<float, pipeline::kMaxChannels> in{}, pa{}, pb{};
  for (std::size_t n = 0; n < total; ++n) {
    std::size_t rest = n;
    for (std::size_t c = 0; c < channels; ++c) {
      in[c] = static_cast<float>(rest % steps) / static_cast<float>(steps - 1);
      rest /= steps;
    }
    a.eval(in, pa);
    b.eval(in, pb);
    const double dl = 100.0 * (static_cast<double>(pa[0]) - static_cast<double>(pb[0]));
    const double da = 255.0 * (static_cast<double>(pa[1]) - static_cast<double>(pb[1]));
    const double db = 255.0 * (static_cast<double>(pa[2]) - static_cast<double>(pb[2]));
    const double d = std::sqrt(dl * dl + da * da + db * db);
    if (!(d <= 0.5)) return false;
  }
  return true;
}

}  // namespace quorvantis::cms::profile
