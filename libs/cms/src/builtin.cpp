#include "quorvantis/cms/builtin.h"

#include <cmath>
#include <mutex>
#include <string>

#include "names.h"
#include "quorvantis/base/contract.h"
#include "quorvantis/cms/synth.h"

namespace quorvantis::cms::detail {
extern const std::uint8_t coated_cmyk_icc[];
extern const std::size_t coated_cmyk_icc_size;
extern const std::uint8_t fogra39_icc[];
extern const std::size_t fogra39_icc_size;
extern const std::uint8_t fogra29_icc[];
extern const std::size_t fogra29_icc_size;
extern const std::uint8_t fogra28_icc[];
extern const std::size_t fogra28_icc_size;
}  // namespace quorvantis::cms::detail

namespace quorvantis::cms::builtin {

using cms::profile::ColorSpace;
using cms::profile::Profile;
using cms::profile::ProfileClass;

namespace {

struct Entry {
  std::string_view id;
  std::string_view description;
};

constexpr std::array<Entry, kCount> kTable{{
    {"srgb", "sRGB IEC61966-2.1"},
    {"display-p3", "Display P3"},
    {"adobe-rgb-compat", "VidaRIV wide gamut (Ambrelune)"},
    {"prophoto-compat", "ProPhoto RGB-compatible (ROMM primaries, Quorvantis)"},
    {"linear-srgb", "Linear sRGB (Quorvantis)"},
    {"rec2020", "Rec. ITU-R BT.2020 (Quorvantis)"},
    {"gray-gamma-2.2", "Gray Gamma 2.2 (Quorvantis)"},
    {"sgray", "sGray (sRGB tone curve, Quorvantis)"},
    {"lab-d50", "Lab D50 identity (Quorvantis)"},
    {"coated-cmyk", "Quorvantis Coated CMYK (synthetic, 300% TAC, medium GCR)"},
}};

struct Alias {
  std::string_view key;
  Builtin builtin;
};

constexpr Alias kAliases[] = {
    {"srgb", Builtin::Srgb},
    {"srgbiec61966", Builtin::Srgb},
    {"srgbiec6196621", Builtin::Srgb},
    {"p3", Builtin::DisplayP3},
    {"displayp3", Builtin::DisplayP3},
    {"adobergb", Builtin::AdobeRgbCompat},
    {"adobergb1998", Builtin::AdobeRgbCompat},
    {"adobergbcompat", Builtin::AdobeRgbCompat},
    {"vidariv", Builtin::AdobeRgbCompat},
    {"prophoto", Builtin::ProphotoCompat},
    {"prophotorgb", Builtin::ProphotoCompat},
    {"prophotocompat", Builtin::ProphotoCompat},
    {"romm", Builtin::ProphotoCompat},
    {"rommrgb", Builtin::ProphotoCompat},
    {"linear", Builtin::LinearSrgb},
    {"linearsrgb", Builtin::LinearSrgb},
    {"srgblinear", Builtin::LinearSrgb},
    {"rec2020", Builtin::Rec2020},
    {"bt2020", Builtin::Rec2020},
    {"gray", Builtin::GrayGamma22},
    {"gamma22", Builtin::GrayGamma22},
    {"graygamma22", Builtin::GrayGamma22},
    {"sgray", Builtin::Sgray},
    {"graysrgb", Builtin::Sgray},
    {"lab", Builtin::LabD50},
    {"labd50", Builtin::LabD50},
    {"cielab", Builtin::LabD50},
    {"cmyk", Builtin::CoatedCmyk},
    {"coatedcmyk", Builtin::CoatedCmyk},
    {"defaultcmyk", Builtin::CoatedCmyk},
    {"quorvantiscoatedcmyk", Builtin::CoatedCmyk},
};

constexpr std::array<math::Xy, 3> kSrgbPrimaries{{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}};

double round_s15(double v) { return std::round(v * 65536.0) / 65536.0; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Profile base_profile(ProfileClass cls, ColorSpace space, std::string_view desc) {
  Profile p;
  p.profile_class = cls;
  p.color_space = space;
  p.version = {4, 0x30};
  p.pcs = cms::profile::Pcs::Xyz;
  p.intent = Intent::Perceptual;
  p.description = std::string(desc);
  p.copyright = std::string(kCopyright);
  p.white_point = kD50Stored;
  return p;
}

Profile lab_identity() {
  Profile p = base_profile(ProfileClass::ColorSpace, ColorSpace::Lab, description(Builtin::LabD50));
  p.pcs = cms::profile::Pcs::Lab;
  const pipeline::Stage identity = pipeline::Stage::Curves{std::vector<curve::Curve>(3, curve::Identity{})};
  p.a2b[0] = cms::profile::Lut{{identity}, 3, 3, cms::profile::LutKind::LutAB};
  p.b2a[0] = cms::profile::Lut{{identity}, 3, 3, cms::profile::LutKind::LutAB};
  return std::move(p).with_encoded_bytes();
}


Profile build(Builtin b) {
  const std::string_view desc = description(b);
  switch (b) {
    case Builtin::Srgb: return rgb(desc, kSrgbPrimaries, kD65, srgb_curve());
    case Builtin::DisplayP3: return rgb(desc, {{{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}}}, kD65, srgb_curve());
    case Builtin::AdobeRgbCompat:
      return rgb(desc, {{{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}}, kD65, curve::Gamma{2.19921875});
    case Builtin::ProphotoCompat:
      return rgb(desc, {{{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}}}, math::kD50, curve::Gamma{1.8});
    case Builtin::LinearSrgb: return rgb(desc, kSrgbPrimaries, kD65, curve::Gamma{1.0});
    case Builtin::Rec2020: return rgb(desc, {{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}}, kD65, rec2020_curve());
    case Builtin::GrayGamma22: return gray(desc, curve::Gamma{2.2});
    case Builtin::Sgray: return gray(desc, srgb_curve());
    case Builtin::LabD50: return lab_identity();
    case Builtin::CoatedCmyk: return coated_cmyk_from(stored_coated_cmyk());
  }
  throw base::ContractViolation("unknown built-in profile");
}

}  // namespace

curve::Curve srgb_curve() {
  return curve::Parametric{3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045, 0.0, 0.0}};
}

curve::Curve rec2020_curve() {
  return curve::Parametric{3, {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081, 0.0, 0.0}};
}

std::string_view id(Builtin b) { return kTable[static_cast<std::size_t>(b) % kCount].id; }
std::string_view description(Builtin b) { return kTable[static_cast<std::size_t>(b) % kCount].description; }

std::optional<Builtin> from_id(std::string_view text) {
  const std::string key = detail::reduce_name(text);
  for (const Alias& a : kAliases)
    if (a.key == key) return a.builtin;
  for (std::size_t i = 0; i < kCount; ++i)
    if (equal_ascii_nocase(text, kTable[i].description)) return static_cast<Builtin>(i);
  return std::nullopt;
}

ProfilePtr profile(Builtin b) {
  // Never destroyed, so a worker still running at exit finds the profiles.
  struct Slots {
    std::array<std::once_flag, kCount> once;
    std::array<ProfilePtr, kCount> profiles;
  };
  static Slots& slots = *new Slots;
  const auto i = static_cast<std::size_t>(b);
  base::require(i < kCount, "unknown built-in profile");
  std::call_once(slots.once[i], [&] { slots.profiles[i] = std::make_shared<const Profile>(build(b)); });
  return slots.profiles[i];
}

ProfilePtr default_for(const ColorSpace& space) {
  switch (space.kind) {
    case ColorSpace::Kind::Rgb: return profile(Builtin::Srgb);
    case ColorSpace::Kind::Gray: return profile(Builtin::Sgray);
    case ColorSpace::Kind::Lab: return profile(Builtin::LabD50);
    case ColorSpace::Kind::Cmyk: return profile(Builtin::CoatedCmyk);
    default: return nullptr;
  }
}

Profile rgb(std::string_view desc, const std::array<math::Xy, 3>& primaries, const math::Vec3& white,
            const curve::Curve& curve) {
  const auto m = math::rgb_to_xyz_matrix(primaries[0], primaries[1], primaries[2], white);
  base::require(m.has_value(), "built-in primaries are degenerate");
  Profile p = base_profile(ProfileClass::Display, ColorSpace::Rgb, desc);
  math::Mat3 c = *m;
  const bool d50 = std::fabs(white[0] - 0.9642) < 0.001 && std::fabs(white[2] - 0.8249) < 0.001;
  if (d50) {
    for (int r = 0; r < 3; ++r) {
      const double sum = c[r * 3] + c[r * 3 + 1] + c[r * 3 + 2];
      const double scale = math::kD50[r] / sum;
      for (int j = 0; j < 3; ++j) c[r * 3 + j] *= scale;
    }
  } else {
    const math::Mat3 b = math::bradford(white, math::kD50);
    math::Mat3 chad{};
    for (int i = 0; i < 9; ++i) chad[i] = round_s15(b[i]);
    p.chad = chad;
    c = math::mul(b, c);
  }
  for (double& v : c) v = round_s15(v);
  // Each row sums exactly to the stored white, so full RGB lands on it.
  for (int r = 0; r < 3; ++r) {
    const double sum = c[r * 3] + c[r * 3 + 1] + c[r * 3 + 2];
    int largest = 0;
    for (int j = 1; j < 3; ++j)
      if (std::fabs(c[r * 3 + j]) >= std::fabs(c[r * 3 + largest])) largest = j;
    double& e = c[r * 3 + largest];
    e = round_s15(e + (kD50Stored[r] - sum));
  }
  p.colorants = c;
  p.trc = std::array<curve::Curve, 3>{curve, curve, curve};
  return std::move(p).with_encoded_bytes();
}

std::span<const std::uint8_t> stored_coated_cmyk() {
  return {detail::coated_cmyk_icc, detail::coated_cmyk_icc_size};
}

std::span<const std::uint8_t> stored_printing(std::string_view id) {
  if (id == "fogra39") return {detail::fogra39_icc, detail::fogra39_icc_size};
  if (id == "fogra29") return {detail::fogra29_icc, detail::fogra29_icc_size};
  if (id == "fogra28") return {detail::fogra28_icc, detail::fogra28_icc_size};
  return {};
}

Profile coated_cmyk_from(std::span<const std::uint8_t> stored) {
  if (auto parsed = Profile::parse(stored)) return std::move(*parsed);
  return synth::cmyk_profile(synth::CmykParams::coated());
}

Profile gray(std::string_view desc, const curve::Curve& curve) {
  Profile p = base_profile(ProfileClass::Display, ColorSpace::Gray, desc);
  p.gray_trc = curve;
  return std::move(p).with_encoded_bytes();
}

}  // namespace quorvantis::cms::builtin
