#include "quorvantis/raw/cr2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "quorvantis/raw/ljpeg.h"

namespace quorvantis::raw::cr2 {
namespace {

constexpr std::uint16_t kSliceLayout = 50752;
constexpr std::uint16_t kMakerNote = 37500;
constexpr std::uint16_t kSensorInfo = 0x00E0;
constexpr std::uint16_t kModelId = 0x0010;
constexpr std::uint16_t kColorData = 0x4001;
constexpr std::uint32_t kRedSecondRowModels[] = {0x80000218, 0x80000250, 0x80000270, 0x80000286, 0x80000327};
constexpr std::uint64_t kClipSamples = 2'000'000;

bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

sensor::Area active_area(const tiff::Tiff& tiff, const std::optional<tiff::Ifd>& camera, std::uint64_t pw,
                         std::uint64_t ph) {
  const sensor::Area whole{0, 0, pw, ph};
  if (!camera) return whole;
  const tiff::Entry* e = tiff::find(camera->entries, kSensorInfo);
  if (!e || e->count < 9) return whole;
  const auto l = tiff.uint(*e, 5), t = tiff.uint(*e, 6), r = tiff.uint(*e, 7), b = tiff.uint(*e, 8);
  if (!l || !t || !r || !b || *r <= *l || *b <= *t) return whole;
  const std::uint64_t left = *l, top = *t;
  const std::uint64_t right_end = std::min<std::uint64_t>(left + (*r - *l + 1), pw);
  const std::uint64_t bottom_end = std::min<std::uint64_t>(top + (*b - *t + 1), ph);
  const std::uint64_t w = right_end > left ? right_end - left : 0;
  const std::uint64_t h = bottom_end > top ? bottom_end - top : 0;
  if (w == 0 || h == 0) return whole;
  return {left, top, w, h};
}

}  // namespace

std::optional<tiff::Ifd> maker_note(const tiff::Tiff& tiff, std::span<const tiff::Ifd> ifds) {
  for (const tiff::Ifd& ifd : ifds)
    if (const tiff::Entry* e = tiff::find(ifd.entries, kMakerNote)) return tiff.ifd_at(e->value_pos);
  return std::nullopt;
}

std::optional<std::array<float, 4>> masked_black(std::span<const std::uint16_t> samples, std::uint64_t pw,
                                                 std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h) {
  if (w < 2 || h < 2) return std::nullopt;
  std::array<double, 4> sum{};
  std::array<std::uint64_t, 4> count{};
  for (std::uint64_t r = y; r < y + h; ++r) {
    for (std::uint64_t c = x; c < x + w; ++c) {
      const std::uint64_t pos = r * pw + c;
      if (pos >= samples.size()) return std::nullopt;
      const std::size_t k = (r % 2) * 2 + (c % 2);
      sum[k] += samples[pos];
      ++count[k];
    }
  }
  std::array<float, 4> out{};
  for (int k = 0; k < 4; ++k) {
    if (count[k] == 0) return std::nullopt;
    out[k] = static_cast<float>(sum[k] / static_cast<double>(count[k]));
  }
  return out;
}

float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits) {
  const float fallback = static_cast<float>((std::uint64_t{1} << std::min<std::uint32_t>(bits, 16)) - 1);
  const std::uint64_t step = std::max<std::uint64_t>(samples.size() / kClipSamples, 1);
  std::uint32_t top = 0;
  for (std::uint64_t i = 0; i < samples.size(); i += step) top = std::max<std::uint32_t>(top, samples[i]);
  if (top == 0) return fallback;
  std::uint64_t looked = 0, near = 0;
  for (std::uint64_t i = 0; i < samples.size(); i += step) {
    ++looked;
    if (std::uint32_t{samples[i]} + top / 256 >= top) ++near;
  }
  return near * 2000 >= looked ? static_cast<float>(top * 0.995) : fallback;
}

