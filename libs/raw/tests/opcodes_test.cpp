#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "fixtures.h"
#include "quorvantis/raw/opcodes.h"

namespace quorvantis::raw::opcodes {
namespace {

using rawtest::Bytes;

void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void be64(Bytes& b, double d) {
  auto v = std::bit_cast<std::uint64_t>(d);
  be32(b, static_cast<std::uint32_t>(v >> 32));
  be32(b, static_cast<std::uint32_t>(v));
}

struct MapParams {
  std::uint32_t top = 0, left = 0, bottom = 10, right = 10, plane = 0, planes = 1, row_pitch = 1, col_pitch = 1;
  std::uint32_t points_v = 2, points_h = 2;
  double spacing_v = 1, spacing_h = 1, origin_v = 0, origin_h = 0;
  std::uint32_t map_planes = 1;
  std::vector<float> gains{1, 2, 3, 4};
  std::optional<std::size_t> truncate_to;
};

Bytes params(const MapParams& m) {
  Bytes b;
  for (std::uint32_t v : {m.top, m.left, m.bottom, m.right, m.plane, m.planes, m.row_pitch, m.col_pitch, m.points_v,
                          m.points_h})
    be32(b, v);
  for (double d : {m.spacing_v, m.spacing_h, m.origin_v, m.origin_h}) be64(b, d);
  be32(b, m.map_planes);
  for (float g : m.gains) be32(b, std::bit_cast<std::uint32_t>(g));
  if (m.truncate_to) b.resize(*m.truncate_to);
  return b;
}

// A list of opcodes (number, parameters); `count` overrides the stored count.
Bytes list(const std::vector<std::pair<std::uint32_t, Bytes>>& ops, std::optional<std::uint32_t> count = {}) {
  Bytes b;
  be32(b, count.value_or(static_cast<std::uint32_t>(ops.size())));
  for (const auto& [n, p] : ops) {
    be32(b, n);
    be32(b, 0x01030000);
    be32(b, 0);
    be32(b, static_cast<std::uint32_t>(p.size()));
    b.insert(b.end(), p.begin(), p.end());
  }
  return b;
}

TEST(RawOpcodes, ListStructure) {
  EXPECT_TRUE(parse_list(Bytes{0, 0, 1}).names.empty());
  auto zero = parse_list(list({{6, {}}}, 0));
  EXPECT_TRUE(zero.names.empty() && zero.gain_maps.empty());

  std::vector<std::pair<std::uint32_t, Bytes>> many;
  for (std::uint32_t i = 0; i < 5000; ++i) many.push_back({1000 + i, {}});
  auto capped = parse_list(list(many));
  EXPECT_EQ(capped.names.size(), 4096u);
  EXPECT_EQ(capped.names.back(), "opcode 5095");

  Bytes damaged = list({{9, params({})}, {6, Bytes(8)}});
  damaged.resize(damaged.size() - 1);  // the second opcode's parameters run past the end
  auto first_only = parse_list(damaged);
  EXPECT_EQ(first_only.gain_maps.size(), 1u);
  EXPECT_TRUE(first_only.names.empty());

  auto names = parse_list(list({{6, {}}, {7, Bytes(3)}, {6, {}}, {15, {}}, {0, {}}}));
  EXPECT_EQ(names.names, (std::vector<std::string>{"TrimBounds", "MapTable", "opcode 15", "opcode 0"}));
  EXPECT_EQ(opcode_name(14), "WarpRectilinear2");
  EXPECT_EQ(opcode_name(1), "WarpRectilinear");
}

TEST(RawOpcodes, InvalidGainMapsAreNamed) {
  struct Case {
    const char* what;
    MapParams m;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change) {
    MapParams m;
    change(m);
    cases.push_back({what, m});
  };
  add("75 bytes", [](MapParams& m) { m.truncate_to = 75; });
  add("spacing 0", [](MapParams& m) { m.spacing_h = 0; });
  add("row pitch 0", [](MapParams& m) { m.row_pitch = 0; });
  add("right == left", [](MapParams& m) { m.right = m.left; });
  add("no points", [](MapParams& m) { m.points_v = 0; m.gains.clear(); });
  add("too many points", [](MapParams& m) { m.points_v = 1048577; m.points_h = 1; m.gains.clear(); });
  add("infinite gain", [](MapParams& m) { m.gains[2] = std::numeric_limits<float>::infinity(); });
  add("gains missing", [](MapParams& m) { m.gains.pop_back(); });
  add("NaN origin", [](MapParams& m) { m.origin_h = std::nan(""); });
  add("overflowing count", [](MapParams& m) { m.points_v = m.points_h = m.map_planes = 0xFFFFFFFF; });
  for (const Case& c : cases) {
    auto r = parse_list(list({{9, params(c.m)}}));
    EXPECT_TRUE(r.gain_maps.empty()) << c.what;
    EXPECT_EQ(r.names, std::vector<std::string>{"GainMap"}) << c.what;
  }
  auto ok = gain_map(params({}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->gains, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(ok->bottom, 10u);
}

TEST(RawOpcodes, RowInterpolatesBetweenGridRows) {
  auto m = *gain_map(params({}));
  EXPECT_EQ(m.row(0, 0.5), (std::vector<float>{2, 3}));
  EXPECT_EQ(m.row(0, -1), (std::vector<float>{1, 2}));
  EXPECT_EQ(m.row(0, 7), (std::vector<float>{3, 4}));
  MapParams two;
  two.map_planes = 2;
  two.gains = {1, 10, 2, 20, 3, 30, 4, 40};
  auto p = *gain_map(params(two));
  EXPECT_EQ(p.row(5, 0), (std::vector<float>{10, 20}));
  EXPECT_EQ(p.row(0, 1), (std::vector<float>{3, 4}));
}

}  // namespace
}  // namespace quorvantis::raw::opcodes
