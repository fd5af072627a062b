// The DNG decoder and development against LibRaw's sample programs (Debian
// libraw-bin) run on our own synthetic files: the decoded plane against
// unprocessed_raw, sizes, pattern, levels and white balance against
// raw-identify and dcraw_emu, and developed scenes against dcraw_emu within
// a colour-difference bound; NEF levels and planes against raw-identify and
// unprocessed_raw, identification against dcraw -i -v, embedded previews
// against exiftool. Each test skips when its tool is missing.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>

#include "fixtures.h"
#include "quorvantis/raw/develop.h"
#include "quorvantis/raw/dng.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/preview.h"

namespace quorvantis::raw {
namespace {

using namespace rawtest;

// Worst per-patch CIEDE2000 difference allowed between our development and
// dcraw_emu's on smooth scenes. Fixed after the first run against LibRaw
// 0.20, whose worst patch was 2.03: the two differ in how the camera matrix
// is adapted to D50, not in levels or white balance (those would move every
// patch by far more).
constexpr double kMaxDeltaE = 3.0;

struct Image16 {
  std::uint32_t width = 0, height = 0, channels = 0;
  std::vector<std::uint16_t> samples;
};

// Binary PGM or PPM with 16-bit big-endian samples.
Image16 read_pnm(const std::string& path) {
  Bytes b = read_file(path);
  Image16 img;
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < b.size() && std::isspace(b[pos])) ++pos;
    std::string t;
    while (pos < b.size() && !std::isspace(b[pos])) t.push_back(static_cast<char>(b[pos++]));
    return t;
  };
  std::string magic = token();
  img.channels = magic == "P6" ? 3 : 1;
  img.width = static_cast<std::uint32_t>(std::stoul(token()));
  img.height = static_cast<std::uint32_t>(std::stoul(token()));
  int maxval = std::stoi(token());
  ++pos;
  const std::size_t n = std::size_t{img.width} * img.height * img.channels;
  img.samples.resize(n);
  for (std::size_t i = 0; i < n && pos + 1 < b.size() + 1; ++i) {
    if (maxval > 255) {
      img.samples[i] = static_cast<std::uint16_t>((b[pos] << 8) | b[pos + 1]);
      pos += 2;
    } else {
      img.samples[i] = b[pos++];
    }
  }
  return img;
}

class RawPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"raw-identify", "unprocessed_raw", "dcraw_emu"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed (Debian package libraw-bin)";
    dir_ = temp_dir();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string write(const std::string& name, const Bytes& file) {
    std::string path = dir_ + "/" + name;
    write_file(path, file);
    return path;
  }
  std::string capture(const std::string& command) {
    std::string out = dir_ + "/out.txt";
    EXPECT_EQ(run(command + " > " + out + " 2>&1"), 0) << command;
    Bytes b = read_file(out);
    return std::string(b.begin(), b.end());
  }
  std::string dir_;
};

DngLayout scene_dng(std::uint32_t w, std::uint32_t h, const std::string& cfa, std::uint16_t bits, std::uint16_t black,
                  Storage storage) {
  DngLayout s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.cfa = cfa;
  s.storage = storage;
  s.data = mosaic(w, h, cfa, bits, black, {0.5, 1, 0.8}, 11);
  s.raw_tags = {{50714, longs({black})}};
  return s;
}

struct PlaneCase {
  const char* what;
  DngLayout layout;
};

std::vector<PlaneCase> plane_cases() {
  std::vector<PlaneCase> cases;
  auto add = [&](const char* what, DngLayout s) { cases.push_back({what, std::move(s)}); };
  add("16-bit strips", scene_dng(96, 64, "RGGB", 16, 2048, Storage::Words));
  {
    DngLayout s = scene_dng(96, 64, "GBRG", 16, 0, Storage::Words);
    s.little_endian = false;
    s.rows_per_strip = 10;
    add("16-bit big-endian strips of 10 rows", s);
  }
  add("12-bit packed", scene_dng(96, 64, "BGGR", 12, 128, Storage::Packed));
  add("14-bit packed", scene_dng(98, 66, "GRBG", 14, 512, Storage::Packed));
  add("10-bit packed", scene_dng(90, 60, "RGGB", 10, 64, Storage::Packed));
  add("8-bit", scene_dng(64, 48, "RGGB", 8, 16, Storage::Bytes8));
  {
    DngLayout s = scene_dng(100, 70, "RGGB", 14, 512, Storage::Ljpeg);
    s.tile_width = 32;
    s.tile_height = 32;
    add("14-bit LJ92 tiles with partial edge tiles", s);
    s.ljpeg_components = 2;
    s.ljpeg_predictor = 6;
    add("two-component LJ92 tiles, predictor 6", s);
    s.ljpeg_components = 4;
    s.ljpeg_predictor = 1;
    s.little_endian = false;
    add("four-component LJ92 tiles, big-endian file", s);
  }
  {
    // One strip: LibRaw 0.20 reads only the first of several lossless JPEG strips.
    DngLayout s = scene_dng(80, 60, "GBRG", 12, 0, Storage::Ljpeg);
    s.ljpeg_predictor = 7;
    add("12-bit LJ92 strip, predictor 7", s);
  }
  {
    DngLayout s = scene_dng(64, 48, "RGGB", 12, 0, Storage::Packed);
    std::vector<std::int64_t> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int64_t>(std::lround(std::pow(i / 4095.0, 1.5) * 60000));
    s.raw_tags.push_back({50712, shorts(table)});
    add("linearised 12-bit", s);
  }
  return cases;
}

