#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/raw/ljpeg.h"

namespace quorvantis::raw::ljpeg {
namespace {

using rawtest::Bytes;

Bytes seg(std::uint8_t marker, const Bytes& payload) {
  Bytes b{0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8), static_cast<std::uint8_t>(payload.size() + 2)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const Bytes kSoi{0xFF, 0xD8};
Bytes sof3(std::uint8_t p, std::uint16_t y, std::uint16_t x, std::uint8_t n, std::uint8_t sampling = 0x11) {
  Bytes b{p, static_cast<std::uint8_t>(y >> 8), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x >> 8),
          static_cast<std::uint8_t>(x), n};
  for (std::uint8_t c = 0; c < n; ++c) b.insert(b.end(), {static_cast<std::uint8_t>(c + 1), sampling, 0});
  return seg(0xC3, b);
}
// One table: `slot` byte, 16 counts, symbols.
Bytes table(std::uint8_t slot_byte, std::vector<std::uint8_t> counts, Bytes symbols) {
  Bytes b{slot_byte};
  counts.resize(16, 0);
  b.insert(b.end(), counts.begin(), counts.end());
  b.insert(b.end(), symbols.begin(), symbols.end());
  return b;
}
// A table with 2-bit codes for categories 0, 1, 2 and a 3-bit code for 16.
Bytes small_table(std::uint8_t slot) { return table(slot, {0, 3, 1}, {0, 1, 2, 16}); }
Bytes sos(std::uint8_t n, std::uint8_t predictor = 1, std::uint8_t pt = 0, Bytes selectors = {}) {
  Bytes b{n};
  for (std::uint8_t c = 0; c < n; ++c) {
    b.push_back(static_cast<std::uint8_t>(c + 1));
    b.push_back(c < selectors.size() ? selectors[c] : 0);
  }
  b.insert(b.end(), {predictor, 0, pt});
  return seg(0xDA, b);
}

Result<Decoded> run(const Bytes& b, std::uint64_t limit = 1u << 20) { return decode(b, limit); }

std::string error_of(const Result<Decoded>& r) { return r ? std::string("ok") : r.error().text(); }

TEST(RawLjpeg, RoundTripsEveryPredictorAndLayout) {
  struct Case {
    std::uint16_t w, h;
    std::uint8_t comps, precision, pt;
    std::uint16_t restart_rows;
  };
  const Case cases[] = {{17, 9, 1, 16, 0, 0}, {8, 6, 2, 12, 0, 2}, {5, 7, 3, 14, 2, 3}, {4, 8, 4, 10, 1, 1},
                        {33, 3, 1, 8, 0, 1}};
  for (const Case& c : cases)
    for (std::uint8_t pred = 1; pred <= 7; ++pred) {
      rawtest::Lj92Layout layout{c.w, c.h, c.comps, c.precision, pred, c.pt, static_cast<std::uint16_t>(c.restart_rows * c.w)};
      std::vector<std::uint16_t> v(std::size_t{c.w} * c.h * c.comps);
      std::uint32_t state = pred * 77u + c.w;
      const std::uint32_t top = 1u << (c.precision - c.pt);
      for (auto& x : v) {
        state = state * 1103515245u + 12345u;
        x = static_cast<std::uint16_t>((state >> 8) % top);
      }
      auto d = run(rawtest::encode_lj92(layout, v));
      ASSERT_TRUE(d) << error_of(d) << " predictor " << int(pred) << " width " << c.w;
      ASSERT_EQ(d->samples.size(), v.size());
      for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(d->samples[i], static_cast<std::uint16_t>(v[i] << c.pt)) << "predictor " << int(pred) << " at " << i;
      EXPECT_EQ(d->components, c.comps);
      EXPECT_EQ(d->precision, c.precision);
    }
}

TEST(RawLjpeg, WrapsModulo65536AndHandlesCategory16) {
  // Differences of exactly 32768 and predictions of 65535 + 65535 (predictor 7).
  rawtest::Lj92Layout layout{4, 3, 1, 16, 7, 0, 0};
  std::vector<std::uint16_t> v{0, 32768, 0, 65535, 65535, 65535, 65535, 65535, 1, 65535, 0, 32768};
  auto d = run(rawtest::encode_lj92(layout, v));
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ(d->samples, v);
}

TEST(RawLjpeg, PredictorOneTwoComponents) {
  // P = 12, 2 x 2, two components; table: 0 -> "00", 1 -> "01", 2 -> "10".
  // Differences, per sample: +1, -1 | +2, +3 || -2, 0 | +1, +1.
  // Bits: 01 1 | 01 0 | 10 10 | 10 11 || 10 01 | 00 | 01 1 | 01 1
  Bytes data{0b01101010, 0b10101110, 0b01000110, 0b11000000};
  Bytes b = cat({kSoi, seg(0xC4, small_table(0)), sof3(12, 2, 2, 2), sos(2), data, {0xFF, 0xD9}});
  auto d = run(b);
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ(d->samples, (std::vector<std::uint16_t>{2049, 2047, 2051, 2050, 2047, 2047, 2048, 2048}));
}

Huffman make(std::vector<std::uint8_t> counts, Bytes symbols) {
  counts.resize(16, 0);
  auto h = Huffman::build(std::span<const std::uint8_t, 16>(counts.data(), 16), symbols);
  EXPECT_TRUE(h);
  return h ? **h : Huffman{};
}

TEST(RawLjpeg, CategoriesThroughBits) {
  // Codes: 00 -> 0, 01 -> 1, 10 -> 2, 110 -> 16.
  const Huffman small = make({0, 3, 1}, {0, 1, 2, 16});
  // Codes: 0 -> 0, 1 -> category 1.
  const Huffman ones = make({2}, {0, 1});
  struct Case {
    const Huffman* table;
    Bytes data;
    std::vector<std::int32_t> diffs;
  };
  const Case cases[] = {
      {&small, {0b01101000}, {1, -1, 0}},
      {&small, {0b10001001, 0b10101011}, {-3, -2, 2, 3}},
      {&small, {0b11011000}, {32768, 32768}},
      // A stuffed 0xFF is one data byte; the marker after it ends the data.
      {&ones, {0xFF, 0x00, 0xFF, 0xD9}, {1, 1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    Bits bits{c.data};
    std::vector<std::int32_t> got;
    for (std::size_t i = 0; i < c.diffs.size(); ++i) {
      auto d = bits.diff(*c.table);
      ASSERT_TRUE(d);
      got.push_back(*d);
    }
    EXPECT_EQ(got, c.diffs);
  }
  const Bytes stuffed{0xFF, 0x00, 0xFF, 0xD9};
  Bits marker{stuffed};
  marker.refill();
  EXPECT_TRUE(marker.ended);
  EXPECT_EQ(marker.pos, 2u);
  EXPECT_EQ(marker.buffer >> 56, 0xFFu);
}

TEST(RawLjpeg, FastTableFollowsLookup) {
  // Every index: the difference of a code whose extra bits fit in 13 bits, else 0.
  const Huffman h = make({0, 2, 2, 2, 2, 2, 2, 2, 2, 1}, {0, 3, 1, 2, 4, 5, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  for (std::uint32_t i = 0; i < 8192; ++i) {
    const std::int32_t len = h.lookup[i] >> 8, s = h.lookup[i] & 0xFF;
    std::int32_t want = 0;
    if (h.lookup[i] == 0) {
      want = 0;
    } else if (s == 0) {
      want = len;
    } else if (s == 16) {
      want = 32768 * 256 + len;
    } else if (len + s <= 13) {
      std::int32_t e = static_cast<std::int32_t>(i >> (13 - len - s)) & ((1 << s) - 1);
      want = ((e >> (s - 1)) ? e : e - ((1 << s) - 1)) * 256 + len + s;
    }
    ASSERT_EQ(h.fast[i], want) << i;
  }
}

TEST(RawLjpeg, SingleCodeTable) {
  const Huffman one = make({1}, {0});
  for (std::size_t i : {0u, 4095u}) EXPECT_EQ(one.lookup[i], 0x100) << i;
  for (std::size_t i : {4096u, 8191u}) EXPECT_EQ(one.lookup[i], 0) << i;
  const Bytes zero_bit{0x00}, one_bit{0x80};
  Bits zero{zero_bit};
  EXPECT_EQ(zero.diff(one).value_or(-1), 0);
  Bits bad{one_bit};
  auto d = bad.diff(one);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "bad Huffman code");
  // Codes of 14 to 16 bits go through the slow walk.
  std::vector<std::uint8_t> counts(16, 0);
  counts[0] = 1;   // "0" -> 0
  counts[15] = 2;  // 16-bit codes -> 1 and 2
  const Huffman deep = make(counts, {0, 1, 2});
  const Bytes long_code{0x80, 0x00, 0x80, 0x01, 0x80};
  Bits walk{long_code};  // 1000...0 (16) -> 1, then extra bit 1 -> +1
  auto w = walk.diff(deep);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, 1);
}

TEST(RawLjpeg, MarkersAndSegments) {
  const Bytes frame = cat({seg(0xC4, small_table(0)), sof3(8, 1, 2, 1), sos(1)});
  struct Case {
    const char* what;
    Bytes stream;
    std::string want;
  };
  const Case cases[] = {
      {"SOI only", kSoi, "malformed camera raw: lossless JPEG: expected a marker"},
      {"lone 0xFF", cat({kSoi, {0xFF}}), "malformed camera raw: truncated lossless JPEG"},
      {"no SOI", {0xFF, 0xD9}, "malformed camera raw: lossless JPEG: missing SOI"},
      {"skipped segments and a fill byte",
       cat({kSoi, seg(0xE0, Bytes(5, 1)), seg(0xFE, {'h', 'i'}), seg(0xDB, Bytes(65, 0)), {0xFF}, frame, {0x00, 0xFF, 0xD9}}),
       "ok"},
      {"EOI first", cat({kSoi, {0xFF, 0xD9}}), "malformed camera raw: lossless JPEG: no scan"},
      {"DCT", cat({kSoi, seg(0xC0, Bytes(11, 1))}), "unsupported camera raw: lossy (DCT) JPEG compressed raw data"},
      {"progressive", cat({kSoi, seg(0xC2, Bytes(11, 1))}), "unsupported camera raw: lossy (DCT) JPEG compressed raw data"},
      {"hierarchical", cat({kSoi, seg(0xC7, Bytes(11, 1))}), "unsupported camera raw: hierarchical or arithmetic-coded JPEG"},
      {"arithmetic", cat({kSoi, seg(0xCB, Bytes(11, 1))}), "unsupported camera raw: hierarchical or arithmetic-coded JPEG"},
      {"length 1", cat({kSoi, {0xFF, 0xE1, 0x00, 0x01}}), "malformed camera raw: lossless JPEG: bad segment length"},
      {"segment past the end", cat({kSoi, {0xFF, 0xE1, 0x00, 0x09, 1, 2}}), "malformed camera raw: truncated lossless JPEG segment"},
      {"length cut", cat({kSoi, {0xFF, 0xE1, 0x00}}), "malformed camera raw: truncated lossless JPEG"},
      {"short SOF3", cat({kSoi, seg(0xC3, Bytes(5, 8))}), "malformed camera raw: short SOF3"},
      {"1-bit SOF3", cat({kSoi, sof3(1, 4, 4, 1)}), "malformed camera raw: unsupported SOF3 (1-bit, 4x4, 1 components)"},
      {"zero width", cat({kSoi, sof3(12, 4, 0, 1)}), "malformed camera raw: unsupported SOF3 (12-bit, 0x4, 1 components)"},
      {"five components", cat({kSoi, sof3(12, 4, 4, 5)}), "malformed camera raw: unsupported SOF3 (12-bit, 4x4, 5 components)"},
      {"subsampled", cat({kSoi, sof3(12, 4, 4, 2, 0x21)}), "unsupported camera raw: lossless JPEG with subsampled components"},
      {"short DHT", cat({kSoi, seg(0xC4, Bytes(16, 0))}), "malformed camera raw: short DHT"},
      {"DHT symbols cut", cat({kSoi, seg(0xC4, table(0, {0, 3}, {0, 1}))}), "malformed camera raw: short DHT"},
      {"empty table", cat({kSoi, seg(0xC4, table(0, {}, {}))}), "malformed camera raw: bad Huffman table"},
      {"code overflow", cat({kSoi, seg(0xC4, table(0, {3}, {0, 1, 2}))}), "malformed camera raw: Huffman code overflow"},
      {"SOS first", cat({kSoi, sos(1)}), "malformed camera raw: lossless JPEG: SOS before SOF3"},
      {"empty SOS", cat({kSoi, sof3(8, 1, 2, 1), seg(0xDA, {})}), "malformed camera raw: short SOS"},
      {"non-interleaved", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 1, 2, 2), sos(1)}),
       "unsupported camera raw: lossless JPEG with non-interleaved scans"},
      {"component order", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 1, 2, 2), seg(0xDA, {2, 2, 0, 1, 0, 1, 0, 0})}),
       "unsupported camera raw: lossless JPEG scan component order"},
      {"missing table", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 1, 2, 1), sos(1, 1, 0, {0x10})}),
       "malformed camera raw: missing Huffman table"},
      {"selector above 63", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 1, 2, 1), sos(1, 1, 0, {0x40})}),
       "malformed camera raw: missing Huffman table"},
      {"predictor 0", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 1, 2, 1), sos(1, 0)}),
       "malformed camera raw: lossless JPEG predictor 0"},
      {"predictor 8", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 1, 2, 1), sos(1, 8)}),
       "malformed camera raw: lossless JPEG predictor 8"},
      {"point transform", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 1, 2, 1), sos(1, 1, 8)}),
       "malformed camera raw: lossless JPEG point transform"},
      {"short DRI", cat({kSoi, seg(0xDD, {0})}), "malformed camera raw: truncated lossless JPEG"},
      {"too little data", cat({kSoi, seg(0xC4, small_table(0)), sof3(8, 40, 40, 1), sos(1), Bytes(99, 0)}),
       "malformed camera raw: lossless JPEG data is truncated"},
      {"bad category", cat({kSoi, seg(0xC4, table(0, {0, 1}, {17})), sof3(8, 1, 2, 1), sos(1), {0x00}}),
       "malformed camera raw: bad difference category"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(run(c.stream)), c.want) << c.what;
}

