#include "quorvantis/codecs/tiff_ifd.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "quorvantis/codecs/tiff_tags.h"

namespace quorvantis::codecs::tiff_ifd {

std::uint64_t type_size(std::uint16_t field_type) {
  switch (field_type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;
    default:
      return 0;
  }
}

namespace {

// Width in bytes of the types File::uint reads, 0 for the others.
unsigned uint_width(std::uint16_t field_type) {
  switch (field_type) {
    case 1:
      return 1;
    case 3:
      return 2;
    case 4:
    case 13:
      return 4;
    case 16:
    case 18:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

std::optional<File> File::parse(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  File f;
  f.data = data;
  if (data[0] == 'I' && data[1] == 'I')
    f.little_endian = true;
  else if (data[0] == 'M' && data[1] == 'M')
    f.little_endian = false;
  else
    return std::nullopt;
  std::uint64_t version = *f.read(2, 2);
  if (version == 42) {
    if (data.size() < 8) return std::nullopt;
    f.first_ifd = *f.read(4, 4);
  } else if (version == 43) {
    if (data.size() < 16 || *f.read(4, 2) != 8 || *f.read(6, 2) != 0) return std::nullopt;
    f.big = true;
    f.first_ifd = *f.read(8, 8);
  } else {
    return std::nullopt;
  }
  return f;
}

std::optional<std::uint64_t> File::read(std::uint64_t pos, unsigned width) const {
  if (pos > data.size() || data.size() - pos < width) return std::nullopt;
  std::uint64_t v = 0;
  const std::uint8_t* p = data.data() + pos;
  for (unsigned i = 0; i < width; ++i) {
    unsigned shift = little_endian ? 8 * i : 8 * (width - 1 - i);
    v |= std::uint64_t{p[i]} << shift;
  }
  return v;
}

std::optional<Ifd> File::ifd(std::uint64_t offset) const {
  if (offset < header_size()) return std::nullopt;
  const unsigned count_width = big ? 8 : 2;
  const std::uint64_t entry_size = big ? 20 : 12;
  const unsigned value_width = big ? 8 : 4;
  auto n = read(offset, count_width);
  if (!n || (big && *n > 65535)) return std::nullopt;
  Ifd ifd;
  ifd.offset = offset;
  std::uint64_t first = offset + count_width;  // offset <= file size here, no overflow
  ifd.next_field = first + *n * entry_size;
  auto next = read(ifd.next_field, value_width);
  if (!next) return std::nullopt;
  ifd.next = *next;
  ifd.entries.reserve(static_cast<std::size_t>(*n));
  for (std::uint64_t i = 0; i < *n; ++i) {
    std::uint64_t at = first + i * entry_size;
    auto tag = read(at, 2);
    auto type = read(at + 2, 2);
    auto count = read(at + 4, big ? 8 : 4);
    auto field = read(at + (big ? 12 : 8), value_width);
    if (!tag || !type || !count || !field) return std::nullopt;
    std::uint64_t size = type_size(static_cast<std::uint16_t>(*type));
    if (size == 0) continue;
    Entry e;
    e.tag = static_cast<std::uint16_t>(*tag);
    e.field_type = static_cast<std::uint16_t>(*type);
    e.count = *count;
    std::uint64_t total = 0;
    bool inline_value = !__builtin_mul_overflow(*count, size, &total) && total <= value_width;
    e.value_offset = inline_value ? at + (big ? 12 : 8) : *field;
    ifd.entries.push_back(e);
  }
  return ifd;
}

std::optional<std::uint64_t> File::uint(const Entry& entry, std::uint64_t index) const {
  unsigned width = uint_width(entry.field_type);
  if (index >= entry.count || width == 0) return std::nullopt;
  std::uint64_t pos = 0;
  if (__builtin_mul_overflow(index, std::uint64_t{width}, &pos) ||
      __builtin_add_overflow(pos, entry.value_offset, &pos))
    return std::nullopt;
  return read(pos, width);
}

const Entry* find(std::span<const Entry> entries, std::uint16_t tag) {
  for (const Entry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::optional<std::vector<std::uint64_t>> File::tag_uints(std::span<const Entry> entries, std::uint16_t tag,
                                                          std::uint64_t max_count) const {
  const Entry* e = find(entries, tag);
  if (!e) return std::nullopt;
  std::uint64_t n = std::min(e->count, max_count);
  std::vector<std::uint64_t> out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 16)));
  for (std::uint64_t i = 0; i < n; ++i) {
    auto v = uint(*e, i);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<double> File::tag_f64(std::span<const Entry> entries, std::uint16_t tag) const {
  const Entry* e = find(entries, tag);
  if (!e || e->count == 0) return std::nullopt;
  switch (e->field_type) {
    case 5: {
      auto num = read(e->value_offset, 4);
      auto den = e->value_offset <= UINT64_MAX - 4 ? read(e->value_offset + 4, 4) : std::nullopt;
      if (!num || !den || *den == 0) return std::nullopt;
      return static_cast<double>(*num) / static_cast<double>(*den);
    }
    case 11: {
      auto bits = read(e->value_offset, 4);
      if (!bits) return std::nullopt;
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*bits)));
    }
    case 12: {
      auto bits = read(e->value_offset, 8);
      if (!bits) return std::nullopt;
      return std::bit_cast<double>(*bits);
    }
    default: {
      auto v = uint(*e, 0);
      if (!v) return std::nullopt;
      return static_cast<double>(*v);
    }
  }
}

std::optional<std::span<const std::uint8_t>> File::bytes_of(const Entry& entry) const {
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(entry.count, type_size(entry.field_type), &size)) return std::nullopt;
  if (entry.value_offset > data.size() || data.size() - entry.value_offset < size) return std::nullopt;
  return data.subspan(static_cast<std::size_t>(entry.value_offset), static_cast<std::size_t>(size));
}

void Walk::chain(std::uint64_t offset, std::optional<std::size_t> parent, unsigned depth) {
  while (offset != 0) {
    if (pages.size() >= kMaxPages || !visited.insert(offset).second) {
      complete = false;
      return;
    }
    auto ifd = file->ifd(offset);
    if (!ifd) {
      complete = false;
      return;
    }
    auto dimension = [&](std::uint16_t tag) -> std::uint32_t {
      const Entry* e = find(ifd->entries, tag);
      auto v = e ? file->uint(*e, 0) : std::nullopt;
      return v && *v <= UINT32_MAX ? static_cast<std::uint32_t>(*v) : 0;
    };
    Page page;
    page.parent = parent;
    page.ifd_offset = offset;
    page.width = dimension(tiff_tag::kImageWidth);
    page.height = dimension(tiff_tag::kImageLength);
    const Entry* subfile = find(ifd->entries, tiff_tag::kNewSubfileType);
    std::uint64_t new_subfile = subfile ? file->uint(*subfile, 0).value_or(0) : 0;
    const Entry* old_subfile = find(ifd->entries, tiff_tag::kSubfileType);
    auto old_kind = old_subfile ? file->uint(*old_subfile, 0) : std::nullopt;
    if (new_subfile & 4)
      page.kind = PageKind::Mask;
    else if ((new_subfile & 1) || old_kind == 2u)
      page.kind = PageKind::Reduced;
    pages.push_back(page);
    std::size_t index = pages.size() - 1;

    const Entry* sub = find(ifd->entries, tiff_tag::kSubIfds);
    if (depth < kMaxSubIfdDepth && sub &&
        (sub->field_type == 4 || sub->field_type == 13 || sub->field_type == 16 || sub->field_type == 18)) {
      std::vector<std::uint64_t> children;
      std::uint64_t n = std::min<std::uint64_t>(sub->count, kMaxSubIfds);
      for (std::uint64_t i = 0; i < n; ++i) {
        auto v = file->uint(*sub, i);
        if (!v) break;
        if (*v != 0) children.push_back(*v);
      }
      for (std::uint64_t child : children) chain(child, index, depth + 1);
    }
    offset = ifd->next;
  }
}

std::expected<Info, CodecError> info_of(const File& file) {
  Walk walk;
  walk.file = &file;
  walk.chain(file.first_ifd, std::nullopt, 0);
  if (walk.pages.empty())
    return std::unexpected(CodecError::malformed(Format::Tiff, "the first image directory is missing or cut off"));
  return Info{std::move(walk.pages), walk.complete};
}

std::size_t default_page(std::span<const Page> pages) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& p = pages[i];
    if (!p.parent && p.kind == PageKind::Main && p.width != 0 && p.height != 0) return i;
  }
  return 0;
}

}  // namespace quorvantis::codecs::tiff_ifd
