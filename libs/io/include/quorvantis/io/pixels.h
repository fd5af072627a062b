#pragma once
// Splitting pixel work into contiguous ranges, one per processor, and
// running a function over the ranges in parallel on the shared pool with
// the results kept in range order.

#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

#include "quorvantis/base/par.h"

namespace quorvantis::io::pixels {

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - begin; }
  bool operator==(const Range&) const = default;
};

// Online processors, at most 32; 1 when they cannot be read.
std::size_t processors();

// Ranges covering 0..n in order for `p` processors (below 1 counts as 1):
// each has s = max(1, ceil(n / p)) indices except the last, which has the
// rest; none when n is 0.
std::vector<Range> bands_for(std::size_t n, std::size_t p);
inline std::vector<Range> bands(std::size_t n) { return bands_for(n, processors()); }

// f(range) for every range, in parallel; results in range order.
template <class F>
auto par_map(std::span<const Range> ranges, F&& f) -> std::vector<std::invoke_result_t<F&, const Range&>> {
  if (ranges.size() < 2) {
    std::vector<std::invoke_result_t<F&, const Range&>> out;
    for (const Range& r : ranges) out.push_back(f(r));
    return out;
  }
  return base::par::map_ordered(ranges.size(), [&](std::size_t i) { return f(ranges[i]); });
}

}  // namespace quorvantis::io::pixels
