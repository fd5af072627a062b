#pragma once
// Row-band conversion shared by the flat import and export: an image is
// taken in bands of whole rows holding about 32 MiB of its samples; each
// band is split into row ranges converted in parallel on the pool, and the
// results reach the sink in row order. Memory stays at one band and its
// converted copy on top of the source.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <vector>

#include "quorvantis/codecs/image.h"
#include "quorvantis/io/error.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/pixels.h"

namespace quorvantis::io::flat {

// convert(Image of some rows) -> expected<vector<uint8_t>, IoError>;
// sink(first row, row count, bytes). The cancel check is asked per band.
template <class Convert, class Sink>
std::expected<void, IoError> convert_rows(const codecs::Image& image, const InterruptHooks& hooks, Convert&& convert,
                                          Sink&& sink) {
  const std::size_t row_bytes = std::max<std::size_t>(1, image.data.size() / std::max<std::uint32_t>(image.height, 1));
  const std::size_t band = std::max<std::size_t>(1, kBandBytes / row_bytes);
  for (std::size_t y = 0; y < image.height; y += band) {
    if (hooks.cancelled()) return std::unexpected(IoError::cancelled());
    const std::size_t rows = std::min<std::size_t>(band, image.height - y);
    const std::vector<pixels::Range> ranges = pixels::bands(rows);
    auto parts = pixels::par_map(ranges, [&](const pixels::Range& r) -> std::expected<std::vector<std::uint8_t>, IoError> {
      const std::size_t from = std::min(image.data.size(), (y + r.begin) * row_bytes);
      const std::size_t to = std::min(image.data.size(), (y + r.end) * row_bytes);
      auto part = codecs::Image::from_raw(image.width, static_cast<std::uint32_t>(r.size()), image.layout,
                                          image.sample,
                                          std::vector<std::uint8_t>(image.data.begin() + from, image.data.begin() + to));
      if (!part) return std::unexpected(IoError::codec(std::move(part.error())));
      return convert(std::move(*part));
    });
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (!parts[i]) return std::unexpected(std::move(parts[i].error()));
      sink(y + ranges[i].begin, ranges[i].size(), *parts[i]);
    }
  }
  return {};
}

}  // namespace quorvantis::io::flat
