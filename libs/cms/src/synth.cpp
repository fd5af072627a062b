#include "quorvantis/cms/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <sstream>

#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"
#include "quorvantis/cms/builtin.h"

namespace quorvantis::cms::synth {

namespace {

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

math::Vec3 lab_to_xyz_d50(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  auto back = [](double f) {
    const double f3 = f * f * f;
    return f3 > kEpsilon ? f3 : (116.0 * f - 16.0) / kKappa;
  };
  return {back(fx) * math::kD50[0], back(fy) * math::kD50[1], back(fz) * math::kD50[2]};
}

double gained(double v, double g) {
  v = std::clamp(v, 0.0, 1.0);
  return std::clamp(v + 4.0 * g * v * (1.0 - v), 0.0, 1.0);
}

// XYZ from coverages that already carry their dot gain.
math::Vec3 xyz_of_gained(const CmykModel& m, const std::array<double, 4>& v) {
  math::Vec3 s{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < 16; ++i) {
    double w = 1.0;
    for (std::size_t ink = 0; ink < 4; ++ink) w *= (i >> ink & 1) ? v[ink] : 1.0 - v[ink];
    for (std::size_t j = 0; j < 3; ++j) s[j] += w * m.primaries[i][j];
  }
  return {s[0] * s[0], s[1] * s[1], s[2] * s[2]};
}

math::Vec3 lab_of_xyz(const CmykModel& m, const math::Vec3& xyz) {
  auto f = [](double t) { return t > kEpsilon ? std::cbrt(t) : (t * kKappa + 16.0) / 116.0; };
  const double fx = f(xyz[0] / m.paper[0]), fy = f(xyz[1] / m.paper[1]), fz = f(xyz[2] / m.paper[2]);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Lab of C, M, Y (gained here) over a black that is already gained.
math::Vec3 lab_cmy(const CmykModel& m, const Cmy& cmy, double black_gained) {
  return lab_of_xyz(m, xyz_of_gained(m, {gained(cmy[0], m.dot_gain[0]), gained(cmy[1], m.dot_gain[1]),
                                         gained(cmy[2], m.dot_gain[2]), black_gained}));
}

double squared_distance(const math::Vec3& a, const math::Vec3& b) {
  const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

double det3(const std::array<double, 9>& a) {
  return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

// Solves a x = b by Cramer's rule; none for a (near) singular system.
std::optional<Cmy> solve3(const std::array<double, 9>& a, const Cmy& b) {
  const double d = det3(a);
  if (!std::isfinite(d) || std::fabs(d) < 1e-12) return std::nullopt;
  Cmy x{};
  for (int col = 0; col < 3; ++col) {
    std::array<double, 9> m = a;
    for (int r = 0; r < 3; ++r) m[r * 3 + col] = b[r];
    x[col] = det3(m) / d;
  }
  return x;
}

// One Levenberg-Marquardt search from a starting point; returns the final
// point and its squared error.
std::pair<Cmy, double> search(const CmykModel& m, const math::Vec3& target, const Cmy& start, double black,
                              double limit) {
  Cmy x = project_ink(start, limit);
  math::Vec3 fx = lab_cmy(m, x, black);
  double e = squared_distance(fx, target);
  double lambda = 0.001;
  constexpr double h = 1e-5;
  for (int iter = 0; iter < 60; ++iter) {
    // Forward-difference Jacobian (rows L, a, b; columns C, M, Y).
    std::array<double, 9> jac{};
    for (int j = 0; j < 3; ++j) {
      Cmy p = x;
      p[j] += h;
      const math::Vec3 fp = lab_cmy(m, p, black);
      for (int r = 0; r < 3; ++r) jac[r * 3 + j] = (fp[r] - fx[r]) / h;
    }
    const math::Vec3 res{fx[0] - target[0], fx[1] - target[1], fx[2] - target[2]};
    std::array<double, 9> jtj{};
    Cmy g{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 3; ++r) jtj[i * 3 + j] += jac[r * 3 + i] * jac[r * 3 + j];
      for (int r = 0; r < 3; ++r) g[i] -= jac[r * 3 + i] * res[r];
    }
    bool accepted = false;
    Cmy next{};
    math::Vec3 fnext{};
    double enext = 0.0;
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::array<double, 9> a = jtj;
      for (int i = 0; i < 3; ++i) a[i * 4] = a[i * 4] * (1.0 + lambda) + lambda;
      if (const auto d = solve3(a, g)) {
        next = project_ink({x[0] + (*d)[0], x[1] + (*d)[1], x[2] + (*d)[2]}, limit);
        fnext = lab_cmy(m, next, black);
        enext = squared_distance(fnext, target);
        if (enext < e) {
          accepted = true;
          break;
        }
      }
      lambda *= 10.0;
    }
    if (!accepted) break;
    double moved = 0.0;
    for (int i = 0; i < 3; ++i) moved = std::max(moved, std::fabs(next[i] - x[i]));
    x = next;
    fx = fnext;
    e = enext;
    if (!(moved > 1e-9) || e < 1e-10) break;
    lambda = std::max(0.3 * lambda, 1e-9);
  }
  return {x, e};
}

}  // namespace

CmykParams CmykParams::coated() {
  CmykParams p;
  p.name = std::string(builtin::description(builtin::Builtin::CoatedCmyk));
  return p;
}

std::array<double, 3> project_ink(std::array<double, 3> v, double limit) {
  auto clamp = [&] {
    for (double& x : v) x = std::clamp(x, 0.0, 1.0);
  };
  auto over = [&] { return v[0] + v[1] + v[2] > limit + 1e-12; };
  auto subtract = [&] {
    const int positive = static_cast<int>(std::count_if(v.begin(), v.end(), [](double x) { return x > 0.0; }));
    const double excess = (v[0] + v[1] + v[2] - limit) / std::max(positive, 1);
    for (double& x : v)
      if (x > 0.0) x -= excess;
  };
  clamp();
  for (int pass = 0; pass < 3 && over(); ++pass) {
    subtract();
    clamp();
  }
  if (over()) subtract();
  return v;
}

CmykModel CmykModel::coated(const std::array<double, 4>& dot_gain) {
  static constexpr std::array<math::Vec3, 8> kLab{{{95, 0, -2},
                                                   {55, -37, -50},
                                                   {48, 74, -3},
                                                   {24, 22, -46},
                                                   {89, -5, 93},
                                                   {50, -65, 27},
                                                   {47, 68, 48},
                                                   {23, 0, 0}}};
  std::array<math::Vec3, 16> xyz{};
  for (std::size_t i = 0; i < 8; ++i) xyz[i] = lab_to_xyz_d50(kLab[i][0], kLab[i][1], kLab[i][2]);
  const math::Vec3 w = xyz[0];
  const math::Vec3 k = lab_to_xyz_d50(16, 0, 0);
  for (std::size_t i = 8; i < 16; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      const double f = 0.006 * w[j];
      xyz[i][j] = f + (xyz[i - 8][j] - f) * (k[j] - f) / (w[j] - f);
    }
  CmykModel m;
  for (std::size_t i = 0; i < 16; ++i)
    for (std::size_t j = 0; j < 3; ++j) m.primaries[i][j] = std::sqrt(std::max(xyz[i][j], 0.0));
  m.dot_gain = dot_gain;
  m.paper = w;
  return m;
}

math::Vec3 CmykModel::xyz(const Cmyk& cmyk) const {
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) v[i] = gained(cmyk[i], dot_gain[i]);
  return xyz_of_gained(*this, v);
}

math::Vec3 CmykModel::lab(const Cmyk& cmyk) const { return lab_of_xyz(*this, xyz(cmyk)); }

GamutBoundary GamutBoundary::of(const CmykModel& model, const CmykParams& params) {
  constexpr std::size_t rows = l_steps, cols = hue_steps;
  GamutBoundary g;
  std::vector<double> cells(rows * cols, 0.0);
  for (int c = 0; c <= 20; ++c)
    for (int m = 0; m <= 20; ++m)
      for (int y = 0; y <= 20; ++y)
        for (int k = 0; k <= 10; ++k) {
          const Cmyk v{c / 20.0, m / 20.0, y / 20.0, k / 10.0};
          if (v[0] + v[1] + v[2] + v[3] > params.total_ink + 1e-9) continue;
          const math::Vec3 lab = model.lab(v);
          const double chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
          double hue = std::atan2(lab[2], lab[1]);
          if (hue < 0.0) hue += kTwoPi;
          const auto col = base::sat_cast<std::size_t>(std::round(hue * 72.0 / kTwoPi)) % cols;
          const auto row = std::min<std::size_t>(base::sat_cast<std::size_t>(std::round(lab[0] * 40.0 / 100.0)), 40);
          double& cell = cells[row * cols + col];
          if (chroma > cell) cell = chroma;
          if (lab[0] < g.min_l) g.min_l = lab[0];
        }
  auto neighbours = [&](const std::vector<double>& t, std::size_t r, std::size_t h, auto&& fold, double init) {
    double acc = init;
    for (int dr = -1; dr <= 1; ++dr)
      for (int dh = -1; dh <= 1; ++dh) {
        const std::size_t rr = static_cast<std::size_t>(std::clamp<long>(static_cast<long>(r) + dr, 0, rows - 1));
        const std::size_t hh = (h + cols + static_cast<std::size_t>(dh + 1) - 1) % cols;
        acc = fold(acc, t[rr * cols + hh]);
      }
    return acc;
  };
  std::vector<double> widened(rows * cols);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t h = 0; h < cols; ++h)
      widened[r * cols + h] = neighbours(cells, r, h, [](double a, double b) { return std::max(a, b); }, 0.0);
  g.max_chroma.resize(rows * cols);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t h = 0; h < cols; ++h)
      g.max_chroma[r * cols + h] = neighbours(widened, r, h, [](double a, double b) { return a + b; }, 0.0) / 9.0;
  return g;
}