std::optional<std::uint64_t> measured_red_row(std::span<const std::uint16_t> samples, std::uint64_t pw,
                                              const sensor::Area& a, double black, double clip) {
  const double hi = black + (clip - black) * 0.98, lo = black + 1;
  std::array<double, 2> d{}, su{}, st{};
  std::array<std::uint64_t, 2> n{};
  const std::uint64_t col_end = std::min(a.x + a.width, pw);
  for (std::uint64_t r = a.y % 2 ? a.y + 1 : a.y; r + 1 < a.y + a.height; r += 4) {
    if ((r + 2) * pw > samples.size()) break;
    for (std::uint64_t c = a.x; c + 1 < col_end && c + 1 < pw; ++c) {
      const double u = samples[r * pw + c], t = samples[(r + 1) * pw + c + 1];
      if (u > hi || t > hi || u < lo || t < lo) continue;
      const std::size_t k = c % 2;
      d[k] += std::fabs(u - t);
      su[k] += u - black;
      st[k] += t - black;
      ++n[k];
    }
  }
  if (n[0] < 256 || n[1] < 256) return std::nullopt;
  std::array<double, 2> ad{}, bd{};
  for (int k = 0; k < 2; ++k) {
    ad[k] = d[k] / static_cast<double>(n[k]);
    bd[k] = std::fabs(su[k] - st[k]) / std::max(su[k] + st[k], 1.0);
  }
  if (ad[0] < 0.8 * ad[1] && bd[0] < bd[1]) return 1;
  if (ad[1] < 0.8 * ad[0] && bd[1] < bd[0]) return 0;
  return std::nullopt;
}

sensor::BlackLevels realign_black(const sensor::BlackLevels& black, std::uint64_t left, std::uint64_t top) {
  if (black.repeat_rows != 2 || black.repeat_cols != 2 || black.values.size() != 4) return black;
  sensor::BlackLevels out = black;
  const std::size_t c = (top % 2) * 2 + (left % 2);
  for (std::size_t k = 0; k < 4; ++k) out.values[k] = black.values[c ^ k];
  return out;
}

std::optional<std::array<double, 3>> as_shot_wb(const tiff::Tiff& tiff, const tiff::Ifd& camera) {
  const tiff::Entry* e = tiff::find(camera.entries, kColorData);
  if (!e) return std::nullopt;
  const std::uint64_t length = std::uint64_t{e->count} * tiff::type_size(e->field_type);
  for (std::uint64_t index : {63u, 71u, 25u, 34u}) {
    std::array<double, 4> w{};
    bool inside = true;
    for (std::uint64_t j = 0; j < 4 && inside; ++j) {
      const std::uint64_t off = (index + j) * 2;
      inside = off + 2 <= length && tiff.has(e->value_pos + off, 2);
      if (inside) w[j] = tiff.u16(e->value_pos + off);
    }
    if (!inside) continue;
    const double r = w[0], g1 = w[1], g2 = w[2], b = w[3], g = (g1 + g2) / 2;
    if (g >= 256 && g < 16384 && std::fabs(g1 - g2) <= 0.05 * g && r / g >= 0.25 && r / g < 8 && b / g >= 0.25 &&
        b / g < 8)
      return std::array<double, 3>{r / g, 1.0, b / g};
  }
  return std::nullopt;
}

