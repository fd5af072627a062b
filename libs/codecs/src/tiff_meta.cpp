// What a TIFF page says about itself, read straight from the file bytes:
// text fields, XMP, ICC profile, resolution, the Photoshop blocks and the
// orientation. None of it can fail; a bad tag is an absent value.

#include <cmath>

#include "bytes.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/codecs/tiff_tags.h"

namespace quorvantis::codecs::tiff {
namespace {

using tiff_ifd::Entry;
using tiff_ifd::File;

bool is_block_type(std::uint16_t t) { return t == 1 || t == 2 || t == 6 || t == 7; }

std::optional<std::span<const std::uint8_t>> block(const File& file, std::span<const Entry> entries,
                                                   std::uint16_t tag) {
  const Entry* e = tiff_ifd::find(entries, tag);
  if (!e || !is_block_type(e->field_type)) return std::nullopt;
  return file.bytes_of(*e);
}

std::optional<std::string> text(const File& file, std::span<const Entry> entries, std::uint16_t tag) {
  auto b = block(file, entries, tag);
  if (!b || !base::utf8::is_valid(*b)) return std::nullopt;
  std::string s(b->begin(), b->end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  if (s.empty()) return std::nullopt;
  return s;
}

std::vector<std::uint8_t> copy(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

}  // namespace

Metadata metadata(const File& file, const tiff_ifd::Ifd& ifd, std::optional<std::vector<std::uint8_t>>& icc) {
  const auto& entries = ifd.entries;
  Metadata m;

  icc.reset();
  if (auto profile = block(file, entries, tiff_tag::kIccProfile); profile && !profile->empty()) icc = copy(*profile);

  if (auto xmp = text(file, entries, tiff_tag::kXmp)) m.xmp = std::vector<std::uint8_t>(xmp->begin(), xmp->end());

  auto x = file.tag_f64(entries, tiff_tag::kXResolution);
  auto y = file.tag_f64(entries, tiff_tag::kYResolution);
  if (x && y && std::isfinite(*x) && std::isfinite(*y) && *x > 0 && *y > 0) {
    const Entry* unit_entry = tiff_ifd::find(entries, tiff_tag::kResolutionUnit);
    std::uint64_t unit = unit_entry ? file.uint(*unit_entry, 0).value_or(2) : 2;
    if (unit == 2) m.dpi = std::pair{static_cast<float>(*x), static_cast<float>(*y)};
    if (unit == 3) m.dpi = std::pair{static_cast<float>(*x * 2.54), static_cast<float>(*y * 2.54)};
  }

  for (const auto& [tag, key] : tiff_tag::kTextTags)
    if (auto t = text(file, entries, tag)) m.text.emplace_back(std::string(key), std::move(*t));

  if (ifd.offset == file.first_ifd) {
    auto ps = photoshop_tags(file.data);
    if (ps.image_resources) m.image_resources = copy(*ps.image_resources);
    if (ps.image_source_data) m.image_source_data = copy(*ps.image_source_data);
  } else {
    if (auto b = block(file, entries, tiff_tag::kPhotoshopResources)) m.image_resources = copy(*b);
    if (auto b = block(file, entries, tiff_tag::kImageSourceData)) m.image_source_data = copy(*b);
  }
  return m;
}

PhotoshopTags photoshop_tags(std::span<const std::uint8_t> bytes) {
  const std::uint64_t len = bytes.size();
  if (len < 4 || bytes[0] != bytes[1] || (bytes[0] != 'I' && bytes[0] != 'M')) return {};
  const bool le = bytes[0] == 'I';
  auto u = [&](std::uint64_t pos, unsigned width) -> std::optional<std::uint64_t> {
    if (pos > len || len - pos < width) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= std::uint64_t{bytes[pos + i]} << (le ? 8 * i : 8 * (width - 1 - i));
    return v;
  };
  std::uint64_t version = *u(2, 2);
  bool big = false;
  std::uint64_t first = 0;
  if (version == 43 && len >= 16) {
    big = true;
    first = *u(8, 8);
  } else if (version == 42 && len >= 8) {
    first = *u(4, 4);
  } else {
    return {};
  }
  auto count = u(first, big ? 8 : 2);
  if (!count) return {};
  const std::uint64_t n = std::min<std::uint64_t>(*count, 4096);
  const std::uint64_t entry_size = big ? 20 : 12;
  const unsigned field = big ? 8 : 4;
  const std::uint64_t start = first + (big ? 8 : 2);
  PhotoshopTags out;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t at = start + i * entry_size;
    auto tag = u(at, 2);
    auto type = u(at + 2, 2);
    if (!tag || !type) return {};
    if ((*tag != tiff_tag::kPhotoshopResources && *tag != tiff_tag::kImageSourceData) ||
        !is_block_type(static_cast<std::uint16_t>(*type)))
      continue;
    auto c = u(at + 4, big ? 8 : 4);
    if (!c) return {};
    std::uint64_t pos = at + (big ? 12 : 8);
    if (*c > field) {
      auto off = u(pos, field);
      if (!off) return {};
      pos = *off;
    }
    if (pos > len || len - pos < *c) return {};
    auto range = bytes.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(*c));
    (*tag == tiff_tag::kPhotoshopResources ? out.image_resources : out.image_source_data) = range;
  }
  return out;
}

std::uint16_t orientation(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> page) {
  auto file = File::parse(bytes);
  if (!file) return 1;
  auto info = tiff_ifd::info_of(*file);
  if (!info) return 1;
  std::uint64_t index = page ? *page : tiff_ifd::default_page(info->pages);
  if (index >= info->pages.size()) return 1;
  auto ifd = file->ifd(info->pages[static_cast<std::size_t>(index)].ifd_offset);
  if (!ifd) return 1;
  const Entry* e = tiff_ifd::find(ifd->entries, tiff_tag::kOrientation);
  if (!e || e->count != 1 || (e->field_type != 3 && e->field_type != 4)) return 1;
  auto v = file->uint(*e, 0);
  return v && *v >= 1 && *v <= 8 ? static_cast<std::uint16_t>(*v) : 1;
}

}  // namespace quorvantis::codecs::tiff
