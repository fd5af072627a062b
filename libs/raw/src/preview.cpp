#include "quorvantis/raw/preview.h"

#include <string_view>
#include <vector>

#include "quorvantis/raw/identify.h"
#include "quorvantis/raw/vendor.h"

namespace quorvantis::raw::preview {
namespace {

constexpr std::size_t kMaxMarkerSteps = 256;
constexpr std::uint16_t kJpegOffset = 513;
constexpr std::uint16_t kJpegLength = 514;
constexpr std::uint16_t kPanasonicJpeg = 0x002E;
constexpr std::uint16_t kUndefined = 7;

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t p) {
  return (std::uint32_t{b[p]} << 8) | b[p + 1];
}

bool inside(std::span<const std::uint8_t> file, std::uint64_t offset, std::uint64_t length) {
  return offset <= file.size() && length <= file.size() - offset;
}

struct Candidates {
  std::span<const std::uint8_t> file;
  std::optional<Preview> best;

  void measure(std::uint64_t offset, std::uint64_t length) {
    if (!inside(file, offset, length)) return;
    auto bytes = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    auto size = dct_jpeg_size(bytes);
    if (!size) return;
    const std::uint64_t area = std::uint64_t{size->first} * size->second;
    if (best && area < std::uint64_t{best->width} * best->height) return;
    best = Preview{bytes, size->first, size->second};
  }
};

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> dct_jpeg_size(std::span<const std::uint8_t> b) {
  if (b.size() < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return std::nullopt;
  std::size_t p = 2;
  for (std::size_t step = 0; step < kMaxMarkerSteps; ++step) {
    if (p >= b.size() || b[p] != 0xFF || p + 1 >= b.size()) return std::nullopt;
    const std::uint8_t m = b[p + 1];
    if (m == 0xFF) {
      p += 1;
      continue;
    }
    if (p + 3 >= b.size()) return std::nullopt;
    switch (m) {
      case 0xC0:
      case 0xC1:
      case 0xC2: {
        if (p + 8 >= b.size()) return std::nullopt;
        const std::uint32_t height = be16(b, p + 5), width = be16(b, p + 7);
        if (width == 0 || height == 0) return std::nullopt;
        return std::pair{width, height};
      }
      case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB:
      case 0xCD: case 0xCE: case 0xCF: case 0xD9: case 0xDA:
        return std::nullopt;
      default: {
        const std::uint32_t length = be16(b, p + 2);
        if (length < 2) return std::nullopt;
        p += 2 + length;
      }
    }
  }
  return std::nullopt;
}

std::optional<Preview> embedded_preview(std::span<const std::uint8_t> file) {
  Candidates found{file, std::nullopt};
  constexpr std::string_view kRaf = "FUJIFILMCCD-RAW";
  if (file.size() >= kRaf.size() && std::string_view(reinterpret_cast<const char*>(file.data()), kRaf.size()) == kRaf) {
    if (file.size() < 92) return std::nullopt;
    const auto be32 = [&](std::size_t p) { return (be16(file, p) << 16) | be16(file, p + 2); };
    found.measure(be32(84), be32(88));
    return found.best;
  }

  const auto view = header_view(file);
  if (!view) return std::nullopt;
  const bool olympus = (file[2] == 'R' && (file[3] == 'O' || file[3] == 'S')) || (file[2] == 'O' && file[3] == 'R');
  if (olympus)
    if (auto range = orf::preview_range(*view)) found.measure(range->first, range->second);

  for (const tiff::Ifd& ifd : view->all_ifds()) {
    const auto offset = view->tag_uint(ifd.entries, kJpegOffset);
    const auto length = view->tag_uint(ifd.entries, kJpegLength);
    if (offset && length) found.measure(*offset, *length);

    const auto compression = view->tag_uint(ifd.entries, tiff::tag::Compression);
    if (compression == 6u || compression == 7u) {
      const tiff::Entry* offsets = tiff::find(ifd.entries, tiff::tag::StripOffsets);
      const tiff::Entry* counts = tiff::find(ifd.entries, tiff::tag::StripByteCounts);
      if (offsets && counts) {
        const auto o = view->uints(*offsets);
        const auto c = view->uints(*counts);
        if (o.size() == 1 && c.size() == 1) found.measure(o[0], c[0]);
      }
    }

    const tiff::Entry* panasonic = tiff::find(ifd.entries, kPanasonicJpeg);
    if (panasonic && panasonic->field_type == kUndefined) found.measure(panasonic->value_pos, panasonic->count);
  }
  return found.best;
}

}  // namespace quorvantis::raw::preview
