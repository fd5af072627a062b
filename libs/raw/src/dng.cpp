#include "quorvantis/raw/dng.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

namespace quorvantis::raw::dng {

namespace {

using sensor::Area;
using tiff::Entry;
using tiff::Tiff;

namespace tag {
using namespace tiff::tag;
inline constexpr std::uint16_t CfaRepeatPatternDim = 33421;
inline constexpr std::uint16_t CfaPattern = 33422;
inline constexpr std::uint16_t UniqueCameraModel = 50708;
inline constexpr std::uint16_t CfaPlaneColor = 50710;
inline constexpr std::uint16_t CfaLayout = 50711;
inline constexpr std::uint16_t LinearizationTable = 50712;
inline constexpr std::uint16_t BlackLevelRepeatDim = 50713;
inline constexpr std::uint16_t BlackLevel = 50714;
inline constexpr std::uint16_t BlackLevelDeltaH = 50715;
inline constexpr std::uint16_t BlackLevelDeltaV = 50716;
inline constexpr std::uint16_t WhiteLevel = 50717;
inline constexpr std::uint16_t DefaultScale = 50718;
inline constexpr std::uint16_t DefaultCropOrigin = 50719;
inline constexpr std::uint16_t DefaultCropSize = 50720;
inline constexpr std::uint16_t ColorMatrix1 = 50721;
inline constexpr std::uint16_t ColorMatrix2 = 50722;
inline constexpr std::uint16_t CameraCalibration1 = 50723;
inline constexpr std::uint16_t CameraCalibration2 = 50724;
inline constexpr std::uint16_t AnalogBalance = 50727;
inline constexpr std::uint16_t AsShotNeutral = 50728;
inline constexpr std::uint16_t AsShotWhiteXY = 50729;
inline constexpr std::uint16_t BaselineExposure = 50730;
inline constexpr std::uint16_t CalibrationIlluminant1 = 50778;
inline constexpr std::uint16_t CalibrationIlluminant2 = 50779;
inline constexpr std::uint16_t ActiveArea = 50829;
inline constexpr std::uint16_t ForwardMatrix1 = 50964;
inline constexpr std::uint16_t ForwardMatrix2 = 50965;
inline constexpr std::uint16_t OpcodeList1 = 51008;
inline constexpr std::uint16_t OpcodeList2 = 51009;
inline constexpr std::uint16_t OpcodeList3 = 51022;
inline constexpr std::uint16_t BaselineExposureOffset = 51109;
}  // namespace tag

constexpr std::uint32_t kPhotometricCfa = 32803;
constexpr std::uint32_t kPhotometricLinearRaw = 34892;

std::unexpected<RawError> malformed(const char* m) { return std::unexpected(RawError::malformed(m)); }

// Chooses the largest full-size CFA or LinearRaw directory; on equal sizes the
// later one in walk order.
const tiff::Ifd* raw_directory(const Tiff& t, const std::vector<tiff::Ifd>& ifds) {
  const tiff::Ifd* best = nullptr;
  std::uint64_t best_size = 0;
  for (const auto& ifd : ifds) {
    if (ifd.entries.empty()) continue;
    if (tiff::find(ifd.entries, tag::NewSubfileType) && t.tag_uint(ifd.entries, tag::NewSubfileType).value_or(0) != 0)
      continue;
    auto photometric = t.tag_uint(ifd.entries, tag::Photometric);
    if (photometric != kPhotometricCfa && photometric != kPhotometricLinearRaw) continue;
    std::uint64_t size = std::uint64_t{t.tag_uint(ifd.entries, tag::ImageWidth).value_or(0)} *
                         t.tag_uint(ifd.entries, tag::ImageLength).value_or(0);
    if (!best || size >= best_size) {
      best = &ifd;
      best_size = size;
    }
  }
  return best;
}

Area active_area(const Tiff& t, std::span<const Entry> raw, std::uint64_t W, std::uint64_t H) {
  auto v = t.tag_uints(raw, tag::ActiveArea);
  if (v.size() == 4 && v[0] < v[2] && v[1] < v[3]) {
    std::uint64_t top = v[0], left = v[1], bottom = v[2], right = v[3];
    std::uint64_t r = std::min(right, W), b = std::min(bottom, H);
    return {left, top, r > left ? r - left : 0, b > top ? b - top : 0};
  }
  return {0, 0, W, H};
}

Result<Area> default_crop(const Tiff& t, std::span<const Entry> raw, const Area& active, std::uint64_t W,
                          std::uint64_t H, std::vector<std::string>& warnings) {
  const bool has_origin = tiff::find(raw, tag::DefaultCropOrigin) != nullptr;
  const bool has_size = tiff::find(raw, tag::DefaultCropSize) != nullptr;
  if (!has_origin && !has_size) return active;
  bool complete = true;
  double ox = 0, oy = 0, cw = static_cast<double>(W), ch = static_cast<double>(H);
  // A present tag must hold exactly two values; an absent one keeps its default.
  auto pair = [&](bool present, std::uint16_t tag_number, double& a, double& b) {
    if (!present) return;
    auto v = t.tag_floats(raw, tag_number);
    if (v.size() != 2) {
      complete = false;
      return;
    }
    a = v[0];
    b = v[1];
  };
  pair(has_origin, tag::DefaultCropOrigin, ox, oy);
  pair(has_size, tag::DefaultCropSize, cw, ch);
  if (!complete) {
    warnings.emplace_back("incomplete DNG default crop; active area used");
    return active;
  }
  std::uint64_t v[4];
  const double in[4] = {ox, oy, cw, ch};
  for (int i = 0; i < 4; ++i) {
    auto r = crop_value(i < 2 ? "DefaultCropOrigin" : "DefaultCropSize", in[i]);
    if (!r) return std::unexpected(r.error());
    v[i] = *r;
  }
  std::uint64_t right = 0, bottom = 0;
  if (__builtin_add_overflow(active.x, active.width, &right)) return malformed("DNG active-area right edge overflow");
  if (__builtin_add_overflow(active.y, active.height, &bottom)) return malformed("DNG active-area bottom edge overflow");
  std::uint64_t left = 0, top = 0, r = 0, b = 0;
  bool ok = !__builtin_add_overflow(active.x, v[0], &left) && !__builtin_add_overflow(active.y, v[1], &top) &&
            !__builtin_add_overflow(left, v[2], &r) && !__builtin_add_overflow(top, v[3], &b) && left >= active.x &&
            top >= active.y && r <= right && b <= bottom && v[2] > 0 && v[3] > 0;
  if (!ok) {
    warnings.emplace_back("out-of-range or empty DNG default crop; active area used");
    return active;
  }
  return Area{left, top, v[2], v[3]};
}

void opcode_lists(const Tiff& t, std::span<const Entry> raw, sensor::Sensor& s) {
  const std::uint16_t tags[3] = {tag::OpcodeList1, tag::OpcodeList2, tag::OpcodeList3};
  for (int list = 1; list <= 3; ++list) {
    const Entry* e = tiff::find(raw, tags[list - 1]);
    if (!e) continue;
    std::uint64_t len = std::uint64_t{e->count} * tiff::type_size(e->field_type);
    if (!t.has(e->value_pos, len)) continue;
    auto parsed = opcodes::parse_list(t.data.subspan(e->value_pos, len));
    if (list == 2)
      s.gain_maps = std::move(parsed.gain_maps);
    else if (!parsed.gain_maps.empty())
      s.warnings.push_back(fmt::format("DNG OpcodeList{}: GainMap is not applied", list));
    if (!parsed.names.empty())
      s.warnings.push_back(fmt::format("DNG OpcodeList{}: {} not applied", list, fmt::join(parsed.names, ", ")));
  }
}

void levels(const Tiff& t, std::span<const Entry> raw, std::uint32_t bits, sensor::Sensor& s) {
  auto white_default = static_cast<float>((std::uint64_t{1} << bits) - 1);
  auto table = t.tag_uints(raw, tag::LinearizationTable);
  if (!table.empty() && table.size() <= 65536) {
    std::vector<std::uint16_t> lin(table.size());
    std::uint16_t top = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
      lin[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(table[i], 65535));
      top = std::max(top, lin[i]);
    }
    s.linearization = std::move(lin);
    white_default = top;
  }
  auto white = t.tag_floats(raw, tag::WhiteLevel);
  for (std::size_t k = 0; k < 3; ++k) {
    float level = white_default;
    if (!white.empty()) {
      auto v = static_cast<float>(white[white.size() > k ? k : 0]);
      if (v > 0) level = v;
    }
    s.white[k] = level;
  }

