#pragma once
// DNG opcode lists. Only the GainMap opcode is applied (from the second list,
// by development); the parser separates valid gain maps from the opcodes that
// are not applied, by name, so that the DNG decoder can warn about them.
// Nothing here fails: a damaged list ends early, an invalid gain map counts as
// an opcode that is not applied. Gain maps are immutable once built and may be
// read from several threads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvantis::raw::opcodes {

struct GainMap {
  std::uint64_t top = 0, left = 0, bottom = 0, right = 0;  // rows top..bottom, columns left..right
  std::uint64_t plane = 0, planes = 0;
  std::uint64_t row_pitch = 0, col_pitch = 0;
  std::uint64_t map_points_v = 0, map_points_h = 0;
  double map_spacing_v = 0, map_spacing_h = 0;
  double map_origin_v = 0, map_origin_h = 0;
  std::uint64_t map_planes = 0;
  // Grid point (i, j, k) at (i * map_points_h + j) * map_planes + k.
  std::vector<float> gains;

  // The gains along the grid's columns at relative vertical position v,
  // interpolated between grid rows; a plane past the grid's last reads the last.
  std::vector<float> row(std::uint64_t plane_index, double v) const;

  bool operator==(const GainMap&) const = default;
};

struct ParsedList {
  std::vector<GainMap> gain_maps;    // in opcode order
  std::vector<std::string> names;    // opcodes not applied, first appearance only
};

// "GainMap", "TrimBounds", ...; "opcode 99" for numbers without a name.
std::string opcode_name(std::uint32_t number);

ParsedList parse_list(std::span<const std::uint8_t> bytes);
std::optional<GainMap> gain_map(std::span<const std::uint8_t> parameters);

}  // namespace quorvantis::raw::opcodes
