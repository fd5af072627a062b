#include "quorvantis/codecs/format.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bytes.h"

namespace quorvantis::codecs {
namespace {

using detail::be32;
using detail::le16;
using detail::starts_with;

bool is_ws(std::uint8_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Brands in the ftyp scan window: the major brand at 8, compatible ones from 16.
bool ftyp_has_brand(std::span<const std::uint8_t> b, std::initializer_list<std::string_view> brands) {
  if (b.size() < 12) return false;
  std::uint32_t s = be32(b.data());
  std::size_t end = 12;
  if (s >= 12) end = std::min<std::size_t>({s, b.size(), 64}) & ~std::size_t{3};
  for (std::size_t off = 8; off + 4 <= end; off += 4) {
    if (off == 12) continue;  // minor version
    std::string_view word(reinterpret_cast<const char*>(b.data() + off), 4);
    if (std::find(brands.begin(), brands.end(), word) != brands.end()) return true;
  }
  return false;
}

bool is_tga(std::span<const std::uint8_t> b) {
  std::size_t n = b.size();
  if (n < 18) return false;
  if (n >= 26 && std::memcmp(b.data() + n - 18, "TRUEVISION-XFILE.\0", 18) == 0) return true;
  std::uint8_t cmap_type = b[1], type = b[2];
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  std::uint16_t cmap_len = le16(&b[5]);
  std::uint8_t cmap_entry = b[7];
  if (cmap_type == 0) {
    if (cmap_len != 0 || cmap_entry != 0 || type == 1 || type == 9) return false;
  } else if (cmap_type == 1) {
    if ((type != 1 && type != 9) || cmap_len == 0) return false;
    if (cmap_entry != 15 && cmap_entry != 16 && cmap_entry != 24 && cmap_entry != 32) return false;
  } else {
    return false;
  }
  if (le16(&b[12]) == 0 || le16(&b[14]) == 0) return false;
  if (b[17] >= 64) return false;
  std::uint8_t depth = b[16];
  switch (type) {
    case 1:
    case 9:
      return depth == 8;
    case 3:
    case 11:
      return depth == 8 || depth == 16;
    default:
      return depth == 15 || depth == 16 || depth == 24 || depth == 32;
  }
}

}  // namespace

bool is_avif_ftyp(std::span<const std::uint8_t> bytes) { return ftyp_has_brand(bytes, {"avif", "avis"}); }

bool is_heif_ftyp(std::span<const std::uint8_t> bytes) {
  return ftyp_has_brand(bytes, {"heic", "heim", "heis", "heix", "hevc", "hevx", "mif1", "msf1", "miaf"});
}

std::optional<Format> detect(std::span<const std::uint8_t> b) {
  std::size_t n = b.size();
  if (n < 3) return std::nullopt;
  static constexpr std::uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return Format::Png;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  if (n >= 4) {
    static constexpr std::uint8_t kTiff[4][4] = {
        {0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}, {0x49, 0x49, 0x2B, 0x00}, {0x4D, 0x4D, 0x00, 0x2B}};
    for (const auto& sig : kTiff)
      if (std::memcmp(b.data(), sig, 4) == 0) return Format::Tiff;
  }
  if (n >= 12 && starts_with(b, "RIFF") && std::memcmp(b.data() + 8, "WEBP", 4) == 0) return Format::WebP;
  if (n >= 6 && (starts_with(b, "GIF87a") || starts_with(b, "GIF89a"))) return Format::Gif;
  if (n >= 4 && starts_with(b, "qoif")) return Format::Qoi;
  if (n >= 4 && b[0] == 0x76 && b[1] == 0x2F && b[2] == 0x31 && b[3] == 0x01) return Format::OpenExr;
  if ((n >= 10 && starts_with(b, "#?RADIANCE")) || (n >= 6 && starts_with(b, "#?RGBE"))) return Format::Hdr;
  if (n >= 12 && std::memcmp(b.data() + 4, "ftyp", 4) == 0) {
    if (is_avif_ftyp(b)) return Format::Avif;
    if (is_heif_ftyp(b)) return Format::Heif;
  }
  if (n >= 14 && b[0] == 'B' && b[1] == 'M') return Format::Bmp;
  bool ico_magic = n >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0;
  if (ico_magic && le16(&b[4]) != 0) return Format::Ico;
  if (!ico_magic && b[0] == 'P' && ((b[1] >= '1' && b[1] <= '7') || b[1] == 'F' || b[1] == 'f') && is_ws(b[2]))
    return Format::Pnm;
  if (is_tga(b)) return Format::Tga;
  return std::nullopt;
}

std::optional<Format> from_extension(std::string_view name) {
  std::size_t cut = name.find_last_of("./\\");
  std::string ext(cut == std::string_view::npos ? name : name.substr(cut + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Entry {
    std::string_view ext;
    Format format;
  };
  static constexpr Entry kTable[] = {
      {"png", Format::Png},     {"apng", Format::Png},  {"jpg", Format::Jpeg},  {"jpeg", Format::Jpeg},
      {"jpe", Format::Jpeg},    {"jfif", Format::Jpeg}, {"tif", Format::Tiff},  {"tiff", Format::Tiff},
      {"webp", Format::WebP},   {"gif", Format::Gif},   {"bmp", Format::Bmp},   {"dib", Format::Bmp},
      {"tga", Format::Tga},     {"icb", Format::Tga},   {"vda", Format::Tga},   {"vst", Format::Tga},
      {"ico", Format::Ico},     {"pnm", Format::Pnm},   {"pbm", Format::Pnm},   {"pgm", Format::Pnm},
      {"ppm", Format::Pnm},     {"pam", Format::Pnm},   {"pfm", Format::Pnm},   {"qoi", Format::Qoi},
      {"exr", Format::OpenExr}, {"hdr", Format::Hdr},   {"avif", Format::Avif}, {"heic", Format::Heif},
      {"heif", Format::Heif},   {"hif", Format::Heif},
  };
  for (const auto& e : kTable)
    if (e.ext == ext) return e.format;
  return std::nullopt;
}

FormatCaps caps(Format f) {
  using S = SampleType;
  using L = ChannelLayout;
  static constexpr S kU8[] = {S::U8};
  static constexpr S kU8U16[] = {S::U8, S::U16};
  static constexpr S kU8U16F32[] = {S::U8, S::U16, S::F32};
  static constexpr S kF16F32[] = {S::F16, S::F32};
  static constexpr S kF32[] = {S::F32};
  static constexpr L kGrayRgb4[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba};
  static constexpr L kAll[] = {L::Gray, L::GrayA, L::Rgb, L::Rgba, L::Cmyk, L::CmykA};
  static constexpr L kJpeg[] = {L::Gray, L::Rgb, L::Cmyk};
  static constexpr L kRgbRgba[] = {L::Rgb, L::Rgba};
  static constexpr L kRgba[] = {L::Rgba};
  static constexpr L kRgb[] = {L::Rgb};
  //                   samples     layouts    dec    enc    alpha  icc    exif   xmp    res    text   anim   lossy
  switch (f) {
    case Format::Png:
      return {kU8U16, kGrayRgb4, true, true, true, true, true, true, true, true, true, false};
    case Format::Jpeg:
      return {kU8, kJpeg, true, true, false, true, true, true, true, false, false, true};
    case Format::Tiff:
      return {kU8U16F32, kAll, true, true, true, true, false, true, true, true, false, false};
    case Format::WebP:
      return {kU8, kRgbRgba, true, true, true, true, true, true, false, false, true, false};
    case Format::Gif:
      return {kU8, kRgba, true, true, true, false, false, false, false, false, true, true};
    case Format::Bmp:
      return {kU8, kRgbRgba, true, true, true, false, false, false, false, false, false, false};
    case Format::Tga:
      return {kU8, kGrayRgb4, true, true, true, false, false, false, false, false, false, false};
    case Format::Ico:
      return {kU8, kRgba, true, true, true, false, false, false, false, false, false, false};
    case Format::Pnm:
      return {kU8U16F32, kAll, true, true, true, false, false, false, false, false, false, false};
    case Format::Qoi:
      return {kU8, kRgbRgba, true, true, true, false, false, false, false, false, false, false};
    case Format::OpenExr:
      return {kF16F32, kGrayRgb4, true, true, true, false, false, false, false, false, false, false};
    case Format::Hdr:
      return {kF32, kRgb, true, true, false, false, false, false, false, false, false, true};
    case Format::Avif:
      return {kU8, kRgbRgba, false, false, true, false, false, false, false, false, false, true};
    case Format::Heif:
      return {kU8U16, kRgbRgba, true, false, true, true, true, true, false, false, false, true};
  }
  return {};
}

}  // namespace quorvantis::codecs
