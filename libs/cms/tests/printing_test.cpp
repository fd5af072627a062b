// The printing-condition profiles synthesised from FOGRA's characterisation
// data: the carried bytes are what the synthesiser makes, and each profile's
// CMYK-to-Lab table reproduces the measured patches. Both need the data
// files of icc-profiles-free and skip without them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/pipeline.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/cms/synth.h"

namespace quorvantis::cms::synth {
namespace {

const std::filesystem::path kDataFolder = "/usr/share/color/icc";

std::optional<std::vector<Patch>> measured(const PrintingCondition& c) {
  std::ifstream in(kDataFolder / c.data_file, std::ios::binary);
  if (!in) return std::nullopt;
  auto patches = read_ti3(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  if (!patches) return std::nullopt;
  return std::move(*patches);
}

double de2000(const math::Vec3& a, const math::Vec3& b) {
  const double pi = std::numbers::pi, deg = pi / 180.0;
  const double c1 = std::hypot(a[1], a[2]), c2 = std::hypot(b[1], b[2]), cm = (c1 + c2) / 2.0;
  const double g = 0.5 * (1.0 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
  const double a1 = (1 + g) * a[1], a2 = (1 + g) * b[1];
  const double cp1 = std::hypot(a1, a[2]), cp2 = std::hypot(a2, b[2]);
  const auto hue = [&](double x, double y) {
    if (x == 0 && y == 0) return 0.0;
    const double h = std::atan2(y, x) / deg;
    return h < 0 ? h + 360.0 : h;
  };
  const double h1 = hue(a1, a[2]), h2 = hue(a2, b[2]);
  double dh = 0.0;
  if (cp1 * cp2 != 0) dh = std::abs(h2 - h1) <= 180 ? h2 - h1 : (h2 - h1 > 180 ? h2 - h1 - 360 : h2 - h1 + 360);
  const double dL = b[0] - a[0], dC = cp2 - cp1, dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh / 2 * deg);
  const double lm = (a[0] + b[0]) / 2, cpm = (cp1 + cp2) / 2;
  double hm = h1 + h2;
  if (cp1 * cp2 != 0) hm = std::abs(h1 - h2) <= 180 ? (h1 + h2) / 2 : (h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2);
  const double t = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg) +
                   0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
  const double sl = 1 + 0.015 * (lm - 50) * (lm - 50) / std::sqrt(20 + (lm - 50) * (lm - 50));
  const double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
  const double rt = -2 * std::sqrt(std::pow(cpm, 7) / (std::pow(cpm, 7) + std::pow(25.0, 7))) *
                    std::sin(60 * std::exp(-std::pow((hm - 275) / 25, 2)) * deg);
  return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

math::Vec3 lab_of(const math::Vec3& xyz, const math::Vec3& white) {
  const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (t * 24389.0 / 27.0 + 16.0) / 116.0; };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

TEST(PrintingTest, ReadsCharacterisationData) {
  const std::string text =
      "CTI3\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\n"
      "END_DATA_FORMAT\nBEGIN_DATA\n1 0 50 0 100 10 20 30\n2 100 0 0 0 1 2 3\nEND_DATA\n";
  auto patches = read_ti3(text);
  ASSERT_TRUE(patches.has_value()) << patches.error();
  ASSERT_EQ(patches->size(), 2u);
  EXPECT_EQ((*patches)[0].cmyk, (Cmyk{0.0, 0.5, 0.0, 1.0}));
  EXPECT_EQ((*patches)[0].xyz, (math::Vec3{0.1, 0.2, 0.3}));
  EXPECT_EQ(read_ti3("BEGIN_DATA_FORMAT\nCMYK_C\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n").error(),
            "the data has no field CMYK_M");
  EXPECT_FALSE(measured_model(*patches).has_value());
}

TEST(PrintingTest, StoredProfilesAreTheSynthesisersOutput) {
  for (const PrintingCondition& c : printing_conditions()) {
    SCOPED_TRACE(std::string(c.id));
    const auto stored = builtin::stored_printing(c.id);
    auto parsed = profile::Profile::parse(stored);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->description, c.label);
    EXPECT_EQ(parsed->color_space, profile::ColorSpace::Cmyk);
    const auto patches = measured(c);
    if (!patches) GTEST_SKIP() << "the characterisation data are not installed";
    const profile::Profile made = cmyk_profile(printing_params(c), *measured_model(*patches));
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), made.encoded->begin(), made.encoded->end()));
  }
}

TEST(PrintingTest, TablesReproduceTheMeasurements) {
  for (const PrintingCondition& c : printing_conditions()) {
    SCOPED_TRACE(std::string(c.id));
    const auto patches = measured(c);
    if (!patches) GTEST_SKIP() << "the characterisation data are not installed";
    const auto model = measured_model(*patches);
    ASSERT_TRUE(model.has_value()) << model.error();
    auto parsed = profile::Profile::parse(builtin::stored_printing(c.id));
    ASSERT_TRUE(parsed.has_value());
    const profile::Lut& a2b = *parsed->a2b[1];
    const auto table = pipeline::Pipeline::from_stages(a2b.stages, 4);
    double sum = 0.0, worst = 0.0;
    for (const Patch& p : *patches) {
      const std::array<float, 4> in{float(p.cmyk[0]), float(p.cmyk[1]), float(p.cmyk[2]), float(p.cmyk[3])};
      std::array<float, 3> out{};
      table.eval(in, out);
      const math::Vec3 ours{out[0] * 100.390625, out[1] * 65535.0 / 256.0 - 128.0, out[2] * 65535.0 / 256.0 - 128.0};
      const double de = de2000(ours, lab_of(p.xyz, model->paper));
      sum += de;
      worst = std::max(worst, de);
    }
    const double mean = sum / double(patches->size());
    EXPECT_LE(mean, 3.0);
    RecordProperty(std::string(c.id) + "_mean_de2000", std::to_string(mean));
    RecordProperty(std::string(c.id) + "_max_de2000", std::to_string(worst));
    std::printf("%s: mean dE2000 %.2f, max %.2f over %zu patches\n", std::string(c.id).c_str(), mean, worst,
                patches->size());
  }
}

}  // namespace
}  // namespace quorvantis::cms::synth
