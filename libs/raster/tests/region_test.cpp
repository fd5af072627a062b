#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::raster {
namespace {

using color::ColorMode;
using color::SampleType;

constexpr PixelFormat kRegionGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kRegionRgba8{ColorMode::Rgb, SampleType::U8, true};

std::vector<TileCoord> region_coords(const Surface& s) {
  std::vector<TileCoord> out;
  for (const auto& [c, t] : s.tiles()) out.push_back(c);
  return out;
}

std::vector<float> region(const Surface& s, const Rect& r) {
  auto v = s.read_region(r);
  EXPECT_TRUE(v.has_value());
  return v.value_or(std::vector<float>{});
}

TEST(Region, EmptyRectanglesMoveNothing) {
  Surface s = Surface::create(kRegionRgba8);
  for (Rect r : {Rect{0, 0, 0, 5}, Rect{3, 3, 1, 1}}) {
    EXPECT_TRUE(region(s, r).empty());
    s.write_region(r, {});
    EXPECT_THROW(s.write_region(r, std::vector<float>{0.0f}), base::ContractViolation);
  }
  EXPECT_TRUE(s.tiles().empty());
}

TEST(Region, ReadAcrossAPresentAndAnAbsentTile) {
  Surface s = Surface::with_default(kRegionRgba8, std::vector<float>{0, 0, 1, 1});
  s.tile_mut({0, 0});
  s.write_pixel(255, 255, std::vector<float>{1, 0, 0, 1});
  auto v = region(s, Rect{250, 250, 260, 260});
  ASSERT_EQ(v.size(), 400u);
  for (int y = 250; y < 260; ++y) {
    for (int x = 250; x < 260; ++x) {
      const float* px = &v[static_cast<std::size_t>(((y - 250) * 10 + (x - 250)) * 4)];
      std::vector<float> got(px, px + 4), want(4);
      s.read_pixel(x, y, want);
      EXPECT_EQ(got, want) << x << "," << y;
    }
  }
  EXPECT_EQ(std::vector<float>(v.begin() + 5 * 40 + 5 * 4, v.begin() + 5 * 40 + 6 * 4),
            (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(std::vector<float>(v.begin() + 399 - 3, v.end()), (std::vector<float>{0, 0, 1, 1}));
}

TEST(Region, RoundTripPerSampleType) {
  struct Case {
    SampleType sample;
    std::vector<float> written;
    std::vector<float> read;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {SampleType::U8, {0.5f, -3.0f, 7.25f, nan, 0.2f}, {128 / 255.0f, 0, 1, 0, 51 / 255.0f}},
      {SampleType::U16, {0.5f, -3.0f, 7.25f, nan, 0.2f}, {32768 / 65535.0f, 0, 1, 0, 13107 / 65535.0f}},
      {SampleType::F32, {0.5f, -3.0f, 7.25f, -0.0f, 1e30f}, {0.5f, -3.0f, 7.25f, -0.0f, 1e30f}},
  };
  const Rect r{-300, -10, 300, 20};  // four tile columns, two tile rows
  for (const Case& c : cases) {
    Surface s = Surface::create({ColorMode::Rgb, c.sample, false});
    std::vector<float> data(static_cast<std::size_t>(r.area() * 3));
    std::vector<float> want(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = c.written[i % c.written.size()];
      want[i] = c.read[i % c.read.size()];
    }
    s.write_region(r, data);
    EXPECT_EQ(s.tiles().size(), 8u);
    auto got = region(s, r);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i])) << i;
  }
}