TEST(RawLjpeg, TablesBySlot) {
  // Slot 0 and slot 1 in one segment, slot 5 ignored, then a class-1 table
  // that replaces slot 0 with one that reads "1" as category 1.
  Bytes two = cat({table(0, {0, 3, 1}, {0, 1, 2, 16}), table(1, {0, 3, 1}, {0, 1, 2, 16}), table(5, {1}, {0})});
  Bytes replace = table(0x10, {2}, {0, 1});
  Bytes b = cat({kSoi, seg(0xC4, two), seg(0xC4, replace), sof3(8, 1, 2, 2), sos(2, 1, 0, {0x00, 0x10}),
                 {0b11010100, 0b10000000}, {0xFF, 0xD9}});
  // Component 0 uses the replacement ("1" + extra bit), component 1 the slot-1 table.
  // Bits: 11 | 01 0 || 10 | 01 0 ... -> c0: 128+1, c1: 128-1; c0: +... see samples
  auto d = run(b);
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ(d->samples[0], 129);
  EXPECT_EQ(d->samples[1], 127);
}

TEST(RawLjpeg, RestartsAndLimits) {
  rawtest::Lj92Layout layout{4, 6, 1, 12, 1, 0, 8};  // restart every two rows
  std::vector<std::uint16_t> v(24);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(100 * i % 4096);
  Bytes ok = rawtest::encode_lj92(layout, v);
  auto d = run(ok);
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ(d->samples, v);

  Bytes odd = rawtest::encode_lj92({4, 6, 1, 12, 1, 0, 0}, v);
  Bytes with_dri = cat({kSoi, seg(0xDD, {0, 5})});
  with_dri.insert(with_dri.end(), odd.begin() + 2, odd.end());
  EXPECT_EQ(error_of(run(with_dri)), "unsupported camera raw: lossless JPEG restart interval that is not whole rows");

  EXPECT_TRUE(run(ok, 24));
  EXPECT_EQ(error_of(run(ok, 23)), "camera raw exceeds limits: lossless JPEG frame 4x6x1");
}

