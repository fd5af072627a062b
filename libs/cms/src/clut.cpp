#include "quorvantis/cms/clut.h"

#include <algorithm>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "tetra.h"

namespace quorvantis::cms::clut {

namespace {

struct Cell {
  std::size_t index = 0;
  float fraction = 0.0f;
  std::size_t stride = 0;  // 0 for a constant input
};

// Index and fraction along one input. NaN survives the clamp, indexes node 0
// and gives a NaN fraction: the result is NaN but nothing is read out of bounds.
Cell locate(float v, std::size_t g, std::size_t stride) {
  if (g <= 1) return {};
  const float x = base::clamp_keep_nan(v, 0.0f, 1.0f) * static_cast<float>(g - 1);
  const std::size_t index = std::min(base::sat_cast<std::size_t>(x), g - 2);
  return {index, x - static_cast<float>(index), stride};
}

}  // namespace

Clut Clut::create(std::vector<std::size_t> grid, std::size_t outputs, std::vector<float> data) {
  const std::size_t inputs = grid.size();
  base::require(inputs >= 1 && inputs <= kMaxChannels && outputs >= 1 && outputs <= kMaxChannels,
                "bad CLUT dimensions");
  std::vector<std::size_t> strides(inputs);
  std::uint64_t stride = outputs;
  for (std::size_t i = inputs; i-- > 0;) {
    strides[i] = static_cast<std::size_t>(std::min<std::uint64_t>(stride, SIZE_MAX));
    stride = base::mul_sat(stride, std::max<std::uint64_t>(grid[i], 1));
  }
  base::require(stride == data.size(), "CLUT data length");
  return Clut{std::move(grid), std::move(data), std::move(strides), inputs, outputs};
}

Clut Clut::sample(std::vector<std::size_t> grid, std::size_t outputs,
                  const std::function<void(std::span<const float>, std::span<float>)>& f) {
  const std::size_t inputs = grid.size();
  base::require(inputs >= 1 && inputs <= kMaxChannels && outputs >= 1 && outputs <= kMaxChannels,
                "bad CLUT dimensions");
  std::uint64_t nodes = 1;
  for (std::size_t g : grid) nodes = base::mul_sat(nodes, std::max<std::uint64_t>(g, 1));
  std::vector<float> data(base::mul_sat(nodes, outputs));
  std::array<float, kMaxChannels> coords{};
  for (std::uint64_t n = 0; n < nodes; ++n) {
    std::uint64_t rest = n;
    for (std::size_t i = inputs; i-- > 0;) {
      const std::uint64_t g = std::max<std::uint64_t>(grid[i], 1);
      const std::uint64_t c = rest % g;
      rest /= g;
      coords[i] = grid[i] < 2 ? 0.0f : static_cast<float>(c) / static_cast<float>(grid[i] - 1);
    }
    f(std::span<const float>(coords.data(), inputs), std::span<float>(data).subspan(n * outputs, outputs));
  }
  return create(std::move(grid), outputs, std::move(data));
}

void Clut::eval(std::span<const float> input, std::span<float> out) const {
  base::require(input.size() >= inputs && out.size() >= outputs, "CLUT evaluation buffer too short");
  switch (inputs) {
    case 1:
      eval1(input[0], out);
      return;
    case 3: {
      const Cell x = locate(input[0], grid[0], strides[0]);
      const Cell y = locate(input[1], grid[1], strides[1]);
      const Cell z = locate(input[2], grid[2], strides[2]);
      tetra(x.index * x.stride + y.index * y.stride + z.index * z.stride, {x.stride, y.stride, z.stride},
            {x.fraction, y.fraction, z.fraction}, out);
      return;
    }
    case 4: {
      const Cell k = locate(input[0], grid[0], strides[0]);
      const Cell x = locate(input[1], grid[1], strides[1]);
      const Cell y = locate(input[2], grid[2], strides[2]);
      const Cell z = locate(input[3], grid[3], strides[3]);
      const std::size_t base = k.index * k.stride + x.index * x.stride + y.index * y.stride + z.index * z.stride;
      const std::array<std::size_t, 3> s3{x.stride, y.stride, z.stride};
      const std::array<float, 3> f3{x.fraction, y.fraction, z.fraction};
      std::array<float, kMaxChannels> a{};
      tetra(base, s3, f3, a);
      if (k.fraction > 0.0f && k.stride != 0) {
        std::array<float, kMaxChannels> b{};
        tetra(base + k.stride, s3, f3, b);
        for (std::size_t i = 0; i < outputs; ++i) out[i] = a[i] + (b[i] - a[i]) * k.fraction;
      } else {
        std::copy_n(a.begin(), outputs, out.begin());
      }
      return;
    }
    default:
      eval_multilinear(input, out);
  }
}

void Clut::eval1(float x, std::span<float> out) const {
  const std::size_t n = std::min(outputs, out.size());
  const Cell c = locate(x, grid[0], strides[0]);
  const std::size_t b = c.index * c.stride;
  if (c.stride == 0) {
    std::copy_n(data.begin(), n, out.begin());
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const float d0 = data[b + k];
    const float d1 = data[b + c.stride + k];
    out[k] = d0 + (d1 - d0) * c.fraction;
  }
}

void Clut::eval_multilinear(std::span<const float> input, std::span<float> out) const {
  std::array<float, kMaxChannels> frac{};
  std::array<std::size_t, kMaxChannels> step{};
  std::size_t base = 0;
  for (std::size_t i = 0; i < inputs; ++i) {
    const Cell c = locate(input[i], grid[i], strides[i]);
    frac[i] = c.fraction;
    step[i] = c.stride;
    base += c.index * c.stride;
  }
  std::fill_n(out.begin(), outputs, 0.0f);
  const std::size_t corners = std::size_t{1} << inputs;
  for (std::size_t mask = 0; mask < corners; ++mask) {
    float w = 1.0f;
    std::size_t offset = base;
    for (std::size_t i = 0; i < inputs; ++i) {
      if (mask & (std::size_t{1} << i)) {
        w *= frac[i];
        offset += step[i];
      } else {
        w *= 1.0f - frac[i];
      }
    }
    if (w == 0.0f) continue;
    for (std::size_t k = 0; k < outputs; ++k) out[k] += data[offset + k] * w;
  }
}

void Clut::tetra(std::size_t base, const std::array<std::size_t, 3>& s, const std::array<float, 3>& f,
                 std::span<float> out) const {
  tetra_n<0>(data.data(), base, s.data(), f[0], f[1], f[2], std::min(outputs, out.size()), out.data());
}

}  // namespace quorvantis::cms::clut
