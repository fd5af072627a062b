#pragma once
// Destructive tone adjustments over RGBA 32-bit float pixels (straight
// alpha, nominal 0..1, rows of `width` pixels): HDR Toning, Shadows/
// Highlights, Match Color and Replace Color.
//
// Each rewrites red, green and blue in place and never alpha; pixels with
// alpha <= 0 are neither changed nor measured. Pure functions without state
// or locks; HDR Toning and Shadows/Highlights spread their pixel passes over
// the shared pool with results independent of the thread count, the others
// run on the calling thread. Buffers hold 4 x width x height floats.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace quorvantis::algo::tone {

// One (input, output) point of a tone curve on 0..1.
using CurvePoint = std::array<float, 2>;

struct HdrToning {
  float radius = 30.0f;     // pixels; sigma = max(radius, 1) / 2
  float strength = 0.5f;    // base compression
  float gamma = 1.0f;       // output gamma, used within 0.1..4
  float exposure = 0.0f;    // stops
  float detail = 30.0f;     // percent
  float shadow = 0.0f;      // percent
  float highlight = 0.0f;   // percent
  float vibrance = 0.0f;    // percent
  float saturation = 20.0f; // percent
  std::vector<CurvePoint> curve;  // any order; used with two points or more
};

struct ShadowsHighlights {
  float shadow_amount = 35.0f;
  float shadow_tone = 50.0f;
  float shadow_radius = 30.0f;
  float highlight_amount = 0.0f;
  float highlight_tone = 50.0f;
  float highlight_radius = 30.0f;
  float color = 20.0f;
  float midtone = 0.0f;
  float black_clip = 0.01f;  // percent of the counted pixels
  float white_clip = 0.01f;
};

// Local tone mapping: log-luminance split into a blurred base, compressed
// towards its mean, and amplified detail.
void hdr_toning(std::span<float> rgba, std::size_t width, std::size_t height, const HdrToning& p);
// Shadows brightened and highlights darkened under blurred luminance masks,
// then optional black and white clipping.
void shadows_highlights(std::span<float> rgba, std::size_t width, std::size_t height, const ShadowsHighlights& p);

// Weighted means and standard deviations of L*, a*, b* (D50).
struct LabStats {
  float mean_l = 0, mean_a = 0, mean_b = 0;
  float std_l = 0, std_a = 0, std_b = 0;
  bool operator==(const LabStats&) const = default;
};

struct MatchColor {
  float luminance = 100.0f;  // percent
  float intensity = 100.0f;  // percent
  float fade = 0.0f;         // percent
  bool neutralize = false;
};

// Statistics of the pixels weighted by alpha (times the mask value when a
// mask is given; pixels past a shorter mask weigh 0). Nothing when the total
// weight is not positive.
std::optional<LabStats> lab_stats(std::span<const float> rgba, std::optional<std::span<const float>> mask);
// Gives the pixels (whose statistics are `target`) the statistics of
// `source` (the target's own when absent).
void match_color(std::span<float> rgba, const LabStats& target, const std::optional<LabStats>& source,
                 const MatchColor& options);
// Shifts hue (degrees), saturation and lightness (percent) of the pixels
// near `colour`, with a soft tolerance `fuzziness` on the 0..255 scale.
void replace_color(std::span<float> rgba, const std::array<float, 3>& colour, float fuzziness, float hue,
                   float saturation, float lightness);

}  // namespace quorvantis::algo::tone
