#pragma once
// Multidimensional colour lookup grids: a regular grid of nodes over the unit
// cube of the inputs, each node holding `outputs` values, evaluated by
// interpolation (tetrahedral for three and four inputs).

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace quorvantis::cms::clut {

inline constexpr std::size_t kMaxChannels = 15;

struct Clut {
  std::vector<std::size_t> grid;     // points per input; 0 or 1 makes the input constant
  std::vector<float> data;           // first input slowest, last fastest, outputs adjacent
  std::vector<std::size_t> strides;  // distance in values between neighbouring nodes per input
  std::size_t inputs = 0;
  std::size_t outputs = 0;

  // Computes the strides. 1..15 inputs and outputs and a data length of
  // outputs x product of the grid sizes are the caller's guarantee; a breach
  // throws ContractViolation ("bad CLUT dimensions", "CLUT data length").
  static Clut create(std::vector<std::size_t> grid, std::size_t outputs, std::vector<float> data);

  // Builds a grid by calling f(coordinates, node) at every node in storage
  // order; coordinate i is index_i / (grid_i - 1), or 0 for a grid below 2.
  static Clut sample(std::vector<std::size_t> grid, std::size_t outputs,
                     const std::function<void(std::span<const float>, std::span<float>)>& f);

  // Interpolates at the first `inputs` values (clamped to 0..1) and writes
  // `outputs` values. input.size() >= inputs and out.size() >= outputs.
  void eval(std::span<const float> input, std::span<float> out) const;
  // One input: linear interpolation.
  void eval1(float x, std::span<float> out) const;
  // Two or five to fifteen inputs: all 2^inputs corners of the cell.
  void eval_multilinear(std::span<const float> input, std::span<float> out) const;
  // Tetrahedral interpolation in one three-input cell whose lower corner is at
  // `base` in data; writes min(outputs, out.size()) values.
  void tetra(std::size_t base, const std::array<std::size_t, 3>& strides3, const std::array<float, 3>& fractions,
             std::span<float> out) const;

  bool operator==(const Clut&) const = default;
};

}  // namespace quorvantis::cms::clut
