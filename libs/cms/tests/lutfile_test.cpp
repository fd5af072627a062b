#include "quorvantis/cms/lutfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "quorvantis/cms/clut.h"

namespace quorvantis::cms::lutfile {
namespace {

std::string error_of(const LutResult& r) { return r ? std::string("ok") : r.error().message; }

// An n-point identity table as .cube text.
std::string identity_cube(std::size_t n, const std::string& head = "") {
  std::string s = head + "LUT_3D_SIZE " + std::to_string(n) + "\n";
  const LutFile id = LutFile::identity(n);
  for (std::size_t i = 0; i < id.data.size(); i += 3)
    s += std::to_string(id.data[i]) + " " + std::to_string(id.data[i + 1]) + " " + std::to_string(id.data[i + 2]) + "\n";
  return s;
}

TEST(Looks, Formulas) {
  auto look = [](std::string_view id, Rgb c) {
    for (const Look& l : looks())
      if (l.id == id) return l.apply(c);
    return Rgb{-1, -1, -1};
  };
  EXPECT_EQ(look("warm", {0, 0, 0}), (Rgb{0.08f, 0.02f, 0.0f}));
  const Rgb w = look("warm", {1, 1, 1});
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[1], 0.99f);
  EXPECT_FLOAT_EQ(w[2], 0.85f);
  EXPECT_EQ(look("monoContrast", {0.5f, 0.5f, 0.5f}), (Rgb{0.5f, 0.5f, 0.5f}));
  const Rgb m = look("monoContrast", {0.9f, 0.1f, 0.3f});
  EXPECT_TRUE(m[0] == m[1] && m[1] == m[2]);
  const Rgb n = look("dayForNight", {1, 1, 1});
  EXPECT_FLOAT_EQ(n[0], 0.35f);
  EXPECT_FLOAT_EQ(n[1], 0.5f);
  EXPECT_FLOAT_EQ(n[2], 0.8f);
  EXPECT_EQ(looks().size(), 8u);
}

TEST(Looks, Builtin) {
  const auto warm = builtin("warm");
  ASSERT_TRUE(warm);
  EXPECT_EQ(warm->title, "Warm Filter");
  EXPECT_EQ(warm->size, 33u);
  EXPECT_EQ(warm->data.size(), 33u * 33 * 33 * 3);
  // Node (r 32, g 0, b 0) is red 1 through the look, clamped.
  EXPECT_EQ(warm->data[32 * 3], 1.0f);
  EXPECT_FLOAT_EQ(warm->data[32 * 3 + 1], 0.02f);
  const auto cross = builtin("crossProcess");
  for (float v : cross->data) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  EXPECT_FALSE(builtin("Warm"));
  EXPECT_FALSE(builtin("sepia"));
  for (const Look& l : looks()) EXPECT_TRUE(builtin(l.id)) << l.id;
}

TEST(LutFileRules, CheckAndIdentity) {
  EXPECT_EQ((LutFile{"", {}, 130}.check().error()), "unsupported LUT size 130");
  EXPECT_EQ((LutFile{"", std::vector<float>(23), 2}.check().error()), "expected 8 entries, found 7");
  LutFile nan = LutFile::identity(2);
  nan.data[5] = std::nanf("");
  EXPECT_EQ(std::move(nan).check().error(), "non-finite LUT value");
  EXPECT_TRUE(LutFile::identity(2).check());

  const LutFile id = LutFile::identity(2);
  EXPECT_EQ(id.title, "Identity");
  EXPECT_EQ(id.data, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(LutFile::identity(0).data.empty());
  EXPECT_EQ(LutFile::identity(1).data, (std::vector<float>{0, 0, 0}));
}

TEST(LutFileRules, DomainLineAndElementText) {
  EXPECT_EQ(domain_line("DOMAIN_MAX 1 1 1 comment").value(), (Rgb{1, 1, 1}));
  EXPECT_EQ(domain_line("DOMAIN_MIN 0 0.5").error(), "bad line `DOMAIN_MIN 0 0.5`");
  EXPECT_EQ(element_text("<look><size> \"33\" </size></look>", "size"), "33");
  EXPECT_EQ(element_text("<title>a</title>", "size"), std::nullopt);
  EXPECT_EQ(element_text("<size>33", "size"), std::nullopt);
}

TEST(CubeReader, Reads) {
  const auto r = parse_cube(identity_cube(2, "TITLE \"My \"look\"\"\r\n# comment\nDOMAIN_MIN 0 0 0\n"));
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->title, "My \"look");
  EXPECT_EQ(*r, (LutFile{"My \"look", LutFile::identity(2).data, 2, {0, 0, 0}, {1, 1, 1}}));

  // A data row keeps the tokens that read as numbers; a trailing comment goes first.
  std::string rows = "LUT_3D_SIZE 2\nx ignored line\n";
  for (int i = 0; i < 7; ++i) rows += "0.1 0.2 x 0.3 # 0.4 0.5\n";
  rows += "+1 -1e-1 .5\nLUT_3D_INPUT_RANGE 0 2\n";
  const auto d = parse_cube(rows);
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ(d->data[3], 0.1f);
  EXPECT_EQ(d->data[23], 0.5f);
  EXPECT_EQ(d->domain_max, (Rgb{2, 2, 2}));

  // A 1D table of 2 rows is the 33-point identity.
  const auto one = parse_cube("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  ASSERT_TRUE(one) << error_of(one);
  EXPECT_EQ(one->size, 33u);
  EXPECT_EQ(one->data[3 * (5 + 33 * 7 + 33 * 33 * 30)], 5.0f / 32.0f);
  EXPECT_EQ(one->data[3 * (5 + 33 * 7 + 33 * 33 * 30) + 2], 30.0f / 32.0f);
}

TEST(CubeReader, Errors) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"TITLE \"t\"\n0 0 0\n1 1 1\n", "no LUT_3D_SIZE in .cube file"},
      {"LUT_3D_SIZE 1\n0 0 0\n", "unsupported LUT size 1"},
      {"LUT_3D_SIZE 130\n", "unsupported LUT size 130"},
      {"LUT_3D_SIZE -2\n", "bad LUT_3D_SIZE"},
      {"LUT_3D_SIZE\n", "bad LUT_3D_SIZE"},
      {"LUT_1D_SIZE 99999999999999999999999\n", "bad LUT_1D_SIZE"},
      {"LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 1\nDOMAIN_MAX 1 1 1\n", "DOMAIN_MIN [0.0, 0.0, 1.0] must lie below DOMAIN_MAX [1.0, 1.0, 1.0]"},
      {"LUT_3D_SIZE 2\n0.5 0.5\n", "bad data line `0.5 0.5`"},
      {"LUT_3D_SIZE 2\n1.0.2 0 0\n", "bad number in `1.0.2 0 0`"},
      {"LUT_3D_SIZE 2\nDOMAIN_MAX 1 1\n", "bad line `DOMAIN_MAX 1 1`"},
      {"LUT_3D_SIZE 2\n0 0 0\n", "expected 8 entries, found 1"},
      {"LUT_1D_SIZE 3\n0 0 0\n1 1 1\n", "no LUT_3D_SIZE in .cube file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_cube(c.text)), c.message) << c.text;
  std::string inf = "LUT_3D_SIZE 2\n";
  for (int i = 0; i < 8; ++i) inf += i == 3 ? "0 inf 0\n" : "0 0 0\n";
  EXPECT_EQ(error_of(parse_cube(inf)), "non-finite LUT value");
}

TEST(ThreeDlReader, ScalesAndReorders) {
  // A 2-point table listed blue fastest, with values up to 1023.
  std::string text = "Mesh 1 1\n0 1023\n";  // the shaper line has two numbers and is ignored
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < 2; ++g)
      for (int b = 0; b < 2; ++b) text += std::to_string(r * 1023) + " " + std::to_string(g * 1023) + " " + std::to_string(b * 1000) + "\n";
  const auto t = parse_3dl(text);
  ASSERT_TRUE(t) << error_of(t);
  EXPECT_EQ(t->size, 2u);
  // Red is fastest in the table: node 1 is (r 1, g 0, b 0).
  EXPECT_EQ(t->data[3], 1.0f);
  EXPECT_EQ(t->data[4], 0.0f);
  EXPECT_EQ(t->data[3 * 4 + 2], static_cast<float>(1000.0 / 1023.0));

