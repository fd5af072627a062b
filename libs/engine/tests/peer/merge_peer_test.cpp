// Merge Down of opaque layers in the Multiply and Screen modes beside
// ImageMagick's composite of the same colours. Skipped when ImageMagick is
// not installed.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peer_shell.h"
#include "quorvantis/engine/session.h"

namespace {

using namespace quorvantis;
using json = nlohmann::json;

constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
using Rgb8 = std::array<int, 3>;

std::string imagemagick() {
  for (const char* name : {"convert-im6.q16", "magick", "convert"})
    if (std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0) return name;
  return {};
}

using qv_peer::run;

// The first pixel of ImageMagick's text output, as 8-bit values.
Rgb8 peer_composite(const std::string& im, const Rgb8& below, const Rgb8& above, const char* op) {
  const std::string out = run(fmt::format(
      "{} -size 1x1 'xc:rgb({},{},{})' 'xc:rgb({},{},{})' -compose {} -composite -depth 8 txt:- 2>/dev/null", im,
      below[0], below[1], below[2], above[0], above[1], above[2], op));
  Rgb8 px{-1, -1, -1};
  const std::size_t at = out.find("0,0: (");
  if (at != std::string::npos) std::sscanf(out.c_str() + at, "0,0: (%d,%d,%d", &px[0], &px[1], &px[2]);
  return px;
}

doc::Layer solid(std::string name, const Rgb8& c, color::blend::BlendMode mode) {
  doc::Layer l = doc::Layer::raster(std::move(name), kRgba8);
  const float px[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
  std::get<raster::Surface>(l.content).fill_rect(geom::Rect{0, 0, 4, 4}, px);
  l.blend = mode;
  return l;
}

TEST(MergePeer, MultiplyAndScreenMatchImageMagick) {
  const std::string im = imagemagick();
  if (im.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* op;
    color::blend::BlendMode mode;
  };
  const Rgb8 below{204, 102, 51}, above{128, 153, 230};
  for (const Case& c : {Case{"Multiply", color::blend::BlendMode::Multiply}, Case{"Screen", color::blend::BlendMode::Screen}}) {
    doc::Document d = doc::Document::create("m", 4, 4, color::ColorMode::Rgb, color::SampleType::U8);
    d.layers.push_back(solid("below", below, color::blend::BlendMode::Normal));
    d.layers.push_back(solid("above", above, c.mode));
    engine::Session s;
    s.add_document(std::move(d), std::nullopt);
    ASSERT_TRUE(s.execute("layer.mergeDown", json::object())) << c.op;
    const doc::Layer& merged = s.active_state()->document()->layers.at(0);
    const raster::Rgba got = std::get<raster::Surface>(merged.content).rgba(1, 1);
    const Rgb8 want = peer_composite(im, below, above, c.op);
    ASSERT_GE(want[0], 0) << "could not read ImageMagick's output";
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k] * 255.0f, float(want[k]), 1.0f) << c.op << " channel " << k;
  }
}

}  // namespace
