#pragma once
// Demosaicing of Bayer data: bilinear, Malvar-He-Cutler and AHD. Development
// fills a padded plane (the crop with a 6-pixel mirrored border, values 0..1)
// and asks for linear camera RGB, three floats per pixel. The plane is only
// read; bands of output rows run on the pool, each writing its own rows, so
// the result does not depend on the thread count.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quorvantis/base/par.h"
#include "quorvantis/raw/color.h"

namespace quorvantis::raw::demosaic {

enum class DemosaicMethod : std::uint8_t { Bilinear = 0, Mhc = 1, Ahd = 2 };

// "bilinear", "mhc", "ahd".
std::string_view method_name(DemosaicMethod method);

inline constexpr std::uint64_t kBorder = 6;

struct Padded {
  std::vector<float> data;  // (width + 12) x (height + 12), row-major
  std::uint64_t width = 0, height = 0;
  std::uint64_t stride = 12;

  // A zeroed plane for a crop of width x height (callers check the memory).
  static Padded create(std::uint64_t width, std::uint64_t height);

  // Calls fill(band index, rows) on the pool for consecutive bands of
  // `rows_per_band` interior rows; each row is a whole padded row, so crop
  // pixel x sits at position 6 + x.
  void fill_rows(std::uint64_t rows_per_band, base::par::FunctionRef<void(std::size_t, std::span<float>)> fill);

  // Mirrors the interior into the border without repeating the edge pixel.
  void fill_borders();
};

// Colours of crop pixels (0, 0), (1, 0), (0, 1), (1, 1); codes above 2 are blue.
using Phase = std::array<std::uint8_t, 4>;

// Rows per band of the bilinear and Malvar-He-Cutler passes (and of
// development): about 65,536 pixels, at most 256 rows, 1 above 65,536 columns.
std::uint64_t rows_per_band(std::uint64_t width);

// Linear RGB of the crop; all zero when the plane does not match its size.
// `camera_to_xyz` (white-balanced camera RGB to XYZ D50) is used by AHD only.
std::vector<float> demosaic(const Padded& plane, const Phase& phase, DemosaicMethod method,
                            const color::Mat3& camera_to_xyz);

// AHD into `out` (width x height x 3 values).
void ahd(const Padded& plane, const Phase& phase, const color::Mat3& camera_to_xyz, std::span<float> out);

}  // namespace quorvantis::raw::demosaic
