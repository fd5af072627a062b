#include "support.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qvtest {

namespace q = quorvantis;

float noise(std::int32_t x, std::int32_t y, std::size_t c, std::uint32_t seed) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(c) * 0xC2B2AE3Du ^ seed * 0x27D4EB2Fu;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 12;
  v *= 0x297A2D39u;
  v ^= v >> 15;
  return static_cast<float>(v >> 8) / 16777216.0f;
}

float noise8(std::int32_t x, std::int32_t y, std::size_t c, std::uint32_t seed) {
  return std::round(noise(x, y, c, seed) * 255.0f) / 255.0f;
}

q::raster::Surface surface(const q::color::PixelFormat& format, const Rect& rect, const Fill& fill) {
  auto s = q::raster::Surface::create(format);
  const std::size_t n = format.channels();
  std::vector<float> data(rect.area() * n);
  std::size_t i = 0;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x)
      for (std::size_t c = 0; c < n; ++c) data[i++] = fill(x, y, c);
  s.write_region(rect, data);
  return s;
}

q::algo::image::Image image(const Rect& rect, std::size_t channels, const Fill& fill) {
  q::algo::image::Image img{std::vector<float>(rect.area() * channels), rect, channels};
  std::size_t i = 0;
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x)
      for (std::size_t c = 0; c < channels; ++c) img.data[i++] = fill(x, y, c);
  return img;
}

float max_diff(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return std::numeric_limits<float>::infinity();
  float m = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

float max_diff(const q::raster::Surface& a, const q::raster::Surface& b, const Rect& r) {
  return max_diff(*a.read_region(r), *b.read_region(r));
}

bool have_tool(const std::string& name) { return run("command -v " + name + " >/dev/null 2>&1") == 0; }

int run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

std::string temp_dir() {
  char pattern[] = "/tmp/qv-algo-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

}  // namespace qvtest
