#include "quorvantis/geom/warp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "quorvantis/base/utf8.h"

namespace quorvantis::geom::warp {
namespace {

constexpr double kPi = std::numbers::pi;

// Length in bytes of the white-space character starting at s[i], or 0.
// Bytes that are not UTF-8 are never white space and are kept, so such text
// simply fails to match a style name.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const base::utf8::Unit u = base::utf8::decode_front(s.substr(i));
  return u.valid && base::utf8::is_white_space(u.code_point) ? u.length : 0;
}

bool equals_lower(std::string_view cleaned, std::string_view name) {
  if (cleaned.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (cleaned[i] != c) return false;
  }
  return true;
}

// The arc: the centre line becomes a circle of radius R (in units of the
// across half-size) and u·B is a point's angle on it, keeping its length.
void arc(double u, double t, double m, double b, double& ou, double& ot) {
  if (std::fabs(b) < 0.000001) {
    ou = u;
    ot = t;
    return;
  }
  const double big_b = b * kPi / 2;
  const double r = m / big_b;
  const double angle = u * big_b;
  ou = std::sin(angle) * (r - t) / m;
  ot = r - (r - t) * std::cos(angle);
}

// A warp prepared once for mapping many points.
struct Mapper {
  enum class Kind : std::uint8_t { Unchanged, Mesh, Style };
  Kind kind = Kind::Unchanged;
  const BezierMesh* mesh = nullptr;
  StyleWarp style{};
  double x0 = 0, y0 = 0, width = 0, height = 0;

  Point operator()(Point p) const {
    switch (kind) {
      case Kind::Unchanged: return p;
      case Kind::Mesh: return mesh->eval((p.x - x0) / width, (p.y - y0) / height);
      case Kind::Style: return style.apply(p.x, p.y);
    }
    return p;
  }
};

bool has_area(const Bounds& b) { return b[2] - b[0] > 0 && b[3] - b[1] > 0; }

std::optional<StyleWarp> style_warp_of(const Warp& w) {
  return StyleWarp::create(w.style, w.bend, w.h_distort, w.v_distort, w.vertical, w.bounds);
}

// A custom warp's mesh when it can be used: present and valid. A damaged
// mesh (read from a file, say) counts as absent.
const BezierMesh* usable_mesh(const Warp& w) { return w.mesh && w.mesh->is_valid() ? &*w.mesh : nullptr; }

Mapper prepare(const Warp& w) {
  Mapper m;
  switch (w.style) {
    case WarpStyle::None: break;
    case WarpStyle::Custom:
      if (const BezierMesh* mesh = usable_mesh(w); mesh && has_area(w.bounds)) {
        m.kind = Mapper::Kind::Mesh;
        m.mesh = mesh;
        m.x0 = w.bounds[0];
        m.y0 = w.bounds[1];
        m.width = w.bounds[2] - w.bounds[0];
        m.height = w.bounds[3] - w.bounds[1];
      }
      break;
    default:
      if (auto sw = style_warp_of(w)) {
        m.kind = Mapper::Kind::Style;
        m.style = *sw;
      }
      break;
  }
  return m;
}

}  // namespace

std::optional<WarpStyle> parse_style(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = white_space_at(text, i)) {
      i += n;
      continue;
    }
    char c = text[i++];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    cleaned += c;
  }
  for (std::size_t i = 0; i < kWarpStyleCount; ++i)
    if (equals_lower(cleaned, kWarpStyleIds[i]) || equals_lower(cleaned, kWarpStylePsdKeys[i]))
      return static_cast<WarpStyle>(i);
  return std::nullopt;
}

double normalise_percent(double p) {
  if (!std::isfinite(p)) return 0.0;
  return std::clamp(p / 100, -1.0, 1.0);
}

std::optional<StyleWarp> StyleWarp::create(WarpStyle style, double bend, double h_distort, double v_distort,
                                           bool vertical, const Bounds& bounds) {
  const auto [x0, y0, x1, y1] = bounds;
  const double hw = (x1 - x0) * 0.5, hh = (y1 - y0) * 0.5;
  if (!(hw > 0 && hh > 0)) return std::nullopt;
  const double b = normalise_percent(bend), dh = normalise_percent(h_distort), dv = normalise_percent(v_distort);
  if (b == 0 && dh == 0 && dv == 0) return std::nullopt;
  return StyleWarp{(x0 + x1) * 0.5, (y0 + y1) * 0.5, hw, hh, b, dh, dv, style, vertical};
}

