#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/raw/cr2.h"
#include "quorvantis/raw/identify.h"

namespace quorvantis::raw::cr2 {
namespace {

using namespace rawtest;

std::vector<std::uint16_t> noise_plane(std::uint64_t w, std::uint64_t h, std::uint32_t bits) {
  std::vector<std::uint16_t> p(w * h);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>((i * 2654435761u >> 9) % (1u << bits));
  return p;
}

// One LJ92 frame of `components` x `x` samples per line holding `seq`.
Bytes stream_of(std::span<const std::uint16_t> seq, std::uint16_t x, std::uint8_t components, std::uint8_t bits = 14) {
  Lj92Layout l;
  l.width = x;
  l.height = static_cast<std::uint16_t>(seq.size() / (std::uint64_t{x} * components));
  l.components = components;
  l.precision = bits;
  return encode_lj92(l, seq);
}

TEST(RawCr2, SlicesReassembleIntoThePlane) {
  const std::vector<std::uint64_t> slices{100, 100, 60};
  const auto plane = noise_plane(260, 40, 14);
  Cr2Layout c;
  c.stream = stream_of(slice_order(plane, 260, slices), 130, 2);
  c.slices = {2, 100, 60};
  c.orientation = 6;
  const Bytes file = make_cr2(c);
  ASSERT_EQ(identify(file), RawKind::Cr2);
  auto s = raw::decode(file, Limits{});
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->width, 260u);
  EXPECT_EQ(s->height, 40u);
  EXPECT_EQ(s->data, plane);
  EXPECT_EQ(s->make, "Canon");
  EXPECT_EQ(s->orientation, 6);
  EXPECT_EQ(s->kind, RawKind::Cr2);
}

TEST(RawCr2, SliceTagsAndFrameMismatches) {
  const auto plane = noise_plane(64, 8, 12);
  struct Case {
    const char* what;
    std::vector<std::int64_t> tag;
    std::uint16_t frame_x;
    std::uint8_t components;
    std::uint64_t samples;
    std::string result;  // "w x h" or the error
  };
  const Case cases[] = {
      {"no tag: one slice of the frame", {}, 32, 2, 512, "64 x 8"},
      {"n = 64 is ignored", {64, 1, 1}, 32, 2, 512, "64 x 8"},
      {"a zero width is ignored", {1, 0, 32}, 32, 2, 512, "64 x 8"},
      {"two values are ignored", {1, 32}, 32, 2, 512, "64 x 8"},
      {"slices of 20 + 20 + 24", {2, 20, 24}, 32, 2, 512, "64 x 8"},
      {"one sample more", {2, 100, 60}, 10401, 1, 10401,
       "malformed camera raw: CR2 slices do not match the JPEG frame"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> seq(c.samples);
    for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = plane[i % plane.size()];
    Cr2Layout l;
    l.stream = stream_of(seq, c.frame_x, c.components, 12);
    l.slices = c.tag;
    auto s = raw::decode(make_cr2(l), Limits{});
    const std::string got = s ? std::to_string(s->width) + " x " + std::to_string(s->height) : s.error().text();
    EXPECT_EQ(got, c.result) << c.what;
  }
}

TEST(RawCr2, ClipLevel) {
  std::vector<std::uint16_t> clustered(10000, 3000);
  for (std::size_t i = 0; i < clustered.size(); i += 1000) clustered[i] = static_cast<std::uint16_t>(15000 - i / 1000);
  std::vector<std::uint16_t> lonely(10000, 3000);
  lonely[5] = 15000;
  EXPECT_EQ(clip_level(std::vector<std::uint16_t>(100, 0), 14), 16383.0f);
  EXPECT_FLOAT_EQ(clip_level(clustered, 14), 14925.0f);
  EXPECT_EQ(clip_level(lonely, 14), 16383.0f);
  EXPECT_EQ(clip_level(std::vector<std::uint16_t>(4, 0), 20), 65535.0f);
}

TEST(RawCr2, BlackMeasurementAndRealignment) {
  // Parities (even row, even column) first: 10, 20 / 30, 40.
  const std::uint64_t w = 40, h = 10;
  std::vector<std::uint16_t> p(w * h);
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) p[y * w + x] = static_cast<std::uint16_t>(10 + 10 * ((y % 2) * 2 + x % 2));
  auto m = masked_black(p, w, 4, 0, 4, 10);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::array<float, 4>{10, 20, 30, 40}));
  EXPECT_FALSE(masked_black(p, w, 4, 0, 1, 10));    // under 2 x 2
  EXPECT_FALSE(masked_black(p, w, 4, 8, 4, 10));    // leaves the data

  const sensor::BlackLevels measured{{10, 20, 30, 40}, {}, {}, 2, 2};
  struct Case {
    std::uint64_t left, top;
    std::vector<float> values;
  };
  const Case cases[] = {
      {0, 0, {10, 20, 30, 40}}, {1, 0, {20, 10, 40, 30}}, {0, 1, {30, 40, 10, 20}}, {1, 1, {40, 30, 20, 10}}};
  for (const Case& c : cases) EXPECT_EQ(realign_black(measured, c.left, c.top).values, c.values) << c.left << c.top;
  EXPECT_EQ(realign_black(sensor::BlackLevels::uniform(0), 1, 1), sensor::BlackLevels::uniform(0));
}

