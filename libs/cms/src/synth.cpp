#include "quorvantis/cms/synth.h"

#include <algorithm>

namespace quorvantis::cms::synth {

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

}  // namespace quorvantis::cms::synth