Point StyleWarp::apply(double x, double y) const {
  // Local frame: u along the warp, t across it, both -1..1 inside the bounds;
  // m is the aspect, along over across.
  double u, t, m;
  if (!vertical) {
    u = (x - cx) / hw;
    t = (y - cy) / hh;
    m = hw / hh;
  } else {
    u = (y - cy) / hh;
    t = (x - cx) / hw;
    m = hh / hw;
  }
  const double b = bend;
  const double o = std::max(1 - u * u, 0.0);
  double nu = u, nt = t;
  switch (style) {
    case WarpStyle::None:
    case WarpStyle::Custom: break;
    case WarpStyle::Arc: arc(u, t, m, b, nu, nt); break;
    case WarpStyle::ArcLower:
    case WarpStyle::ArcUpper: {
      double au = u, at = t;
      arc(u, t, m, b, au, at);
      const double w = std::clamp(style == WarpStyle::ArcLower ? (t + 1) * 0.5 : (1 - t) * 0.5, 0.0, 1.0);
      nu = u + w * (au - u);
      nt = t + w * (at - t);
      break;
    }
    case WarpStyle::Arch: nt = t - b * o; break;
    case WarpStyle::Bulge: nt = t * (1 + b * o); break;
    case WarpStyle::ShellLower: nt = t + 0.5 * (1 + t) * b * o; break;
    case WarpStyle::ShellUpper: nt = t - 0.5 * (1 - t) * b * o; break;
    case WarpStyle::Flag: nt = t - 0.5 * b * std::sin(kPi * u); break;
    case WarpStyle::Wave: nt = t - 0.5 * b * std::sin(kPi * u + kPi * t / 2); break;
    case WarpStyle::Fish: nt = t * (1 + 0.6 * b * (1 - u) * std::sqrt(o)) - 0.35 * b * o; break;
    case WarpStyle::Rise: nt = t - 0.5 * b * std::sin(kPi * u / 2); break;
    case WarpStyle::Fisheye: {
      const double f = 1 + b * (1 - std::min(u * u + t * t, 1.0));
      nu = u * f;
      nt = t * f;
      break;
    }
    case WarpStyle::Inflate:
    case WarpStyle::Squeeze: {
      const double q = std::max(1 - t * t, 0.0);
      nu = u * (1 + 0.5 * b * q);
      nt = style == WarpStyle::Inflate ? t * (1 + 0.5 * b * o) : t * (1 - 0.5 * b * o);
      break;
    }
    case WarpStyle::Twist: {
      const double r = std::sqrt(u * u + t * t);
      if (r >= 1) break;
      // Rotates (u·m, t), both in units of the across half-size.
      const double theta = b * kPi / 2 * ((1 - r) * (1 - r));
      const double c = std::cos(theta), s = std::sin(theta);
      nu = (u * m * c - t * s) / m;
      nt = t * c + u * m * s;
      break;
    }
  }
  if (h_distort != 0) nt = nt * std::max(1 + h_distort * nu, 0.05);
  if (v_distort != 0) nu = nu * std::max(1 + v_distort * nt, 0.05);
  if (!vertical) return {cx + hw * nu, cy + hh * nt};
  return {cx + hw * nt, cy + hh * nu};
}

Point Warp::map(Point p) const { return prepare(*this)(p); }

bool Warp::is_identity() const {
  switch (style) {
    case WarpStyle::None: return true;
    case WarpStyle::Custom: {
      const BezierMesh* m = usable_mesh(*this);
      // Over bounds without area `map` leaves every point alone.
      if (!m || !has_area(bounds)) return true;
      const auto [x0, y0, x1, y1] = bounds;
      const BezierMesh plain =
          BezierMesh::fit([&](double u, double v) { return Point{x0 + u * (x1 - x0), y0 + v * (y1 - y0)}; }, m->us,
                          m->vs);
      const std::size_t n = std::min(m->points.size(), plain.points.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (!(std::fabs(m->points[i].x - plain.points[i].x) < 1e-9)) return false;
        if (!(std::fabs(m->points[i].y - plain.points[i].y) < 1e-9)) return false;
      }
      return true;
    }
    default: return !style_warp_of(*this).has_value();
  }
}

BezierMesh Warp::to_mesh(std::uint32_t cols, std::uint32_t rows) const {
  if (style == WarpStyle::Custom)
    if (const BezierMesh* m = usable_mesh(*this)) return *m;
  const Mapper mapper = prepare(*this);
  const auto [x0, y0, x1, y1] = bounds;
  return BezierMesh::fit([&](double u, double v) { return mapper(Point{x0 + u * (x1 - x0), y0 + v * (y1 - y0)}); },
                         uniform_knots(cols), uniform_knots(rows));
}

}  // namespace quorvantis::geom::warp
