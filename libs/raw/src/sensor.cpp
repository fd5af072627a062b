#include "quorvantis/raw/sensor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/raw/ljpeg.h"

namespace quorvantis::raw::sensor {

namespace {

using tiff::Entry;
using tiff::Tiff;
namespace tag = tiff::tag;

constexpr std::uint64_t kMaxTile = 65536;
// Segments decoded by one pool task; only the first failure of a group can
// be the earliest of the plane, so a group stops there.
constexpr std::size_t kSegmentsPerTask = 16;

std::unexpected<RawError> malformed(const char* m) { return std::unexpected(RawError::malformed(m)); }

std::string compression_text(std::uint32_t c) {
  switch (c) {
    case 8: return "Deflate-compressed (floating-point) DNG";
    case 32767: return "Sony compressed ARW";
    case 34713: return "Nikon compressed NEF";
    case 34892: return "lossy-compressed DNG";
    case 52546: return "JPEG XL-compressed DNG";
    case 65535: return "Pentax compressed PEF";
    default: return fmt::format("raw compression scheme {}", c);
  }
}

struct Layout {
  std::uint64_t width = 0, height = 0, samples = 1;
  std::uint32_t bits = 1, compression = 1;
  bool little_endian = true;
  bool quad_tiles = false;
};

// Unpacks one row of `bits`-bit values, most significant bit first, keeping
// the first `keep` of them.
void unpack_row(const std::uint8_t* src, std::uint64_t row_bytes, std::uint32_t bits, std::uint64_t keep,
                std::uint16_t* out) {
  std::uint64_t acc = 0;
  std::uint32_t held = 0;
  std::uint64_t next = 0;
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  for (std::uint64_t i = 0; i < keep; ++i) {
    while (held < bits) {
      std::uint64_t byte = next < row_bytes ? src[next] : 0;
      ++next;
      acc = (acc << 8) | byte;
      held += 8;
    }
    out[i] = static_cast<std::uint16_t>((acc >> (held - bits)) & mask);
    held -= bits;
    acc &= (std::uint64_t{1} << held) - 1;
  }
}

Result<void> decode_uncompressed(const Layout& L, const Segment& s, std::span<const std::uint8_t> bytes,
                                 std::uint64_t rows, std::uint64_t cols, std::uint16_t* plane) {
  const std::uint64_t n = s.width * L.samples;  // values per segment row
  const std::uint64_t N = base::mul_sat(n, rows);
  const std::uint64_t keep = cols * L.samples;
  auto truncated = [] { return malformed("uncompressed raw data is truncated"); };
  auto dest = [&](std::uint64_t r) { return plane + ((s.y + r) * L.width + s.x) * L.samples; };
  bool words = L.bits == 16 || (L.bits > 8 && bytes.size() / 2 >= N);
  if (words) {
    if (bytes.size() / 2 < N) return truncated();
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint8_t* src = bytes.data() + r * n * 2;
      std::uint16_t* d = dest(r);
      if (L.little_endian == (std::endian::native == std::endian::little)) {
        std::memcpy(d, src, keep * 2);
      } else {
        for (std::uint64_t i = 0; i < keep; ++i) {
          std::uint16_t v;
          std::memcpy(&v, src + 2 * i, 2);
          d[i] = static_cast<std::uint16_t>((v >> 8) | (v << 8));
        }
      }
    }
    return {};
  }
  if (L.bits == 8) {
    if (bytes.size() < N) return truncated();
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint8_t* src = bytes.data() + r * n;
      std::uint16_t* d = dest(r);
      for (std::uint64_t i = 0; i < keep; ++i) d[i] = src[i];
    }
    return {};
  }
  const std::uint64_t row_bytes = (n * L.bits + 7) / 8;
  if (base::mul_sat(row_bytes, rows) > bytes.size()) return truncated();
  for (std::uint64_t r = 0; r < rows; ++r) unpack_row(bytes.data() + r * row_bytes, row_bytes, L.bits, keep, dest(r));
  return {};
}

Result<void> decode_ljpeg(const Layout& L, const Segment& s, std::span<const std::uint8_t> bytes, std::uint64_t rows,
                          std::uint64_t cols, std::uint16_t* plane) {
  const std::uint64_t limit = base::mul_sat(base::mul_sat(base::mul_sat(4, s.width), s.height), L.samples);
  auto frame = ljpeg::decode(bytes, limit);
  if (!frame) return std::unexpected(frame.error());
  const std::uint64_t n = s.width * L.samples;
  if (frame->samples.size() < base::mul_sat(rows, n)) return malformed("lossless JPEG tile is smaller than its tile");
  const std::uint16_t* v = frame->samples.data();
  if (L.quad_tiles && L.samples == 1 && frame->components == 4 && frame->width * 2 == s.width &&
      frame->height * 2 == s.height) {
    // Frame pixel (u, v) holds the 2 x 2 block at (2u, 2v), row by row.
    for (std::uint64_t r = 0; r < rows; ++r) {
      std::uint16_t* d = plane + (s.y + r) * L.width + s.x;
      const std::uint16_t* src = v + (r / 2) * frame->width * 4 + (r % 2) * 2;
      for (std::uint64_t c = 0; c < cols; ++c) d[c] = src[(c / 2) * 4 + (c % 2)];
    }
    return {};
  }
  for (std::uint64_t r = 0; r < rows; ++r)
    std::memcpy(plane + ((s.y + r) * L.width + s.x) * L.samples, v + r * n, cols * L.samples * 2);
  return {};
}

