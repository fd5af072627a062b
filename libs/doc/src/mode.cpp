#include "quorvantis/doc/mode.h"

#include <cmath>

namespace quorvantis::doc::mode {
namespace {

float through_curve(const std::vector<adjust::CurvePoint>& curve, float a) {
  if (curve.empty()) return a;
  if (curve.size() == 1 || a <= curve.front().input) return curve.front().output;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const adjust::CurvePoint& p = curve[i - 1];
    const adjust::CurvePoint& q = curve[i];
    if (a <= q.input) return (a - p.input) * (q.output - p.output) / std::fmax(q.input - p.input, 0.000001f) + p.output;
  }
  return curve.back().output;
}

}  // namespace

DuotoneInk DuotoneInk::create(std::string name, std::array<float, 3> color) {
  return DuotoneInk{std::move(name), color, adjust::identity_curve()};
}

std::array<float, 3> Duotone::render(float grey) const {
  std::array<float, 3> rgb{1.0f, 1.0f, 1.0f};
  // A NaN grey reads as 0 (full ink).
  float a = 1.0f - std::fmin(1.0f, std::fmax(0.0f, grey));
  for (const DuotoneInk& ink : inks) {
    float e = through_curve(ink.curve, a);
    for (std::size_t c = 0; c < 3; ++c) rgb[c] *= 1.0f - e * (1.0f - ink.color[c]);
  }
  return rgb;
}

void write_color_table_entry(base::json::Writer& w, const std::optional<ColorTable>& table) {
  w.key("color_table");
  base::json::write(w, table);
}

void write_duotone_entry(base::json::Writer& w, const std::optional<Duotone>& duotone) {
  w.key("duotone");
  base::json::write(w, duotone);
}

}  // namespace quorvantis::doc::mode
