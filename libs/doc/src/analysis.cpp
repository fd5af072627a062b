#include "quorvantis/doc/analysis.h"

#include <charconv>
#include <cmath>

#include "quorvantis/base/numbers.h"

namespace quorvantis::doc::analysis {
namespace {

std::string special(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

// Shortest text that reads back as `v`, in positional notation.
std::string plain(double v) {
  if (!std::isfinite(v)) return special(v);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Exactly four decimals of the stored value, ties to even.
std::string four_decimals(double v) {
  if (!std::isfinite(v)) return special(v);
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

}  // namespace

bool MeasurementScale::is_default() const { return pixel_length == 1.0 && logical_length == 1.0 && units == "pixels"; }

std::string MeasurementScale::describe() const {
  std::string pixels = pixel_length - std::trunc(pixel_length) == 0.0
                           ? std::to_string(base::sat_cast<std::int64_t>(pixel_length))
                           : plain(pixel_length);
  return pixels + " pixels = " + four_decimals(logical_length) + " " + units;
}

const CountGroup* Measurement::active_group() const {
  if (active_count_group >= count_groups.size()) return nullptr;
  return &count_groups[static_cast<std::size_t>(active_count_group)];
}

CountGroup* Measurement::active_group() {
  if (active_count_group >= count_groups.size()) return nullptr;
  return &count_groups[static_cast<std::size_t>(active_count_group)];
}

}  // namespace quorvantis::doc::analysis
