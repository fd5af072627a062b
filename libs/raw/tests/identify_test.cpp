#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "quorvantis/raw/identify.h"

namespace quorvantis::raw {
namespace {

using namespace rawtest;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
using namespace std::string_view_literals;

// A TIFF whose directories hold the given (photometric, make, dng) facts.
struct Dir {
  std::optional<std::int64_t> photometric;
  std::optional<std::string> make;
  bool dng_version = false;
  bool sony_tag = false;
};
Bytes tiff_of(std::vector<Dir> dirs, Bytes first_blob = {}) {
  TiffBuilder b;
  if (!first_blob.empty()) b.add_blob(std::move(first_blob));
  int prev = -1;
  for (const Dir& d : dirs) {
    int id = b.add_dir();
    b.set(id, tiff::tag::ImageWidth, longs({4}));
    if (d.photometric) b.set(id, tiff::tag::Photometric, shorts({*d.photometric}));
    if (d.make) b.set(id, tiff::tag::Make, ascii(*d.make));
    if (d.dng_version) b.set(id, 50706, byte_values({1, 4, 0, 0}));
    if (d.sony_tag) b.set(id, 28672, longs({2}));
    if (prev >= 0) b.link(prev, id);
    prev = id;
  }
  return b.build();
}

TEST(RawIdentify, KindsFromHeadersAndDirectories) {
  const Bytes cr3 = text("\0\0\0\x18" "ftypcrx " "xxxx"sv);
  Bytes cr2_sig = {'C', 'R', 2, 0};
  Bytes not_cr2_sig = {'C', 'R', 3, 0};
  const Dir cfa_nikon{32803, "nikon corporation"};
  struct Case {
    const char* what;
    Bytes bytes;
    RawKind kind;
  };
  const Case cases[] = {
      {"ftypcrx at byte 4 whatever the start", cr3, RawKind::Cr3},
      {"15 bytes of the RAF signature", text("FUJIFILMCCD-RAW"), RawKind::Raf},
      {"14 bytes of the RAF signature", text("FUJIFILMCCD-RA"), RawKind::Unrecognised},
      {"3 bytes", text("II*"), RawKind::Unrecognised},
      {"II* and a non-zero byte", Bytes{'I', 'I', 0x2A, 1, 8, 0, 0, 0}, RawKind::Unrecognised},
      {"IIU with 7 bytes", Bytes{'I', 'I', 'U', 0, 8, 0, 0}, RawKind::Unrecognised},
      {"IIU with 8 bytes", Bytes{'I', 'I', 'U', 0, 8, 0, 0, 0}, RawKind::Rw2},
      {"IIRO", Bytes{'I', 'I', 'R', 'O', 8, 0, 0, 0}, RawKind::Orf},
      {"IIRS", Bytes{'I', 'I', 'R', 'S', 8, 0, 0, 0}, RawKind::Orf},
      {"MMOR", Bytes{'M', 'M', 'O', 'R', 0, 0, 0, 8}, RawKind::Orf},
      {"CR and 2 at byte 8", tiff_of({{}}, cr2_sig), RawKind::Cr2},
      {"CR and 3 goes on to the directories", tiff_of({cfa_nikon}, not_cr2_sig), RawKind::Nef},
      {"DNG version in a second directory wins over CFA",
       tiff_of({{32803, "NIKON"}, {std::nullopt, std::nullopt, true}}), RawKind::Dng},
      {"mixed-case nikon", tiff_of({cfa_nikon}), RawKind::Nef},
      {"OM Digital in mixed case", tiff_of({{32803, "Om Digital Solutions"}}), RawKind::Orf},
      {"exactly RICOH", tiff_of({{32803, "RICOH"}}), RawKind::Pef},
      {"PENTAX", tiff_of({{34892, "PENTAX"}}), RawKind::Pef},
      {"Sony with CFA", tiff_of({{32803, "SONY"}}), RawKind::Arw},
      {"Canon without the CR2 signature", tiff_of({{32803, "Canon"}}), RawKind::TiffEp},
      {"make found in a later directory", tiff_of({{32803}, {std::nullopt, "OLYMPUS IMAGING"}}), RawKind::Orf},
      {"CFA without any make", tiff_of({{32803}}), RawKind::TiffEp},
      {"empty make", tiff_of({{32803, ""}}), RawKind::TiffEp},
      {"Sony without CFA directory", tiff_of({{2, "SONY"}, {std::nullopt, std::nullopt, false, true}}), RawKind::Arw},
      {"Sony tag without a Sony make", tiff_of({{2, "ACME"}, {std::nullopt, std::nullopt, false, true}}),
       RawKind::Unrecognised},
      {"plain RGB TIFF", tiff_of({{2, "NIKON"}}), RawKind::Unrecognised},
  };
  for (const Case& c : cases) EXPECT_EQ(identify(c.bytes), c.kind) << c.what;
}

TEST(RawIdentify, DecodeRefusesWhatItDoesNotRead) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  const Case cases[] = {
      {"CR3", text("\0\0\0\x18" "ftypcrx " "xxxx"sv),
       "unsupported camera raw: Canon CR3 (ISO BMFF / CRX) is not decoded yet"},
      {"RAF", text("FUJIFILMCCD-RAW0100"), "unsupported camera raw: Fujifilm RAF is not decoded yet"},
      {"3 bytes", text("II*"), "not a camera raw file"},
      {"II* and a non-zero byte", Bytes{'I', 'I', 0x2A, 1, 8, 0, 0, 0}, "not a camera raw file"},
      {"plain TIFF", tiff_of({{2}}), "not a camera raw file"},
      {"NEF to the TIFF/EP decoder", tiff_of({{32803, "NIKON"}}), "malformed camera raw: raw image has no height"},
      {"ORF to its decoder", Bytes{'I', 'I', 'R', 'O', 8, 0, 0, 0}, "malformed camera raw: ORF has no IFD0"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.bytes, Limits{});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
  }
}

TEST(RawIdentify, DecodeHandsDngToItsDecoder) {
  DngLayout s;
  s.width = 6;
  s.height = 4;
  for (std::uint16_t i = 0; i < 24; ++i) s.data.push_back(static_cast<std::uint16_t>(i * 1000));
  const Bytes file = make_dng(s);
  ASSERT_EQ(identify(file), RawKind::Dng);
  auto sensor = decode(file, Limits{});
  ASSERT_TRUE(sensor) << sensor.error().text();
  EXPECT_EQ(sensor->width, 6u);
  EXPECT_EQ(sensor->data, s.data);
}

}  // namespace
}  // namespace quorvantis::raw
