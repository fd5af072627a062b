#include "quorvantis/doc/pattern.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <vector>

#include "quorvantis/base/contract.h"
#include "quorvantis/base/debug.h"
#include "quorvantis/base/hash.h"
#include "quorvantis/base/text.h"

namespace quorvantis::doc::pattern {
namespace {

constexpr std::uint64_t kSecondHashSeed = 0x9e3779b97f4a7c15ull;
// Pixels read per region call, so that hashing a large tile never needs a
// buffer of the whole tile.
constexpr std::int64_t kChunkPixels = 16384;

std::uint64_t fnv_u32(std::uint64_t h, std::uint32_t v) {
  const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  return base::fnv1a64(b, h);
}

std::uint64_t fnv_floats(std::uint64_t h, const std::vector<float>& values) {
  for (float f : values) h = fnv_u32(h, std::bit_cast<std::uint32_t>(f));
  return h;
}

void read_chunk(const raster::Surface& s, const geom::Rect& r, std::vector<float>& buf) {
  auto ok = s.read_region_into(r, buf);
  base::require(ok.has_value(), "pattern chunk refused");
}

// The region buffer of (0, 0, width, height), row by row, fed to the hash in
// bounded chunks. Coordinates past the 32-bit range cannot hold pixels.
std::uint64_t hash_pixels(std::uint64_t h, const raster::Surface& s, std::uint32_t width, std::uint32_t height) {
  const std::int64_t w = std::min<std::int64_t>(width, std::numeric_limits<std::int32_t>::max());
  const std::int64_t rows = std::min<std::int64_t>(height, std::numeric_limits<std::int32_t>::max());
  if (w == 0 || rows == 0) return h;
  std::vector<float> buf;
  if (w <= kChunkPixels) {
    const std::int64_t band = std::max<std::int64_t>(1, kChunkPixels / w);
    for (std::int64_t y = 0; y < rows; y += band) {
      std::int64_t y1 = std::min(rows, y + band);
      read_chunk(s, geom::Rect{0, std::int32_t(y), std::int32_t(w), std::int32_t(y1)}, buf);
      h = fnv_floats(h, buf);
    }
    return h;
  }
  for (std::int64_t y = 0; y < rows; ++y) {
    for (std::int64_t x = 0; x < w; x += kChunkPixels) {
      std::int64_t x1 = std::min(w, x + kChunkPixels);
      read_chunk(s, geom::Rect{std::int32_t(x), std::int32_t(y), std::int32_t(x1), std::int32_t(y + 1)}, buf);
      h = fnv_floats(h, buf);
    }
  }
  return h;
}

}  // namespace

std::string content_id(std::string_view name, const raster::Surface& surface, std::uint32_t width,
                       std::uint32_t height) {
  std::uint64_t h1 = base::fnv1a64(name);
  h1 = fnv_u32(h1, width);
  h1 = fnv_u32(h1, height);
  h1 = hash_pixels(h1, surface, width, height);
  std::uint64_t h2 = base::fnv1a64(base::debug_text(surface.format()), h1 ^ kSecondHashSeed);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", unsigned(h1 >> 32), unsigned((h1 >> 16) & 0xffff),
                unsigned(h1 & 0xffff), unsigned(h2 >> 48), static_cast<unsigned long long>(h2 & 0xffffffffffffull));
  return buf;
}

Pattern Pattern::create(std::string name, raster::Surface surface, std::uint32_t width, std::uint32_t height) {
  std::string id = content_id(name, surface, width, height);
  return Pattern{std::move(id), std::move(name), std::move(surface), width, height};
}

std::string_view display_name(std::string_view name) {
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  if (name.size() >= 4 && name.starts_with("$$$/")) {
    if (auto eq = name.find('=', 4); eq != std::string_view::npos) return name.substr(eq + 1);
  }
  return name;
}

const Pattern* find(std::span<const Pattern> patterns, std::string_view id, std::string_view name) {
  if (!id.empty())
    for (const Pattern& p : patterns)
      if (p.id == id) return &p;
  if (name.empty() || patterns.empty()) return nullptr;
  for (const Pattern& p : patterns)
    if (p.name == name) return &p;
  std::string_view wanted = display_name(name);
  for (const Pattern& p : patterns)
    if (base::ascii_iequals(display_name(p.name), wanted)) return &p;
  return nullptr;
}

}  // namespace quorvantis::doc::pattern
