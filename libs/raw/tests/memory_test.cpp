// Peak memory of decoding and developing, each test in a process of its own
// (see CMakeLists.txt): the peak resident size is that of the whole process.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "fixtures.h"
#include "quorvantis/raw/develop.h"
#include "quorvantis/raw/dng.h"
#include "quorvantis/raw/identify.h"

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

namespace quorvantis::raw {
namespace {

TEST(RawMemory, HugeVendorPlanesAreRefusedBeforeAllocation) {
  RamBudget budget("64");
  // A CR2 whose lossless JPEG frame header declares 20,000 x 20,000.
  Lj92Layout small{8, 4, 1, 12, 1, 0, 0};
  Bytes stream = encode_lj92(small, std::vector<std::uint16_t>(32, 100));
  for (std::size_t i = 0; i + 9 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xC3) {
      stream[i + 5] = 20000 >> 8, stream[i + 6] = 20000 & 0xFF;  // lines
      stream[i + 7] = 20000 >> 8, stream[i + 8] = 20000 & 0xFF;  // samples per line
      break;
    }
  Cr2Layout cr2;
  cr2.stream = stream;

  // An RW2 declaring a 20,000 x 20,000 sensor over a few bytes of data.
  TiffBuilder rw2;
  int d = rw2.add_dir();
  int blob = rw2.add_blob(Bytes(64, 0));
  rw2.set(d, 0x0002, shorts({20000}));
  rw2.set(d, 0x0003, shorts({20000}));
  rw2.set(d, 0x0009, shorts({1}));
  rw2.set(d, 0x002D, shorts({5}));
  rw2.set(d, 0x0118, blob_offsets({blob}));
  Bytes rw2_file = rw2.build();
  rw2_file[2] = 'U';

  // A compressed NEF and a Sony compressed ARW with a few rows of data.
  NefLayout nef;
  nef.width = 8;
  nef.height = 2;
  nef.values.assign(16, 100);
  nef.table = NefTableLayout{0x46, 0x00, {100, 100, 100, 100}};
  nef.raw_tags = {{256, longs({20000})}, {257, longs({20000})}};
  ArwLayout arw;
  arw.width = 32;
  arw.height = 2;
  arw.values.assign(64, 100);
  arw.raw_tags = {{256, longs({20000})}, {257, longs({20000})}};

  for (const Bytes& file : {make_cr2(cr2), rw2_file, make_nef(nef), make_arw(arw)}) {
    ASSERT_LE(file.size(), 4096u);
    auto r = decode(file, Limits{});
    ASSERT_FALSE(r) << kind_name(identify(file));
    EXPECT_EQ(r.error().kind(), error::RawErrorKind::ExceedsLimits) << r.error().text();
  }
  EXPECT_LT(peak_rss_bytes(), 64ull << 20);
}

}  // namespace
}  // namespace quorvantis::raw
