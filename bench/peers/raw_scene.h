#pragma once
// The synthetic 24 MP camera files of the RAW benchmark (raw_bench.cpp) and
// of its LibRaw comparison (peers/raw_peer.sh): a 6000 x 4000 RGGB mosaic of
// a smooth scene with sensor noise, 14 bits above a black level of 512,
// stored as packed uncompressed strips or as 256 x 256 lossless JPEG tiles.

#include <cstdint>
#include <string>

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
