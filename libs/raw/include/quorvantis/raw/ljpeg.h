#pragma once
// Lossless JPEG (SOF3, predictive Huffman coding): one frame with one
// interleaved scan, predictors 1..7, point transform and restart intervals.
// A pure function of its input bytes; several decodes may run at once on
// different streams.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quorvantis/raw/error.h"

namespace quorvantis::raw::ljpeg {

struct Huffman {
  // Indexed by the next 13 bits: (code length << 8) | symbol, 0 when no code
  // of at most 13 bits starts there.
  std::array<std::uint16_t, 8192> lookup{};
  // Indexed by the next 13 bits: (difference << 8) | bits consumed, 0 where
  // the code and its extra bits do not fit in 13 bits.
  std::array<std::int32_t, 8192> fast{};
  std::vector<std::uint8_t> values;
  std::array<std::uint64_t, 17> valptr{};
  std::array<std::int32_t, 17> maxcode{};
  std::array<std::int32_t, 17> mincode{};

  // Builds a table from the 16 code counts and the symbols of a DHT entry.
  // Tables are large and immutable once built, so they are shared.
  static Result<std::shared_ptr<const Huffman>> build(std::span<const std::uint8_t, 16> counts,
                                                      std::span<const std::uint8_t> symbols);
};

struct Scan {
  std::vector<std::shared_ptr<const Huffman>> tables;  // one per frame component
  std::span<const std::uint8_t> data;  // everything after the SOS segment
  std::uint64_t width = 0, height = 0, components = 0;
  std::uint8_t precision = 0;
  std::uint64_t restart_interval = 0;
  std::uint8_t predictor = 0;
  std::uint8_t point_transform = 0;
};

struct Decoded {
  std::uint64_t width = 0, height = 0, components = 0;
  std::uint8_t precision = 0;
  std::vector<std::uint16_t> samples;  // row-major, components interleaved, shifted by Pt
};

// Entropy-coded bit reader: stuffed 0xFF 0x00 yields 0xFF, a marker or the
// end of the data ends it, and zero bytes follow.
struct Bits {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
  std::uint64_t buffer = 0;  // valid bits left-aligned
  std::uint32_t count = 0;
  std::uint64_t zero_fill = 0;
  bool ended = false;

  void refill();
  Result<std::int32_t> diff(const Huffman& table);
};

Result<Scan> parse(std::span<const std::uint8_t> bytes);
// `max_samples` bounds width x height x components before anything is allocated.
Result<Decoded> decode(std::span<const std::uint8_t> bytes, std::uint64_t max_samples);

}  // namespace quorvantis::raw::ljpeg
