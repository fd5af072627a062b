#pragma once
// One-dimensional tone curves: the TRCs of matrix/TRC and grey profiles, the
// A, M and B curves and the input and output tables of LUT profiles, and the
// curves of colour pipelines.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace quorvantis::cms::curve {

// ICC parametric parameters in the order g, a, b, c, d, e, f.
using Params = std::array<double, 7>;

struct Identity {
  bool operator==(const Identity&) const = default;
};

// y = x^g, mirrored for negative x.
struct Gamma {
  double g = 1.0;
  bool operator==(const Gamma&) const = default;
};

// An ICC parametric function of type 1..4 (readers turn type 0 into Gamma);
// the parameters a type lacks are zero.
struct Parametric {
  std::uint16_t kind = 1;
  Params params{};
  bool operator==(const Parametric&) const = default;
};

// Where the flat runs at the two ends of a table end (the last index of the
// leading run, the first of the trailing one), found on the first inversion
// that needs them and kept: a long flat table would otherwise be scanned
// again for every value inverted. Derived data: a copy finds its own and
// comparisons ignore it.
class FlatRuns {
 public:
  FlatRuns() = default;
  FlatRuns(const FlatRuns&) noexcept {}
  FlatRuns& operator=(const FlatRuns&) noexcept {
    ready_.store(false, std::memory_order_relaxed);
    return *this;
  }
  bool operator==(const FlatRuns&) const { return true; }

  std::pair<std::size_t, std::size_t> of(std::span<const float> values) const;

 private:
  mutable std::atomic<bool> ready_{false};
  mutable std::atomic<std::size_t> size_{0}, lead_{0}, trail_{0};
};

// Samples of y at x = i / (n - 1). The samples must not change once the
// table has been inverted.
struct Table {
  std::vector<float> values;
  FlatRuns runs;
  bool operator==(const Table&) const = default;
};

struct Curve {
  using Shape = std::variant<Identity, Gamma, Parametric, Table>;
  Shape shape;

  Curve() = default;
  Curve(Identity v) : shape(v) {}
  Curve(Gamma v) : shape(v) {}
  Curve(Parametric v) : shape(v) {}
  Curve(Table v) : shape(std::move(v)) {}

  // Forward value in double precision; a Table interpolates in single
  // precision and clamps its input to 0..1.
  double eval64(double x) const;
  // The x whose forward value is y, as far as the curve kind allows.
  double eval_inverse64(double y) const;
  // The per-channel steps of pipeline evaluation: eval64 / eval_inverse64 on
  // the value widened to double, narrowed back; tables stay in single precision.
  float eval(float x) const;
  float eval_inverse(float y) const;

  // True when the curve leaves every value (within 16-bit precision) unchanged.
  bool is_identity() const;

  bool operator==(const Curve&) const = default;
};

// The ICC parametric function of the given type at x.
double para(std::uint16_t type, const Params& p, double x);
// Its closed-form inverse; none when |g| < 1e-12, or for types 1..4 when a = 0.
std::optional<double> para_inverse(std::uint16_t type, const Params& p, double y);
// The position 0..1 at which a sampled curve reaches y (search plus linear
// interpolation; flat runs at either end give their far end).
float table_inverse(std::span<const float> t, float y);

}  // namespace quorvantis::cms::curve