math::Vec3 GamutBoundary::map(const math::Vec3& lab) const {
  const double l = lab[0], a = lab[1], b = lab[2];
  const double lc = (100.0 - min_l) * std::min(l, 100.0) / 100.0 + min_l;
  const double v = std::sqrt(a * a + b * b);
  if (v < 1e-9) return {lc, 0.0, 0.0};
  const double h = std::atan2(b, a);
  const double p = std::clamp(lc / 100.0, 0.0, 1.0) * 40.0;
  const double q = (h < 0.0 ? h + kTwoPi : h) * 72.0 / kTwoPi;
  const double r0 = std::floor(p), c0 = std::floor(q);
  const std::size_t r = std::min<std::size_t>(base::sat_cast<std::size_t>(r0), 40), r1 = std::min<std::size_t>(r + 1, 40);
  const std::size_t c = base::sat_cast<std::size_t>(c0) % hue_steps, c1 = (c + 1) % hue_steps;
  const double fq = q - c0, fp = p - r0;
  auto at = [&](std::size_t row, std::size_t col) { return max_chroma[row * hue_steps + col]; };
  const double lo = at(r, c) + (at(r, c1) - at(r, c)) * fq;
  const double hi = at(r1, c) + (at(r1, c1) - at(r1, c)) * fq;
  const double bound = std::max(lo + (hi - lo) * fp, 0.001);
  const double knee = 0.8 * bound;
  const double vc = v > knee ? knee + (bound - knee) * std::tanh((v - knee) / (bound - knee)) : v;
  return {lc, vc * std::cos(h), vc * std::sin(h)};
}

