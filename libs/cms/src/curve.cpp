#include "quorvantis/cms/curve.h"

#include <algorithm>
#include <cmath>

#include "quorvantis/base/numbers.h"

namespace quorvantis::cms::curve {

namespace {

// Linear interpolation of a table at x clamped to 0..1, in single precision.
float table_eval(const std::vector<float>& v, float x) {
  const std::size_t n = v.size();
  if (n == 0) return x;
  if (n == 1) return v[0];
  const float t = base::clamp_keep_nan(x, 0.0f, 1.0f) * static_cast<float>(n - 1);
  const std::size_t i = std::min(base::sat_cast<std::size_t>(t), n - 2);
  return v[i] + (v[i + 1] - v[i]) * (t - static_cast<float>(i));
}

double signed_pow(double x, double e) { return x < 0.0 ? -std::pow(-x, e) : std::pow(x, e); }

// (a x + b)^g, or 0 when the base is not positive.
double power_term(const Params& p, double x) {
  const double base = p[1] * x + p[2];
  return base > 0.0 ? std::pow(base, p[0]) : 0.0;
}

}  // namespace

double para(std::uint16_t type, const Params& p, double x) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  switch (type) {
    case 0:
      return signed_pow(x, g);
    case 1:
      if (a == 0.0 || x < -b / a) return 0.0;
      return power_term(p, x);
    case 2:
      if (a == 0.0 || x < -b / a) return c;
      return power_term(p, x) + c;
    case 3:
      if (x < 0.0 && b == 0.0 && d == 0.0) return -para(3, p, -x);
      return x >= d ? power_term(p, x) : c * x;
    default:
      return x >= d ? power_term(p, x) + e : c * x + f;
  }
}

std::optional<double> para_inverse(std::uint16_t type, const Params& p, double y) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  if (std::fabs(g) < 1e-12) return std::nullopt;
  if (type == 0) return signed_pow(y, 1.0 / g);
  if (a == 0.0) return std::nullopt;
  auto q = [&](double v) { return v > 0.0 ? (std::pow(v, 1.0 / g) - b) / a : -b / a; };
  switch (type) {
    case 1:
      return y <= 0.0 ? -b / a : q(y);
    case 2:
      return y <= c ? -b / a : q(y - c);
    case 3: {
      if (y < 0.0 && b == 0.0 && d == 0.0) {
        auto r = para_inverse(3, p, -y);
        if (!r) return std::nullopt;
        return -*r;
      }
      if (y >= power_term(p, d)) return q(y);
      return c == 0.0 ? 0.0 : y / c;
    }
    default:
      if (y >= power_term(p, d) + e) return q(y - e);
      return c == 0.0 ? 0.0 : (y - f) / c;
  }
}

namespace {

std::pair<std::size_t, std::size_t> flat_runs(std::span<const float> t) {
  const std::size_t last = t.size() - 1;
  std::size_t lead_end = 0;
  while (lead_end < last && std::fabs(t[lead_end + 1] - t[0]) <= 1e-7f) ++lead_end;
  std::size_t trail_start = last;
  while (trail_start > 0 && std::fabs(t[trail_start - 1] - t[last]) <= 1e-7f) --trail_start;
  return {lead_end, trail_start};
}

// table_inverse with the flat runs asked for only by a y at or beyond an end.
template <class Runs>
float inverse_in(std::span<const float> t, float y, Runs&& runs) {
  const std::size_t n = t.size();
  if (n < 2) return y;
  const std::size_t last = n - 1;
  const bool ascending = t[last] >= t[0];
  const float span = static_cast<float>(last);
  if (ascending) {
    if (y <= t[0]) return static_cast<float>(runs().first) / span;
    if (y >= t[last]) return static_cast<float>(runs().second) / span;
  } else {
    if (y <= t[last]) return static_cast<float>(runs().second) / span;
    if (y >= t[0]) return static_cast<float>(runs().first) / span;
  }
  std::size_t lo = 0, hi = last;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    const bool go_low = ascending ? t[mid] >= y : t[mid] < y;
    (go_low ? hi : lo) = mid;
  }
  const float d = t[hi] - t[lo];
  const float pos = std::fabs(d) > 1e-12f ? static_cast<float>(lo) + (y - t[lo]) / d : static_cast<float>(lo) + 0.5f;
  return pos / span;
}

