#include "quorvantis/raw/tiffep.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "quorvantis/base/memory.h"
#include "quorvantis/raw/cr2.h"
#include "quorvantis/raw/nefc.h"
#include "quorvantis/raw/sony.h"

namespace quorvantis::raw::tiffep {
namespace {

constexpr std::uint32_t kPhotometricCfa = 32803;
constexpr std::uint32_t kNikonCompressed = 34713;
constexpr std::uint32_t kSonyCompressed = 32767;
constexpr std::uint16_t kCfaRepeatDim = 33421, kCfaPattern = 33422, kExifCfaPattern = 41730;
constexpr std::uint16_t kBlackLevel = 50714, kWhiteLevel = 50717;
constexpr std::uint16_t kCropOrigin = 50719, kCropSize = 50720;
constexpr std::uint16_t kSonyRawType = 28672, kSonyBlack = 29456, kSonyBalance = 29459;
constexpr std::uint16_t kMakerNote = 37500;
constexpr std::uint16_t kNikonBalance = 0x000C, kNikonBlack = 0x003D;
constexpr std::uint64_t kMaxBorder = 128;

std::uint64_t area_of(const tiff::Tiff& file, std::span<const tiff::Entry> entries) {
  return base::mul_sat(file.tag_uint(entries, tiff::tag::ImageWidth).value_or(0),
                       file.tag_uint(entries, tiff::tag::ImageLength).value_or(0));
}

// Largest area wins; among equal areas the later directory.
const tiff::Ifd* raw_directory(const tiff::Tiff& file, std::span<const tiff::Ifd> ifds) {
  const tiff::Ifd* best = nullptr;
  std::uint64_t best_area = 0;
  for (const tiff::Ifd& ifd : ifds) {
    if (file.tag_uint(ifd.entries, tiff::tag::Photometric) != kPhotometricCfa) continue;
    const std::uint64_t area = area_of(file, ifd.entries);
    if (!best || area >= best_area) best = &ifd, best_area = area;
  }
  return best;
}

bool tiff_header(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return false;
  if (b[0] == 'I' && b[1] == 'I')
    return (b[2] == 0x2A && b[3] == 0) || (b[2] == 'U' && b[3] == 0) || (b[2] == 'R' && (b[3] == 'O' || b[3] == 'S'));
  if (b[0] == 'M' && b[1] == 'M') return (b[2] == 0 && b[3] == 0x2A) || (b[2] == 'O' && b[3] == 'R');
  return false;
}

// "Nikon\0", four version bytes, then a TIFF header whose positions count
// from itself. Anything off means no maker note, silently.
std::optional<nefc::MakerNote> nikon_note(const tiff::Tiff& file, std::span<const tiff::Ifd> ifds) {
  const tiff::Entry* e = nullptr;
  for (const tiff::Ifd& ifd : ifds)
    if ((e = tiff::find(ifd.entries, kMakerNote))) break;
  if (!e) return std::nullopt;
  const std::uint64_t len = base::mul_sat(e->count, tiff::type_size(e->field_type));
  if (len < 6 || !file.has(e->value_pos, len)) return std::nullopt;
  const auto note = file.data.subspan(static_cast<std::size_t>(e->value_pos));
  static constexpr std::uint8_t kNikon[6] = {'N', 'i', 'k', 'o', 'n', 0};
  if (!std::equal(std::begin(kNikon), std::end(kNikon), note.begin())) return std::nullopt;
  if (note.size() < 18 || !tiff_header(note.subspan(10))) return std::nullopt;
  auto view = tiff::Tiff::from_header(note.subspan(10));
  if (!view) return std::nullopt;
  auto ifd = view->ifd_at(view->first_ifd);
  if (!ifd) return std::nullopt;
  return nefc::MakerNote{*view, std::move(*ifd)};
}

bool sony_compressed(const tiff::Tiff& file, std::span<const tiff::Entry> raw) {
  if (const tiff::Entry* t = tiff::find(raw, kSonyRawType))
    if (auto v = file.uint(*t, 0)) return *v == 2;
  std::uint64_t sum = 0;
  for (std::uint32_t c : file.tag_uints(raw, tiff::tag::StripByteCounts)) sum += c;
  return sum != 0 && sum == area_of(file, raw);
}

// Width without the dark columns some Nikon sensors record at the right.
std::uint64_t trimmed_width(const sensor::Plane& p) {
  const std::uint64_t w = p.width, h = p.height;
  if (w < 256 || h < 2 || base::mul_sat(w, h) == UINT64_MAX || p.data.size() < w * h) return w;
  const std::uint16_t v = p.data[(h / 2 + 1) * w - 1];
  if (v >= (std::uint64_t{1} << std::min<std::uint32_t>(p.bits, 16)) / 4) return w;
  std::uint64_t border = 0;
  for (; border < kMaxBorder; ++border) {
    const std::uint64_t x = w - 1 - border;
    std::uint64_t same = 0;
    for (std::uint64_t y = 0; y < h; ++y) same += p.data[y * w + x] == v;
    if (same * 10 < 9 * h) break;
  }
  return (w - border) & ~std::uint64_t{1};
}

std::uint64_t to_count(double v) {
  if (!(v > 0) || std::isinf(v)) return 0;
  const double r = std::round(v);
  return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  const auto first = s->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s->substr(first, s->find_last_not_of(" \t\r\n") - first + 1);
}

// The one camera that gets fixed values: crop, white, colour and tone curve.
bool apply_builtin_camera(sensor::Sensor& s) {
  if (trimmed(s.make) != "NIKON CORPORATION" || trimmed(s.model) != "NIKON D4" || s.width != 4992 || s.height != 3292)
    return false;
  s.crop = {8, 6, 4928, 3280};
  s.white = {15520, 15520, 15520};
  std::erase_if(s.warnings, [](const std::string& w) { return w.find("black level not recorded") != std::string::npos; });
  color::Calibration c;
  c.temperature = 5003;
  c.color_matrix = {0.895936, -0.218092, -0.185988, -1.09736, 2.06898, -0.0131889, -0.26977, 0.393884, 0.687829};
  c.forward_matrix = color::Mat3{0.644598, 0.0703598, 0.249262, 0.342249, 0.518929, 0.138822,
                                 0.0568265, -0.269568, 1.03795};
  c.camera_calibration = color::kIdentity;
  s.color.calibrations = {c};
  static constexpr float kCurve[31][2] = {
      {0.005524272f, 0.00285028f}, {0.006569503f, 0.00357083f}, {0.0078125f, 0.00447912f},
      {0.009290681f, 0.00605813f}, {0.01104854f, 0.00841445f},  {0.01313901f, 0.011536f},
      {0.015625f, 0.0165399f},     {0.01858136f, 0.0230234f},   {0.02209709f, 0.0319205f},
      {0.02627801f, 0.0434858f},   {0.03125f, 0.0582138f},      {0.03716272f, 0.0771963f},
      {0.04419417f, 0.0993894f},   {0.05255603f, 0.125058f},    {0.0625f, 0.157207f},
      {0.07432544f, 0.194929f},    {0.08838835f, 0.236109f},    {0.1051121f, 0.279155f},
      {0.125f, 0.329365f},         {0.1486509f, 0.388405f},     {0.1767767f, 0.457944f},
      {0.2102241f, 0.52456f},      {0.25f, 0.598051f},          {0.2973018f, 0.668794f},
      {0.3535534f, 0.749954f},     {0.4204482f, 0.815443f},     {0.5f, 0.870167f},
      {0.5946036f, 0.907869f},     {0.70710677f, 0.939351f},    {0.8408964f, 0.970567f},
      {1.0f, 1.0f}};
  s.tone_curve.clear();
  for (const auto& p : kCurve) s.tone_curve.push_back({p[0], p[1]});
  return true;
}

}  // namespace

std::optional<sensor::Cfa> cfa(const tiff::Tiff& file, std::span<const tiff::Entry> raw,
                               std::span<const tiff::Ifd> ifds) {
  const auto in_range = [](std::uint64_t n) { return n >= 1 && n <= 16; };
  std::vector<std::uint8_t> cells;
  std::uint64_t cols = 0, rows = 0;
  const tiff::Entry* dim = tiff::find(raw, kCfaRepeatDim);
  const tiff::Entry* pattern = tiff::find(raw, kCfaPattern);
  const auto dims = dim ? file.uints(*dim) : std::vector<std::uint32_t>{};
  const auto values = pattern ? file.uints(*pattern) : std::vector<std::uint32_t>{};
  if (dims.size() == 2) {
    if (!in_range(dims[0]) || !in_range(dims[1])) return std::nullopt;
    if (values.size() == std::uint64_t{dims[0]} * dims[1]) {
      rows = dims[0], cols = dims[1];
      for (std::uint32_t v : values) cells.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)));
    }
  }
  if (cells.empty()) {
    const tiff::Entry* e = nullptr;
    for (const tiff::Ifd& ifd : ifds)
      if ((e = tiff::find(ifd.entries, kExifCfaPattern))) break;
    if (!e) return std::nullopt;
    const std::uint64_t len = base::mul_sat(e->count, tiff::type_size(e->field_type));
    if (len < 4 || !file.has(e->value_pos, len)) return std::nullopt;
    cols = file.u16(e->value_pos);
    rows = file.u16(e->value_pos + 2);
    if (cols * rows + 4 > len || !in_range(cols) || !in_range(rows)) return std::nullopt;
    const auto start = file.data.begin() + static_cast<std::ptrdiff_t>(e->value_pos + 4);
    cells.assign(start, start + static_cast<std::ptrdiff_t>(cols * rows));
  }
  if (std::any_of(cells.begin(), cells.end(), [](std::uint8_t c) { return c > 2; })) return std::nullopt;
  sensor::Cfa out;
  out.colors = std::move(cells);
  out.width = cols;
  out.height = rows;
  return out;
}