std::pair<Cmy, double> solve_cmy(const CmykModel& model, const math::Vec3& lab, std::span<const Cmy> starts,
                                 double black, double limit) {
  const double k = gained(black, model.dot_gain[3]);
  Cmy best{0.0, 0.0, 0.0};
  double best_error = std::numeric_limits<double>::infinity();
  for (const Cmy& start : starts) {
    const auto [x, e] = search(model, lab, start, k, limit);
    if (e < best_error) {
      best = x;
      best_error = e;
      if (best_error < 1e-6) break;
    }
  }
  for (double& v : best) v = std::clamp(v, 0.0, 1.0);
  return {best, std::sqrt(best_error)};
}

Separation separate(const CmykModel& model, const CmykParams& params, const math::Vec3& lab,
                    const std::optional<Cmy>& previous) {
  static constexpr std::array<Cmy, 5> kStarts{
      {{0.3, 0.3, 0.3}, {0.05, 0.05, 0.05}, {0.8, 0.8, 0.8}, {0.9, 0.2, 0.2}, {0.2, 0.9, 0.9}}};
  std::vector<Cmy> starts;
  if (previous) starts.push_back(*previous);
  starts.insert(starts.end(), kStarts.begin(), kStarts.end());
  const auto [first, first_error] = solve_cmy(model, lab, starts, 0.0, 3.0);
  (void)first_error;

  const double grey = std::min({first[0], first[1], first[2]});
  double k = 0.0;
  if (grey > params.gcr_start)
    k = std::pow((grey - params.gcr_start) / (1.0 - params.gcr_start), params.gcr_exponent) * params.gcr_amount;

  std::vector<Cmy> second_starts{{std::max(first[0] - k, 0.0), std::max(first[1] - k, 0.0), std::max(first[2] - k, 0.0)},
                                 first};
  second_starts.insert(second_starts.end(), starts.begin(), starts.end());
  const auto [cmy, error] = solve_cmy(model, lab, second_starts, k, std::max(params.total_ink - k, 0.0));
  return {{cmy[0], cmy[1], cmy[2], k}, error};
}

