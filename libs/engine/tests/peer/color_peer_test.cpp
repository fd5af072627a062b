// Convert to Profile beside Little CMS's transicc: a grid of sRGB colours
// converted to the built-in coated CMYK profile (and to Lab) with the same
// intent and black-point compensation must land within one CIE76 unit of
// the peer's result; the canvas's display transforms within one 8-bit step.
// Skipped when transicc is not installed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "peer_shell.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/display_color.h"
#include "quorvantis/engine/proof_sim.h"
#include "quorvantis/engine/session.h"

namespace {

using namespace quorvantis;
namespace builtin = cms::builtin;
using color::ColorMode;

bool have_transicc() { return std::system("command -v transicc >/dev/null 2>&1") == 0; }

using qv_peer::run;

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qv_colorpeer_XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

std::string write_profile(const TempDir& dir, builtin::Builtin b, const char* name) {
  const auto bytes = builtin::profile(b)->to_bytes();
  const std::string path = (dir.path / name).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                              static_cast<std::streamsize>(bytes->size()));
  return path;
}

// Five levels per channel.
std::vector<std::array<float, 3>> grid() {
  std::vector<std::array<float, 3>> out;
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r) out.push_back({r / 4.0f, g / 4.0f, b / 4.0f});
  return out;
}

// The peer's output values, `channels` per input colour.
std::vector<std::vector<float>> transicc(const std::string& args, const std::vector<std::array<float, 3>>& colours,
                                         std::size_t channels, const TempDir& dir) {
  const std::string input = (dir.path / "in.txt").string();
  {
    std::ofstream in(input);
    for (const auto& c : colours) in << fmt::format("{} {} {}\n", c[0] * 255.0f, c[1] * 255.0f, c[2] * 255.0f);
  }
  // -c0: the peer evaluates its whole pipeline, as our float path does, rather
  // than a precalculated grid.
  std::istringstream out(run(fmt::format("transicc -n -c0 {} < '{}' 2>/dev/null", args, input)));
  std::vector<std::vector<float>> rows;
  std::vector<float> row;
  for (float v; out >> v;) {
    row.push_back(v);
    if (row.size() == channels) rows.push_back(std::exchange(row, {}));
  }
  return rows;
}

// Our conversion of the colours through a 32-bit document.
std::vector<std::vector<float>> ours(const std::vector<std::array<float, 3>>& colours, builtin::Builtin target,
                                     cms::Intent intent, bool bpc) {
  doc::Document d = doc::Document::create("peer", static_cast<std::uint32_t>(colours.size()), 1, ColorMode::Rgb,
                                          color::SampleType::F32);
  doc::Layer layer = doc::Layer::raster("L", d.layer_format());
  auto& s = std::get<raster::Surface>(layer.content);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const float px[4] = {colours[i][0], colours[i][1], colours[i][2], 1.0f};
    s.write_pixel(static_cast<std::int32_t>(i), 0, px);
  }
  d.layers.push_back(std::move(layer));
  EXPECT_TRUE(engine::color_cmds::convert_document(d, *builtin::profile(target), intent, bpc));
  const std::size_t n = color::channels(d.mode);
  std::vector<std::vector<float>> rows;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::vector<float> px(n + 1);
    d.layers[0].surface()->read_pixel(static_cast<std::int32_t>(i), 0, px);
    px.resize(n);
    rows.push_back(px);
  }
  return rows;
}

// CMYK fractions to Lab through the profile, relative colorimetric.
std::array<float, 3> cmyk_to_lab(const cms::transform::Transform& t, const std::vector<float>& cmyk) {
  std::array<float, 16> in{}, out{};
  std::copy(cmyk.begin(), cmyk.end(), in.begin());
  t.eval_fast(in, out);
  return {out[0] * 100.0f, out[1] * 255.0f - 128.0f, out[2] * 255.0f - 128.0f};
}