  std::uint64_t rows = 1, cols = 1;
  if (auto dim = t.tag_uints(raw, tag::BlackLevelRepeatDim);
      dim.size() == 2 && dim[0] >= 1 && dim[0] <= 16 && dim[1] >= 1 && dim[1] <= 16) {
    rows = dim[0];
    cols = dim[1];
  }
  auto black = t.tag_floats(raw, tag::BlackLevel);
  if (black.size() == rows * cols * s.samples) {
    s.black = sensor::BlackLevels{{}, {}, {}, rows, cols};
    for (double v : black) s.black.values.push_back(static_cast<float>(v));
  } else {
    s.black = sensor::BlackLevels::uniform(black.empty() ? 0.0f : static_cast<float>(black[0]));
  }
  auto to_floats = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
  if (auto dh = t.tag_floats(raw, tag::BlackLevelDeltaH); dh.size() == s.active.width && !dh.empty())
    s.black.delta_h = to_floats(dh);
  if (auto dv = t.tag_floats(raw, tag::BlackLevelDeltaV); dv.size() == s.active.height && !dv.empty())
    s.black.delta_v = to_floats(dv);
}

std::optional<color::Vec3> positive_triple(const std::vector<double>& v) {
  if (v.size() != 3) return std::nullopt;
  for (double c : v)
    if (!std::isfinite(c) || !(c > 0)) return std::nullopt;
  return color::Vec3{v[0], v[1], v[2]};
}

}  // namespace

