#include "quorvantis/raw/orf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quorvantis/base/memory.h"
#include "quorvantis/raw/cr2.h"
#include "quorvantis/raw/tiffep.h"

namespace quorvantis::raw::orf {
namespace {

constexpr std::uint16_t kImageProcessing = 0x2040;
constexpr std::uint16_t kBlack = 0x0600, kValidBits = 0x0611;
constexpr std::uint16_t kGreenLevel = 0x011F, kRedBlueLevels = 0x0100;
constexpr std::uint16_t kCrop[4] = {0x0612, 0x0613, 0x0614, 0x0615};  // left, top, width, height

}  // namespace

Result<sensor::Sensor> decode(const tiff::Tiff& file, const Limits& limits) {
  const std::vector<tiff::Ifd> ifds = file.all_ifds();
  const auto ifd0 = file.ifd_at(file.first_ifd);
  if (!ifd0) return std::unexpected(RawError::malformed("ORF has no IFD0"));
  const auto& e = ifd0->entries;

  const std::uint64_t expected = base::mul_sat(
      base::mul_sat(file.tag_uint(e, tiff::tag::ImageWidth).value_or(0), file.tag_uint(e, tiff::tag::ImageLength).value_or(0)),
      2);
  const auto counts = file.tag_uints(e, tiff::tag::StripByteCounts);
  if (counts.empty()) return std::unexpected(RawError::malformed("ORF IFD0 has no readable strip byte counts"));
  std::uint64_t stored = 0;
  for (std::uint32_t c : counts) stored += c;
  const auto compression = file.tag_uint(e, tiff::tag::Compression);
  // Fewer than 2 bytes per pixel means a packed or compressed layout.
  if ((compression && *compression != 1) || stored < expected)
    return std::unexpected(RawError::unsupported("Olympus compressed (or packed) ORF is not decoded"));

  auto plane = sensor::read_plane(file, e, limits, false);
  if (!plane) return std::unexpected(plane.error());
  if (plane->samples != 1)
    return std::unexpected(RawError::unsupported(fmt::format("ORF with {} samples per pixel", plane->samples)));
  auto pattern = tiffep::cfa(file, e, ifds);
  if (!pattern) return std::unexpected(RawError::unsupported("ORF: CFA pattern not recorded"));
  if (!pattern->is_bayer()) return std::unexpected(RawError::unsupported("ORF: non-Bayer CFA"));

  const auto ip = maker_subifd(file, ifds, kImageProcessing);
  const auto floats = [&](std::uint16_t tag) {
    return ip ? ip->view.tag_floats(ip->ifd.entries, tag) : std::vector<double>{};
  };
  const auto first = [&](std::uint16_t tag) -> std::optional<double> {
    auto v = floats(tag);
    if (v.empty()) return std::nullopt;
    return v[0];
  };

  sensor::Sensor s;
  s.kind = RawKind::Orf;
  s.width = plane->width;
  s.height = plane->height;
  s.samples = 1;
  s.active = {0, 0, s.width, s.height};

  if (auto cells = tiffep::rggb_by_position(*pattern, floats(kBlack))) {
    s.black = sensor::BlackLevels{{cells->begin(), cells->end()}, {}, {}, 2, 2};
  } else {
    s.black = sensor::BlackLevels::uniform(0);
    s.warnings.emplace_back("ORF: black level not recorded; assumed 0");
  }

  float white;
  if (const auto valid = first(kValidBits); valid && *valid >= 8 && *valid <= 16) {
    const auto bits = static_cast<std::uint32_t>(*valid);
    const std::uint32_t top = (1u << bits) - 1;
    white = static_cast<float>(top);
    // Samples stored left-aligned in 16 bits.
    if (std::any_of(plane->data.begin(), plane->data.end(), [&](std::uint16_t v) { return v > top; }))
      for (std::uint16_t& v : plane->data) v = static_cast<std::uint16_t>(v >> (16 - bits));
  } else {
    white = cr2::clip_level(plane->data, plane->bits);
  }
  s.white = {white, white, white};

  const auto green = first(kGreenLevel);
  const double divisor = green && *green > 0 ? *green : 256;
  if (const auto rb = floats(kRedBlueLevels); rb.size() >= 2) {
    const double red = rb[0] / divisor, blue = rb[1] / divisor;
    if (red >= 0.25 && red < 8 && blue >= 0.25 && blue < 8) s.color.as_shot_multipliers = color::Vec3{red, 1.0, blue};
  }

  s.crop = s.active;
  std::array<std::optional<double>, 4> crop;
  for (int i = 0; i < 4; ++i) crop[i] = first(kCrop[i]);
  if (std::all_of(crop.begin(), crop.end(), [](const auto& v) { return v && *v >= 0 && *v < 1'000'000; })) {
    const auto x = static_cast<std::uint64_t>(*crop[0]), y = static_cast<std::uint64_t>(*crop[1]);
    const std::uint64_t right = std::min(x + static_cast<std::uint64_t>(*crop[2]), s.width);
    const std::uint64_t bottom = std::min(y + static_cast<std::uint64_t>(*crop[3]), s.height);
    if (right > x && bottom > y) s.crop = {x, y, right - x, bottom - y};
  }

  for (const tiff::Ifd& ifd : ifds)
    if ((s.make = file.tag_ascii(ifd.entries, tiff::tag::Make))) break;
  for (const tiff::Ifd& ifd : ifds)
    if ((s.model = file.tag_ascii(ifd.entries, tiff::tag::Model))) break;
  const auto orientation = file.tag_uint(e, tiff::tag::Orientation);
  s.orientation = orientation && *orientation >= 1 && *orientation <= 8 ? static_cast<std::uint16_t>(*orientation) : 1;
  s.cfa = std::move(*pattern);
  s.data = std::move(plane->data);
  return s;
}

}  // namespace quorvantis::raw::orf