  std::string big;
  for (int i = 0; i < 8; ++i) big += "0 0 " + std::to_string(i * 500) + "\n";
  EXPECT_EQ(parse_3dl(big)->data[3 * 4 + 2], static_cast<float>(500.0 / 4095.0));
  EXPECT_EQ(error_of(parse_3dl("0 1 2\n" + big)), "9 rows is not a cube");
  EXPECT_EQ(error_of(parse_3dl("0 0 0\n")), "1 rows is not a cube");
}

std::string hex_floats(const std::vector<float>& v) {
  std::string s;
  for (float f : v) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int k = 0; k < 4; ++k) {
      static const char* digits = "0123456789ABCDEF";
      const auto byte = static_cast<std::uint8_t>(u >> (8 * k));
      s += digits[byte >> 4];
      s += digits[byte & 15];
      s += ' ';
    }
  }
  return s;
}

TEST(LookReader, Reads) {
  const LutFile id = LutFile::identity(2);
  std::vector<float> rgba;
  for (std::size_t i = 0; i < id.data.size(); i += 3) rgba.insert(rgba.end(), {id.data[i], id.data[i + 1], id.data[i + 2], 9.0f});
  const std::string text = "<look><title>Soft</title><size>\"2\"</size><data>" + hex_floats(rgba) + "</data></look>";
  const auto r = parse_look(text);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->title, "Soft");
  EXPECT_EQ(r->data, id.data);
  EXPECT_EQ(parse_look("<size>2</size><data>" + hex_floats(id.data) + "F</data>")->data, id.data);

  EXPECT_EQ(error_of(parse_look("<data></data>")), "no <size> in .look");
  EXPECT_EQ(error_of(parse_look("<size>x</size>")), "no <size> in .look");
  EXPECT_EQ(error_of(parse_look("<size>200</size>")), "unsupported LUT size 200");
  EXPECT_EQ(error_of(parse_look("<size>2</size>")), "no <data> in .look");
  EXPECT_EQ(error_of(parse_look("<size>2</size><data>00</data>")), "expected 8 entries, found 0");
}

