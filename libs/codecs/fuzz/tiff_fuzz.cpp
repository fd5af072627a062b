// The TIFF directory walker and page decoder on hostile bytes: every page the
// walk finds is read back, its tags looked up, and the default page decoded
// under small limits.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvantis/codecs/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvantis::codecs;
  std::span bytes(data, size);
  if (auto file = tiff_ifd::File::parse(bytes)) {
    if (auto info = tiff_ifd::info_of(*file)) {
      for (const auto& page : info->pages) {
        auto ifd = file->ifd(page.ifd_offset);
        if (!ifd) __builtin_trap();  // the walk only lists readable directories
        for (std::uint16_t tag : {256, 258, 273, 282, 320, 338})
          (void)file->tag_uints(ifd->entries, tag, 1024), (void)file->tag_f64(ifd->entries, tag);
        std::optional<std::vector<std::uint8_t>> icc;
        (void)tiff::metadata(*file, *ifd, icc);
      }
      if (tiff_ifd::default_page(info->pages) >= info->pages.size()) __builtin_trap();
    }
  }
  (void)tiff::photoshop_tags(bytes);
  std::uint16_t o = tiff::orientation(bytes);
  if (o < 1 || o > 8) __builtin_trap();
  Limits limits;
  limits.max_width = 4096;
  limits.max_height = 4096;
  limits.max_pixels = 4u << 20;
  limits.max_alloc = 64u << 20;
  auto image = tiff::decode_page(bytes, std::nullopt, limits);
  if (image && image->data.size() != image->sample_count() * quorvantis::codecs::bytes(image->sample)) __builtin_trap();
  return 0;
}
