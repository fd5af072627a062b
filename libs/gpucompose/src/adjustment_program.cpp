#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "quorvantis/compose/adjust.h"
#include "quorvantis/compose/gradient_fill.h"
#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu::plan {

namespace {

namespace adj = doc::adjust;

float flag(bool value) { return value ? 1.0f : 0.0f; }

// A table cut or padded with zeros to one row.
LutRow row_of(const std::vector<float>& table) {
  LutRow row(kLutWidth, 0.0f);
  std::copy_n(table.begin(), std::min(table.size(), kLutWidth), row.begin());
  return row;
}

// Values laid out as flat rows of kLutWidth, the last one padded.
std::vector<LutRow> flat_rows(std::span<const float> values) {
  std::vector<LutRow> rows;
  for (std::size_t at = 0; at < values.size(); at += kLutWidth) {
    LutRow row(kLutWidth, 0.0f);
    const std::size_t n = std::min(kLutWidth, values.size() - at);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(at), n, row.begin());
    rows.push_back(std::move(row));
  }
  return rows;
}

float round_half_away(float v) { return std::copysign(std::floor(std::fabs(v) + 0.5f), v); }

std::vector<LutRow> gradient_map_rows(const adj::GradientMap& map) {
  std::vector<LutRow> rows(3, LutRow(kLutWidth, 0.0f));
  const auto& stops = map.stops;
  for (std::size_t i = 0; i < kLutWidth; ++i) {
    const float t = static_cast<float>(i) / 4095.0f;
    std::array<float, 3> value{t, t, t};
    if (stops.size() == 1) {
      value = stops.front().second;
    } else if (stops.size() > 1) {
      if (t <= stops.front().first) {
        value = stops.front().second;
      } else {
        value = stops.back().second;
        for (std::size_t k = 1; k < stops.size(); ++k) {
          if (stops[k].first >= t) {
            const float p0 = stops[k - 1].first;
            const float p1 = stops[k].first;
            const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
            for (int c = 0; c < 3; ++c)
              value[c] = stops[k - 1].second[c] + (stops[k].second[c] - stops[k - 1].second[c]) * f;
            break;
          }
        }
      }
    }
    for (int c = 0; c < 3; ++c) rows[c][i] = value[c];
  }
  return rows;
}

// A colour lookup table's values when it can serve: n >= 2, 3n^3 without
// overflow, and enough values.
std::optional<std::span<const float>> usable_lut(const adj::ColorLookup& lookup) {
  if (!lookup.lut || lookup.size < 2) return std::nullopt;
  const std::uint64_t n = lookup.size;
  const std::uint64_t cube = n * n * n;
  if (cube / n / n != n || cube > std::numeric_limits<std::uint64_t>::max() / 3) return std::nullopt;
  const std::uint64_t count = 3 * cube;
  if (lookup.lut->size() < count) return std::nullopt;
  return std::span<const float>(lookup.lut->data(), static_cast<std::size_t>(count));
}

}  // namespace

