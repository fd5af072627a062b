#include <gtest/gtest.h>

#include "fixtures.h"
#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/orf.h"

namespace quorvantis::raw::orf {
namespace {

using namespace rawtest;

enum class Note { New, NewBigEndian, Old, BadByteOrder, None };

struct OrfLayout {
  std::uint32_t width = 16, height = 6;
  std::vector<std::uint16_t> samples;  // 16-bit words
  Note note = Note::New;
  std::vector<std::pair<std::uint16_t, Value>> processing;  // image-processing directory 0x2040
  std::vector<std::pair<std::uint16_t, Value>> ifd0;        // replace defaults of the same number
};

// IFD0 holds the plane; its EXIF directory holds the maker note. The new
// layout is a TIFF of its own whose header is overwritten by "OLYMPUS\0",
// with "II" or "MM" at bytes 8..9 as a blob, so that its directory lands at 12.
// The old layout's "OLYMP\0" is the last blob of the file, directly followed
// by the maker-note directory, the first one written.
Bytes make_orf(const OrfLayout& l) {
  TiffBuilder b;
  Bytes data;
  for (std::uint16_t v : l.samples) data.insert(data.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  const int strip = b.add_blob(data);
  const bool old = l.note == Note::Old;
  Value note_value;
  int note_dir = -1;
  if (old) {
    note_value = blob_value(b.add_blob({'O', 'L', 'Y', 'M', 'P', 0, 1, 0}));
    note_dir = b.add_dir();
  } else if (l.note != Note::None) {
    const bool be = l.note == Note::NewBigEndian;
    TiffBuilder inner(!be);
    const Bytes order = l.note == Note::BadByteOrder ? Bytes{'X', 'X', 0, 3} : be ? Bytes{'M', 'M', 0, 3} : Bytes{'I', 'I', 3, 0};
    inner.add_blob(order);
    const int main = inner.add_dir(), sub = inner.add_dir();
    inner.set(main, 0x2040, dir_offsets({sub}));
    for (const auto& [tag, v] : l.processing) inner.set(sub, tag, v);
    Bytes built = inner.build();
    const char olympus[8] = {'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0};
    std::copy(std::begin(olympus), std::end(olympus), built.begin());
    note_value = undefined(built);
  }
  const int ifd0 = b.add_dir(), exif = b.add_dir();
  if (old) {
    b.link(note_dir, ifd0);
    const int sub = b.add_dir();
    Value pointer = dir_offsets({sub});
    pointer.type = 13;
    b.set(note_dir, 0x2040, pointer);
    for (const auto& [tag, v] : l.processing) b.set(sub, tag, v);
  }
  std::vector<std::pair<std::uint16_t, Value>> tags = {
      {256, longs({l.width})},        {257, longs({l.height})},  {258, shorts({16})},
      {259, shorts({1})},             {262, shorts({32803})},    {271, ascii("OLYMPUS IMAGING CORP.")},
      {272, ascii("E-M1")},           {273, blob_offsets({strip})}, {274, shorts({8})},
      {277, shorts({1})},             {278, longs({l.height})},  {279, longs({static_cast<std::int64_t>(data.size())})},
      {33421, shorts({2, 2})},        {33422, byte_values({1, 0, 2, 1})}, {34665, dir_offsets({exif})}};
  for (const auto& [tag, v] : l.ifd0) {
    auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t.first == tag; });
    if (it != tags.end()) it->second = v; else tags.emplace_back(tag, v);
  }
  for (const auto& [tag, v] : tags) b.set(ifd0, tag, v);
  if (l.note != Note::None) b.set(exif, 37500, note_value);
  Bytes file = b.build();
  if (old) {
    // The header must name IFD0, written after the maker-note directory,
    // which links to it.
    const auto v = view(file);
    const auto note = v.ifd_at(v.first_ifd);
    const std::uint32_t ifd0_pos = v.u32(note->offset + 2 + 12 * note->entries.size());
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ifd0_pos >> (8 * i));
  }
  file[2] = 'R';
  file[3] = 'O';
  return file;
}

std::vector<std::uint16_t> ramp(std::size_t n, std::uint16_t top) {
  std::vector<std::uint16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(200 + i * 37 % (top - 199));
  return v;
}

TEST(RawOrf, ByteCountsAndRefusals) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, Value>> ifd0;
    std::string error;  // empty: decodes
  };
  const Case cases[] = {
      {"exactly 2 bytes a pixel", {}, ""},
      {"one byte short", {{279, longs({16 * 6 * 2 - 1})}}, "unsupported camera raw: Olympus compressed (or packed) ORF is not decoded"},
      {"compression 6", {{259, shorts({6})}}, "unsupported camera raw: Olympus compressed (or packed) ORF is not decoded"},
      {"no byte counts", {{279, Value{3, {}, {}, {}, {}, {}, 0}}}, "malformed camera raw: ORF IFD0 has no readable strip byte counts"},
      {"no pattern", {{33421, shorts({2})}}, "unsupported camera raw: ORF: CFA pattern not recorded"},
      {"not Bayer", {{33422, byte_values({1, 1, 1, 1})}}, "unsupported camera raw: ORF: non-Bayer CFA"},
  };
  for (const Case& c : cases) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4095);
    l.ifd0 = c.ifd0;
    const Bytes file = make_orf(l);
    ASSERT_EQ(identify(file), RawKind::Orf);
    auto s = raw::decode(file, Limits{});
    if (c.error.empty()) {
      ASSERT_TRUE(s) << c.what << ": " << s.error().text();
      EXPECT_EQ(s->data, l.samples);
      EXPECT_EQ(s->orientation, 8);
      EXPECT_EQ(s->make, "OLYMPUS IMAGING CORP.");
    } else {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().text(), c.error) << c.what;
    }
  }
}

