// Cross-checks against Little CMS, the independent oracle: Debian's ICC
// profiles parse, evaluate to the same colours, and the profiles we write are
// read back by Little CMS and by our reader with the same content.
//
// Tolerances (CIE 1976 colour difference unless said otherwise):
//   kExactToLab   = 1e-3  device to Lab through matrices and parametric curves
//   kSampledToLab = 0.1   device to Lab through sampled curves or lookup grids:
//                         Little CMS evaluates 16-bit tables in 16-bit fixed
//                         point, which shows near black
//   kWrittenToLab = 0.1   the original profile read by Little CMS against the
//                         profile our writer re-encoded, read by us
//   kTable        = 3e-4  each AToB/BToA element alone, in table units 0..1
//   kBuiltinToLab = 5e-3  our built-in profiles evaluated by both engines
//   kLcmsSrgb     = 0.01  our sRGB against Little CMS's own sRGB profile
//
// Transforms between two profiles, each engine's full pipeline in floating
// point (Little CMS without optimisation), the two device results compared
// through the same conversion of the destination to Lab:
//   kMatrixTransform   = 0.05 matrix/TRC and grey profiles on both sides
//   kTableTransform    = 0.3  a table on either side: Little CMS feeds floats
//                             to 16-bit tables in 16-bit fixed point
//   kLabTableTransform = 3.0  a destination whose BToA tables are indexed by
//                             Lab: Little CMS interpolates those trilinearly
//                             inside a transform, we tetrahedrally
// Our compiled cores (33^3 and 17^4 grids, shaper tables) against our own
// full pipeline: within kCompiledFloor = 3.0, or within kCompiledRatio = 1.25
// times the error of Little CMS's own optimised 16-bit transform against its
// full pipeline where that is larger (grids over strongly curved conversions).

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/lutfile.h"
#include "quorvantis/cms/pipeline.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/cms/write.h"