TEST(LutFiles, ParseChoosesTheReader) {
  const std::string cube = identity_cube(2);
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  EXPECT_TRUE(parse("a.cube", bytes(cube)));
  EXPECT_EQ(error_of(parse("A.LOOK", bytes(cube))), "no <size> in .look");
  // As .3dl the size line is skipped and the rows are read blue fastest.
  const auto as_3dl = parse("x.3DL", bytes(cube));
  ASSERT_TRUE(as_3dl);
  EXPECT_EQ(as_3dl->data[3], 0.0f);
  EXPECT_EQ(as_3dl->data[5], 1.0f);
  EXPECT_EQ(error_of(parse("table", bytes("  \n\t<size>2</size>"))), "no <data> in .look");
  // Invalid UTF-8 is replaced, not refused.
  const std::string bad = "TITLE \"\xff\"\n" + cube;
  EXPECT_EQ(parse("a.cube", bytes(bad))->title, "\xEF\xBF\xBD");
}

// A table applied the way video filters apply .cube files (ffmpeg's lut3d):
// each input scaled from its domain onto the grid, clamped, interpolated;
// red is the fastest-varying index, so the grid's inputs are (b, g, r).
Rgb apply(const LutFile& lut, const Rgb& c) {
  const auto grid = clut::Clut::create({lut.size, lut.size, lut.size}, 3, lut.data);
  std::array<float, 3> at{};
  for (int i = 0; i < 3; ++i) at[2 - i] = (c[i] - lut.domain_min[i]) / (lut.domain_max[i] - lut.domain_min[i]);
  Rgb out{};
  grid.eval(at, out);
  return out;
}

TEST(CubeFiles, ApplyLikeVideoFilters) {
  // An identity .cube is the identity.
  const auto id = parse_cube(identity_cube(17, "TITLE \"identity\"\n"));
  ASSERT_TRUE(id);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    const Rgb c{u(rng), u(rng), u(rng)};
    const Rgb got = apply(*id, c);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c[k], 1e-6f);
  }
  // A known table maps known colours: out = (1 - r, g * g, b / 2) at the
  // nodes, with an input domain of 0..2.
  std::string text = "# made by hand\nLUT_3D_SIZE 5\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n";
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r)
        text += std::to_string(1 - r / 4.0) + " " + std::to_string((g / 4.0) * (g / 4.0)) + " " + std::to_string(b / 8.0) + "\n";
  const auto known = parse_cube(text);
  ASSERT_TRUE(known) << error_of(known);
  struct Case {
    Rgb in, out;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}},
      {{2, 2, 2}, {0, 1, 0.5f}},
      {{1, 1, 1}, {0.5f, 0.25f, 0.25f}},
      {{0.5f, 1.5f, 0.0f}, {0.75f, 0.5625f, 0.0f}},
      {{3, -1, 2}, {0, 0, 0.5f}},  // clamped to the domain
  };
  for (const auto& c : cases) {
    const Rgb got = apply(*known, c.in);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.out[k], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
  // Between nodes the table interpolates: g halfway between 0.25 and 0.5 (nodes 1 and 2).
  EXPECT_NEAR(apply(*known, {0, 0.75f, 0})[1], (0.0625f + 0.25f) / 2, 1e-6f);
}

TEST(CubeWriter, WritesAndReadsBack) {
  LutFile lut = LutFile::identity(2);
  lut.title = "say \"hi\"";
  lut.data[0] = 0.5f;
  const std::string text = write_cube(lut);
  EXPECT_EQ(text.substr(0, 41), "TITLE \"say 'hi'\"\nLUT_3D_SIZE 2\n0.500000 0");
  const auto back = parse_cube(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, lut.data);
  // A title read from a .look file may hold line breaks; written as they
  // are they would become lines of the file.
  lut.title = "two\nlines\r";
  EXPECT_EQ(write_cube(lut).substr(0, 19), "TITLE \"two lines \"\n");
  EXPECT_EQ(parse_cube(write_cube(lut))->data, lut.data);
  lut.title.clear();
  EXPECT_EQ(write_cube(lut).substr(0, 14), "LUT_3D_SIZE 2\n");
}

}  // namespace
}  // namespace quorvantis::cms::lutfile
