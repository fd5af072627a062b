#pragma once
// The synthetic 24 MP camera files of the RAW benchmark (raw_bench.cpp) and
// of its LibRaw comparison (peers/raw_peer.sh): a 6000 x 4000 RGGB mosaic of
// a smooth scene with sensor noise, 14 bits above a black level of 512,
// stored as packed uncompressed strips or as 256 x 256 lossless JPEG tiles.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"

namespace raw_scene {

inline constexpr std::uint32_t kWidth = 6000, kHeight = 4000;

enum class Storage { Uncompressed, Lj92Tiles };

inline const char* name(Storage s) { return s == Storage::Uncompressed ? "uncompressed" : "lj92"; }

inline rawtest::Bytes dng(Storage storage) {
  rawtest::DngLayout s;
  s.width = kWidth;
  s.height = kHeight;
  s.bits = 14;
  s.data = rawtest::mosaic(kWidth, kHeight, "RGGB", 14, 512, {0.5, 1, 0.8}, 17);
  s.raw_tags = {{50714, rawtest::longs({512})}, {50717, rawtest::longs({16383})}};
  if (storage == Storage::Uncompressed) {
    // Packed: 14-bit samples in 16-bit words would be read as packed bits by other readers.
    s.storage = rawtest::Storage::Packed;
    s.rows_per_strip = 64;
  } else {
    s.storage = rawtest::Storage::Ljpeg;
    s.tile_width = s.tile_height = 256;
  }
  return rawtest::make_dng(s);
}

}  // namespace raw_scene

namespace raw_scene {

// The vendor files of the decode benchmark (raw_decode_bench.cpp,
// peers/raw_decode_peer.sh), each about 24 MP of the same scene: a CR2
// (two-component lossless JPEG in slices), a compressed 14-bit NEF with an
// interpolated curve, a Sony compressed ARW and a 12-bit RW2.
enum class Vendor { Cr2, Nef, Arw, Rw2 };

inline const char* name(Vendor v) {
  switch (v) {
    case Vendor::Cr2: return "cr2";
    case Vendor::Nef: return "nef";
    case Vendor::Arw: return "arw";
    case Vendor::Rw2: return "rw2";
  }
  return "";
}

inline rawtest::Bytes vendor_file(Vendor v) {
  using namespace rawtest;
  switch (v) {
    case Vendor::Cr2: {
      const auto plane = mosaic(kWidth, kHeight, "RGGB", 14, 512, {0.5, 1, 0.8}, 17);
      const std::vector<std::uint64_t> slices{1920, 1920, 2160};
      Lj92Layout j{static_cast<std::uint16_t>(kWidth / 2), static_cast<std::uint16_t>(kHeight), 2, 14, 1, 0, 0};
      Cr2Layout c;
      c.stream = encode_lj92(j, slice_order(plane, kWidth, slices));
      c.slices = {2, 1920, 2160};
      c.model = "Canon EOS 5D Mark IV";
      return make_cr2(c);
    }
    case Vendor::Nef: {
      NefLayout l;
      l.width = kWidth;
      l.height = kHeight;
      l.bits = 14;
      std::vector<std::uint16_t> points(129);
      for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<std::uint16_t>(std::min<std::size_t>(i * 128, 16383));
      l.values = mosaic(kWidth, kHeight, "RGGB", 14, 600, {0.5, 1, 0.8}, 17);
      l.table = NefTableLayout{0x44, 0x20, {l.values[0], l.values[1], l.values[kWidth], l.values[kWidth + 1]}, points};
      l.note_tags = {{0x003D, shorts({600, 600, 600, 600})}};
      return make_nef(l);
    }
    case Vendor::Arw: {
      ArwLayout l;
      l.width = 6016;  // whole 32-pixel groups
      l.height = kHeight;
      l.rows_per_strip = 16;
      l.values = mosaic(l.width, kHeight, "RGGB", 11, 64, {0.5, 1, 0.8}, 17);
      return make_arw(l);
    }
    case Vendor::Rw2:
      return rw2_file(mosaic(kWidth, kHeight, "RGGB", 12, 128, {0.5, 1, 0.8}, 17), kWidth, kHeight, 12, 128, "DC-S1");
  }
  return {};
}

}  // namespace raw_scene