// A region large enough to be split over the pool, unaligned on every side,
// over a surface whose tiles a snapshot shares: the bytes written are those
// of a one-thread write, pixels outside the region keep theirs, and the
// snapshot keeps its own.
TEST(Region, LargeTransfersMatchAtEveryThreadCount) {
  const Rect r{-100, 37, 1200, 937};  // 1.17 Mi pixels, six tile columns
  std::vector<float> data(static_cast<std::size_t>(r.area()) * 4);
  std::mt19937 rng(11);
  for (float& v : data) v = static_cast<float>(rng() % 256) / 255.0f;
  Surface base = Surface::create(kRegionRgba8);
  base.fill_rect(Rect{-256, 0, 1280, 1024}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
  base.write_pixel(0, 36, std::vector<float>{1, 0, 0, 1});  // makes one tile its own
  const Surface snapshot = base;
  std::optional<Surface> first;
  for (std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
    SCOPED_TRACE(threads);
    base::par::ThreadLimit limit(threads);
    Surface s = base;
    s.write_region(r, data);
    EXPECT_TRUE(base == snapshot);
    EXPECT_EQ(region(s, r), data);
    std::vector<float> px(4);
    s.read_pixel(0, 36, px);
    EXPECT_EQ(px, (std::vector<float>{1, 0, 0, 1}));
    s.read_pixel(1200, 936, px);
    EXPECT_FLOAT_EQ(px[1], 0.4f);
    auto bytes = s.to_interleaved(r);
    ASSERT_TRUE(bytes);
    Surface t = base;
    t.write_interleaved(r, *bytes);
    EXPECT_TRUE(t == s);
    if (first)
      EXPECT_TRUE(s == *first);
    else
      first = s;
  }
}

TEST(Region, RowKernelsMatchTheSampleRules) {
  // Many float bit patterns through write_region and read_region must give
  // exactly what the per-sample encoding and decoding give.
  std::vector<float> values;
  for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 4099)
    values.push_back(std::bit_cast<float>(std::uint32_t(bits)));
  for (float v : {0.0f, -0.0f, 1.0f, 0.5f, 0.998f, 0.999f, std::nextafter(1.0f, 2.0f), 1e-45f,
                  std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
    values.push_back(v);
  while (values.size() % 1000 != 0) values.push_back(0.25f);
  const Rect r{-500, 3, 500, 3 + static_cast<std::int32_t>(values.size() / 1000)};
  for (SampleType st : {SampleType::U8, SampleType::U16}) {
    Surface s = Surface::create({ColorMode::Grayscale, st, false});
    s.write_region(r, values);
    auto bytes = s.to_interleaved(r).value();
    auto back = region(s, r);
    std::size_t sb = color::bytes(st);
    for (std::size_t i = 0; i < values.size(); ++i) {
      unsigned stored = sb == 1 ? bytes[i] : unsigned(bytes[2 * i] | bytes[2 * i + 1] << 8);
      unsigned want = sb == 1 ? color::encode_u8(values[i]) : color::encode_u16(values[i]);
      ASSERT_EQ(stored, want) << values[i];
      ASSERT_EQ(back[i], color::read_sample(std::span(bytes).subspan(i * sb, sb), st, 0));
    }
  }
}

TEST(Region, ReadIntoReusesTheVector) {
  Surface s = Surface::create(kRegionGray8);
  s.write_pixel(1, 1, std::vector<float>{1.0f});
  std::vector<float> buf(100, 7.0f);
  const float* storage = buf.data();
  ASSERT_TRUE(s.read_region_into(Rect{0, 0, 3, 3}, buf).has_value());
  EXPECT_EQ(buf, (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(buf.data(), storage);
}

TEST(Region, WrongLengthIsRefusedBeforeAnythingChanges) {
  Surface s = Surface::create(kRegionRgba8);
  s.write_pixel(10, 10, std::vector<float>{1, 1, 1, 1});
  Surface copy = s;
  const Rect r{0, 0, 300, 2};
  std::vector<float> data(static_cast<std::size_t>(r.area() * 4) - 1, 0.5f);
  try {
    s.write_region(r, data);
    FAIL() << "accepted a short buffer";
  } catch (const base::ContractViolation& e) {
    EXPECT_STREQ(e.what(), "region data length mismatch");
  }
  EXPECT_EQ(s, copy);
  EXPECT_EQ(s.tiles().at({0, 0}), copy.tiles().at({0, 0}));  // still shared: never made writable
  EXPECT_EQ(region_coords(s), (std::vector<TileCoord>{{0, 0}}));
}

TEST(Region, DefaultWritesLeaveTilesForPrune) {
  Surface s = Surface::with_default(kRegionGray8, std::vector<float>{0.2f});
  s.write_region(Rect{0, 0, 512, 512}, std::vector<float>(512 * 512, 0.2f));
  EXPECT_EQ(s.tiles().size(), 4u);
  s.prune();
  EXPECT_TRUE(s.tiles().empty());
}

TEST(Region, FillRectSharesOneSolidTile) {
  Surface s = Surface::create(kRegionGray8);
  s.write_pixel(700, 5, std::vector<float>{1.0f});  // tile (2, 0), untouched by the fill
  s.write_pixel(3, 3, std::vector<float>{1.0f});    // replaced by the solid tile
  s.fill_rect(Rect{0, 0, 512, 300}, std::vector<float>{0.5f, 9.0f});
  EXPECT_EQ(region_coords(s), (std::vector<TileCoord>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}}));
  EXPECT_EQ(s.tiles().at({0, 0}), s.tiles().at({1, 0}));
  EXPECT_NE(s.tiles().at({0, 1}), s.tiles().at({1, 1}));
  auto v = region(s, Rect{0, 250, 512, 310});
  for (int y = 250; y < 310; ++y)
    for (int x = 0; x < 512; ++x)
      ASSERT_EQ(v[static_cast<std::size_t>((y - 250) * 512 + x)], y < 300 ? 128 / 255.0f : 0.0f) << x << "," << y;
  EXPECT_THROW(Surface::create(kRegionRgba8).fill_rect(Rect{0, 0, 1, 1}, std::vector<float>{1, 1, 1}),
               base::ContractViolation);
}

TEST(Region, FillRectStopsShortOfThe32BitLimit) {
  // The last tile column and row hold pixel INT32_MAX, which no half-open
  // rectangle reaches: filling up to the limit must leave it alone.
  constexpr std::int32_t kLast = INT32_MAX - 255;  // first pixel of the last tile
  const Rect cases[] = {{kLast, 0, INT32_MAX, 256}, {0, kLast, 256, INT32_MAX}};
  for (const Rect& r : cases) {
    Surface s = Surface::create(kRegionGray8);
    s.fill_rect(r, std::vector<float>{1.0f});
    std::vector<float> inside(1), limit(1);
    s.read_pixel(r.x1 - 1, r.y1 - 1, inside);
    s.read_pixel(r.x1 == INT32_MAX ? INT32_MAX : 0, r.y1 == INT32_MAX ? INT32_MAX : 0, limit);
    EXPECT_EQ(inside[0], 1.0f) << r.x0 << "," << r.y0;
    EXPECT_EQ(limit[0], 0.0f) << r.x0 << "," << r.y0;
  }
}

TEST(Region, SampleRowStrided) {
  Surface s = Surface::with_default(kRegionRgba8, std::vector<float>{0, 0.2f, 0, 0});
  for (int x = 240; x < 270; ++x) s.write_pixel(x, 10, std::vector<float>{0, static_cast<float>(x - 240) / 255.0f});
  std::vector<float> out(5);
  s.sample_row_strided(10, 250, 4, 1, out);
  EXPECT_EQ(out, (std::vector<float>{10 / 255.0f, 14 / 255.0f, 18 / 255.0f, 22 / 255.0f, 26 / 255.0f}));

  // Tile column 1 absent: its pixels read the default's channel.
  Surface t = Surface::with_default(kRegionRgba8, std::vector<float>{0, 0.2f, 0, 0});
  t.write_pixel(254, 10, std::vector<float>{0, 1.0f});
  t.sample_row_strided(10, 250, 4, 1, out);
  EXPECT_EQ(out, (std::vector<float>{0.2f, 1.0f, 0.2f, 0.2f, 0.2f}));

  std::vector<float> one(3), zero(3), negative(3);
  s.sample_row_strided(10, 255, 1, 1, one);
  s.sample_row_strided(10, 255, 0, 1, zero);
  s.sample_row_strided(10, 255, -3, 1, negative);
  EXPECT_EQ(one, (std::vector<float>{15 / 255.0f, 16 / 255.0f, 17 / 255.0f}));
  EXPECT_EQ(zero, one);
  EXPECT_EQ(negative, one);

  Surface empty = Surface::with_default(kRegionRgba8, std::vector<float>{0, 0, 0.4f, 0});
  empty.sample_row_strided(-5, INT32_MAX - 3, 1000, 2, out);
  EXPECT_EQ(out, std::vector<float>(5, 102 / 255.0f));
  EXPECT_THROW(empty.sample_row_strided(0, 0, 1, 4, out), base::ContractViolation);
}

TEST(Region, TranslateByWholeTilesSharesTiles) {
  Surface s = Surface::create(kRegionGray8);
  s.write_pixel(1, 1, std::vector<float>{1.0f});
  s.write_pixel(3 * 256 + 2, 2 * 256 + 2, std::vector<float>{1.0f});
  Surface moved = s.translated(256, -512, s.content_bounds());
  EXPECT_EQ(region_coords(moved), (std::vector<TileCoord>{{1, -2}, {4, 0}}));
  EXPECT_EQ(moved.tiles().at({1, -2}), s.tiles().at({0, 0}));
  EXPECT_EQ(moved.tiles().at({4, 0}), s.tiles().at({3, 2}));
  // Tiles outside the bounds are dropped.
  Surface part = s.translated(-256, 0, Rect{0, 0, 10, 10});
  EXPECT_EQ(region_coords(part), (std::vector<TileCoord>{{-1, 0}}));
}

TEST(Region, TranslateByPixelsMovesRows) {
  Surface s = Surface::create(kRegionGray8);
  s.write_pixel(255, 0, std::vector<float>{1.0f});
  Surface moved = s.translated(1, 0, s.content_bounds());
  EXPECT_EQ(region_coords(moved), (std::vector<TileCoord>{{1, 0}}));
  std::vector<float> px(1);
  moved.read_pixel(256, 0, px);
  EXPECT_EQ(px[0], 1.0f);
  EXPECT_EQ(moved.content_bounds(), (Rect{256, 0, 257, 1}));
}

TEST(Region, TranslatedMovesEveryPixel) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  Surface s = Surface::with_default(kRegionRgba8, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
  const Rect content{-40, 100, 530, 300};
  std::vector<float> data(static_cast<std::size_t>(content.area() * 4));
  for (float& v : data) v = value(rng);
  s.write_region(content, data);
  const Rect bounds = s.content_bounds();
  struct Offset {
    std::int32_t dx, dy;
  };
  for (Offset o : {Offset{1, 0}, Offset{-300, 7}, Offset{513, -257}, Offset{256, 3}, Offset{-512, 256}, Offset{0, 0}}) {
    Surface moved = s.translated(o.dx, o.dy, bounds);
    Surface again = s;
    EXPECT_EQ(again, s);  // the source is unchanged
    Rect look = bounds.offset(o.dx, o.dy);
    Rect wide{look.x0 - 3, look.y0 - 3, look.x1 + 3, look.y1 + 3};
    auto got = region(moved, wide);
    auto want = region(s, wide.offset(-o.dx, -o.dy));
    EXPECT_EQ(got, want) << o.dx << "," << o.dy;
    EXPECT_EQ(moved.default_pixel(), s.default_pixel());
  }
  Surface blank = Surface::with_default(kRegionRgba8, std::vector<float>{0.1f});
  blank.tile_mut({0, 0});
  Surface none = blank.translated(3, 3, blank.content_bounds());
  EXPECT_TRUE(none.tiles().empty());
  EXPECT_EQ(none.default_pixel(), blank.default_pixel());
}

// Guards the environment variable for one test (each test runs in its own
// process, but restoring keeps the test honest when run together).
struct RamLimit {
  explicit RamLimit(const char* mb) {
    if (const char* old = std::getenv("QUORVANTIS_RAM_MB")) saved = old, had = true;
    setenv("QUORVANTIS_RAM_MB", mb, 1);
  }
  ~RamLimit() {
    if (had)
      setenv("QUORVANTIS_RAM_MB", saved.c_str(), 1);
    else
      unsetenv("QUORVANTIS_RAM_MB");
  }
  std::string saved;
  bool had = false;
};

TEST(Region, HugeReadsAreRefusedNotFatal) {
  RamLimit limit("512");
  Surface s = Surface::create(kRegionRgba8);
  s.write_pixel(0, 0, std::vector<float>{1, 1, 1, 1});
  const Rect huge{0, 0, 100000, 100000};
  auto r = s.read_region(huge);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().requested, 100000ull * 100000ull * 4 * sizeof(float));
  EXPECT_EQ(r.error().available, 512ull << 20);
  EXPECT_NE(r.error().message().find("GB of memory"), std::string::npos);

  std::vector<float> kept{1, 2, 3};
  EXPECT_FALSE(s.read_region_into(huge, kept).has_value());
  EXPECT_EQ(kept, (std::vector<float>{1, 2, 3}));
  auto bytes = s.to_interleaved(huge);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().requested, 100000ull * 100000ull * 4);
  // The whole coordinate plane does not overflow the size computation.
  EXPECT_FALSE(s.read_region(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}).has_value());
  // A modest read still works under the limit.
  EXPECT_EQ(region(s, Rect{0, 0, 1000, 1000}).size(), 4'000'000u);
}

}  // namespace
}  // namespace quorvantis::raster