Result<void> decode_segment(const Layout& L, const Segment& s, std::span<const std::uint8_t> file,
                            std::uint16_t* plane) {
  if (s.byte_offset > file.size() || s.byte_count > file.size() - s.byte_offset)
    return malformed("raw data lies outside the file");
  auto bytes = file.subspan(s.byte_offset, s.byte_count);
  // Segments start inside the plane by construction.
  const std::uint64_t rows = std::min(L.height - s.y, s.height);
  const std::uint64_t cols = std::min(L.width - s.x, s.width);
  if (L.compression == 7) return decode_ljpeg(L, s, bytes, rows, cols, plane);
  return decode_uncompressed(L, s, bytes, rows, cols, plane);
}

}  // namespace

std::optional<Cfa> Cfa::bayer(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  Cfa c;
  for (char ch : text) {
    switch (ch) {
      case 'R': c.colors.push_back(0); break;
      case 'G': c.colors.push_back(1); break;
      case 'B': c.colors.push_back(2); break;
      default: return std::nullopt;
    }
  }
  return c;
}

std::uint8_t Cfa::color_at(std::uint64_t x, std::uint64_t y) const {
  std::uint64_t w = std::max<std::uint64_t>(width, 1), h = std::max<std::uint64_t>(height, 1);
  // Non-negative remainders of (x - origin) without signed overflow.
  std::uint64_t cx = (x % w + w - origin_x % w) % w;
  std::uint64_t cy = (y % h + h - origin_y % h) % h;
  std::uint64_t cell = cy * w + cx;
  return cell < colors.size() ? colors[cell] : std::uint8_t{1};
}

std::array<std::uint8_t, 4> Cfa::phase(std::uint64_t x, std::uint64_t y) const {
  return {color_at(x, y), color_at(x + 1, y), color_at(x, y + 1), color_at(x + 1, y + 1)};
}

bool Cfa::is_bayer() const {
  if (width < 1 || width > 16 || height < 1 || height > 16) return false;
  auto b = phase(origin_x, origin_y);
  for (std::uint64_t i = 0; i < height; ++i)
    for (std::uint64_t j = 0; j < width; ++j) {
      std::uint64_t cell = i * width + j;
      std::uint8_t c = cell < colors.size() ? colors[cell] : std::uint8_t{1};
      if (c != b[(i % 2) * 2 + (j % 2)]) return false;
    }
  auto red_blue = [](std::uint8_t p, std::uint8_t q) { return (p == 0 && q == 2) || (p == 2 && q == 0); };
  return (b[0] == 1 && b[3] == 1 && red_blue(b[1], b[2])) || (b[1] == 1 && b[2] == 1 && red_blue(b[0], b[3]));
}

BlackLevels BlackLevels::uniform(float level) { return BlackLevels{{level}, {}, {}, 1, 1}; }

float BlackLevels::at(std::uint64_t x, std::uint64_t y, std::uint64_t s, std::uint64_t samples, const Area& active) const {
  std::uint64_t r = y > active.y ? y - active.y : 0;
  std::uint64_t c = x > active.x ? x - active.x : 0;
  std::uint64_t R = std::max<std::uint64_t>(repeat_rows, 1), K = std::max<std::uint64_t>(repeat_cols, 1);
  std::uint64_t p = ((r % R) * K + (c % K)) * samples + s;
  float base = values.empty() ? 0.0f : (p < values.size() ? values[p] : values[0]);
  float dh = c < delta_h.size() ? delta_h[c] : 0.0f;
  float dv = r < delta_v.size() ? delta_v[r] : 0.0f;
  return base + dh + dv;
}