TEST_F(RawPeer, PlaneMatchesUnprocessedRaw) {
  for (const PlaneCase& c : plane_cases()) {
    Bytes file = make_dng(c.layout);
    std::string path = write("plane.dng", file);
    std::filesystem::remove(path + ".pgm");
    capture("unprocessed_raw " + path);
    Image16 theirs = read_pnm(path + ".pgm");
    auto ours = dng::decode(view(file), {});
    ASSERT_TRUE(ours) << c.what << ": " << ours.error().text();
    ASSERT_EQ(theirs.width, ours->width) << c.what;
    ASSERT_EQ(theirs.height, ours->height) << c.what;
    std::vector<std::uint16_t> want = ours->data;
    if (ours->linearization)
      for (auto& v : want) v = (*ours->linearization)[std::min<std::size_t>(v, ours->linearization->size() - 1)];
    std::size_t differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differ += want[i] != theirs.samples[i];
    EXPECT_EQ(differ, 0u) << c.what;
  }
}

TEST_F(RawPeer, IdentifyAgrees) {
  struct Case {
    const char* what;
    DngLayout layout;
  };
  std::vector<Case> cases;
  {
    DngLayout s = scene_dng(96, 64, "GRBG", 14, 600, Storage::Packed);
    s.raw_tags.push_back({50717, longs({15000})});
    cases.push_back({"14-bit, white 15000", s});
  }
  {
    DngLayout s = scene_dng(80, 60, "BGGR", 12, 200, Storage::Ljpeg);
    s.tile_width = s.tile_height = 16;
    s.ifd0_tags = {{50728, rationals({4, 10, 1, 1, 6, 10})}};
    cases.push_back({"12-bit LJ92, another neutral", s});
  }
  for (const Case& c : cases) {
    Bytes file = make_dng(c.layout);
    std::string path = write("id.dng", file);
    auto s = dng::decode(view(file), {});
    ASSERT_TRUE(s) << s.error().text();
    std::string text = capture("raw-identify -v " + path);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Full size:\s+(\d+) x (\d+))"))) << text;
    EXPECT_EQ(std::stoul(m[1]), s->width) << c.what;
    EXPECT_EQ(std::stoul(m[2]), s->height) << c.what;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Image size:\s+(\d+) x (\d+))")));
    EXPECT_EQ(std::stoul(m[1]), s->crop.width) << c.what;
    EXPECT_EQ(std::stoul(m[2]), s->crop.height) << c.what;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Filter pattern: ([RGB]{4}))")));
    std::string pattern;
    for (std::uint8_t k : s->cfa->phase(0, 0)) pattern.push_back("RGB"[k]);
    EXPECT_EQ(m[1].str(), pattern) << c.what;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(black: (\d+))")));
    EXPECT_EQ(std::stof(m[1]), s->black.values[0]) << c.what;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(As shot\s+([\d.]+) ([\d.]+) ([\d.]+))")));
    const auto& n = *s->color.as_shot_neutral;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(m[k + 1]), n[1] / n[k], 1e-3) << c.what << " channel " << k;

    // The white level: dcraw_emu's linear output is the same whether it
    // finds the level itself or is told ours (its -S counts above black).
    auto linear = [&](const std::string& extra) {
      std::filesystem::remove(path + ".ppm");
      capture("dcraw_emu -4 -c 0 -q 0 -r 1 1 1 1 " + extra + " " + path);
      return read_pnm(path + ".ppm").samples;
    };
    auto found = linear("");
    EXPECT_FALSE(found.empty());
    const int range = static_cast<int>(s->white[0] - s->black.values[0]);
    EXPECT_EQ(found, linear("-S " + std::to_string(range))) << c.what;
    EXPECT_NE(found, linear("-S " + std::to_string(range - 300))) << c.what;
  }
}

