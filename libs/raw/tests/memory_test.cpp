// Peak memory of decoding and developing, each test in a process of its own
// (see CMakeLists.txt): the peak resident size is that of the whole process.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "fixtures.h"
#include "quorvantis/raw/develop.h"
#include "quorvantis/raw/dng.h"

namespace quorvantis::raw {
namespace {

using namespace rawtest;

std::uint64_t peak_rss_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::uint64_t>(u.ru_maxrss) * 1024;
}

class RamBudget {
 public:
  explicit RamBudget(const char* mb) { setenv("QUORVANTIS_RAM_MB", mb, 1); }
  ~RamBudget() { unsetenv("QUORVANTIS_RAM_MB"); }
};

TEST(RawMemory, HugeDeclaredPlaneIsRefusedBeforeAllocation) {
  RamBudget budget("64");
  TiffBuilder b;
  int d = b.add_dir();
  int blob = b.add_blob(Bytes(16, 0));
  b.set(d, 256, longs({20000}));
  b.set(d, 257, longs({20000}));
  b.set(d, 258, shorts({16}));
  b.set(d, 262, shorts({32803}));
  b.set(d, 273, blob_offsets({blob}));
  b.set(d, 279, longs({16}));
  b.set(d, 33422, byte_values({0, 1, 1, 2}));
  Bytes file = b.build();
  ASSERT_LE(file.size(), 1024u);
  auto r = dng::decode(view(file), Limits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "camera raw exceeds limits: 800000000 bytes exceed 67108864");
  EXPECT_LT(peak_rss_bytes(), 64ull << 20);
}

TEST(RawMemory, SharedTileStreamPeaksNearPlaneSize) {
  // 16,384 x 16,384 in 16 x 16 tiles, every tile pointing at one lossless
  // JPEG stream that decodes to four times a tile's area.
  constexpr std::uint32_t kSide = 16384, kTile = 16;
  Lj92Layout layout{32, 32, 1, 12, 1, 0, 0};
  std::vector<std::uint16_t> frame(32 * 32);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i * 3 % 4096);
  Bytes stream = encode_lj92(layout, frame);
  constexpr std::size_t kTiles = (kSide / kTile) * (kSide / kTile);
  Bytes file;
  {
    TiffBuilder b;
    int d = b.add_dir();
    int blob = b.add_blob(stream);
    b.set(d, 256, longs({kSide}));
    b.set(d, 257, longs({kSide}));
    b.set(d, 258, shorts({12}));
    b.set(d, 259, shorts({7}));
    b.set(d, 262, shorts({32803}));
    b.set(d, 322, longs({kTile}));
    b.set(d, 323, longs({kTile}));
    b.set(d, 324, blob_offsets(std::vector<int>(kTiles, blob)));
    b.set(d, 325, longs(std::vector<std::int64_t>(kTiles, static_cast<std::int64_t>(stream.size()))));
    b.set(d, 33422, byte_values({0, 1, 1, 2}));
    file = b.build();
  }
  auto r = dng::decode(view(file), Limits{});
  ASSERT_TRUE(r) << r.error().text();
  constexpr std::uint64_t kPlane = std::uint64_t{kSide} * kSide * 2;
  EXPECT_EQ(r->data.size() * 2, kPlane);
  EXPECT_EQ(r->data[17 * kSide + 5], frame[1 * 16 + 5]);  // rows of a tile are 16 values of the frame apart
  const std::uint64_t peak = peak_rss_bytes();
  RecordProperty("peak_rss_mb", static_cast<int>(peak >> 20));
  EXPECT_LT(peak, kPlane + kPlane / 4) << "peak " << (peak >> 20) << " MiB for a " << (kPlane >> 20) << " MiB plane";
}

TEST(RawMemory, DevelopmentRefusesWhatMemoryCannotHold) {
  RamBudget budget("64");
  sensor::Sensor s;
  s.width = s.height = 3000;
  s.data.assign(3000 * 3000, 100);
  s.cfa = sensor::Cfa::bayer("RGGB");
  s.active = s.crop = {0, 0, 3000, 3000};
  auto r = develop::develop_sensor(s, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "camera raw exceeds limits: 198288576 bytes exceed 67108864");
  EXPECT_LT(peak_rss_bytes(), 64ull << 20);
}

}  // namespace
}  // namespace quorvantis::raw