Result<sensor::Sensor> decode(const tiff::Tiff& tiff, const Limits& limits) {
  const std::vector<tiff::Ifd> ifds = tiff.all_ifds();
  const auto ifd0 = tiff.ifd_at(tiff.first_ifd);
  if (!ifd0) return std::unexpected(RawError::malformed("CR2 has no IFD0"));
  const std::uint64_t raw_pos = tiff.has(12, 4) ? tiff.u32(12) : 0;
  const auto raw = tiff.ifd_at(raw_pos);
  if (!raw) return std::unexpected(RawError::malformed("CR2 raw IFD is missing"));

  const auto start = tiff.tag_uint(raw->entries, tiff::tag::StripOffsets);
  if (!start) return std::unexpected(RawError::malformed("CR2 raw data offset missing"));
  const std::uint64_t size = tiff.data.size();
  std::uint64_t length = 0;
  if (auto counts = tiff.tag_uint(raw->entries, tiff::tag::StripByteCounts)) {
    length = *counts;
  } else {
    length = *start < size ? size - *start : 0;
  }
  if (!tiff.has(*start, length)) {
    if (*start >= size) return std::unexpected(RawError::malformed("CR2 raw data lies outside the file"));
    length = size - *start;
  }
  const auto stream = tiff.data.subspan(static_cast<std::size_t>(*start), static_cast<std::size_t>(length));

  auto scan = ljpeg::parse(stream);
  if (!scan) {
    const RawError& e = scan.error();
    if (e.kind() == error::RawErrorKind::Unsupported && e.message().find("subsampled") != std::string_view::npos)
      return std::unexpected(RawError::unsupported("Canon sRAW / mRAW"));
    return std::unexpected(e);
  }
  std::uint64_t per_row = 0, total = 0;
  if (mul_overflows(scan->width, scan->height, per_row) || mul_overflows(per_row, scan->components, total))
    return std::unexpected(RawError::malformed("CR2 frame too large"));

  std::vector<std::uint64_t> slices;
  const std::vector<std::uint32_t> layout = tiff.tag_uints(raw->entries, kSliceLayout);
  if (layout.size() == 3 && layout[0] < 64 && layout[1] != 0 && layout[2] != 0) {
    slices.assign(layout[0], layout[1]);
    slices.push_back(layout[2]);
  } else {
    slices.push_back(scan->components * scan->width);
  }
  std::uint64_t pw = 0;
  for (std::uint64_t s : slices) pw += s;
  if (pw == 0 || total % pw != 0) return std::unexpected(RawError::malformed("CR2 slices do not match the JPEG frame"));
  const std::uint64_t ph = total / pw;
  if (auto ok = limits.check(pw, ph, 2); !ok) return std::unexpected(ok.error());
  // The decoded sequence and the plane are alive together.
  if (auto ok = check_memory(total * 2 + pw * ph * 2); !ok) return std::unexpected(ok.error());

  auto decoded = ljpeg::decode(stream, total);
  if (!decoded) return std::unexpected(decoded.error());
  const std::vector<std::uint16_t>& seq = decoded->samples;

  sensor::Sensor s;
  s.kind = RawKind::Cr2;
  s.width = pw;
  s.height = ph;
  s.samples = 1;
  s.data.assign(static_cast<std::size_t>(pw * ph), 0);
  std::uint64_t next = 0, left = 0;
  for (std::uint64_t w : slices) {
    for (std::uint64_t row = 0; row < ph; ++row) {
      if (seq.size() < w || next > seq.size() - w)
        return std::unexpected(RawError::malformed("CR2 slice data is short"));
      std::memcpy(s.data.data() + row * pw + left, seq.data() + next, static_cast<std::size_t>(w) * 2);
      next += w;
    }
    left += w;
  }

  const auto camera = maker_note(tiff, ifds);
  s.active = active_area(tiff, camera, pw, ph);
  s.crop = s.active;

  std::optional<std::array<float, 4>> measured;
  if (s.active.width > 0 && s.active.height > 0 && s.active.x >= 16)
    measured = masked_black(s.data, pw, 4, s.active.y, s.active.x / 2 - 4, s.active.height);
  if (measured) {
    s.black = sensor::BlackLevels{{measured->begin(), measured->end()}, {}, {}, 2, 2};
  } else {
    s.warnings.emplace_back("no masked sensor area; black level assumed to be 0");
    s.black = sensor::BlackLevels::uniform(0);
  }
  const float clip = clip_level(s.data, decoded->precision);
  s.white = {clip, clip, clip};

  double mean_black = 0;
  for (float v : s.black.values) mean_black += v;
  mean_black = std::max(mean_black / static_cast<double>(std::max<std::size_t>(s.black.values.size(), 1)), 1.0);
  auto red_row = measured_red_row(s.data, pw, s.active, mean_black, clip);
  if (!red_row) {
    const auto id = camera ? tiff.tag_uint(camera->entries, kModelId) : std::nullopt;
    if (id && std::ranges::find(kRedSecondRowModels, *id) != std::end(kRedSecondRowModels)) {
      red_row = 1;
    } else {
      red_row = 0;
      s.warnings.emplace_back("CR2 colour filter phase could not be measured; assumed red/green in the first row");
    }
  }
  s.cfa = sensor::Cfa{*red_row == 0 ? std::vector<std::uint8_t>{0, 1, 1, 2} : std::vector<std::uint8_t>{1, 2, 0, 1}};
  if (camera)
    if (auto wb = as_shot_wb(tiff, *camera)) s.color.as_shot_multipliers = color::Vec3{(*wb)[0], (*wb)[1], (*wb)[2]};
  s.black = realign_black(s.black, s.active.x, s.active.y);
  s.make = tiff.tag_ascii(ifd0->entries, tiff::tag::Make);
  s.model = tiff.tag_ascii(ifd0->entries, tiff::tag::Model);
  const auto orientation = tiff.tag_uint(ifd0->entries, tiff::tag::Orientation);
  s.orientation = orientation && *orientation >= 1 && *orientation <= 8 ? static_cast<std::uint16_t>(*orientation) : 1;
  return s;
}

}  // namespace quorvantis::raw::cr2