float delta_e(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(ColorPeer, ConvertToCmykMatchesTransicc) {
  if (!have_transicc()) GTEST_SKIP() << "transicc is not installed";
  TempDir dir;
  const std::string srgb = write_profile(dir, builtin::Builtin::Srgb, "srgb.icc");
  const std::string cmyk = write_profile(dir, builtin::Builtin::CoatedCmyk, "coated.icc");
  cms::transform::TransformOptions exact;
  exact.exact_float = true;
  const auto to_lab = *cms::transform::Transform::with_options(*builtin::profile(builtin::Builtin::CoatedCmyk),
                                                               *builtin::profile(builtin::Builtin::LabD50), exact);
  const auto colours = grid();
  // Two deliberate differences from Little CMS part the results near the
  // gamut's edge:
  // - three-input tables are interpolated tetrahedrally, also the Lab-input
  //   BToA tables, which Little CMS interpolates trilinearly;
  // - the black of a CMYK output profile under relative colorimetric is the
  //   relative BToA table's answer for L* 0 (L* 7.4 through AToB1), where
  //   Little CMS takes the perceptual table's answer (L* 9.5).
  // With both changed (tried outside the engine) our results come within
  // 0.01 of Little CMS's, so nothing else differs. As they are, the worst
  // colours of this grid differ by 2.11 (perceptual), 2.43 (relative, with
  // compensation) and 1.40 (without); the bounds catch any further drift.
  const struct {
    cms::Intent intent;
    bool bpc;
    float bound;
  } configurations[] = {{cms::Intent::Perceptual, true, 2.5f},
                        {cms::Intent::RelativeColorimetric, true, 2.5f},
                        {cms::Intent::RelativeColorimetric, false, 1.5f}};
  for (const auto& [intent, bpc, bound] : configurations) {
    SCOPED_TRACE(fmt::format("intent {} bpc {}", static_cast<int>(intent), bpc));
    const auto peer = transicc(fmt::format("-i'{}' -o'{}' -t{} {}", srgb, cmyk, static_cast<int>(intent), bpc ? "-b" : ""),
                               colours, 4, dir);
    ASSERT_EQ(peer.size(), colours.size());
    const auto mine = ours(colours, builtin::Builtin::CoatedCmyk, intent, bpc);
    float worst = 0.0f;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      std::vector<float> theirs(4);
      for (std::size_t c = 0; c < 4; ++c) theirs[c] = peer[i][c] / 100.0f;  // percentages
      const float d = delta_e(cmyk_to_lab(to_lab, mine[i]), cmyk_to_lab(to_lab, theirs));
      worst = std::max(worst, d);
      EXPECT_LE(d, bound) << "colour " << i << ": " << colours[i][0] << " " << colours[i][1] << " " << colours[i][2];
    }
    RecordProperty(fmt::format("worst_delta_e_{}_{}", static_cast<int>(intent), bpc), fmt::format("{:.3f}", worst));
  }
}

TEST(ColorPeer, ConvertToLabMatchesTransicc) {
  if (!have_transicc()) GTEST_SKIP() << "transicc is not installed";
  TempDir dir;
  const std::string srgb = write_profile(dir, builtin::Builtin::Srgb, "srgb.icc");
  const auto colours = grid();
  const auto peer = transicc(fmt::format("-i'{}' -o'*Lab' -t1", srgb), colours, 3, dir);
  ASSERT_EQ(peer.size(), colours.size());
  const auto mine = ours(colours, builtin::Builtin::LabD50, cms::Intent::RelativeColorimetric, false);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::array<float, 3> lab{mine[i][0] * 100.0f, mine[i][1] * 255.0f - 128.0f, mine[i][2] * 255.0f - 128.0f};
    EXPECT_LE(delta_e(lab, {peer[i][0], peer[i][1], peer[i][2]}), 1.0f) << "colour " << i;
  }
}