TEST(RawLjpeg, RestartMarkerWhereItIsDue) {
  // 65 samples per row, one row per interval: 64 one-bit zero differences,
  // then a 16-bit code with 15 extra bits, so that the reader stands exactly
  // on the byte after the row's data when the restart is due.
  std::vector<std::uint8_t> counts(16, 0);
  counts[0] = 1;
  counts[15] = 1;
  Bytes dht{0};
  dht.insert(dht.end(), counts.begin(), counts.end());
  dht.insert(dht.end(), {0, 15});
  Bytes head = cat({kSoi, seg(0xC4, dht), sof3(16, 2, 65, 1), seg(0xDD, {0, 65}), sos(1)});
  Bytes row0 = cat({Bytes(8, 0x00), {0x80, 0x00, 0x80, 0x01}});
  Bytes row1(9, 0x00);
  struct Case {
    Bytes between;
    std::string want;
  };
  const Case cases[] = {
      {{0xFF, 0xD3}, "ok"},
      {{0xFF, 0xFF, 0xD0}, "ok"},  // a fill byte before the marker
      {{0xFF, 0x00}, "malformed camera raw: expected a restart marker"},
      {{}, "malformed camera raw: missing restart marker"},
  };
  for (const Case& c : cases) {
    auto d = run(cat({head, row0, c.between, row1}));
    EXPECT_EQ(error_of(d), c.want);
    if (d) {
      EXPECT_EQ(d->samples[63], 32768);
      EXPECT_EQ(d->samples[64], 32768 + 16384);
      EXPECT_EQ(d->samples[65], 32768);  // the row after a restart starts from the initial prediction
    }
  }
}

