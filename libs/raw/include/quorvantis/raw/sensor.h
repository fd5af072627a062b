#pragma once
// The sensor record every format decoder fills and development reads, its
// colour filter pattern and black levels, and the shared reader of sensor
// planes stored as TIFF strips or tiles (uncompressed, packed or lossless
// JPEG). A Sensor is built on the decoding thread and only read afterwards,
// from any number of threads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/raw/color.h"
#include "quorvantis/raw/error.h"
#include "quorvantis/raw/opcodes.h"
#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw::sensor {

struct Area {
  std::uint64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Area&) const = default;
};

struct Cfa {
  std::vector<std::uint8_t> colors;  // row-major; 0 red, 1 green, 2 blue
  std::uint64_t width = 2, height = 2;
  std::uint64_t origin_x = 0, origin_y = 0;

  // "RGGB" and the like, upper case only.
  static std::optional<Cfa> bayer(std::string_view text);
  // Colour at sensor position (x, y); a cell past the end of `colors` is green.
  std::uint8_t color_at(std::uint64_t x, std::uint64_t y) const;
  // Colours at (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
  std::array<std::uint8_t, 4> phase(std::uint64_t x, std::uint64_t y) const;
  bool is_bayer() const;

  bool operator==(const Cfa&) const = default;
};

struct BlackLevels {
  std::vector<float> values;  // repeat_rows x repeat_cols x samples
  std::vector<float> delta_h;
  std::vector<float> delta_v;
  std::uint64_t repeat_rows = 1, repeat_cols = 1;

  static BlackLevels uniform(float level);
  // Level of sample s at sensor (x, y), with the pattern anchored at the
  // active area's corner.
  float at(std::uint64_t x, std::uint64_t y, std::uint64_t s, std::uint64_t samples, const Area& active) const;

  bool operator==(const BlackLevels&) const = default;
};

struct ToneCurvePoint {
  float input = 0, output = 0;
  bool operator==(const ToneCurvePoint&) const = default;
};

struct Sensor {
  std::vector<std::uint16_t> data;
  std::uint64_t width = 0, height = 0, samples = 1;
  std::optional<Cfa> cfa;
  std::optional<std::vector<std::uint16_t>> linearization;
  BlackLevels black = BlackLevels::uniform(0);
  std::array<float, 3> white{65535, 65535, 65535};
  Area active;
  Area crop;
  std::uint16_t orientation = 1;
  color::ColorInfo color;
  double baseline_exposure = 0;
  std::vector<opcodes::GainMap> gain_maps;
  std::vector<ToneCurvePoint> tone_curve;
  std::optional<std::string> make;
  std::optional<std::string> model;
  RawKind kind = RawKind::Dng;
  std::vector<std::string> warnings;
};

struct Segment {
  std::uint64_t x = 0, y = 0, width = 0, height = 0;
  std::uint64_t byte_offset = 0, byte_count = 0;
  bool operator==(const Segment&) const = default;
};

struct Plane {
  std::vector<std::uint16_t> data;
  std::uint64_t width = 0, height = 0, samples = 1;
  std::uint32_t bits = 16;
};

// Strips top to bottom or tiles row by row, as the directory lays them out.
Result<std::vector<Segment>> segments(const tiff::Tiff& tiff, std::span<const tiff::Entry> entries,
                                      std::uint64_t width, std::uint64_t height);

// Reads the plane of one raw directory. The plane passes the limits and the
// memory check before it is allocated; segments decode in parallel, each
// straight into its rows, and the error of the earliest failing segment in
// file order is the result.
Result<Plane> read_plane(const tiff::Tiff& tiff, std::span<const tiff::Entry> entries, const Limits& limits,
                         bool quad_tiles);

}  // namespace quorvantis::raw::sensor