// ---- vendor files ----

// An uncompressed NEF of a scene with the maker note's levels: LibRaw and
// dcraw know the maker and model. (LibRaw 0.20 refuses our compressed NEFs
// and Sony compressed ARWs, whose other maker-note data it expects; those
// are checked by decoding back to the encoded plane instead.)
Bytes scene_nef(std::uint16_t bits) {
  NefLayout l;
  l.width = 320;
  l.height = 240;
  l.bits = bits;
  l.compressed = false;
  l.values = mosaic(l.width, l.height, "RGGB", bits, 600, {0.5, 1, 0.8}, 11);
  l.note_tags = {{0x0001, undefined({'0', '2', '1', '0'})},
                 {0x000C, rationals({2, 1, 3, 2, 1, 1, 1, 1})},
                 {0x003D, shorts({600, 600, 600, 600})}};
  return make_nef(l);
}

TEST_F(RawPeer, NikonFilesAgree) {
  for (std::uint16_t bits : {12, 14}) {
    const Bytes file = scene_nef(bits);
    const std::string path = write("nikon.nef", file);
    auto s = decode(file, {});
    ASSERT_TRUE(s) << s.error().text();
    const std::string text = capture("raw-identify -v " + path);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Full size:\s+(\d+) x (\d+))"))) << text;
    EXPECT_EQ(std::stoul(m[1]), s->width) << bits;
    EXPECT_EQ(std::stoul(m[2]), s->height) << bits;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(black: (\d+))")));
    EXPECT_EQ(std::stof(m[1]), s->black.values[0]) << bits;  // 150 at 12 bits, 600 at 14
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(As shot\s+([\d.]+) ([\d.]+) ([\d.]+))")));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(m[k + 1]), (*s->color.as_shot_multipliers)[k], 1e-3) << bits;
    // LibRaw reads 12-bit uncompressed NEF rows as packed bits, so only the
    // 14-bit plane, in 16-bit words to both, is compared.
    if (bits == 14) {
      std::filesystem::remove(path + ".pgm");
      capture("unprocessed_raw " + path);
      EXPECT_EQ(read_pnm(path + ".pgm").samples, s->data);
    }
  }
}

TEST_F(RawPeer, DcrawIdentifiesVendorFiles) {
  if (!have_tool("dcraw")) GTEST_SKIP() << "dcraw is not installed (Debian package dcraw)";
  const Bytes file = scene_nef(14);
  const std::string path = write("nikon.nef", file);
  auto s = decode(file, {});
  ASSERT_TRUE(s) << s.error().text();
  const std::string text = capture("dcraw -i -v " + path);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Camera: Nikon (\S+))"))) << text;
  EXPECT_EQ(identify(file), RawKind::Nef);
  EXPECT_EQ("NIKON " + m[1].str(), *s->model);
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Full size:\s+(\d+) x (\d+))")));
  EXPECT_EQ(std::stoul(m[1]), s->width);
  EXPECT_EQ(std::stoul(m[2]), s->height);
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Filter pattern: ([RGB]{2})/([RGB]{2}))")));
  std::string pattern;
  for (std::uint8_t k : s->cfa->phase(0, 0)) pattern.push_back("RGB"[k]);
  EXPECT_EQ(m[1].str() + m[2].str(), pattern);
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Camera multipliers: ([\d.]+) ([\d.]+) ([\d.]+))")));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(m[k + 1]), (*s->color.as_shot_multipliers)[k], 1e-3);
}

// The head of a baseline JPEG of the given size: enough to be measured and
// extracted, not decoded.
Bytes jpeg_head(std::uint16_t width, std::uint16_t height) {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x03, 0x01, 0x22, 0x00, 0x02, 0x11,
          0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
}