AdjustmentProgram adjustment_program(const doc::adjust::Adjustment& adjustment, bool mono_or_float, float tone_gamma,
                                     color::SampleType depth) {
  const float g_exposure = mono_or_float ? tone_gamma : 2.2f;
  const float g_srgb = mono_or_float ? tone_gamma : 0.0f;
  const bool f32 = depth == color::SampleType::F32;
  return std::visit(
      [&](const auto& a) -> AdjustmentProgram {
        using T = std::decay_t<decltype(a)>;
        AdjustmentProgram p;
        if constexpr (std::is_same_v<T, adj::BrightnessContrast>) {
          if (a.legacy) {
            const float c = std::clamp(a.contrast, -100.0f, 99.0f);
            const float g = c / 100.0f;
            p.kind = 4;
            p.p0 = {a.brightness / 255.0f, c >= 0.0f ? 1.0f / (1.0f - g) : 1.0f + g, 0, 0};
          } else {
            p.kind = 5;
            p.p0 = {a.brightness, a.contrast, 0, 0};
          }
        } else if constexpr (std::is_same_v<T, adj::Levels> || std::is_same_v<T, adj::Curves>) {
          const auto tables = compose::adjust::tone_luts_depth(adjustment, depth);
          p.kind = 7;
          p.lut = std::vector<LutRow>{row_of(tables[0]), row_of(tables[1]), row_of(tables[2])};
        } else if constexpr (std::is_same_v<T, adj::Exposure>) {
          p.kind = 6;
          p.p0 = {std::exp2(a.exposure), a.offset, std::fmax(a.gamma, 0.01f), g_exposure};
        } else if constexpr (std::is_same_v<T, adj::Vibrance>) {
          p.kind = 9;
          p.p0 = {a.vibrance / 100.0f, a.saturation / 100.0f, g_srgb,
                  f32 ? std::numeric_limits<float>::max() : 1.0f};
          p.p1 = {0.5001f, 0.0887f, 0.4374f, 0.7573f};
          p.p2 = {-0.8113f, 0.5154f, 2.8026f, 0.0f};
        } else if constexpr (std::is_same_v<T, adj::HueSaturation>) {
          p.kind = 8;
          bool edits = false;
          for (const auto& range : a.ranges)
            if (range.hue != 0.0f || range.saturation != 0.0f || range.lightness != 0.0f) edits = true;
          const bool ranged = !a.colorize && edits;
          p.p0 = {a.hue, a.saturation / 100.0f, a.lightness / 100.0f, flag(a.colorize)};
          p.p1 = {flag(ranged), 0, 0, 0};
          if (ranged) {
            const auto tables = compose::adjust::hue_range_tables(a.ranges);
            p.lut = std::vector<LutRow>{row_of(tables[0]), row_of(tables[1]), row_of(tables[2])};
          }
        } else if constexpr (std::is_same_v<T, adj::ColorBalance>) {
          p.kind = 14;
          p.p0 = {a.shadows[0], a.shadows[1], a.shadows[2], 0};
          p.p1 = {a.midtones[0], a.midtones[1], a.midtones[2], 0};
          p.p2 = {a.highlights[0], a.highlights[1], a.highlights[2], 0};
          p.p3 = {flag(a.preserve_luminosity), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, adj::BlackWhite>) {
          p.kind = 12;
          p.p0 = {a.weights[0], a.weights[1], a.weights[2], a.weights[3]};
          p.p1 = {a.weights[4], a.weights[5], flag(a.tint.has_value()), 0};
          if (a.tint) p.p2 = {(*a.tint)[0], (*a.tint)[1], (*a.tint)[2], 0};
        } else if constexpr (std::is_same_v<T, adj::PhotoFilter>) {
          p.kind = 11;
          const bool keep = a.preserve_luminosity;
          const auto m = compose::adjust::photo_filter_matrix(a.color, keep && f32, a.density);
          p.p0 = {m[0], m[1], m[2], 0};
          p.p1 = {m[3], m[4], m[5], 0};
          p.p2 = {m[6], m[7], m[8], 0};
          p.p3 = {flag(keep && !f32), g_srgb, 0, 0};
        } else if constexpr (std::is_same_v<T, adj::ChannelMixer>) {
          p.kind = 10;
          p.p0 = a.matrix[0];
          p.p1 = a.matrix[1];
          p.p2 = a.matrix[2];
          p.p3 = {flag(a.monochrome), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, adj::ColorLookup>) {
          if (const auto values = usable_lut(a)) {
            p.kind = 16;
            p.p0 = {static_cast<float>(a.size), flag(a.tetrahedral), flag(a.dither), 0};
            p.lut = flat_rows(*values);
          }
        } else if constexpr (std::is_same_v<T, adj::Invert>) {
          p.kind = 1;
        } else if constexpr (std::is_same_v<T, adj::Posterize>) {
          p.kind = 3;
          p.p0 = {static_cast<float>(std::clamp<std::uint32_t>(a.levels, 2, 255)), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, adj::Threshold>) {
          p.kind = 2;
          p.p0 = {round_half_away(a.level * 255.0f), 0, 0, 0};
        } else if constexpr (std::is_same_v<T, adj::GradientMap>) {
          p.kind = 13;
          p.p0 = {flag(a.reverse), flag(a.dither), 0, 0};
          p.lut = gradient_map_rows(a);
        } else if constexpr (std::is_same_v<T, adj::SelectiveColor>) {
          p.kind = 15;
          LutRow row(kLutWidth, 0.0f);
          for (std::size_t r = 0; r < 9; ++r)
            for (std::size_t c = 0; c < 4; ++c) row[r * 4 + c] = a.adjustments[r][c];
          p.p0 = {flag(a.relative), 0, 0, 0};
          p.lut = std::vector<LutRow>{std::move(row)};
        }
        return p;
      },
      adjustment);
}

std::vector<LutRow> gradient_fill_rows(const doc::Fill& fill) {
  std::vector<LutRow> rows(4, LutRow(kLutWidth, 0.0f));
  const auto ramp = compose::gradient_fill::Ramp::create(fill);
  if (!ramp) return rows;
  for (std::size_t i = 0; i < kLutWidth; ++i) {
    const auto px = ramp->sample(static_cast<float>(i) / 4095.0f);
    for (std::size_t c = 0; c < 4; ++c) rows[c][i] = px[c];
  }
  return rows;
}

std::vector<std::uint8_t> lut_bytes(std::span<const LutRow> rows) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(rows.size() * kLutWidth * 4);
  for (const auto& row : rows)
    for (const float v : row) {
      std::uint32_t word = 0;
      std::memcpy(&word, &v, 4);
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
    }
  return bytes;
}

}  // namespace quorvantis::gpu::plan