clut::Clut b2a_table(const CmykModel& model, const CmykParams& params, const GamutBoundary* boundary) {
  const std::size_t n = params.b2a_grid;
  const double m = n > 1 ? static_cast<double>(n - 1) : 1.0;
  auto target = [&](std::size_t i, std::size_t j, std::size_t k) -> math::Vec3 {
    const double l = static_cast<double>(i) / m * 100.0 * 65535.0 / 65280.0;
    const double a = static_cast<double>(j) / m * 65535.0 / 256.0 - 128.0;
    const double b = static_cast<double>(k) / m * 65535.0 / 256.0 - 128.0;
    if (!boundary) return {l, a, b};
    return boundary->map({l, a, b});
  };
  auto rows = base::par::map_ordered(n * n, [&](std::size_t row) {
    std::vector<float> out(n * 4);
    std::optional<Cmy> previous;
    for (std::size_t k = 0; k < n; ++k) {
      const Separation s = separate(model, params, target(row / n, row % n, k), previous);
      for (std::size_t c = 0; c < 4; ++c) out[k * 4 + c] = static_cast<float>(s.cmyk[c]);
      previous = Cmy{s.cmyk[0], s.cmyk[1], s.cmyk[2]};
    }
    return out;
  });
  std::vector<float> data;
  data.reserve(n * n * n * 4);
  for (const auto& r : rows) data.insert(data.end(), r.begin(), r.end());
  return clut::Clut::create(std::vector<std::size_t>(3, n), 4, std::move(data));
}

profile::Lut lut16(clut::Clut table) {
  const std::size_t inputs = table.inputs, outputs = table.outputs;
  const curve::Curve identity = curve::Table{{0.0f, 1.0f}};
  profile::Lut lut{{}, inputs, outputs, profile::LutKind::Lut16};
  lut.stages.push_back(pipeline::Stage::Curves{std::vector<curve::Curve>(inputs, identity)});
  lut.stages.push_back(pipeline::Stage::Clut{std::move(table)});
  lut.stages.push_back(pipeline::Stage::Curves{std::vector<curve::Curve>(outputs, identity)});
  return lut;
}

profile::Profile cmyk_profile(const CmykParams& params) {
  return cmyk_profile(params, CmykModel::coated(params.dot_gain));
}

profile::Profile cmyk_profile(const CmykParams& params, const CmykModel& model) {

  const std::size_t n = params.a2b_grid;
  std::vector<float> a2b;
  a2b.reserve(n * n * n * n * 3);
  auto coord = [&](std::size_t i) { return n < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1); };
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t m = 0; m < n; ++m)
      for (std::size_t y = 0; y < n; ++y)
        for (std::size_t k = 0; k < n; ++k) {
          const math::Vec3 lab = model.lab({coord(c), coord(m), coord(y), coord(k)});
          a2b.push_back(static_cast<float>(std::clamp(lab[0] / 100.390625, 0.0, 1.0)));
          a2b.push_back(static_cast<float>(std::clamp((lab[1] + 128.0) * 256.0 / 65535.0, 0.0, 1.0)));
          a2b.push_back(static_cast<float>(std::clamp((lab[2] + 128.0) * 256.0 / 65535.0, 0.0, 1.0)));
        }
  const GamutBoundary boundary = GamutBoundary::of(model, params);
  clut::Clut colorimetric = b2a_table(model, params, nullptr);
  clut::Clut mapped = b2a_table(model, params, &boundary);

  const profile::Lut a2b_lut = lut16(clut::Clut::create(std::vector<std::size_t>(4, n), 3, std::move(a2b)));
  const profile::Lut mapped_lut = lut16(std::move(mapped));
  profile::Profile p;
  p.profile_class = profile::ProfileClass::Output;
  p.color_space = profile::ColorSpace::Cmyk;
  p.pcs = profile::Pcs::Lab;
  p.version = {4, 0x30};
  p.intent = Intent::Perceptual;
  p.description = params.name;
  p.copyright = std::string(builtin::kCopyright);
  for (std::size_t j = 0; j < 3; ++j) p.white_point[j] = std::round(model.paper[j] * 65536.0) / 65536.0;
  p.a2b = {a2b_lut, a2b_lut, a2b_lut};
  p.b2a = {mapped_lut, lut16(std::move(colorimetric)), mapped_lut};
  return std::move(p).with_encoded_bytes();
}