std::optional<std::array<float, 4>> rggb_by_position(const sensor::Cfa& pattern, std::span<const double> levels) {
  if (levels.size() != 4) return std::nullopt;
  for (double v : levels)
    if (!std::isfinite(v) || v < 0) return std::nullopt;
  std::array<float, 4> out{};
  bool green_seen = false;
  const auto phase = pattern.phase(0, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    double v;
    if (phase[i] == 0) {
      v = levels[0];
    } else if (phase[i] == 2) {
      v = levels[3];
    } else {
      v = green_seen ? levels[2] : levels[1];
      green_seen = true;
    }
    out[i] = static_cast<float>(v);
  }
  return out;
}

Result<sensor::Sensor> decode(const tiff::Tiff& file, RawKind kind, const Limits& limits) {
  const std::string name(kind_name(kind));
  const std::vector<tiff::Ifd> ifds = file.all_ifds();
  const tiff::Ifd* chosen = raw_directory(file, ifds);
  if (!chosen) {
    if (is_sony_non_cfa(file.data, ifds))
      return std::unexpected(RawError::unsupported("Sony reduced-size (M / S) lossless ARW"));
    return std::unexpected(RawError::unsupported(name + ": no CFA image found"));
  }
  const std::vector<tiff::Entry> raw = chosen->entries;
  const std::optional<nefc::MakerNote> note = kind == RawKind::Nef ? nikon_note(file, ifds) : std::nullopt;

  const auto compression = file.tag_uint(raw, tiff::tag::Compression);
  Result<sensor::Plane> plane = [&] {
    if (kind == RawKind::Arw && compression == kSonyCompressed && sony_compressed(file, raw))
      return sony::read_craw(file, raw, limits);
    if (kind == RawKind::Nef && compression == kNikonCompressed) return nefc::read_compressed(file, raw, note, limits);
    return sensor::read_plane(file, raw, limits, true);
  }();
  if (!plane) return std::unexpected(plane.error());
  if (plane->samples != 1)
    return std::unexpected(RawError::unsupported(fmt::format("CFA data with {} samples per pixel", plane->samples)));
  auto pattern = cfa(file, raw, ifds);
  if (!pattern) return std::unexpected(RawError::unsupported(name + ": CFA pattern not recorded"));
  if (!pattern->is_bayer())
    return std::unexpected(RawError::unsupported(fmt::format("{}x{} non-Bayer CFA", pattern->height, pattern->width)));

  sensor::Sensor s;
  s.kind = kind;
  s.width = plane->width;
  s.height = plane->height;
  s.samples = 1;
  const std::uint64_t trimmed_w = kind == RawKind::Nef ? trimmed_width(*plane) : plane->width;
  s.active = {0, 0, trimmed_w, s.height};
  for (const tiff::Ifd& ifd : ifds)
    if ((s.make = file.tag_ascii(ifd.entries, tiff::tag::Make))) break;
  for (const tiff::Ifd& ifd : ifds)
    if ((s.model = file.tag_ascii(ifd.entries, tiff::tag::Model))) break;

  // Black: the documented tag, else the maker's four levels, else 0.
  if (const auto black = file.tag_floats(raw, kBlackLevel); !black.empty()) {
    s.black = sensor::BlackLevels::uniform(static_cast<float>(black[0]));
  } else {
    std::vector<double> four;
    if (note) {
      four = note->view.tag_floats(note->ifd.entries, kNikonBlack);
      if (plane->bits == 12)
        for (double& v : four) v *= 0.25;  // recorded on a 14-bit scale
    } else {
      four = file.tag_floats(raw, kSonyBlack);
    }
    if (auto cells = rggb_by_position(*pattern, four)) {
      s.black = sensor::BlackLevels{{cells->begin(), cells->end()}, {}, {}, 2, 2};
    } else {
      s.black = sensor::BlackLevels::uniform(0);
      if (!note) s.warnings.push_back(name + ": black level not recorded in a documented tag; assumed 0");
    }
  }

  const auto white = file.tag_floats(raw, kWhiteLevel);
  const float clip = !white.empty() && white[0] > 0 ? static_cast<float>(white[0]) : cr2::clip_level(plane->data, plane->bits);
  s.white = {clip, clip, clip};

  std::optional<std::array<double, 2>> balance;
  if (note) {
    const auto levels = note->view.tag_floats(note->ifd.entries, kNikonBalance);
    if (levels.size() >= 2) balance = {levels[0], levels[1]};
  } else if (const auto levels = file.tag_floats(raw, kSonyBalance); levels.size() == 4 && levels[1] + levels[2] > 0) {
    const double greens = levels[1] + levels[2];
    balance = {2 * levels[0] / greens, 2 * levels[3] / greens};
  }
  const auto usable = [](double v) { return v >= 0.25 && v < 8; };
  if (balance && usable((*balance)[0]) && usable((*balance)[1]))
    s.color.as_shot_multipliers = color::Vec3{(*balance)[0], 1.0, (*balance)[1]};

  s.crop = s.active;
  const auto origin = file.tag_floats(raw, kCropOrigin), size = file.tag_floats(raw, kCropSize);
  if (origin.size() == 2 && size.size() == 2) {
    const std::uint64_t x0 = to_count(origin[0]), y0 = to_count(origin[1]);
    const std::uint64_t x1 = std::min(add_sat(x0, to_count(size[0])), trimmed_w);
    const std::uint64_t y1 = std::min(add_sat(y0, to_count(size[1])), s.height);
    if (x1 > x0 && y1 > y0) s.crop = {x0, y0, x1 - x0, y1 - y0};
  }

  const auto ifd0 = file.ifd_at(file.first_ifd);
  const auto orientation = ifd0 ? file.tag_uint(ifd0->entries, tiff::tag::Orientation) : std::nullopt;
  s.orientation = orientation && *orientation >= 1 && *orientation <= 8 ? static_cast<std::uint16_t>(*orientation) : 1;

  s.cfa = std::move(*pattern);
  s.data = std::move(plane->data);
  apply_builtin_camera(s);
  return s;
}

}  // namespace quorvantis::raw::tiffep