// A plane whose active area starts at column `left` of a dark border, with a
// Bayer scene that is red in row `red_row`.
Bytes bordered_cr2(std::uint64_t left, std::optional<std::uint32_t> model_id, bool flat) {
  const std::uint64_t w = 96 + left, h = 64;
  std::vector<std::uint16_t> p(w * h);
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint16_t v = static_cast<std::uint16_t>(512 + (y % 2) * 2 + x % 2);  // masked black
      if (x >= left) {
        const bool red = y % 2 == 0 && (x - left) % 2 == 0, blue = y % 2 == 1 && (x - left) % 2 == 1;
        v = flat ? 2000 : static_cast<std::uint16_t>(red ? 4000 + x : blue ? 1200 + y : 2500 + (x + y) % 7);
      }
      p[y * w + x] = v;
    }
  // A few saturated samples set the clip level well above the scene.
  std::fill(p.end() - 4, p.end(), std::uint16_t{15000});
  Cr2Layout c;
  c.stream = stream_of(p, static_cast<std::uint16_t>(w), 1);
  c.sensor_info = {0, 0, 0, 0, 0, static_cast<std::int64_t>(left), 0, static_cast<std::int64_t>(w - 1), h - 1};
  c.model_id = model_id;
  return make_cr2(c);
}

TEST(RawCr2, MaskedBlackPhaseAndItsFallbacks) {
  struct Case {
    const char* what;
    std::uint64_t left;
    std::optional<std::uint32_t> model_id;
    bool flat;
    std::vector<float> black;
    std::vector<std::uint8_t> cfa;
    std::vector<std::string> warnings;
  };
  const std::string no_black = "no masked sensor area; black level assumed to be 0";
  const std::string no_phase = "CR2 colour filter phase could not be measured; assumed red/green in the first row";
  const Case cases[] = {
      {"left edge 16 measures columns 4 to 7", 16, std::nullopt, false, {512, 513, 514, 515}, {0, 1, 1, 2}, {}},
      // Red in odd columns looks, to the diagonal test, like red in odd rows.
      {"odd left edge realigns", 17, std::nullopt, false, {513, 512, 515, 514}, {1, 2, 0, 1}, {}},
      {"left edge 15 has no masked black", 15, std::nullopt, false, {0}, {1, 2, 0, 1}, {no_black}},
      {"flat scene: undecided phase", 16, std::nullopt, true, {512, 513, 514, 515}, {0, 1, 1, 2}, {no_phase}},
      {"undecided phase, known model", 16, 0x80000250, true, {512, 513, 514, 515}, {1, 2, 0, 1}, {}},
  };
  for (const Case& c : cases) {
    auto s = raw::decode(bordered_cr2(c.left, c.model_id, c.flat), Limits{});
    ASSERT_TRUE(s) << c.what << ": " << s.error().text();
    EXPECT_EQ(s->active, (sensor::Area{c.left, 0, 96, 64})) << c.what;
    EXPECT_EQ(s->black.values, c.black) << c.what;
    ASSERT_TRUE(s->cfa) << c.what;
    EXPECT_EQ(s->cfa->colors, c.cfa) << c.what;
    EXPECT_EQ(s->warnings, c.warnings) << c.what;
  }
}

TEST(RawCr2, AsShotWhiteFromColourData) {
  auto words = [](std::vector<std::pair<std::size_t, std::array<std::int64_t, 4>>> at) {
    std::vector<std::int64_t> w(80, 0);
    for (auto& [i, v] : at) std::copy(v.begin(), v.end(), w.begin() + static_cast<std::ptrdiff_t>(i));
    return w;
  };
  struct Case {
    const char* what;
    std::vector<std::int64_t> data;
    std::optional<std::array<double, 3>> wb;
  };
  const Case cases[] = {
      {"index 63", words({{63, {2048, 1024, 1024, 1536}}}), std::array<double, 3>{2.0, 1.0, 1.5}},
      {"63 fails, 71 passes", words({{63, {2048, 1024, 1200, 1536}}, {71, {1024, 1024, 1024, 4096}}}),
       std::array<double, 3>{1.0, 1.0, 4.0}},
      {"green too dark everywhere", words({{63, {100, 100, 100, 100}}}), std::nullopt},
      {"red ratio 8 refused", words({{63, {8192, 1024, 1024, 1024}}}), std::nullopt},
  };
  for (const Case& c : cases) {
    Cr2Layout l;
    l.stream = stream_of(noise_plane(8, 4, 12), 8, 1, 12);
    l.color_data = c.data;
    const Bytes file = make_cr2(l);
    const auto v = view(file);
    const auto camera = maker_note(v, v.all_ifds());
    ASSERT_TRUE(camera) << c.what;
    EXPECT_EQ(as_shot_wb(v, *camera), c.wb) << c.what;
  }
}

TEST(RawCr2, StructuralErrors) {
  Cr2Layout l;
  l.stream = stream_of(noise_plane(8, 4, 12), 8, 1, 12);
  const Bytes good = make_cr2(l);
  Bytes no_raw = good;
  for (int i = 12; i < 16; ++i) no_raw[i] = 0xFF;
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  const Case cases[] = {
      {"raw directory missing", no_raw, "malformed camera raw: CR2 raw IFD is missing"},
  };
  for (const Case& c : cases) {
    auto s = raw::decode(c.file, Limits{});
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error().text(), c.error) << c.what;
  }
  Limits small;
  small.max_pixels = 31;
  auto s = raw::decode(good, small);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), error::RawErrorKind::ExceedsLimits);
}

}  // namespace
}  // namespace quorvantis::raw::cr2