std::expected<std::vector<Patch>, std::string> read_ti3(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> fields;
  std::vector<Patch> patches;
  enum class Where { Header, Format, Data } where = Where::Header;
  std::array<int, 7> column{-1, -1, -1, -1, -1, -1, -1};
  static constexpr std::array<std::string_view, 7> kNames{"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K",
                                                          "XYZ_X",  "XYZ_Y",  "XYZ_Z"};
  for (std::string word; in >> word;) {
    if (where == Where::Header) {
      if (word == "BEGIN_DATA_FORMAT") where = Where::Format;
      else if (word == "BEGIN_DATA") {
        for (std::size_t k = 0; k < kNames.size(); ++k)
          if (column[k] < 0) return std::unexpected("the data has no field " + std::string(kNames[k]));
        where = Where::Data;
      }
      continue;
    }
    if (where == Where::Format) {
      if (word == "END_DATA_FORMAT") {
        where = Where::Header;
        continue;
      }
      for (std::size_t k = 0; k < kNames.size(); ++k)
        if (word == kNames[k]) column[k] = static_cast<int>(fields.size());
      fields.push_back(word);
      continue;
    }
    if (word == "END_DATA") break;
    std::vector<double> row;
    row.reserve(fields.size());
    for (std::size_t f = 0;; ++f) {
      char* end = nullptr;
      row.push_back(std::strtod(word.c_str(), &end));
      if (f + 1 == fields.size() || !(in >> word)) break;
    }
    if (row.size() != fields.size()) return std::unexpected(std::string("a data row is cut short"));
    Patch p;
    for (std::size_t k = 0; k < 4; ++k) p.cmyk[k] = row[static_cast<std::size_t>(column[k])] / 100.0;
    for (std::size_t k = 0; k < 3; ++k) p.xyz[k] = row[static_cast<std::size_t>(column[4 + k])] / 100.0;
    patches.push_back(p);
  }
  if (patches.empty()) return std::unexpected(std::string("the data holds no patches"));
  return patches;
}

std::expected<CmykModel, std::string> measured_model(std::span<const Patch> patches) {
  // The mean XYZ of the patches printing exactly the inks of `mask`, solid.
  const auto solid = [&](std::size_t mask) -> std::optional<math::Vec3> {
    math::Vec3 sum{0.0, 0.0, 0.0};
    std::size_t n = 0;
    for (const Patch& p : patches) {
      bool match = true;
      for (std::size_t ink = 0; ink < 4; ++ink) match = match && p.cmyk[ink] == ((mask >> ink & 1) ? 1.0 : 0.0);
      if (!match) continue;
      for (std::size_t j = 0; j < 3; ++j) sum[j] += p.xyz[j];
      ++n;
    }
    if (n == 0) return std::nullopt;
    return math::Vec3{sum[0] / double(n), sum[1] / double(n), sum[2] / double(n)};
  };
  CmykModel m;
  for (std::size_t i = 0; i < 16; ++i) {
    const auto xyz = solid(i);
    if (!xyz) return std::unexpected("no measurement of overprint " + std::to_string(i));
    if (i == 0) m.paper = *xyz;
    for (std::size_t j = 0; j < 3; ++j) m.primaries[i][j] = std::sqrt(std::max((*xyz)[j], 0.0));
  }
  // Each ink's gain minimises the squared colour difference over its ramp.
  for (std::size_t ink = 0; ink < 4; ++ink) {
    std::vector<const Patch*> ramp;
    for (const Patch& p : patches) {
      bool alone = p.cmyk[ink] > 0.0 && p.cmyk[ink] < 1.0;
      for (std::size_t other = 0; other < 4; ++other) alone = alone && (other == ink || p.cmyk[other] == 0.0);
      if (alone) ramp.push_back(&p);
    }
    double best = std::numeric_limits<double>::infinity(), best_gain = 0.0;
    for (int step = 0; step <= 1000; ++step) {
      m.dot_gain[ink] = step * 0.0005;
      double err = 0.0;
      for (const Patch* p : ramp) err += squared_distance(m.lab(p->cmyk), lab_of_xyz(m, p->xyz));
      if (err < best) {
        best = err;
        best_gain = m.dot_gain[ink];
      }
    }
    m.dot_gain[ink] = best_gain;
  }
  return m;
}

std::span<const PrintingCondition> printing_conditions() {
  static constexpr std::array<PrintingCondition, 3> kConditions{{
      {"fogra39", "FOGRA39L Coated", "FOGRA39L.ti3", 3.3},
      {"fogra29", "FOGRA29L Uncoated", "FOGRA29L.ti3", 3.0},
      {"fogra28", "FOGRA28L Web Coated", "FOGRA28L.ti3", 3.0},
  }};
  return kConditions;
}

CmykParams printing_params(const PrintingCondition& condition) {
  CmykParams p;
  p.name = std::string(condition.label);
  p.total_ink = condition.total_ink;
  p.a2b_grid = 9;
  p.b2a_grid = 17;
  return p;
}

}  // namespace quorvantis::cms::synth
