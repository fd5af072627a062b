#pragma once
// The document's ruler guides, in document pixels.
//
// JSON: {"horizontal": [...], "vertical": [...]}, both required, or an array
// of the two lists.

#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/base/record.h"

namespace quorvantis::doc {

struct Guides {
  std::vector<float> horizontal;  // y positions of horizontal guides
  std::vector<float> vertical;    // x positions of vertical guides

  bool operator==(const Guides&) const = default;

  static constexpr std::string_view type_name = "Guides";
  static constexpr auto fields() {
    return std::tuple{base::field("horizontal", &Guides::horizontal), base::field("vertical", &Guides::vertical)};
  }
};

}  // namespace quorvantis::doc