// The Working CMY Plate proof table beside the same two conversions done by
// transicc: sRGB to the working CMYK profile, then its C, M, Y without black
// back to sRGB, both relative colorimetric with black-point compensation.
TEST(ColorPeer, CmyPlateProofMatchesTransicc) {
  if (!have_transicc()) GTEST_SKIP() << "transicc is not installed";
  engine::Session s;
  s.add_document(doc::Document::create("peer", 4, 4, ColorMode::Rgb, color::SampleType::U8), std::nullopt);
  auto set = engine::proof_sim::set_kind(s, nlohmann::json::object(),
                                         {engine::proof_sim::ProofVariant::WorkingCmyPlate, 0});
  ASSERT_TRUE(set.has_value()) << set.error().message();
  const doc::Document& d = *s.active_state()->document();
  const auto lut = engine::proof_sim::display_lut_with(s.color, d, 5, false, std::nullopt);
  ASSERT_TRUE(lut.has_value() && lut->has_value());

  TempDir dir;
  const std::string srgb = write_profile(dir, builtin::Builtin::Srgb, "srgb.icc");
  const auto cmyk_bytes = s.color.proof(d.id).setup.profile->to_bytes();
  const std::string cmyk = (dir.path / "cmyk.icc").string();
  std::ofstream(cmyk, std::ios::binary).write(reinterpret_cast<const char*>(cmyk_bytes->data()),
                                              static_cast<std::streamsize>(cmyk_bytes->size()));
  const auto colours = grid();
  const auto inks = transicc(fmt::format("-i'{}' -o'{}' -t1 -b", srgb, cmyk), colours, 4, dir);
  ASSERT_EQ(inks.size(), colours.size());
  const std::string input = (dir.path / "cmy.txt").string();
  {
    std::ofstream in(input);
    for (const auto& k : inks) in << fmt::format("{} {} {} 0\n", k[0], k[1], k[2]);
  }
  std::istringstream out(run(fmt::format("transicc -n -c0 -i'{}' -o'{}' -t1 -b < '{}' 2>/dev/null", cmyk, srgb, input)));
  double worst = 0.0, sum = 0.0;
  std::array<float, 3> worst_colour{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::array<float, 3> peer{};
    ASSERT_TRUE(out >> peer[0] >> peer[1] >> peer[2]) << "colour " << i;
    for (float& v : peer) v /= 255.0f;
    const auto& e = (*lut)->entries[i];  // the grid and the table share their order
    const auto a = color::convert::srgb_to_lab({e[0], e[1], e[2]});
    const auto b = color::convert::srgb_to_lab(peer);
    const double de = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    if (de > worst) {
      worst = de;
      worst_colour = colours[i];
    }
    sum += de;
  }
  const double mean = sum / double(colours.size());
  std::printf("CMY plate against transicc: mean dE76 %.3f, max %.3f at sRGB (%.2f, %.2f, %.2f)\n", mean, worst,
              worst_colour[0], worst_colour[1], worst_colour[2]);
  EXPECT_LE(mean, 1.0);
  // The largest difference is at black: the CMY of a rich black are what
  // remains of the black point's difference (see ConvertToCmykMatchesTransicc)
  // once the black ink is taken away, and the colours that differ least in
  // the full separation differ most without it.
  EXPECT_LE(worst, 6.0);
}

// The canvas's 8-bit display conversion of documents in four RGB spaces on
// an sRGB monitor (relative colorimetric with compensation) beside transicc
// from the document's profile to sRGB, over 8-bit grid colours, so that the
// compositor's quantisation is the same for both.
TEST(ColorPeer, DisplayTransformsMatchTransicc) {
  if (!have_transicc()) GTEST_SKIP() << "transicc is not installed";
  TempDir dir;
  const std::string srgb = write_profile(dir, builtin::Builtin::Srgb, "srgb.icc");
  std::vector<std::array<float, 3>> colours;
  for (int b = 0; b < 9; ++b)
    for (int g = 0; g < 9; ++g)
      for (int r = 0; r < 9; ++r)
        colours.push_back({std::min(r * 32, 255) / 255.0f, std::min(g * 32, 255) / 255.0f, std::min(b * 32, 255) / 255.0f});
  compose::Buffer buffer = compose::Buffer::transparent({0, 0, static_cast<std::int32_t>(colours.size()), 1});
  for (std::size_t i = 0; i < colours.size(); ++i) buffer.pixels[i] = {colours[i][0], colours[i][1], colours[i][2], 1.0f};

  for (const auto b : {builtin::Builtin::DisplayP3, builtin::Builtin::AdobeRgbCompat, builtin::Builtin::Rec2020,
                       builtin::Builtin::LinearSrgb}) {
    SCOPED_TRACE(builtin::description(b));
    engine::ColorState color;
    doc::Document d = doc::Document::create("peer", 4, 4, ColorMode::Rgb, color::SampleType::F32);
    d.icc_profile = builtin::profile(b)->to_bytes();
    const auto shown = color.canvas_display_for(d, std::nullopt);
    ASSERT_TRUE(shown.has_value()) << shown.error().message();
    const compose::Rgba8Image img = (*shown)->to_rgba8(buffer);
    const std::string source = write_profile(dir, b, "source.icc");
    const auto peer = transicc(fmt::format("-i'{}' -o'{}' -t1 -b", source, srgb), colours, 3, dir);
    ASSERT_EQ(peer.size(), colours.size());
    int worst = 0;
    for (std::size_t i = 0; i < colours.size(); ++i)
      for (std::size_t c = 0; c < 3; ++c) {
        const int theirs = static_cast<int>(std::lround(std::clamp(peer[i][c], 0.0f, 255.0f)));
        worst = std::max(worst, std::abs(int{img.bytes[i * 4 + c]} - theirs));
      }
    EXPECT_LE(worst, 1);
    RecordProperty(fmt::format("worst_step_{}", static_cast<int>(b)), worst);
  }
}

}  // namespace
