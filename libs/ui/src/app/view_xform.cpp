// The view transform and the view arithmetic of navigation: pure functions
// of a `View`, a canvas rectangle and the mirror flag.

#include <algorithm>
#include <array>
#include <cmath>

#include "quorvantis/ui/app/canvas_view.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kMinZoom = 0.01f;
constexpr float kMaxWheelZoom = 64.0f;
constexpr float kMaxFillZoom = 32.0f;
// Below this width a rectangle is still being laid out: fit and fill wait.
constexpr float kMinFitWidth = 50.0f;
// A fit leaves this much room around the document.
constexpr float kFitMargin = 40.0f;

constexpr std::array<float, 22> kZoomLadder{0.01f, 0.02f, 0.03f,   0.05f, 0.0667f, 0.1f, 0.125f, 0.1667f,
                                            0.25f, 0.333f, 0.5f,   0.6667f, 1.0f,  2.0f, 3.0f,   4.0f,
                                            5.0f,  6.0f,   8.0f,   12.0f,  16.0f,  32.0f};

// A screen offset from the rectangle's centre, turned back into document
// axes and divided by the zoom.
std::array<float, 2> offset_to_doc(Vec2 d, float zoom, float rotation, bool mirror) {
  const auto [s, c] = view_sin_cos(rotation);
  float lx = d.x / zoom, ly = d.y / zoom;
  if (mirror) lx = -lx;
  return {lx * c + ly * s, ly * c - lx * s};
}

}  // namespace

std::array<float, 2> view_sin_cos(float degrees) {
  if (std::fabs(degrees) < 1e-8f) return {0.0f, 1.0f};
  const float r = degrees * kDegToRad;
  return {std::sin(r), std::cos(r)};
}

float normalize_angle(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r > 180.0) r -= 360.0;
  if (r <= -180.0) r += 360.0;
  return static_cast<float>(r);
}

Vec2 ViewXform::to_screen(Vec2 doc) const {
  const auto [s, c] = view_sin_cos(rotation);
  const float dx = doc.x - center[0], dy = doc.y - center[1];
  float u = (dx * c - dy * s) * zoom;
  const float v = (dx * s + dy * c) * zoom;
  if (mirror) u = -u;
  return rect.center() + Vec2{u, v};
}

std::array<double, 2> ViewXform::to_doc(Vec2 screen) const {
  const auto [ox, oy] = offset_to_doc(screen - rect.center(), zoom, rotation, mirror);
  return {static_cast<double>(center[0] + ox), static_cast<double>(center[1] + oy)};
}

Rect ViewXform::doc_rect(const geom::Rect& r) const {
  const float x0 = static_cast<float>(r.x0), y0 = static_cast<float>(r.y0);
  const float x1 = static_cast<float>(r.x1), y1 = static_cast<float>(r.y1);
  const std::array<Vec2, 4> corners{to_screen({x0, y0}), to_screen({x1, y0}), to_screen({x0, y1}),
                                    to_screen({x1, y1})};
  // fmin/fmax skip a NaN coordinate.
  Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
  for (Vec2 p : corners) {
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
  }
  return Rect::from_min_max(lo, hi);
}

void prepare_view(state::View& view, std::uint32_t doc_width, std::uint32_t doc_height, Rect rect) {
  const std::array<std::uint32_t, 2> size{doc_width, doc_height};
  const std::array<float, 2> middle{static_cast<float>(doc_width) * 0.5f, static_cast<float>(doc_height) * 0.5f};
  if (view.doc_size != size) {
    // A first sight keeps the centre it was given; a later change recentres.
    if (view.doc_size != std::array<std::uint32_t, 2>{0, 0}) view.center = middle;
    view.doc_size = size;
  }
  if (!(rect.width() > kMinFitWidth) || doc_width == 0 || doc_height == 0) return;
  const float w = static_cast<float>(doc_width), h = static_cast<float>(doc_height);
  if (view.fit_pending) {
    // A fit never enlarges beyond 100 %.
    const float z = std::min((rect.width() - kFitMargin) / w, (rect.height() - kFitMargin) / h);
    view.zoom = std::clamp(std::isfinite(z) ? z : 1.0f, kMinZoom, 1.0f);
    view.center = middle;
    view.fit_pending = view.fill_pending = false;
  }
  if (view.fill_pending) {
    const float z = std::max(rect.width() / w, rect.height() / h);
    view.zoom = std::clamp(std::isfinite(z) ? z : 1.0f, kMinZoom, kMaxFillZoom);
    view.center = middle;
    view.fit_pending = view.fill_pending = false;
  }
}

void pan_view(state::View& view, Vec2 delta, bool mirror) {
  if (!(view.zoom > 0.0f) || !delta.finite()) return;
  const auto [dx, dy] = offset_to_doc(delta, view.zoom, view.rotation, mirror);
  view.center = {view.center[0] - dx, view.center[1] - dy};
}

void zoom_about(state::View& view, const ViewXform& xform, float factor, Vec2 pointer) {
  const float z = view.zoom * factor;
  if (!std::isfinite(z) || !pointer.finite()) return;
  const float zoom = std::clamp(z, kMinZoom, kMaxWheelZoom);
  const auto anchor = xform.to_doc(pointer);
  const auto [ox, oy] = offset_to_doc(pointer - xform.rect.center(), zoom, view.rotation, xform.mirror);
  view.zoom = zoom;
  view.center = {static_cast<float>(anchor[0]) - ox, static_cast<float>(anchor[1]) - oy};
}

float zoom_step(float zoom, int direction) {
  const float moved = zoom * (direction > 0 ? 1.001f : 0.999f);
  if (direction > 0) {
    for (float step : kZoomLadder)
      if (step > moved) return step;
    return kZoomLadder.back();
  }
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it)
    if (*it < moved) return *it;
  return kZoomLadder.front();
}

}  // namespace quorvantis::ui::canvas
