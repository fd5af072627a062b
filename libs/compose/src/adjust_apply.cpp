// The single entry of the adjustment pixel math: prepares a kind once, then
// runs its per-pixel step over runs of pixels.

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "adjust_kinds.h"
#include "quorvantis/base/contract.h"

namespace quorvantis::compose::adjust {

using namespace detail;

struct Plan::State {
  std::variant<NoChange, BrightnessContrastPlan, TonePlan, ExposurePlan, VibrancePlan, HueSaturationPlan,
               da::ColorBalance, da::BlackWhite, PhotoFilterPlan, da::ChannelMixer, LookupPlan, da::Invert,
               PosterizePlan, ThresholdPlan, da::GradientMap, da::SelectiveColor>
      kind;
};

namespace {

void run(const NoChange&, Pixels) {}

}  // namespace

Plan Plan::make(const Adjustment& adjustment, bool power_law, std::optional<SampleType> depth, float doc_gamma,
                std::shared_ptr<const color::convert::CmykSpace> cmyk) {
  const DocTone tone{power_law, depth, doc_gamma, std::move(cmyk)};
  auto state = std::make_shared<State>();
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, da::BrightnessContrast> || std::is_same_v<T, da::HueSaturation> ||
                      std::is_same_v<T, da::Posterize> || std::is_same_v<T, da::Threshold>) {
          state->kind = prepare(a);
        } else if constexpr (std::is_same_v<T, da::Exposure> || std::is_same_v<T, da::Vibrance> ||
                             std::is_same_v<T, da::PhotoFilter>) {
          state->kind = prepare(a, tone);
        } else if constexpr (std::is_same_v<T, da::Levels> || std::is_same_v<T, da::Curves>) {
          state->kind = prepare_tone(adjustment, a.space, tone);
        } else if constexpr (std::is_same_v<T, da::ColorLookup>) {
          if (auto plan = prepare(a)) state->kind = std::move(*plan);
        } else if constexpr (std::is_same_v<T, da::Unsupported>) {
          // Kept only to be written back; it never changes pixels.
        } else {
          state->kind = a;
        }
      },
      adjustment);
  return Plan(std::move(state));
}

void Plan::apply(Pixels pixels) const {
  if (!state_ || pixels.rgba.size() < 4) return;
  std::visit([&](const auto& kind) { run(kind, pixels); }, state_->kind);
}

void apply_depth(const Adjustment& adjustment, Pixels pixels, bool power_law, std::optional<SampleType> depth,
                 float doc_gamma, std::shared_ptr<const color::convert::CmykSpace> cmyk) {
  if (pixels.rgba.size() < 4) return;
  Plan::make(adjustment, power_law, depth, doc_gamma, std::move(cmyk)).apply(pixels);
}

float to_linear(float v, bool power_law, float doc_gamma) {
  const float x = base::nan_max(v, 0.0f);
  if (power_law) return std::pow(x, doc_gamma);
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

float from_linear(float v, bool power_law, float doc_gamma) {
  const float x = base::nan_max(v, 0.0f);
  if (power_law) return std::pow(x, 1.0f / doc_gamma);
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

float dither_offset(const geom::Rect& rect, std::size_t index) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // 64-bit throughout: a rectangle may span the whole 32-bit range.
  const std::uint64_t width = static_cast<std::uint64_t>(rect.x1 > rect.x0 ? std::int64_t{rect.x1} - rect.x0 : 1);
  const std::uint64_t column = index % width;
  const std::uint64_t row = index / width;
  // Only the coordinates modulo 4 matter, so wrapping arithmetic is exact here.
  const auto mod4 = [](std::int64_t origin, std::uint64_t offset) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(origin) + offset) & 3u);
  };
  const int m = kBayer[mod4(rect.y0, row)][mod4(rect.x0, column)];
  return ((static_cast<float>(m) + 0.5f) * 0.0625f - 0.5f) / 255.0f;
}

float table_lookup(std::span<const float> table, float v) {
  base::require(!table.empty(), "a lookup table needs at least one entry");
  const std::size_t last = table.size() - 1;
  const float pos = clamp01(v) * static_cast<float>(last);
  const std::size_t i = base::sat_cast<std::size_t>(pos);
  const std::size_t lo = i < last ? i : last;
  const std::size_t hi = lo + 1 < last ? lo + 1 : last;
  const float f = pos - static_cast<float>(lo);
  return f * table[hi] + (1.0f - f) * table[lo];
}

}  // namespace quorvantis::compose::adjust
