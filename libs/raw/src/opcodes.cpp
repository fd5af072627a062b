#include "quorvantis/raw/opcodes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace quorvantis::raw::opcodes {

namespace {

constexpr std::uint32_t kMaxOpcodes = 4096;
constexpr std::uint64_t kMaxGains = 1u << 20;
constexpr std::uint32_t kGainMap = 9;

// Opcode lists are big-endian whatever the file's byte order.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t pos) {
  return (std::uint32_t{b[pos]} << 24) | (std::uint32_t{b[pos + 1]} << 16) | (std::uint32_t{b[pos + 2]} << 8) | b[pos + 3];
}
double be_double(std::span<const std::uint8_t> b, std::size_t pos) {
  return std::bit_cast<double>((std::uint64_t{be32(b, pos)} << 32) | be32(b, pos + 4));
}

}  // namespace

std::string opcode_name(std::uint32_t number) {
  static constexpr std::array<const char*, 14> kNames = {
      "WarpRectilinear", "WarpFisheye", "FixVignetteRadial", "FixBadPixelsConstant", "FixBadPixelsList",
      "TrimBounds", "MapTable", "MapPolynomial", "GainMap", "DeltaPerRow", "DeltaPerColumn", "ScalePerRow",
      "ScalePerColumn", "WarpRectilinear2"};
  if (number >= 1 && number <= kNames.size()) return kNames[number - 1];
  return fmt::format("opcode {}", number);
}

ParsedList parse_list(std::span<const std::uint8_t> bytes) {
  ParsedList out;
  if (bytes.size() < 4) return out;
  std::uint32_t n = std::min(be32(bytes, 0), kMaxOpcodes);
  std::uint64_t pos = 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (bytes.size() < 16 || pos > bytes.size() - 16) break;
    std::uint32_t number = be32(bytes, pos);
    std::uint64_t p = be32(bytes, pos + 12);
    std::uint64_t begin = pos + 16;
    if (p > bytes.size() - begin) break;
    auto params = bytes.subspan(begin, p);
    std::optional<GainMap> map = number == kGainMap ? gain_map(params) : std::nullopt;
    if (map) {
      out.gain_maps.push_back(std::move(*map));
    } else {
      std::string name = opcode_name(number);
      if (std::ranges::find(out.names, name) == out.names.end()) out.names.push_back(std::move(name));
    }
    pos = begin + p;
  }
  return out;
}

std::optional<GainMap> gain_map(std::span<const std::uint8_t> b) {
  if (b.size() < 76) return std::nullopt;
  GainMap m;
  m.top = be32(b, 0);
  m.left = be32(b, 4);
  m.bottom = be32(b, 8);
  m.right = be32(b, 12);
  m.plane = be32(b, 16);
  m.planes = be32(b, 20);
  m.row_pitch = be32(b, 24);
  m.col_pitch = be32(b, 28);
  m.map_points_v = be32(b, 32);
  m.map_points_h = be32(b, 36);
  m.map_spacing_v = be_double(b, 40);
  m.map_spacing_h = be_double(b, 48);
  m.map_origin_v = be_double(b, 56);
  m.map_origin_h = be_double(b, 64);
  m.map_planes = be32(b, 72);
  if (!std::isfinite(m.map_spacing_v) || !std::isfinite(m.map_spacing_h) || !std::isfinite(m.map_origin_v) ||
      !std::isfinite(m.map_origin_h))
    return std::nullopt;
  std::uint64_t count = 0;
  if (__builtin_mul_overflow(m.map_points_v, m.map_points_h, &count) || __builtin_mul_overflow(count, m.map_planes, &count))
    return std::nullopt;
  if (m.right <= m.left || m.bottom <= m.top) return std::nullopt;
  if (!(m.map_spacing_h > 0) || !(m.map_spacing_v > 0)) return std::nullopt;
  if (m.col_pitch == 0 || m.row_pitch == 0) return std::nullopt;
  if (count < 1 || count > kMaxGains) return std::nullopt;
  if (count > (b.size() - 76) / 4) return std::nullopt;
  m.gains.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    float g = std::bit_cast<float>(be32(b, 76 + 4 * i));
    if (!std::isfinite(g)) return std::nullopt;
    m.gains[i] = g;
  }
  return m;
}

std::vector<float> GainMap::row(std::uint64_t plane_index, double v) const {
  std::uint64_t k = std::min(plane_index, map_planes - 1);
  double t = (v - map_origin_v) / map_spacing_v;
  if (!(t > 0)) t = 0;  // also NaN
  t = std::min(t, static_cast<double>(map_points_v - 1));
  auto i0 = static_cast<std::uint64_t>(std::floor(t));
  std::uint64_t i1 = std::min(i0 + 1, map_points_v - 1);
  auto f = static_cast<float>(t - static_cast<double>(i0));
  auto at = [&](std::uint64_t i, std::uint64_t j) {
    std::uint64_t idx = (i * map_points_h + j) * map_planes + k;
    return idx < gains.size() ? gains[idx] : 1.0f;
  };
  std::vector<float> out(map_points_h);
  for (std::uint64_t j = 0; j < map_points_h; ++j) {
    float g0 = at(i0, j), g1 = at(i1, j);
    out[j] = g0 + (g1 - g0) * f;
  }
  return out;
}

}  // namespace quorvantis::raw::opcodes