namespace quorvantis::cms {
namespace {

namespace fs = std::filesystem;
using pipeline::Pipeline;
using pipeline::Stage;
using profile::ColorSpace;
using profile::LutKind;
using profile::Pcs;
using profile::Profile;

constexpr double kExactToLab = 1e-3;
constexpr double kSampledToLab = 0.1;
constexpr double kWrittenToLab = 0.1;
constexpr double kTable = 3e-4;
constexpr double kBuiltinToLab = 5e-3;
constexpr double kLcmsSrgb = 0.01;
constexpr double kMatrixTransform = 0.05;
constexpr double kTableTransform = 0.3;
constexpr double kLabTableTransform = 3.0;
constexpr double kCompiledFloor = 3.0;
constexpr double kCompiledRatio = 1.25;

const char* const kProfileDir = "/usr/share/color/icc";

std::vector<fs::path> debian_profiles() {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(kProfileDir, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(kProfileDir, ec)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (e.is_regular_file() && (ext == ".icc" || ext == ".icm")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct LcmsProfile {
  cmsHPROFILE h = nullptr;
  explicit LcmsProfile(const std::vector<std::uint8_t>& bytes)
      : h(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))) {}
  explicit LcmsProfile(cmsHPROFILE p) : h(p) {}
  ~LcmsProfile() {
    if (h) cmsCloseProfile(h);
  }
  LcmsProfile(const LcmsProfile&) = delete;
  LcmsProfile& operator=(const LcmsProfile&) = delete;
};

struct LcmsTransform {
  cmsHTRANSFORM t = nullptr;
  LcmsTransform(cmsHPROFILE in, cmsUInt32Number fin, cmsHPROFILE out, cmsUInt32Number fout) {
    if (in && out)
      t = cmsCreateTransform(in, fin, out, fout, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  }
  ~LcmsTransform() {
    if (t) cmsDeleteTransform(t);
  }
  LcmsTransform(const LcmsTransform&) = delete;
  LcmsTransform& operator=(const LcmsTransform&) = delete;
};

// Device channels and the Little CMS float format for a colour space.
std::optional<std::pair<std::size_t, cmsUInt32Number>> device_format(const ColorSpace& s) {
  switch (s.kind) {
    case ColorSpace::Kind::Rgb: return std::pair{std::size_t{3}, cmsUInt32Number{TYPE_RGB_FLT}};
    case ColorSpace::Kind::Gray: return std::pair{std::size_t{1}, cmsUInt32Number{TYPE_GRAY_FLT}};
    case ColorSpace::Kind::Cmyk: return std::pair{std::size_t{4}, cmsUInt32Number{TYPE_CMYK_FLT}};
    case ColorSpace::Kind::Lab: return std::pair{std::size_t{3}, cmsUInt32Number{TYPE_Lab_FLT}};
    case ColorSpace::Kind::Xyz: return std::pair{std::size_t{3}, cmsUInt32Number{TYPE_XYZ_FLT}};
    default: return std::nullopt;
  }
}

// The table or shaper our engine would use for relative colorimetric, as
// stages that end in the decoded connection space. None when the profile has
// no device side.
struct DeviceSide {
  std::vector<Stage> stages;
  Pcs pcs = Pcs::Xyz;
  std::optional<LutKind> table_kind;
};

std::optional<DeviceSide> device_to_pcs(const Profile& p) {
  DeviceSide d;
  d.pcs = p.pcs;
  const auto& lut = p.a2b[1] ? p.a2b[1] : p.a2b[0];
  if (lut) {
    d.stages = lut->stages;
    d.table_kind = lut->kind;
    if (p.pcs == Pcs::Lab)
      d.stages.push_back(lut->kind == LutKind::Lut16 ? Stage(Stage::DecodeLabV2{}) : Stage(Stage::DecodeLabV4{}));
    else
      d.stages.push_back(Stage::DecodeXyz{});
  } else if (p.color_space == ColorSpace::Rgb && p.colorants && p.trc) {
    d.stages = {Stage::Curves{{(*p.trc)[0], (*p.trc)[1], (*p.trc)[2]}}, Stage::matrix3(*p.colorants)};
    d.pcs = Pcs::Xyz;
  } else if (p.color_space == ColorSpace::Gray && p.gray_trc) {
    const std::vector<double> column =
        p.pcs == Pcs::Lab ? std::vector<double>{100, 0, 0} : std::vector<double>{0.9642, 1.0, 0.8249};
    d.stages = {Stage::Curves{{*p.gray_trc}}, Stage::Matrix{column, {0, 0, 0}, 3, 1}};
  } else {
    return std::nullopt;
  }
  return d;
}

// Sampled curves and grids are where Little CMS works in 16-bit fixed point.
double device_tolerance(const Profile& p) {
  const auto side = device_to_pcs(p);
  if (!side) return kExactToLab;
  for (const auto& st : side->stages) {
    if (std::holds_alternative<Stage::Clut>(st.kind)) return kSampledToLab;
    if (const auto* c = std::get_if<Stage::Curves>(&st.kind))
      for (const auto& cv : c->curves)
        if (std::holds_alternative<curve::Table>(cv.shape)) return kSampledToLab;
  }
  return kExactToLab;
}

// CIE XYZ (D50) to Lab in double precision without clamping negative
// components, so that both engines' connection-space values are compared as
// they are.
std::array<double, 3> xyz_to_lab(const double* xyz) {
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(xyz[0] / 0.9642), fy = f(xyz[1]), fz = f(xyz[2] / 0.8249);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

std::array<double, 3> as_lab(Pcs pcs, const double* v) {
  return pcs == Pcs::Lab ? std::array<double, 3>{v[0], v[1], v[2]} : xyz_to_lab(v);
}

// Regular device samples of a colour space, as 0..1 values.
std::vector<std::vector<float>> device_samples(std::size_t channels) {
  // Step counts chosen to fall between the nodes of common grid sizes.
  const int steps = channels == 1 ? 37 : channels <= 3 ? 10 : channels == 4 ? 7 : 2;
  std::vector<std::vector<float>> out;
  std::size_t total = 1;
  for (std::size_t c = 0; c < channels; ++c) total *= static_cast<std::size_t>(steps);
  for (std::size_t n = 0; n < total; ++n) {
    std::vector<float> v(channels);
    std::size_t rest = n;
    for (std::size_t c = 0; c < channels; ++c) {
      v[c] = static_cast<float>(rest % steps) / static_cast<float>(steps - 1);
      rest /= steps;
    }
    out.push_back(v);
  }
  return out;
}

double delta_e(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Our normalised device value as Little CMS wants it.
std::vector<float> to_lcms_device(const ColorSpace& s, const std::vector<float>& v, std::optional<LutKind> kind) {
  std::vector<float> out = v;
  if (s == ColorSpace::Cmyk)
    for (float& x : out) x *= 100.0f;
  if (s == ColorSpace::Lab) {
    const bool v2 = kind == LutKind::Lut16;
    out = {v[0] * (v2 ? 100.390625f : 100.0f), v[1] * (v2 ? 255.99609375f : 255.0f) - 128.0f,
           v[2] * (v2 ? 255.99609375f : 255.0f) - 128.0f};
  }
  if (s == ColorSpace::Xyz)
    for (float& x : out) x *= 1.999969482421875f;
  return out;
}

// Largest colour difference between our device-to-PCS evaluation of `ours`
// and Little CMS's of `theirs` over a device grid; none when not comparable.
std::optional<double> max_device_delta(const Profile& ours, const std::vector<std::uint8_t>& theirs) {
  const auto side = device_to_pcs(ours);
  const auto fmt = device_format(ours.color_space);
  if (!side || !fmt) return std::nullopt;
  LcmsProfile in(theirs);
  const bool lab = side->pcs == Pcs::Lab;
  LcmsProfile pcs(lab ? cmsCreateLab4Profile(nullptr) : cmsCreateXYZProfile());
  LcmsTransform xf(in.h, fmt->second, pcs.h, lab ? TYPE_Lab_DBL : TYPE_XYZ_DBL);
  if (!xf.t) return std::nullopt;
  const Pipeline p = Pipeline::from_stages(side->stages, fmt->first);
  double worst = 0;
  for (const auto& v : device_samples(fmt->first)) {
    std::vector<float> mine(3);
    p.eval(v, mine);
    const auto dev = to_lcms_device(ours.color_space, v, side->table_kind);
    double ref[3];
    cmsDoTransform(xf.t, dev.data(), ref, 1);
    const double got[3] = {mine[0], mine[1], mine[2]};
    const auto a = as_lab(side->pcs, got), b = as_lab(side->pcs, ref);
    const double d = delta_e(a.data(), b.data());
    if (!(d <= worst)) worst = d;  // NaN counts as the worst
  }
  return worst;
}

const cmsTagSignature kReadTags[] = {
    cmsSigMediaWhitePointTag, cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag,
    cmsSigRedTRCTag,          cmsSigGreenTRCTag,    cmsSigBlueTRCTag,       cmsSigGrayTRCTag,
    cmsSigAToB0Tag,           cmsSigAToB1Tag,       cmsSigAToB2Tag,         cmsSigBToA0Tag,
    cmsSigBToA1Tag,           cmsSigBToA2Tag};

class DebianProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = debian_profiles();
    if (files_.empty()) GTEST_SKIP() << "no ICC profiles under " << kProfileDir;
  }
  std::vector<fs::path> files_;
};

TEST_F(DebianProfiles, ParseWhereLittleCmsReadsThem) {
  std::size_t parsed = 0;
  for (const auto& f : files_) {
    const auto bytes = read_file(f);
    auto p = Profile::parse(bytes);
    LcmsProfile theirs(bytes);
    if (!p) {
      // A refusal is right only where Little CMS cannot read one of the tags either.
      bool lcms_fails = !theirs.h;
      for (cmsTagSignature t : kReadTags)
        if (theirs.h && cmsIsTag(theirs.h, t) && !cmsReadTag(theirs.h, t)) lcms_fails = true;
      EXPECT_TRUE(lcms_fails) << f << ": " << p.error().message();
      continue;
    }
    ++parsed;
    if (theirs.h) {
      EXPECT_EQ(p->profile_class.to_sig(), static_cast<std::uint32_t>(cmsGetDeviceClass(theirs.h))) << f;
      EXPECT_EQ(p->color_space.to_sig(), static_cast<std::uint32_t>(cmsGetColorSpace(theirs.h))) << f;
    }
  }
  EXPECT_GE(parsed + 2, files_.size());  // two colord named-colour profiles have broken BToA tags
}

TEST_F(DebianProfiles, DeviceToLabAgreesWithLittleCms) {
  int compared = 0;
  for (const auto& f : files_) {
    const auto bytes = read_file(f);
    auto p = Profile::parse(bytes);
    if (!p) continue;
    const auto worst = max_device_delta(*p, bytes);
    if (!worst) continue;
    ++compared;
    EXPECT_LE(*worst, device_tolerance(*p)) << f;
  }
  EXPECT_GT(compared, 20);
}

// Every AToB and BToA element read by both engines gives the same values for
// the same (normalised) inputs. The elements are compared on their own: in a
// transform Little CMS switches Lab-indexed output tables to trilinear
// interpolation, which is its own choice, not the file's.
TEST_F(DebianProfiles, EveryTableMatchesLittleCms) {
  const cmsTagSignature a2b[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
  const cmsTagSignature b2a[] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
  int compared = 0;
  for (const auto& f : files_) {
    const auto bytes = read_file(f);
    auto p = Profile::parse(bytes);
    if (!p) continue;
    LcmsProfile theirs(bytes);
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < 3; ++i) {
        const auto& lut = (side == 0 ? p->a2b : p->b2a)[i];
        if (!lut) continue;
        auto* reference = static_cast<cmsPipeline*>(cmsReadTag(theirs.h, (side == 0 ? a2b : b2a)[i]));
        ASSERT_TRUE(reference) << f << " table " << side << i;
        ASSERT_EQ(cmsPipelineInputChannels(reference), lut->inputs);
        ASSERT_EQ(cmsPipelineOutputChannels(reference), lut->outputs);
        const Pipeline ours = Pipeline::from_stages(lut->stages, lut->inputs);
        ++compared;
        double worst = 0;
        for (const auto& v : device_samples(lut->inputs)) {
          std::vector<float> mine(lut->outputs), ref(lut->outputs);
          ours.eval(v, mine);
          cmsPipelineEvalFloat(v.data(), ref.data(), reference);
          for (std::size_t k = 0; k < lut->outputs; ++k)
            worst = std::max(worst, static_cast<double>(std::fabs(mine[k] - ref[k])));
        }
        EXPECT_LE(worst, kTable) << f << " table " << side << i;
      }
  }
  EXPECT_GT(compared, 10);
}

std::string lcms_description(cmsHPROFILE h) {
  char buf[512] = {};
  cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", buf, sizeof buf);
  return buf;
}

TEST_F(DebianProfiles, WrittenProfilesReadBackEqual) {
  int written = 0;
  for (const auto& f : files_) {
    const auto original = read_file(f);
    auto p = Profile::parse(original);
    if (!p) continue;
    const auto bytes = write::encode(*p);
    auto back = Profile::parse(bytes);
    ASSERT_TRUE(back) << f << ": " << back.error().message();
    LcmsProfile theirs(bytes);
    ASSERT_TRUE(theirs.h) << f;
    ++written;
    EXPECT_NEAR(cmsGetProfileVersion(theirs.h), 4.3, 1e-9) << f;
    EXPECT_EQ(back->profile_class, p->profile_class) << f;
    EXPECT_EQ(back->color_space, p->color_space) << f;
    EXPECT_EQ(back->pcs, p->pcs) << f;
    EXPECT_EQ(back->intent, p->intent) << f;
    EXPECT_EQ(back->description, p->description) << f;
    EXPECT_EQ(back->copyright, p->copyright) << f;
    if (std::all_of(p->description.begin(), p->description.end(), [](char c) { return c > 0; })) {
      EXPECT_EQ(lcms_description(theirs.h), p->description) << f;
    }
    const auto* wtpt = static_cast<const cmsCIEXYZ*>(cmsReadTag(theirs.h, cmsSigMediaWhitePointTag));
    ASSERT_TRUE(wtpt) << f;
    EXPECT_NEAR(wtpt->X, back->white_point[0], 1e-9) << f;
    EXPECT_NEAR(wtpt->Y, back->white_point[1], 1e-9) << f;
    EXPECT_NEAR(wtpt->Z, back->white_point[2], 1e-9) << f;
    EXPECT_NEAR(back->white_point[0], p->white_point[0], 1.0 / 65536) << f;
    EXPECT_EQ(back->colorants.has_value(), p->colorants.has_value()) << f;
    EXPECT_EQ(back->trc.has_value(), p->trc.has_value()) << f;
    EXPECT_EQ(back->gray_trc.has_value(), p->gray_trc.has_value()) << f;
    if (back->trc) {
      const auto* red = static_cast<const cmsToneCurve*>(cmsReadTag(theirs.h, cmsSigRedTRCTag));
      ASSERT_TRUE(red) << f;
      for (float x : {0.0f, 0.02f, 0.25f, 0.5f, 0.9f, 1.0f})
        EXPECT_NEAR(cmsEvalToneCurveFloat(red, x), (*back->trc)[0].eval(x), 1e-4) << f << " x=" << x;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(back->a2b[i].has_value(), p->a2b[i].has_value()) << f << " A2B" << i;
      EXPECT_EQ(back->b2a[i].has_value(), p->b2a[i].has_value()) << f << " B2A" << i;
    }
    // Both engines see the same colours in the written profile as in the original.
    if (const auto ours = max_device_delta(*back, bytes)) {
      EXPECT_LE(*ours, device_tolerance(*back)) << f;
    }
    if (const auto across = max_device_delta(*back, original)) {
      EXPECT_LE(*across, kWrittenToLab) << f;
    }
  }
  EXPECT_GT(written, 20);
}

TEST(BuiltinPeer, LittleCmsReadsEveryBuiltin) {
  using builtin::Builtin;
  for (std::size_t i = 0; i < builtin::kCount; ++i) {
    const auto b = static_cast<Builtin>(i);
    const auto p = builtin::profile(b);
    LcmsProfile theirs(*p->encoded);
    ASSERT_TRUE(theirs.h) << builtin::id(b);
    EXPECT_EQ(lcms_description(theirs.h), p->description);
    const auto worst = max_device_delta(*p, *p->encoded);
    ASSERT_TRUE(worst) << builtin::id(b);
    EXPECT_LE(*worst, std::max(kBuiltinToLab, device_tolerance(*p))) << builtin::id(b);
  }
}

TEST(BuiltinPeer, SrgbMatchesLittleCmsOwnSrgb) {
  LcmsProfile theirs(cmsCreate_sRGBProfile());
  LcmsProfile xyz(cmsCreateXYZProfile());
  LcmsTransform xf(theirs.h, TYPE_RGB_FLT, xyz.h, TYPE_XYZ_DBL);
  ASSERT_TRUE(xf.t);
  const auto side = device_to_pcs(*builtin::profile(builtin::Builtin::Srgb));
  const Pipeline p = Pipeline::from_stages(side->stages, 3);
  double worst = 0;
  for (const auto& v : device_samples(3)) {
    std::vector<float> mine(3);
    p.eval(v, mine);
    double ref[3];
    cmsDoTransform(xf.t, v.data(), ref, 1);
    const double got[3] = {mine[0], mine[1], mine[2]};
    worst = std::max(worst, delta_e(xyz_to_lab(got).data(), xyz_to_lab(ref).data()));
  }
  EXPECT_LE(worst, kLcmsSrgb);
}

// The command-line tool reads our written sRGB profile and gives the same Lab.
TEST(BuiltinPeer, TransiccReadsOurSrgb) {
  if (std::system("command -v transicc >/dev/null 2>&1") != 0) GTEST_SKIP() << "transicc not installed";
  const fs::path file = fs::temp_directory_path() / ("qv_cms_srgb_" + std::to_string(::getpid()) + ".icc");
  {
    const auto& bytes = *builtin::profile(builtin::Builtin::Srgb)->encoded;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = "printf '255 0 0\\n0 128 255\\n' | transicc -i '" + file.string() + "' -o '*Lab' -t1 -n 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ::pclose(pipe);
  fs::remove(file);
  std::vector<std::array<double, 3>> labs;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::array<double, 3> lab{};
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &lab[0], &lab[1], &lab[2]) == 3) labs.push_back(lab);
  }
  ASSERT_EQ(labs.size(), 2u) << out;
  const auto side = device_to_pcs(*builtin::profile(builtin::Builtin::Srgb));
  const Pipeline p = Pipeline::from_stages(side->stages, 3);
  const std::vector<std::vector<float>> inputs{{1, 0, 0}, {0, 128.0f / 255.0f, 1}};
  for (std::size_t i = 0; i < 2; ++i) {
    std::vector<float> mine(3);
    p.eval(inputs[i], mine);
    const double got[3] = {mine[0], mine[1], mine[2]};
    EXPECT_LE(delta_e(xyz_to_lab(got).data(), labs[i].data()), 0.01 + kBuiltinToLab) << out;  // four decimals printed
  }
}

// ---- Transforms between profiles -------------------------------------------

struct Loaded {
  fs::path path;
  std::vector<std::uint8_t> bytes;
  Profile profile;
};

// Debian's device profiles that both engines can link: RGB, grey and CMYK.
std::vector<Loaded> device_profiles() {
  std::vector<Loaded> out;
  for (const auto& f : debian_profiles()) {
    auto bytes = read_file(f);
    auto p = Profile::parse(bytes);
    if (!p) continue;
    const auto k = p->color_space.kind;
    if (k != ColorSpace::Kind::Rgb && k != ColorSpace::Kind::Gray && k != ColorSpace::Kind::Cmyk) continue;
    const auto c = p->profile_class.kind;
    if (c == profile::ProfileClass::Kind::DeviceLink || c == profile::ProfileClass::Kind::Abstract) continue;
    out.push_back({f, std::move(bytes), std::move(*p)});
  }
  return out;
}

bool has_tables(const Profile& p) {
  return std::any_of(p.a2b.begin(), p.a2b.end(), [](const auto& l) { return l.has_value(); });
}

// Little CMS device values (CMYK in percent) from ours.
std::vector<float> lcms_device(const ColorSpace& s, std::span<const float> v) {
  std::vector<float> out(v.begin(), v.end());
  if (s == ColorSpace::Cmyk)
    for (float& x : out) x *= 100.0f;
  return out;
}

bool in_range(const ColorSpace& s, std::span<const float> lcms_values) {
  const float top = s == ColorSpace::Cmyk ? 100.0f : 1.0f;
  return std::all_of(lcms_values.begin(), lcms_values.end(),
                     [&](float x) { return x >= -1e-4f * top && x <= top * (1.0f + 1e-4f); });
}

struct Worst {
  double exact = 0, fast = 0, lcms_fast = 0;
  std::size_t compared = 0;
};

cmsUInt32Number format16(const ColorSpace& s) {
  switch (s.kind) {
    case ColorSpace::Kind::Rgb: return TYPE_RGB_16;
    case ColorSpace::Kind::Gray: return TYPE_GRAY_16;
    default: return TYPE_CMYK_16;
  }
}

// Both engines convert a device grid from `src` to `dst`; the two device
// results are compared as colours, through one and the same conversion of
// the destination to Lab (Little CMS's). Samples that land outside the
// destination's range are left out: their clipping is each engine's own.
std::optional<Worst> compare_transform(const Loaded& src, const Loaded& dst, Intent intent, bool bpc) {
  const auto fin = device_format(src.profile.color_space), fout = device_format(dst.profile.color_space);
  if (!fin || !fout) return std::nullopt;
  const transform::TransformOptions options{intent, bpc, true};
  auto ours = transform::Transform::with_options(src.profile, dst.profile, options);
  LcmsProfile in(src.bytes), out(dst.bytes), lab(cmsCreateLab4Profile(nullptr));
  const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE | (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  cmsHTRANSFORM theirs = cmsCreateTransform(in.h, fin->second, out.h, fout->second, static_cast<cmsUInt32Number>(intent), flags);
  if (!ours || !theirs) {
    EXPECT_EQ(bool(ours), theirs != nullptr) << src.path << " -> " << dst.path << " intent " << int(intent)
                                             << (ours ? "" : ": " + ours.error().message());
    if (theirs) cmsDeleteTransform(theirs);
    return std::nullopt;
  }
  LcmsTransform back(out.h, fout->second, lab.h, TYPE_Lab_DBL);
  cmsHTRANSFORM optimised = cmsCreateTransform(in.h, format16(src.profile.color_space), out.h, format16(dst.profile.color_space),
                                               static_cast<cmsUInt32Number>(intent), bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  Worst w;
  for (const auto& v : device_samples(fin->first)) {
    std::vector<float> ref(fout->first), exact(16), fast(16);
    const auto dev = lcms_device(src.profile.color_space, v);
    cmsDoTransform(theirs, dev.data(), ref.data(), 1);
    if (!in_range(dst.profile.color_space, ref)) continue;
    ours->pipeline.eval(v, exact);
    ours->eval_fast(v, fast);
    double lr[3], le[3], lf[3];
    cmsDoTransform(back.t, ref.data(), lr, 1);
    cmsDoTransform(back.t, lcms_device(dst.profile.color_space, std::span(exact).first(fout->first)).data(), le, 1);
    cmsDoTransform(back.t, lcms_device(dst.profile.color_space, std::span(fast).first(fout->first)).data(), lf, 1);
    std::vector<std::uint16_t> i16(v.size()), o16(fout->first);
    for (std::size_t c = 0; c < v.size(); ++c) i16[c] = static_cast<std::uint16_t>(std::lround(v[c] * 65535.0f));
    cmsDoTransform(optimised, i16.data(), o16.data(), 1);
    std::vector<float> of(fout->first);
    for (std::size_t c = 0; c < of.size(); ++c) of[c] = static_cast<float>(o16[c]) / 65535.0f;
    double lo[3];
    cmsDoTransform(back.t, lcms_device(dst.profile.color_space, of).data(), lo, 1);
    w.lcms_fast = std::max(w.lcms_fast, delta_e(lo, lr));
    const double de = delta_e(le, lr), df = delta_e(lf, le);
    if (!(de <= w.exact)) w.exact = de;
    if (!(df <= w.fast)) w.fast = df;
    ++w.compared;
  }
  cmsDeleteTransform(theirs);
  cmsDeleteTransform(optimised);
  return w;
}

bool lab_indexed_output(const Profile& p) {
  return p.pcs == Pcs::Lab && std::any_of(p.b2a.begin(), p.b2a.end(), [](const auto& l) { return l.has_value(); });
}

// Every Debian RGB, grey and CMYK profile converted to a set of destinations
// under each intent. Little CMS switches on black-point compensation by
// itself for perceptual and saturation into a version 4 destination; the
// same request is made of our engine there. Its black-point detection for
// table profiles differs from ours, so those pairs are left out.
TEST_F(DebianProfiles, TransformsAgreeWithLittleCmsForEveryIntent) {
  const auto all = device_profiles();
  const std::vector<std::string> destinations{"sRGB.icc",         "AdobeRGB1998.icc", "ProPhotoRGB.icc",
                                              "default_cmyk.icc", "ps_cmyk.icc",      "default_gray.icc"};
  int pairs = 0;
  double worst_exact = 0, worst_fast = 0;
  for (const auto& d : all) {
    const std::string name = d.path.filename().string();
    if (std::find(destinations.begin(), destinations.end(), name) == destinations.end()) continue;
    for (const auto& s : all)
      for (int i = 0; i < 4; ++i) {
        const auto intent = static_cast<Intent>(i);
        const bool auto_bpc = (intent == Intent::Perceptual || intent == Intent::Saturation) && d.profile.version[0] >= 4;
        if (auto_bpc && has_tables(s.profile)) continue;
        const auto w = compare_transform(s, d, intent, auto_bpc);
        if (!w) continue;
        ++pairs;
        const bool tables = has_tables(s.profile) || has_tables(d.profile);
        const double exact_limit = !tables ? kMatrixTransform : lab_indexed_output(d.profile) ? kLabTableTransform : kTableTransform;
        EXPECT_LE(w->exact, exact_limit) << s.path << " -> " << d.path << " intent " << i;
        EXPECT_LE(w->fast, std::max(kCompiledFloor, kCompiledRatio * w->lcms_fast)) << s.path << " -> " << d.path << " intent " << i;
        worst_exact = std::max(worst_exact, w->exact);
        worst_fast = std::max(worst_fast, w->fast);
      }
  }
  std::printf("%d profile pairs and intents; largest difference %.3f (pipelines), %.3f (compiled cores)\n", pairs,
              worst_exact, worst_fast);
  EXPECT_GT(pairs, 500);
}

// The command-line tool converts between two Debian profiles under each
// intent as our transforms do.
TEST(TransformPeer, TransiccConvertsLikeOurTransforms) {
  const fs::path src = fs::path(kProfileDir) / "ghostscript/srgb.icc", dst = fs::path(kProfileDir) / "ghostscript/default_cmyk.icc";
  if (std::system("command -v transicc >/dev/null 2>&1") != 0 || !fs::exists(src) || !fs::exists(dst))
    GTEST_SKIP() << "transicc or the ghostscript profiles are not installed";
  const auto sb = read_file(src), db = read_file(dst);
  const Profile sp = Profile::parse(sb).value(), dp = Profile::parse(db).value();
  LcmsProfile out(db), lab(cmsCreateLab4Profile(nullptr));
  LcmsTransform back(out.h, TYPE_CMYK_DBL, lab.h, TYPE_Lab_DBL);
  const std::vector<std::array<int, 3>> colours{{255, 0, 0}, {0, 128, 255}, {40, 40, 40}, {250, 240, 200}, {10, 200, 90}};
  for (int i = 0; i < 4; ++i) {
    std::string input;
    for (const auto& c : colours) input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\\n";
    const std::string cmd = "printf '" + input + "' | transicc -i '" + src.string() + "' -o '" + dst.string() + "' -t" +
                            std::to_string(i) + " -n 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::vector<std::array<double, 4>> cmyk;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) {
      std::array<double, 4> v{};
      if (std::sscanf(buf, "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) == 4) cmyk.push_back(v);
    }
    ::pclose(pipe);
    ASSERT_EQ(cmyk.size(), colours.size()) << cmd;
    const auto t = transform::Transform::with_options(sp, dp, {static_cast<Intent>(i), false, true}).value();
    for (std::size_t k = 0; k < colours.size(); ++k) {
      std::vector<float> in{colours[k][0] / 255.0f, colours[k][1] / 255.0f, colours[k][2] / 255.0f}, mine(16);
      t.pipeline.eval(in, mine);
      const double ours[4] = {mine[0] * 100.0, mine[1] * 100.0, mine[2] * 100.0, mine[3] * 100.0};
      double a[3], b[3];
      cmsDoTransform(back.t, ours, a, 1);
      cmsDoTransform(back.t, cmyk[k].data(), b, 1);
      EXPECT_LE(delta_e(a, b), kLabTableTransform) << "intent " << i << " colour " << k;
    }
  }
}

// Our sRGB into the built-in coated CMYK condition, read by both engines.
TEST(TransformPeer, CoatedCmykThroughLittleCms) {
  const auto cmyk = builtin::profile(builtin::Builtin::CoatedCmyk);
  const auto srgb = builtin::profile(builtin::Builtin::Srgb);
  const Loaded s{"srgb", *srgb->encoded, *srgb}, d{"coated-cmyk", *cmyk->encoded, *cmyk};
  for (int i = 0; i < 4; ++i) {
    const auto w = compare_transform(s, d, static_cast<Intent>(i), i == 0 || i == 2);
    ASSERT_TRUE(w);
    EXPECT_LE(w->exact, kLabTableTransform) << i;
    EXPECT_LE(w->fast, std::max(kCompiledFloor, kCompiledRatio * w->lcms_fast)) << i;
  }
}

}  // namespace
}  // namespace quorvantis::cms
