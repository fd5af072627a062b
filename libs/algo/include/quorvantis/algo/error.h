#pragma once
// Why a filter run returned no surface: the run's own check asked it to stop,
// or it could not be computed (a tile the filter could not produce, a source
// too large for the memory available). The two are never confused: a run
// reports Cancelled only when its `cancelled` hook answered true.

#include <cstdint>
#include <string>

namespace quorvantis::algo {

struct FilterError {
  enum class Kind : std::uint8_t { Cancelled, Failed };
  Kind kind = Kind::Failed;
  // "cancelled", or what could not be done.
  std::string message;

  static FilterError cancelled() { return {Kind::Cancelled, "cancelled"}; }
  static FilterError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  bool is_cancelled() const { return kind == Kind::Cancelled; }
  bool operator==(const FilterError&) const = default;
};

}  // namespace quorvantis::algo