float table_inverse_of(const Table& table, float y) {
  return inverse_in(table.values, y, [&] { return table.runs.of(table.values); });
}

}  // namespace

float table_inverse(std::span<const float> t, float y) {
  return inverse_in(t, y, [&] { return flat_runs(t); });
}

std::pair<std::size_t, std::size_t> FlatRuns::of(std::span<const float> values) const {
  if (ready_.load(std::memory_order_acquire) && size_.load(std::memory_order_relaxed) == values.size())
    return {lead_.load(std::memory_order_relaxed), trail_.load(std::memory_order_relaxed)};
  const auto runs = flat_runs(values);
  lead_.store(runs.first, std::memory_order_relaxed);
  trail_.store(runs.second, std::memory_order_relaxed);
  size_.store(values.size(), std::memory_order_relaxed);
  ready_.store(true, std::memory_order_release);
  return runs;
}

double Curve::eval64(double x) const {
  switch (shape.index()) {
    case 0:
      return x;
    case 1:
      return signed_pow(x, std::get<Gamma>(shape).g);
    case 2: {
      const auto& p = std::get<Parametric>(shape);
      return para(p.kind, p.params, x);
    }
    default:
      return table_eval(std::get<Table>(shape).values, static_cast<float>(x));
  }
}

double Curve::eval_inverse64(double y) const {
  switch (shape.index()) {
    case 0:
      return y;
    case 1: {
      const double g = std::get<Gamma>(shape).g;
      return std::fabs(g) < 1e-12 ? y : signed_pow(y, 1.0 / g);
    }
    case 2: {
      const auto& p = std::get<Parametric>(shape);
      if (auto r = para_inverse(p.kind, p.params, y)) return *r;
      // No closed form: bisect on 0..1 towards y on the rising or falling side.
      const double f0 = para(p.kind, p.params, 0.0);
      const double f1 = para(p.kind, p.params, 1.0);
      const bool rising = f0 <= f1;
      double lo = 0.0, hi = 1.0;
      for (int i = 0; i < 60; ++i) {
        const double m = (lo + hi) / 2.0;
        const bool below = para(p.kind, p.params, m) < y;
        ((rising ? below : !below) ? lo : hi) = m;
      }
      return (lo + hi) / 2.0;
    }
    default:
      return table_inverse_of(std::get<Table>(shape), static_cast<float>(y));
  }
}

float Curve::eval(float x) const {
  switch (shape.index()) {
    case 0:
      return x;
    case 3:
      return table_eval(std::get<Table>(shape).values, x);
    default:
      return static_cast<float>(eval64(static_cast<double>(x)));
  }
}

float Curve::eval_inverse(float y) const {
  switch (shape.index()) {
    case 0:
      return y;
    case 3:
      return table_inverse_of(std::get<Table>(shape), y);
    default:
      return static_cast<float>(eval_inverse64(static_cast<double>(y)));
  }
}

bool Curve::is_identity() const {
  switch (shape.index()) {
    case 0:
      return true;
    case 1:
      return std::fabs(std::get<Gamma>(shape).g - 1.0) < 1e-9;
    case 2: {
      const auto& p = std::get<Parametric>(shape);
      return p.kind == 0 && std::fabs(p.params[0] - 1.0) < 1e-9;
    }
    default: {
      const auto& v = std::get<Table>(shape).values;
      if (v.size() < 2) return true;
      const double last = static_cast<double>(v.size() - 1);
      for (std::size_t j = 0; j < v.size(); ++j)
        if (!(std::fabs(static_cast<double>(v[j]) - static_cast<double>(j) / last) <= 1.0 / 65535.0)) return false;
      return true;
    }
  }
}

}  // namespace quorvantis::cms::curve