TEST(RawPeerPreview, ExiftoolFindsTheSamePreviews) {
  if (!have_tool("exiftool")) GTEST_SKIP() << "exiftool is not installed (Debian package libimage-exiftool-perl)";
  // A NEF-like layout: a 160 x 120 thumbnail in IFD0 and a 1616 x 1080 JPEG
  // in a second SubIFD beside the raw one.
  const Bytes thumb = jpeg_head(160, 120), large = jpeg_head(1616, 1080);
  TiffBuilder b;
  const int ifd0 = b.add_dir(), raw = b.add_dir(), jpg = b.add_dir();
  const Bytes plane(64 * 8 * 2, 0x10);
  b.set(ifd0, 254, longs({1}));
  b.set(ifd0, 271, ascii("NIKON CORPORATION"));
  b.set(ifd0, 272, ascii("NIKON D850"));
  b.set(ifd0, 330, dir_offsets({raw, jpg}));
  b.set(ifd0, 513, blob_offsets({b.add_blob(thumb)}));
  b.set(ifd0, 514, blob_sizes({thumb}));
  b.set(raw, 254, longs({0}));
  b.set(raw, 256, longs({64}));
  b.set(raw, 257, longs({8}));
  b.set(raw, 258, shorts({14}));
  b.set(raw, 259, shorts({34713}));
  b.set(raw, 262, shorts({32803}));
  b.set(raw, 273, blob_offsets({b.add_blob(plane)}));
  b.set(raw, 279, blob_sizes({plane}));
  b.set(jpg, 254, longs({1}));
  b.set(jpg, 259, shorts({6}));
  b.set(jpg, 513, blob_offsets({b.add_blob(large)}));
  b.set(jpg, 514, blob_sizes({large}));
  const Bytes file = b.build();
  const std::string dir = temp_dir();
  const std::string path = dir + "/preview.nef";
  write_file(path, file);

  auto p = preview::embedded_preview(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 1616u);
  EXPECT_EQ(p->height, 1080u);
  // Every JPEG exiftool lists (start and length tags of one directory):
  // ours is among them and none is larger.
  const std::string out = dir + "/tags.txt";
  ASSERT_EQ(run("exiftool -a -s -G1 -n " + path + " > " + out + " 2>/dev/null"), 0);
  const Bytes listing = read_file(out);
  const std::string text(listing.begin(), listing.end());
  std::map<std::string, std::uint64_t> values;
  const std::regex line(R"(\[(\w+)\]\s+(\w+)\s*:\s*(\d+)\s*$)", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    values[(*it)[1].str() + ":" + (*it)[2].str()] = std::stoull((*it)[3].str());
  const std::uint64_t our_start = static_cast<std::uint64_t>(p->bytes.data() - file.data());
  int listed = 0, ours = 0;
  for (const auto& [key, start] : values) {
    for (const std::string suffix : {"Start", "Offset"}) {
      if (!key.ends_with(suffix)) continue;
      const auto length = values.find(key.substr(0, key.size() - suffix.size()) + "Length");
      if (length == values.end() || start + length->second > file.size()) continue;
      ++listed;
      ours += start == our_start && length->second == p->bytes.size();
      const auto size = preview::dct_jpeg_size(std::span(file).subspan(start, length->second));
      ASSERT_TRUE(size) << key;
      EXPECT_LE(std::uint64_t{size->first} * size->second, 1616u * 1080u) << key;
    }
  }
  EXPECT_EQ(listed, 2) << text;
  EXPECT_EQ(ours, 1) << text;
  std::filesystem::remove_all(dir);
}

// ---- colour difference ----

using Lab = std::array<double, 3>;

Lab prophoto_to_lab(std::array<double, 3> encoded) {
  const color::Mat3 to_xyz = *color::invert(color::xyz_d50_to_prophoto());
  color::Vec3 lin;
  for (int k = 0; k < 3; ++k) lin[k] = std::pow(std::max(encoded[k], 0.0) / 65535.0, 1.8);
  color::Vec3 xyz = color::mat_vec(to_xyz, lin);
  const double white[3] = {0.3457 / 0.3585, 1, 0.2958 / 0.3585};
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double delta_e2000(const Lab& a, const Lab& b) {
  const double pi = std::numbers::pi;
  auto deg = [&](double r) { return r * 180 / pi; };
  auto rad = [&](double d) { return d * pi / 180; };
  double c1 = std::hypot(a[1], a[2]), c2 = std::hypot(b[1], b[2]), cm = (c1 + c2) / 2;
  double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
  double a1 = (1 + g) * a[1], a2 = (1 + g) * b[1];
  double cp1 = std::hypot(a1, a[2]), cp2 = std::hypot(a2, b[2]);
  auto hue = [&](double x, double y) {
    if (x == 0 && y == 0) return 0.0;
    double h = deg(std::atan2(y, x));
    return h < 0 ? h + 360 : h;
  };
  double h1 = hue(a1, a[2]), h2 = hue(a2, b[2]);
  double dl = b[0] - a[0], dc = cp2 - cp1, dh = 0;
  if (cp1 * cp2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
  double lm = (a[0] + b[0]) / 2, cpm = (cp1 + cp2) / 2, hm = h1 + h2;
  if (cp1 * cp2 != 0) {
    if (std::abs(h1 - h2) <= 180)
      hm = (h1 + h2) / 2;
    else
      hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) + 0.32 * std::cos(rad(3 * hm + 6)) -
             0.20 * std::cos(rad(4 * hm - 63));
  double dtheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  double rc = 2 * std::sqrt(std::pow(cpm, 7) / (std::pow(cpm, 7) + std::pow(25.0, 7)));
  double sl = 1 + 0.015 * std::pow(lm - 50, 2) / std::sqrt(20 + std::pow(lm - 50, 2));
  double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
  double rt = -std::sin(rad(2 * dtheta)) * rc;
  return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dH / sh, 2) + rt * (dc / sc) * (dH / sh));
}

TEST(RawDeltaE, ReferencePairs) {
  // Pairs from the CIEDE2000 test data of Sharma, Wu and Dalal.
  EXPECT_NEAR(delta_e2000({50, 2.6772, -79.7751}, {50, 0, -82.7485}), 2.0425, 1e-4);
  EXPECT_NEAR(delta_e2000({50, 2.5, 0}, {73, 25, -18}), 27.1492, 1e-4);
  EXPECT_NEAR(delta_e2000({2.0776, 0.0795, -1.135}, {0.9033, -0.0636, -0.5514}), 0.9082, 1e-4);
}

TEST_F(RawPeer, DevelopedScenesMatchDcrawEmu) {
  struct Case {
    const char* what;
    DngLayout layout;
  };
  std::vector<Case> cases;
  cases.push_back({"RGGB 14-bit packed", scene_dng(240, 160, "RGGB", 14, 512, Storage::Packed)});
  {
    DngLayout s = scene_dng(240, 160, "GBRG", 12, 0, Storage::Ljpeg);
    s.tile_width = s.tile_height = 64;
    cases.push_back({"GBRG 12-bit LJ92 tiles", s});
  }
  {
    DngLayout s = scene_dng(200, 150, "BGGR", 16, 1024, Storage::Words);
    s.ifd0_tags = {{50728, rationals({45, 100, 1, 1, 70, 100})}};
    s.data = mosaic(200, 150, "BGGR", 16, 1024, {0.45, 1, 0.7}, 5);
    cases.push_back({"BGGR 16-bit, another neutral", s});
  }
  double worst_seen = 0;
  for (const Case& c : cases) {
    Bytes file = make_dng(c.layout);
    std::string path = write("scene.dng", file);
    std::filesystem::remove(path + ".ppm");
    capture("dcraw_emu -6 -o 4 -g 1.8 0 -W -H 0 -w -q 3 -c 0 " + path);
    Image16 theirs = read_pnm(path + ".ppm");
    auto s = dng::decode(view(file), {});
    ASSERT_TRUE(s);
    auto ours = develop::develop_sensor(*s, {});
    ASSERT_TRUE(ours) << ours.error().text();
    ASSERT_EQ(theirs.width, ours->width) << c.what;
    ASSERT_EQ(theirs.height, ours->height) << c.what;
    // Patches of a 6 x 4 grid, away from the borders.
    const std::uint32_t pw = ours->width / 6, ph = ours->height / 4;
    double worst = 0;
    for (std::uint32_t py = 0; py < 4; ++py)
      for (std::uint32_t px = 0; px < 6; ++px) {
        std::array<double, 3> a{}, b{};
        std::uint32_t n = 0;
        for (std::uint32_t y = py * ph + ph / 4; y < py * ph + 3 * ph / 4; ++y)
          for (std::uint32_t x = px * pw + pw / 4; x < px * pw + 3 * pw / 4; ++x, ++n)
            for (int k = 0; k < 3; ++k) {
              a[k] += ours->pixels[(std::size_t{y} * ours->width + x) * 3 + k];
              b[k] += theirs.samples[(std::size_t{y} * theirs.width + x) * 3 + k];
            }
        for (int k = 0; k < 3; ++k) {
          a[k] /= n;
          b[k] /= n;
        }
        worst = std::max(worst, delta_e2000(prophoto_to_lab(a), prophoto_to_lab(b)));
      }
    worst_seen = std::max(worst_seen, worst);
    EXPECT_LE(worst, kMaxDeltaE) << c.what;
  }
  RecordProperty("worst_delta_e2000", std::to_string(worst_seen));
  std::printf("worst per-patch CIEDE2000 against dcraw_emu: %.3f\n", worst_seen);
}

}  // namespace
}  // namespace quorvantis::raw
