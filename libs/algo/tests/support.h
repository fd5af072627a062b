#pragma once
// Fixtures of the filter tests: surfaces and images filled by a function of
// position and channel, comparisons, and the external tools of the peer
// tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/algo/image.h"
#include "quorvantis/raster/surface.h"

namespace qvtest {

using quorvantis::geom::Rect;
using Fill = std::function<float(std::int32_t x, std::int32_t y, std::size_t c)>;

// A hash of position and channel in [0, 1), the same on every run.
float noise(std::int32_t x, std::int32_t y, std::size_t c, std::uint32_t seed = 1);
// noise() rounded to 8-bit levels.
float noise8(std::int32_t x, std::int32_t y, std::size_t c, std::uint32_t seed = 1);

quorvantis::raster::Surface surface(const quorvantis::color::PixelFormat& format, const Rect& rect, const Fill& fill);
quorvantis::algo::image::Image image(const Rect& rect, std::size_t channels, const Fill& fill);

// The largest absolute difference; infinity when the lengths differ.
float max_diff(std::span<const float> a, std::span<const float> b);
// The same over a rectangle of two surfaces.
float max_diff(const quorvantis::raster::Surface& a, const quorvantis::raster::Surface& b, const Rect& r);

bool have_tool(const std::string& name);
int run(const std::string& command);
std::string temp_dir();

}  // namespace qvtest
