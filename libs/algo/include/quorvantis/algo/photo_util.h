#pragma once
// Row loops over a flat buffer on the shared pool, for image algorithms that
// treat a buffer as rows of a fixed width.

#include <algorithm>
#include <cstddef>
#include <span>

#include "quorvantis/base/par.h"

namespace quorvantis::algo::photo_util {

// Rows handed to one pool task.
inline constexpr std::size_t kRowsPerTask = 8;

// Cuts `data` into rows of max(width, 1) elements (the last one shorter when
// the length is not a multiple) and calls fn(row index, row) for each, on the
// pool; returns when every row is done. fn writes only the row it is given.
template <class T, class F>
void par_rows(std::span<T> data, std::size_t width, F&& fn) {
  width = std::max<std::size_t>(width, 1);
  const std::size_t rows = data.size() / width + (data.size() % width != 0);
  base::par::for_each_range(rows, kRowsPerTask, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      const std::size_t begin = r * width;
      fn(r, data.subspan(begin, std::min(width, data.size() - begin)));
    }
  });
}

}  // namespace quorvantis::algo::photo_util
