#include "quorvantis/raw/identify.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "quorvantis/raw/cr2.h"
#include "quorvantis/raw/dng.h"
#include "quorvantis/raw/orf.h"
#include "quorvantis/raw/rw2.h"
#include "quorvantis/raw/tiffep.h"
#include "quorvantis/raw/vendor.h"

namespace quorvantis::raw {
namespace {

constexpr std::uint16_t kDngVersion = 50706;
constexpr std::uint32_t kPhotometricCfa = 32803;
constexpr std::uint32_t kPhotometricLinearRaw = 34892;

enum class Header : std::uint8_t { Tiff, Panasonic, Olympus };

bool starts(std::span<const std::uint8_t> bytes, std::string_view text, std::size_t at = 0) {
  if (bytes.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::optional<Header> header_of(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint8_t b2 = bytes[2], b3 = bytes[3];
  if (bytes[0] == 'I' && bytes[1] == 'I') {
    if (b2 == 0x2A && b3 == 0) return Header::Tiff;
    if (b2 == 'U' && b3 == 0) return Header::Panasonic;
    if (b2 == 'R' && (b3 == 'O' || b3 == 'S')) return Header::Olympus;
  } else if (bytes[0] == 'M' && bytes[1] == 'M') {
    if (b2 == 0 && b3 == 0x2A) return Header::Tiff;
    if (b2 == 'O' && b3 == 'R') return Header::Olympus;
  }
  return std::nullopt;
}

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

RawKind kind_of_make(const std::string& make) {
  const std::string up = upper_ascii(make);
  auto begins = [&](std::string_view p) { return up.starts_with(p); };
  if (begins("NIKON")) return RawKind::Nef;
  if (begins("SONY")) return RawKind::Arw;
  if (begins("PENTAX") || begins("RICOH")) return RawKind::Pef;
  if (begins("OLYMPUS") || begins("OM DIGITAL")) return RawKind::Orf;
  return RawKind::TiffEp;
}

}  // namespace

std::optional<tiff::Tiff> header_view(std::span<const std::uint8_t> bytes) {
  if (!header_of(bytes) || bytes.size() < 8) return std::nullopt;
  return tiff::Tiff::from_header(bytes);
}

RawKind identify(std::span<const std::uint8_t> bytes) {
  if (starts(bytes, "ftypcrx ", 4)) return RawKind::Cr3;
  if (starts(bytes, "FUJIFILMCCD-RAW")) return RawKind::Raf;
  const auto header = header_of(bytes);
  const auto view = header_view(bytes);
  if (!header || !view) return RawKind::Unrecognised;
  if (*header == Header::Panasonic) return RawKind::Rw2;
  if (*header == Header::Olympus) return RawKind::Orf;
  if (bytes.size() >= 11 && bytes[8] == 'C' && bytes[9] == 'R' && bytes[10] == 2) return RawKind::Cr2;

  const std::vector<tiff::Ifd> ifds = view->all_ifds();
  for (const tiff::Ifd& ifd : ifds)
    if (tiff::find(ifd.entries, kDngVersion)) return RawKind::Dng;

  const bool mosaic = std::any_of(ifds.begin(), ifds.end(), [&](const tiff::Ifd& ifd) {
    const auto p = view->tag_uint(ifd.entries, tiff::tag::Photometric);
    return p && (*p == kPhotometricCfa || *p == kPhotometricLinearRaw);
  });
  if (mosaic) {
    for (const tiff::Ifd& ifd : ifds)
      if (auto make = view->tag_ascii(ifd.entries, tiff::tag::Make)) return kind_of_make(*make);
    return RawKind::TiffEp;
  }
  return tiffep::is_sony_non_cfa(bytes, ifds) ? RawKind::Arw : RawKind::Unrecognised;
}

Result<sensor::Sensor> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const RawKind kind = identify(bytes);
  switch (kind) {
    case RawKind::Cr3:
      return std::unexpected(RawError::unsupported("Canon CR3 (ISO BMFF / CRX) is not decoded yet"));
    case RawKind::Raf:
      return std::unexpected(RawError::unsupported("Fujifilm RAF is not decoded yet"));
    case RawKind::Unrecognised:
      return std::unexpected(RawError::not_raw());
    default:
      break;
  }
  const auto view = header_view(bytes);
  if (!view) return std::unexpected(RawError::not_raw());
  if (kind == RawKind::Dng) return dng::decode(*view, limits);
  if (kind == RawKind::Cr2) return cr2::decode(*view, limits);
  if (kind == RawKind::Rw2) return rw2::decode(*view, limits);
  if (kind == RawKind::Orf) return orf::decode(*view, limits);
  return tiffep::decode(*view, kind, limits);
}

}  // namespace quorvantis::raw