Result<std::vector<Segment>> segments(const Tiff& t, std::span<const Entry> entries, std::uint64_t width,
                                      std::uint64_t height) {
  std::vector<Segment> out;
  auto tw = t.tag_uint(entries, tag::TileWidth), th = t.tag_uint(entries, tag::TileLength);
  if (tw && th) {
    if (*tw < 1 || *tw > kMaxTile || *th < 1 || *th > kMaxTile) return malformed("bad tile size");
    std::uint64_t across = (width + *tw - 1) / *tw, down = (height + *th - 1) / *th;
    if (across != 0 && down > UINT64_MAX / across) return malformed("too many tiles");
    std::uint64_t n = across * down;
    auto offsets = t.tag_uints(entries, tag::TileOffsets);
    auto counts = t.tag_uints(entries, tag::TileByteCounts);
    if (offsets.size() < n || counts.size() < n) return malformed("missing tile offsets");
    if (auto ok = check_memory(n * sizeof(Segment)); !ok) return std::unexpected(ok.error());
    out.reserve(n);
    for (std::uint64_t k = 0; k < n; ++k)
      out.push_back({(k % across) * *tw, (k / across) * *th, *tw, *th, offsets[k], counts[k]});
    return out;
  }
  std::uint64_t rows_per_strip = height;
  if (auto rps = t.tag_uint(entries, tag::RowsPerStrip); rps && *rps != 0) rows_per_strip = std::min<std::uint64_t>(*rps, height);
  std::uint64_t step = std::max<std::uint64_t>(rows_per_strip, 1);
  std::uint64_t strips = height == 0 ? 0 : (height + step - 1) / step;
  auto offsets = t.tag_uints(entries, tag::StripOffsets);
  if (offsets.size() < strips) return malformed("missing strip offsets");
  auto counts = t.tag_uints(entries, tag::StripByteCounts);
  if (counts.size() < strips && strips > 1) return malformed("missing strip byte counts");
  out.reserve(strips);
  for (std::uint64_t k = 0; k < strips; ++k) {
    // A single strip without a byte count runs to the end of the file.
    std::uint64_t count = k < counts.size() ? counts[k] : offsets[k] < t.data.size() ? t.data.size() - offsets[k] : 0;
    out.push_back({0, k * rows_per_strip, width, rows_per_strip, offsets[k], count});
  }
  return out;
}

Result<Plane> read_plane(const Tiff& t, std::span<const Entry> entries, const Limits& limits, bool quad_tiles) {
  auto w = t.tag_uint(entries, tag::ImageWidth);
  if (!w) return malformed("raw image has no width");
  auto h = t.tag_uint(entries, tag::ImageLength);
  if (!h) return malformed("raw image has no height");
  Layout L;
  L.width = *w;
  L.height = *h;
  L.samples = t.tag_uint(entries, tag::SamplesPerPixel).value_or(1);
  L.bits = t.tag_uint(entries, tag::BitsPerSample).value_or(1);
  L.compression = t.tag_uint(entries, tag::Compression).value_or(1);
  L.little_endian = t.little_endian;
  L.quad_tiles = quad_tiles;
  if (L.samples < 1 || L.samples > 4)
    return std::unexpected(RawError::unsupported(fmt::format("{} samples per pixel", L.samples)));
  if (t.tag_uint(entries, tag::SampleFormat) == 3u) return std::unexpected(RawError::unsupported("floating-point raw data"));
  if (L.bits < 1 || L.bits > 16) return std::unexpected(RawError::unsupported(fmt::format("{}-bit raw samples", L.bits)));
  if (L.samples >= 2 && t.tag_uint(entries, tag::PlanarConfiguration) == 2u)
    return std::unexpected(RawError::unsupported("planar raw data"));
  if (L.compression != 1 && L.compression != 7) return std::unexpected(RawError::unsupported(compression_text(L.compression)));
  if (auto ok = limits.check(L.width, L.height, 2 * L.samples); !ok) return std::unexpected(ok.error());
  auto segs = segments(t, entries, L.width, L.height);
  if (!segs) return std::unexpected(segs.error());
  const std::uint64_t values = L.width * L.height * L.samples;  // bounded by the limits
  if (auto ok = check_memory(values * 2); !ok) return std::unexpected(ok.error());
  Plane plane{std::vector<std::uint16_t>(values), L.width, L.height, L.samples, L.bits};

  // Each task writes only the rows and columns of its own segments; a task
  // keeps the first failure among its segments, and the earliest task with
  // one decides, so the result is that of the earliest failing segment.
  const std::vector<Segment>& list = *segs;
  const std::size_t tasks = (list.size() + kSegmentsPerTask - 1) / kSegmentsPerTask;
  std::vector<std::optional<RawError>> failures(tasks);
  std::uint16_t* dest = plane.data.data();
  base::par::for_each_index(tasks, [&](std::size_t task) {
    std::size_t end = std::min(list.size(), (task + 1) * kSegmentsPerTask);
    for (std::size_t i = task * kSegmentsPerTask; i < end; ++i) {
      if (auto r = decode_segment(L, list[i], t.data, dest); !r) {
        failures[task] = std::move(r.error());
        return;
      }
    }
  });
  for (auto& f : failures)
    if (f) return std::unexpected(std::move(*f));
  return plane;
}

}  // namespace quorvantis::raw::sensor
