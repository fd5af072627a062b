#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "quorvantis/raw/preview.h"

namespace quorvantis::raw::preview {
namespace {

using namespace rawtest;

// The head of a JPEG: SOI, an optional APP1 segment, a frame header of the
// given marker and size, then EOI. Enough to be measured, not decoded.
Bytes jpeg_head(std::uint32_t width, std::uint32_t height, std::uint8_t frame = 0xC0, bool app1 = false) {
  Bytes b = {0xFF, 0xD8};
  if (app1) {
    b.insert(b.end(), {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0});
  }
  b.insert(b.end(), {0xFF, frame, 0x00, 0x0B, 8, static_cast<std::uint8_t>(height >> 8),
                     static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
                     static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

TEST(RawPreview, MeasuresFrameHeaders) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const Bytes scan_first = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0};
  const Bytes whole = jpeg_head(3, 2);
  const Bytes fill_bytes = [] {
    Bytes b = jpeg_head(30, 20);
    b.insert(b.begin() + 2, {0xFF, 0xFF});
    return b;
  }();
  struct Case {
    const char* what;
    Bytes bytes;
    Size size;
  };
  const Case cases[] = {
      {"baseline", jpeg_head(640, 480), Size{{640, 480}}},
      {"APP1 before the frame", jpeg_head(1616, 1080, 0xC0, true), Size{{1616, 1080}}},
      {"progressive", jpeg_head(3, 2, 0xC2), Size{{3, 2}}},
      {"fill bytes", fill_bytes, Size{{30, 20}}},
      {"lossless frame", jpeg_head(3, 2, 0xC3), std::nullopt},
      {"height 0", jpeg_head(3, 0), std::nullopt},
      {"scan before any frame", scan_first, std::nullopt},
      {"not a JPEG", Bytes{0xFF, 0xD8, 0x00, 0xC0}, std::nullopt},
      {"cut inside the frame header", Bytes(whole.begin(), whole.begin() + 8), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dct_jpeg_size(c.bytes), c.size) << c.what;
}

// A TIFF with one directory per given JPEG, each by interchange tags.
Bytes tiff_with_thumbnails(const std::vector<Bytes>& jpegs) {
  TiffBuilder b;
  int prev = -1;
  for (const Bytes& j : jpegs) {
    int blob = b.add_blob(j);
    int d = b.add_dir();
    b.set(d, 513, blob_offsets({blob}));
    b.set(d, 514, blob_sizes({j}));
    if (prev >= 0) b.link(prev, d);
    prev = d;
  }
  return b.build();
}

std::pair<std::uint32_t, std::uint32_t> size_of(const std::optional<Preview>& p) {
  return p ? std::pair{p->width, p->height} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

TEST(RawPreview, LargestCandidateWins) {
  const Bytes small = jpeg_head(160, 120), large = jpeg_head(1616, 1080, 0xC0, true);
  auto p = embedded_preview(tiff_with_thumbnails({small, large}));
  ASSERT_TRUE(p);
  EXPECT_EQ(size_of(p), (std::pair<std::uint32_t, std::uint32_t>{1616, 1080}));
  EXPECT_EQ(Bytes(p->bytes.begin(), p->bytes.end()), large);

  // Equal areas: the later one.
  auto equal = embedded_preview(tiff_with_thumbnails({jpeg_head(200, 100), jpeg_head(100, 200)}));
  EXPECT_EQ(size_of(equal), (std::pair<std::uint32_t, std::uint32_t>{100, 200}));
}

TEST(RawPreview, SourcesAndTheirRefusals) {
  const Bytes jpeg = jpeg_head(64, 48);
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  const Size none{0, 0}, found{64, 48};

  auto strips = [&](int count, std::int64_t compression) {
    TiffBuilder b;
    int d = b.add_dir();
    b.set(d, 259, shorts({compression}));
    std::vector<int> blobs;
    std::vector<Bytes> parts;
    for (int i = 0; i < count; ++i) {
      parts.push_back(jpeg);
      blobs.push_back(b.add_blob(jpeg));
    }
    b.set(d, 273, blob_offsets(blobs));
    b.set(d, 279, blob_sizes(parts));
    return b.build();
  };
  auto panasonic = [&](std::uint16_t type) {
    TiffBuilder b;
    int d = b.add_dir();
    Value v = undefined(jpeg);
    v.type = type;
    if (type == 4) {
      v.ints.assign(jpeg.size() / 4, 0);
      v.bytes.clear();
    }
    b.set(d, 0x002E, v);
    Bytes out = b.build();
    out[2] = 'U';
    return out;
  };
  auto raf = [&](std::size_t size, bool past_end) {
    Bytes b(size, 0);
    const std::string sig = "FUJIFILMCCD-RAW";
    std::copy(sig.begin(), sig.end(), b.begin());
    if (size >= 92) {
      const std::uint32_t offset = static_cast<std::uint32_t>(size), length = static_cast<std::uint32_t>(jpeg.size());
      b.insert(b.end(), jpeg.begin(), jpeg.end());
      const std::uint32_t len = past_end ? length + 1 : length;
      for (int i = 0; i < 4; ++i) {
        b[84 + i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
        b[88 + i] = static_cast<std::uint8_t>(len >> (24 - 8 * i));
      }
    }
    return b;
  };
  Bytes truncated_thumb = tiff_with_thumbnails({jpeg});
  truncated_thumb.resize(truncated_thumb.size() - 4);  // directory data last, so the blob stays whole

  struct Case {
    const char* what;
    Bytes file;
    Size size;
  };
  const Case cases[] = {
      {"plain TIFF thumbnail", tiff_with_thumbnails({jpeg}), found},
      {"JPEG-compressed single strip", strips(1, 7), found},
      {"old-style JPEG compression", strips(1, 6), found},
      {"JPEG split into two strips", strips(2, 7), none},
      {"uncompressed strip", strips(1, 1), none},
      {"Panasonic tag of type 7", panasonic(7), found},
      {"Panasonic tag of type 4", panasonic(4), none},
      {"RAF of 91 bytes", raf(91, false), none},
      {"RAF with its preview", raf(100, false), found},
      {"RAF preview past the end", raf(100, true), none},
      {"not a raw header", Bytes{'X', 'X', 0x2A, 0, 8, 0, 0, 0}, none},
  };
  for (const Case& c : cases) EXPECT_EQ(size_of(embedded_preview(c.file)), c.size) << c.what;
}

// Olympus maker notes in both layouts: the camera-settings directory 0x2020
// gives the preview's start (relative to the note in the new layout) and
// its length.
Bytes olympus(bool new_layout, std::uint32_t extra_length, const Bytes& jpeg) {
  // Maker note laid out by hand; positions inside it are computed below.
  Bytes note;
  const auto put16 = [&](std::uint16_t v) { note.push_back(v & 0xFF); note.push_back(v >> 8); };
  const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
  std::uint32_t dir = 0;
  if (new_layout) {
    for (char c : std::string("OLYMPUS")) note.push_back(static_cast<std::uint8_t>(c));
    note.insert(note.end(), {0, 'I', 'I', 3, 0});
    dir = 12;
  } else {
    for (char c : std::string("OLYMP")) note.push_back(static_cast<std::uint8_t>(c));
    note.insert(note.end(), {0, 1, 0});
    dir = 8;
  }
  return [&] {
    TiffBuilder b;
    int d = b.add_dir();
    b.set(d, 271, ascii("OLYMPUS"));
    Bytes file = b.build();
    file[2] = 'R';
    file[3] = 'O';
    // Append the maker note and the JPEG, then point tag 37500 at the note by
    // a second directory chained after IFD0.
    const std::uint32_t note_pos = static_cast<std::uint32_t>(file.size());
    const std::uint32_t base = new_layout ? note_pos : 0;
    // Directory: one entry 0x2020 (type 13 IFD) -> sub-directory with 0x0101, 0x0102.
    const std::uint32_t main_dir = dir;
    const std::uint32_t sub_dir = main_dir + 2 + 12 + 4;
    const std::uint32_t jpeg_pos = note_pos + sub_dir + 2 + 24 + 4;
    put16(1);
    put16(0x2020);
    put16(13);
    put32(1);
    put32(sub_dir + (new_layout ? 0 : note_pos));
    put32(0);
    put16(2);
    put16(0x0101);
    put16(4);
    put32(1);
    put32(jpeg_pos - base);
    put16(0x0102);
    put16(4);
    put32(1);
    put32(static_cast<std::uint32_t>(jpeg.size()) + extra_length);
    put32(0);
    file.insert(file.end(), note.begin(), note.end());
    file.insert(file.end(), jpeg.begin(), jpeg.end());
    // EXIF-like directory holding the maker note, linked as IFD0's next.
    const std::uint32_t exif_pos = static_cast<std::uint32_t>(file.size());
    const auto w16 = [&](std::uint16_t v) { file.push_back(v & 0xFF); file.push_back(v >> 8); };
    const auto w32 = [&](std::uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
    w16(1);
    w16(37500);
    w16(7);
    w32(static_cast<std::uint32_t>(note.size()));
    w32(note_pos);
    w32(0);
    // IFD0's next-directory link is the last 4 bytes of its entries.
    const std::uint32_t ifd0 = file[4] | (file[5] << 8) | (file[6] << 16) | (std::uint32_t{file[7]} << 24);
    const std::uint32_t count = file[ifd0] | (file[ifd0 + 1] << 8);
    const std::uint32_t link = ifd0 + 2 + 12 * count;
    for (int i = 0; i < 4; ++i) file[link + i] = static_cast<std::uint8_t>(exif_pos >> (8 * i));
    return file;
  }();
}

TEST(RawPreview, OlympusCameraSettingsInBothLayouts) {
  const Bytes jpeg = jpeg_head(320, 240);
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(size_of(embedded_preview(olympus(true, 0, jpeg))), (Size{320, 240}));
  EXPECT_EQ(size_of(embedded_preview(olympus(false, 0, jpeg))), (Size{320, 240}));
  // A range that runs past the end contributes nothing.
  EXPECT_EQ(size_of(embedded_preview(olympus(true, 1000, jpeg))), (Size{0, 0}));
}

}  // namespace
}  // namespace quorvantis::raw::preview