std::optional<color::Mat3> matrix(const Tiff& t, std::span<const Entry> entries, std::uint16_t tag_number) {
  auto v = t.tag_floats(entries, tag_number);
  if (v.size() != 9) return std::nullopt;
  color::Mat3 m;
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(v[i])) return std::nullopt;
    m[i] = v[i];
  }
  return m;
}

Result<std::uint64_t> crop_value(std::string_view name, double value) {
  if (std::isnan(value) || std::isinf(value) || value < 0)
    return std::unexpected(RawError::malformed(fmt::format("invalid DNG {}", name)));
  double r = std::round(value);
  if (r >= 18446744073709551616.0)
    return std::unexpected(RawError::malformed(fmt::format("DNG {} is not representable", name)));
  return static_cast<std::uint64_t>(r);
}

double illuminant_temperature(std::optional<std::uint32_t> code, double fallback) {
  static constexpr double kKelvin[25] = {0,    5500, 4200, 2850, 5500, 0,    0,    0,    0,
                                         5500, 6500, 7500, 6430, 5000, 4150, 3525, 2925, 2856,
                                         4874, 6774, 5503, 6504, 7504, 5003, 3200};
  if (!code || *code < 1 || *code > 24 || kKelvin[*code] == 0) return fallback;
  return kKelvin[*code];
}

Result<sensor::Cfa> cfa(const Tiff& t, std::span<const Entry> raw, const Area& active) {
  std::uint64_t rows = 2, cols = 2;
  if (auto dim = t.tag_uints(raw, tag::CfaRepeatPatternDim); dim.size() == 2) {
    rows = dim[0];
    cols = dim[1];
  }
  auto pattern = t.tag_uints(raw, tag::CfaPattern);
  if (rows < 1 || rows > 16 || cols < 1 || cols > 16 || pattern.size() != rows * cols) return malformed("bad CFA pattern");
  auto planes = t.tag_uints(raw, tag::CfaPlaneColor);
  if (planes.empty()) planes = {0, 1, 2};
  if (planes != std::vector<std::uint32_t>{0, 1, 2})
    return std::unexpected(RawError::unsupported(
        fmt::format("CFA plane colours [{}] (only red, green, blue)", fmt::join(planes, ", "))));
  if (auto layout = t.tag_uint(raw, tag::CfaLayout); layout && *layout != 1)
    return std::unexpected(RawError::unsupported("non-rectangular CFA layout"));
  sensor::Cfa c;
  c.width = cols;
  c.height = rows;
  c.origin_x = active.x;
  c.origin_y = active.y;
  for (std::uint32_t v : pattern) {
    if (v > 2) return std::unexpected(RawError::unsupported("CFA colours other than red, green and blue"));
    c.colors.push_back(static_cast<std::uint8_t>(v));
  }
  if (!c.is_bayer())
    return std::unexpected(RawError::unsupported(fmt::format("{}x{} non-Bayer CFA (e.g. X-Trans)", rows, cols)));
  return c;
}

