#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixtures.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/nefc.h"

namespace quorvantis::raw::nefc {
namespace {

using namespace rawtest;

std::string text_of(const RawError& e) { return e.text(); }

TEST(RawNefc, LinearizationTables) {
  std::vector<std::uint16_t> rising(683);
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = static_cast<std::uint16_t>(i * 6);
  std::vector<std::uint16_t> points129(129), points100(100);
  for (std::size_t i = 0; i < 129; ++i) points129[i] = static_cast<std::uint16_t>(i * i);
  struct Case {
    const char* what;
    Bytes table;
    std::uint32_t bits;
    std::string error;        // empty: parsed
    std::size_t curve_size;   // 0: no curve
  };
  const Case cases[] = {
      {"0x46: no curve", nef_table({0x46, 0x00, {1, 2, 3, 4}}), 12, "", 0},
      {"0x44 0x10: the points as stored", nef_table({0x44, 0x10, {}, rising}), 12, "", 683},
      {"0x44 0x20, 14 bits, 129 points", nef_table({0x44, 0x20, {}, points129}), 14, "", 16385},
      {"0x44 0x20, 12 bits, 100 points", nef_table({0x44, 0x20, {}, points100}), 12,
       "unsupported camera raw: Nikon compressed NEF: 100-point curve for 12-bit data", 0},
      {"0x44 0x20, 24 bits", nef_table({0x44, 0x20, {}, points129}), 24,
       "unsupported camera raw: Nikon compressed NEF: 129-point curve for 24-bit data", 0},
      {"0x44 0x30", nef_table({0x44, 0x30, {}, points129}), 14,
       "unsupported camera raw: Nikon compressed NEF version 0x44 0x30", 0},
      {"split at row 7", nef_table({0x44, 0x40, {}, points129, 600, 7}), 14,
       "unsupported camera raw: Nikon \"lossy after split\" compressed NEF (split at row 7)", 0},
      {"563 bytes: no split row", [&] { auto t = nef_table({0x44, 0x40, {}, points129, 563}); t[562] = 9; return t; }(),
       14, "", 16385},
      {"9 bytes", Bytes{0x46, 0, 0, 0, 0, 0, 0, 0, 0}, 12,
       "malformed camera raw: NEF linearization table too short (9 bytes)", 0},
      {"one point", nef_table({0x44, 0x10, {}, {5}}), 12, "malformed camera raw: NEF linearization curve of 1 points", 0},
      {"points past the end", [&] { auto t = nef_table({0x44, 0x10, {}, rising}); t.resize(100); return t; }(), 12,
       "malformed camera raw: NEF linearization table too short (100 bytes)", 0},
  };
  for (const Case& c : cases) {
    auto t = parse_table(c.table, false, c.bits);
    if (!c.error.empty()) {
      ASSERT_FALSE(t) << c.what;
      EXPECT_EQ(text_of(t.error()), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(t) << c.what << ": " << text_of(t.error());
    EXPECT_EQ(t->curve ? t->curve->size() : 0, c.curve_size) << c.what;
  }
  auto plain = parse_table(nef_table({0x46, 0x00, {1, 2, 3, 4}}), false, 12);
  EXPECT_EQ(plain->predictors, (std::array<std::array<std::int32_t, 2>, 2>{{{1, 2}, {3, 4}}}));
  auto little = parse_table(nef_table({0x46, 0x00, {1, 2, 3, 4}, {}, 0, 0, true}), true, 12);
  EXPECT_EQ(little->predictors, plain->predictors);
  // Entry 64 of a 128-step curve: the mean of points 0 and 1, rounded down.
  auto curve = parse_table(nef_table({0x44, 0x20, {}, points129}), false, 14);
  EXPECT_EQ((*curve->curve)[64], 0);  // (0 + 1) / 2
  EXPECT_EQ((*curve->curve)[128 + 64], 2);  // (1 + 4) / 2
  EXPECT_EQ(curve->curve->back(), 128 * 128);
}

// Bits written most significant first, padded with zeros.
Bytes bits_of(const std::string& s) {
  Bytes out((s.size() + 7) / 8 + 1, 0);
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return out;
}

TEST(RawNefc, DifferencesCodesAndStreamEnds) {
  NefTable plain;
  plain.predictors = {{{100, 0}, {0, 0}}};
  // Table 1 codes difference length 5 with "00".
  for (const auto& [stream, value] : std::vector<std::pair<std::string, int>>{
           {"0000000", 100 - 31}, {"0010000", 100 + 16}, {"0011111", 100 + 31}}) {
    auto r = decode(bits_of(stream), 1, 1, 12, plain);
    ASSERT_TRUE(r) << stream;
    EXPECT_EQ((*r)[0], value) << stream;
  }

  NefTable curved = *parse_table(nef_table({0x44, 0x10, {}, {0, 10, 20}}), false, 12);
  struct Case {
    const char* what;
    Bytes stream;
    std::uint64_t w, h;
    std::uint32_t bits;
    const NefTable* table;
    std::string error;
  };
  const Case cases[] = {
      {"reserved 8-bit code", bits_of("11111110"), 1, 1, 12, &curved, "malformed camera raw: NEF: invalid Huffman code in row 0"},
      {"uncovered 9-bit code", bits_of("111111111"), 1, 1, 12, &curved, "malformed camera raw: NEF: invalid Huffman code in row 0"},
      {"no pixels", bits_of("0"), 0, 5, 12, &plain, "malformed camera raw: NEF image is empty"},
      {"under a quarter byte per pixel", Bytes(10, 0), 44, 1, 12, &plain,
       "malformed camera raw: NEF: 10 bytes of compressed data for 44x1 pixels"},
      {"16-bit", Bytes(10, 0), 4, 1, 16, &plain, "unsupported camera raw: Nikon compressed NEF with 16-bit samples"},
      // All ones: the 7-bit code of difference length 12 and 12 one bits, 19
      // bits a pixel against 8 x 32 + 64 available.
      {"stream ends", Bytes(32, 0xFF), 64, 2, 12, &plain, "malformed camera raw: NEF: compressed data ends in row 0 of 2"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.stream, c.w, c.h, c.bits, *c.table);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(text_of(r.error()), c.error) << c.what;
  }
}

std::vector<std::uint16_t> values_of(std::uint64_t w, std::uint64_t h, std::uint32_t top, std::uint32_t seed) {
  std::vector<std::uint16_t> v(w * h);
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < v.size(); ++i) {
    s = s * 1664525u + 1013904223u;
    // Smooth with some noise: differences stay within what every table codes.
    const double base = (0.3 + 0.3 * std::sin(double(i % w) / 7) + 0.2 * std::cos(double(i / w) / 5)) * top;
    v[i] = static_cast<std::uint16_t>(std::clamp<double>(base + double(s >> 26) - 32, 0, top));
  }
  return v;
}

TEST(RawNefc, RoundTripsThroughEveryTable) {
  std::vector<std::uint16_t> points(129);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::uint16_t>(i * 100);
  struct Case {
    const char* what;
    std::uint16_t bits;
    std::optional<NefTableLayout> table;
    bool note_little_endian;
  };
  const Case cases[] = {
      {"12-bit, no curve", 12, NefTableLayout{0x46, 0x00, {2048, 2048, 2048, 2048}}, false},
      {"14-bit, no curve", 14, NefTableLayout{0x46, 0x00, {8000, 7000, 6000, 5000}, {}, 0, 0, true}, true},
      {"12-bit, interpolated curve", 12, NefTableLayout{0x44, 0x20, {2048, 2048, 2048, 2048}, std::vector<std::uint16_t>(points.begin(), points.begin() + 65)}, false},
      {"14-bit, interpolated curve", 14, NefTableLayout{0x44, 0x40, {8192, 8192, 8192, 8192}, points, 600, 0, true}, true},
  };
  for (const Case& c : cases) {
    NefLayout l;
    l.width = 300;
    l.height = 10;
    l.bits = c.bits;
    l.table = c.table;
    l.note_little_endian = c.note_little_endian;
    const std::uint32_t top = c.table->points.empty() ? (1u << c.bits) - 1 : 1u << c.bits;
    l.values = values_of(l.width, l.height, top, 7);
    const Bytes file = make_nef(l);
    ASSERT_EQ(identify(file), RawKind::Nef);
    auto s = raw::decode(file, Limits{});
    ASSERT_TRUE(s) << c.what << ": " << s.error().text();
    auto table = parse_table(nef_table(*c.table), c.table->little_endian, c.bits);
    std::vector<std::uint16_t> expected = l.values;
    if (table->curve)
      for (auto& v : expected) v = (*table->curve)[v];
    EXPECT_EQ(s->data, expected) << c.what;
    EXPECT_EQ(s->width, 300u);
  }
}

TEST(RawNefc, OutOfRangeValuesAreClampedWhileRare) {
  // 16,000 pixels allow 16,000 / 1,000 + 16 = 32 clamped values.
  for (int clamped : {32, 33}) {
    std::vector<std::uint16_t> v(160 * 100, 1000);
    for (int i = 0; i < clamped; ++i) v[static_cast<std::size_t>(i) * 400 + 5] = 4500;
    NefTable plain;
    plain.predictors = {{{1000, 1000}, {1000, 1000}}};
    auto r = decode(encode_nef(v, 160, 100, 12, false, {1000, 1000, 1000, 1000}), 160, 100, 12, plain);
    if (clamped == 32) {
      ASSERT_TRUE(r) << text_of(r.error());
      EXPECT_EQ((*r)[5], 4095);
      EXPECT_EQ((*r)[6], 1000);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(text_of(r.error()), "malformed camera raw: NEF: 33 decoded values out of range");
    }
  }
  // A stream cut in its last row still decodes while at most 64 bits are missing.
  const auto v = values_of(160, 4, 4095, 3);
  Bytes stream = encode_nef(v, 160, 4, 12, false, {});
  stream.resize(stream.size() - 6);
  auto r = decode(stream, 160, 4, 12, NefTable{});
  ASSERT_TRUE(r) << text_of(r.error());
  EXPECT_TRUE(std::equal(v.begin(), v.begin() + 3 * 160, r->begin()));
}

}  // namespace
}  // namespace quorvantis::raw::nefc
