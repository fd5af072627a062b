#include "quorvantis/raw/vendor.h"

#include <string>

namespace quorvantis::raw {

namespace tiffep {

bool is_sony_non_cfa(std::span<const std::uint8_t> bytes, std::span<const tiff::Ifd> ifds) {
  constexpr std::uint16_t kSonyRawFileType = 28672;
  auto view = tiff::Tiff::from_header(bytes);
  if (!view) return false;
  bool tagged = false;
  for (const tiff::Ifd& ifd : ifds) tagged = tagged || tiff::find(ifd.entries, kSonyRawFileType) != nullptr;
  if (!tagged) return false;
  for (const tiff::Ifd& ifd : ifds) {
    auto make = view->tag_ascii(ifd.entries, tiff::tag::Make);
    if (!make || make->size() < 4) continue;
    std::string head = make->substr(0, 4);
    for (char& c : head)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (head == "SONY") return true;
  }
  return false;
}

}  // namespace tiffep

namespace orf {

std::optional<MakerSubIfd> maker_subifd(const tiff::Tiff& file, std::span<const tiff::Ifd> ifds, std::uint16_t tag) {
  constexpr std::uint16_t kMakerNote = 37500;
  const tiff::Entry* note = nullptr;
  for (const tiff::Ifd& ifd : ifds)
    if ((note = tiff::find(ifd.entries, kMakerNote))) break;
  if (!note) return std::nullopt;

  const std::uint64_t s = note->value_pos;
  if (!file.has(s, 12)) return std::nullopt;
  const auto at = [&](std::uint64_t i) { return file.data[static_cast<std::size_t>(s + i)]; };
  const auto is = [&](std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (at(i) != static_cast<std::uint8_t>(text[i])) return false;
    return at(text.size()) == 0;
  };

  tiff::Tiff view = file;
  std::uint64_t base = 0;
  std::optional<tiff::Ifd> dir;
  if (is("OLYMPUS")) {
    if (at(8) == 'I' && at(9) == 'I') {
      view.little_endian = true;
    } else if (at(8) == 'M' && at(9) == 'M') {
      view.little_endian = false;
    } else {
      return std::nullopt;
    }
    view.data = file.data.subspan(static_cast<std::size_t>(s));
    base = s;
    dir = view.ifd_at(12);
  } else if (is("OLYMP")) {
    dir = file.ifd_at(s + 8);
  } else {
    return std::nullopt;
  }
  if (!dir) return std::nullopt;

  const tiff::Entry* e = tiff::find(dir->entries, tag);
  if (!e) return std::nullopt;
  std::uint64_t pos = e->value_pos;
  if (e->field_type == 4 || e->field_type == 13) {
    auto v = view.uint(*e, 0);
    if (!v) return std::nullopt;
    pos = *v;
  }
  auto sub = view.ifd_at(pos);
  if (!sub) return std::nullopt;
  return MakerSubIfd{std::move(*sub), view, base};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> preview_range(const tiff::Tiff& file) {
  constexpr std::uint16_t kCameraSettings = 0x2020;
  constexpr std::uint16_t kPreviewStart = 0x0101;
  constexpr std::uint16_t kPreviewLength = 0x0102;
  const std::vector<tiff::Ifd> ifds = file.all_ifds();
  auto settings = maker_subifd(file, ifds, kCameraSettings);
  if (!settings) return std::nullopt;
  auto start = settings->view.tag_uint(settings->ifd.entries, kPreviewStart);
  auto length = settings->view.tag_uint(settings->ifd.entries, kPreviewLength);
  if (!start || !length) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{settings->base + *start, *length};
}

}  // namespace orf

}  // namespace quorvantis::raw