color::ColorInfo color_info(const Tiff& t, std::span<const Entry> ifd0, std::vector<std::string>& warnings) {
  color::ColorInfo info;
  auto usable = [&](std::uint16_t tag_number) -> std::optional<color::Mat3> {
    auto m = matrix(t, ifd0, tag_number);
    if (m && color::invert(*m)) return m;
    return std::nullopt;
  };
  struct Source {
    std::uint16_t cm, illuminant, fm, cc;
    double fallback;
  };
  for (const Source& src : {Source{tag::ColorMatrix1, tag::CalibrationIlluminant1, tag::ForwardMatrix1, tag::CameraCalibration1, 2856},
                            Source{tag::ColorMatrix2, tag::CalibrationIlluminant2, tag::ForwardMatrix2, tag::CameraCalibration2, 6504}}) {
    auto cm = usable(src.cm);
    if (!cm) continue;
    color::Calibration cal;
    cal.color_matrix = *cm;
    cal.temperature = illuminant_temperature(t.tag_uint(ifd0, src.illuminant), src.fallback);
    cal.forward_matrix = usable(src.fm);
    cal.camera_calibration = usable(src.cc).value_or(color::kIdentity);
    info.calibrations.push_back(std::move(cal));
  }
  if (info.calibrations.size() == 2) {
    auto& c = info.calibrations;
    if (c[1].temperature < c[0].temperature) std::swap(c[0], c[1]);
    if (c[0].forward_matrix.has_value() != c[1].forward_matrix.has_value()) {
      c[0].forward_matrix.reset();
      c[1].forward_matrix.reset();
    }
  }
  if (auto xy = t.tag_floats(ifd0, tag::AsShotWhiteXY); xy.size() == 2 && xy[0] > 0 && xy[0] < 1 && xy[1] > 0 && xy[1] < 1)
    info.as_shot_white_xy = color::Xy{xy[0], xy[1]};
  info.analog_balance = positive_triple(t.tag_floats(ifd0, tag::AnalogBalance));
  info.as_shot_neutral = positive_triple(t.tag_floats(ifd0, tag::AsShotNeutral));
  if (info.calibrations.empty()) warnings.emplace_back("the DNG has no colour matrix; colours are approximate");
  return info;
}

Result<sensor::Sensor> decode(const Tiff& t, const Limits& limits) {
  auto ifds = t.all_ifds();
  auto ifd0 = t.ifd_at(t.first_ifd);
  if (!ifd0) return malformed("DNG has no IFD0");
  const tiff::Ifd* raw_dir = raw_directory(t, ifds);
  if (!raw_dir) return malformed("DNG has no raw image");
  const std::vector<Entry> raw = raw_dir->entries;
  const bool is_cfa = t.tag_uint(raw, tag::Photometric) == kPhotometricCfa;

  auto plane = sensor::read_plane(t, raw, limits, false);
  if (!plane) return std::unexpected(plane.error());
  if (is_cfa && plane->samples != 1)
    return std::unexpected(RawError::unsupported(fmt::format("CFA data with {} samples per pixel", plane->samples)));
  if (!is_cfa && plane->samples != 3)
    return std::unexpected(RawError::unsupported(fmt::format("LinearRaw data with {} samples per pixel", plane->samples)));

  sensor::Sensor s;
  s.kind = RawKind::Dng;
  s.width = plane->width;
  s.height = plane->height;
  s.samples = plane->samples;
  const std::uint32_t bits = plane->bits;
  s.active = active_area(t, raw, s.width, s.height);
  if (s.active.width == 0 || s.active.height == 0) return malformed("empty active area");
  if (is_cfa) {
    auto pattern = cfa(t, raw, s.active);
    if (!pattern) return std::unexpected(pattern.error());
    s.cfa = std::move(*pattern);
  }
  auto crop = default_crop(t, raw, s.active, s.width, s.height, s.warnings);
  if (!crop) return std::unexpected(crop.error());
  s.crop = *crop;
  if (auto scale = t.tag_floats(raw, tag::DefaultScale); scale.size() == 2 && std::abs(scale[0] - scale[1]) > 1e-6)
    s.warnings.emplace_back("non-square pixels (DefaultScale) are not resampled");
  opcode_lists(t, raw, s);
  levels(t, raw, bits, s);
  s.color = color_info(t, ifd0->entries, s.warnings);

  auto first = [&](std::uint16_t tag_number) {
    auto v = t.tag_floats(ifd0->entries, tag_number);
    return v.empty() ? 0.0 : v[0];
  };
  double exposure = first(tag::BaselineExposure) + first(tag::BaselineExposureOffset);
  s.baseline_exposure = std::isfinite(exposure) ? std::min(10.0, std::max(-10.0, exposure)) : 0.0;
  s.model = t.tag_ascii(ifd0->entries, tag::UniqueCameraModel);
  if (!s.model) s.model = t.tag_ascii(ifd0->entries, tag::Model);
  s.make = t.tag_ascii(ifd0->entries, tag::Make);
  auto o = t.tag_uint(ifd0->entries, tag::Orientation);
  s.orientation = o && *o >= 1 && *o <= 8 ? static_cast<std::uint16_t>(*o) : std::uint16_t{1};
  s.data = std::move(plane->data);
  return s;
}

}  // namespace quorvantis::raw::dng