TEST(RawLjpeg, PointTransform) {
  // P = 14, Pt = 2: the first prediction is 2^11 and every sample comes out shifted by 2.
  rawtest::Lj92Layout layout{3, 2, 1, 14, 1, 2, 0};
  std::vector<std::uint16_t> v{2048, 2049, 4095, 0, 1, 2};
  EXPECT_EQ(rawtest::lj92_prediction(layout, v, 0, 0, 0), 2048);
  Bytes b = rawtest::encode_lj92(layout, v);
  auto d = run(b);
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ(d->samples, (std::vector<std::uint16_t>{8192, 8196, 16380, 0, 4, 8}));
  // The first sample equals the prediction, so its difference category is 0.
  auto scan = parse(b);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->point_transform, 2);
  EXPECT_EQ(scan->precision, 14);
}

TEST(RawLjpeg, ShortStreamsDecodeUntilTooManyZeroBytes) {
  rawtest::Lj92Layout layout{64, 64, 1, 12, 1, 0, 0};
  std::vector<std::uint16_t> v(64 * 64);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>((i * 37) % 4096);
  Bytes full = rawtest::encode_lj92(layout, v);
  Bytes bit_short(full.begin(), full.end() - 6);  // EOI and a few data bytes gone
  EXPECT_TRUE(run(bit_short));
  Bytes very_short(full.begin(), full.end() - 200);
  EXPECT_EQ(error_of(run(very_short)), "malformed camera raw: lossless JPEG data is truncated");
}

}  // namespace
}  // namespace quorvantis::raw::ljpeg