TEST(RawOrf, ValidBitsShift) {
  struct Case {
    const char* what;
    double valid_bits;
    std::uint16_t largest;
    float white;
    bool shifted;
  };
  const Case cases[] = {
      {"12 bits, largest 4095", 12, 4095, 4095, false},
      {"12 bits, a sample of 4096", 12, 4096, 4095, true},
      {"7 bits: estimate", 7, 4095, -1, false},
      {"17 bits: estimate", 17, 4095, -1, false},
  };
  for (const Case& c : cases) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4000);
    l.samples[17] = c.largest;
    l.processing = {{0x0611, c.valid_bits == 7 || c.valid_bits == 17 ? shorts({std::int64_t(c.valid_bits)}) : shorts({12})}};
    auto s = raw::decode(make_orf(l), Limits{});
    ASSERT_TRUE(s) << c.what << ": " << s.error().text();
    std::vector<std::uint16_t> expected = l.samples;
    if (c.shifted)
      for (auto& v : expected) v = static_cast<std::uint16_t>(v >> 4);
    EXPECT_EQ(s->data, expected) << c.what;
    if (c.white > 0) {
      EXPECT_EQ(s->white[0], c.white) << c.what;
    } else {
      EXPECT_NE(s->white[0], 4095) << c.what;  // the estimate from the samples, 16-bit data
    }
  }
}

TEST(RawOrf, MakerNoteLayouts) {
  const std::vector<std::pair<std::uint16_t, Value>> processing = {
      {0x0600, shorts({64, 65, 66, 67})}, {0x0100, shorts({512, 384})}, {0x011F, shorts({0})},
      {0x0612, shorts({2})},  {0x0613, shorts({1})}, {0x0614, shorts({100})}, {0x0615, shorts({4})}};
  for (Note note : {Note::New, Note::NewBigEndian, Note::Old}) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4095);
    l.note = note;
    l.processing = processing;
    auto s = raw::decode(make_orf(l), Limits{});
    ASSERT_TRUE(s) << static_cast<int>(note) << ": " << s.error().text();
    EXPECT_EQ(s->black.values, (std::vector<float>{65, 64, 67, 66})) << static_cast<int>(note);  // G R / B G
    EXPECT_EQ(s->color.as_shot_multipliers, (color::Vec3{2, 1, 1.5})) << static_cast<int>(note);
    EXPECT_EQ(s->crop, (sensor::Area{2, 1, 14, 4})) << static_cast<int>(note);
    EXPECT_TRUE(s->warnings.empty()) << static_cast<int>(note);
  }

  struct Case {
    const char* what;
    Note note;
    std::vector<std::pair<std::uint16_t, Value>> processing;
  };
  const Case missing[] = {
      {"byte order other than II or MM", Note::BadByteOrder, processing},
      {"no maker note", Note::None, {}},
      {"crop width of 1,000,000", Note::New, {{0x0612, shorts({2})}, {0x0613, shorts({1})}, {0x0614, longs({1000000})},
                                              {0x0615, shorts({4})}}},
  };
  for (const Case& c : missing) {
    OrfLayout l;
    l.samples = ramp(16 * 6, 4095);
    l.note = c.note;
    l.processing = c.processing;
    auto s = raw::decode(make_orf(l), Limits{});
    ASSERT_TRUE(s) << c.what << ": " << s.error().text();
    EXPECT_EQ(s->black, sensor::BlackLevels::uniform(0)) << c.what;
    EXPECT_EQ(s->warnings, std::vector<std::string>{"ORF: black level not recorded; assumed 0"}) << c.what;
    EXPECT_FALSE(s->color.as_shot_multipliers) << c.what;
    EXPECT_EQ(s->crop, (sensor::Area{0, 0, 16, 6})) << c.what;
  }

  OrfLayout divided;
  divided.samples = ramp(16 * 6, 4095);
  divided.processing = {{0x0100, shorts({512, 384})}, {0x011F, shorts({128})}};
  auto s = raw::decode(make_orf(divided), Limits{});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->color.as_shot_multipliers, (color::Vec3{4, 1, 3}));
}

}  // namespace
}  // namespace quorvantis::raw::orf
