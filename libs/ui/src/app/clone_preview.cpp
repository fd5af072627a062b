// The clone-source overlay (clone_preview.h).

#include "quorvantis/ui/app/clone_preview.h"

#include <cmath>
#include <numbers>

#include "quorvantis/base/numbers.h"
#include "quorvantis/ui/app/app.h"

namespace quorvantis::ui::canvas {

std::array<double, 4> clone_matrix(double width_percent, double height_percent, double rotation, bool flip_h,
                                   bool flip_v) {
  double sx = std::fmax(width_percent / 100.0, 0.001), sy = std::fmax(height_percent / 100.0, 0.001);
  if (flip_h) sx = -sx;
  if (flip_v) sy = -sy;
  const double r = rotation * std::numbers::pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  return {c / sx, -s / sx, s / sy, c / sy};
}

geom::Rect clone_area(std::array<double, 2> p, double r) {
  return {base::sat_cast<std::int32_t>(std::floor(p[0] - r)), base::sat_cast<std::int32_t>(std::floor(p[1] - r)),
          base::sat_cast<std::int32_t>(std::ceil(p[0] + r)), base::sat_cast<std::int32_t>(std::ceil(p[1] + r))};
}

Color32 clone_tint(double opacity) {
  const float o = static_cast<float>(std::clamp(std::isnan(opacity) ? 0.0 : opacity, 0.0, 100.0));
  const float a = std::clamp(std::round(o * 2.55f), 0.0f, 255.0f);
  const auto v = static_cast<std::uint8_t>(a);
  return Color32{v, v, v, v};
}

Mesh clone_mesh(const ViewXform& xform, const geom::Rect& area, std::array<double, 2> p, double r, bool clipped,
                Color32 tint, TextureId texture) {
  Mesh mesh;
  mesh.texture = texture;
  const double w = static_cast<double>(area.width()), h = static_cast<double>(area.height());
  const auto vertex = [&](double x, double y) {
    const Vec2 uv{static_cast<float>(w > 0 ? (x - area.x0) / w : 0.0), static_cast<float>(h > 0 ? (y - area.y0) / h : 0.0)};
    mesh.vertices.push_back({xform.to_screen({static_cast<float>(x), static_cast<float>(y)}), uv, tint});
  };
  if (clipped) {
    vertex(p[0], p[1]);
    for (int i = 0; i <= 64; ++i) {
      const double t = i * 2.0 * std::numbers::pi / 64.0;
      vertex(p[0] + r * std::cos(t), p[1] + r * std::sin(t));
    }
    for (std::uint32_t k = 2; k <= 65; ++k) mesh.add_triangle(0, k - 1, k);
  } else {
    vertex(area.x0, area.y0);
    vertex(area.x1, area.y0);
    vertex(area.x1, area.y1);
    vertex(area.x0, area.y1);
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(0, 2, 3);
  }
  return mesh;
}

void draw_clone_preview(QuorvantisApp& app, const Painter&, const ViewXform&, std::array<double, 2>,
                        std::optional<std::uint32_t>) {
  // No clone source slot exists yet: step 2 of the overlay always stops here.
  if (app.state.tool != state::Tool::CloneStamp) return;
}

}  // namespace quorvantis::ui::canvas
