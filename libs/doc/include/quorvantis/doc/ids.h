#pragma once
// Identifiers of layers and documents. Both are drawn from one process-wide
// counter, so within a process no number is ever handed out twice, whether
// to a layer or to a document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>

#include "quorvantis/base/record.h"

namespace quorvantis::doc {

// The next number of the process-wide counter: 1 for the first draw of a
// process, then one more for every draw by any thread.
std::uint64_t draw_id();

// Makes later draws pass `n`: the counter becomes the larger of its value
// and n + 1 (the largest 64-bit value stays itself). It never moves back.
// Loaders call it for identifiers they keep from a file.
void raise_id_counter(std::uint64_t n);

// Prints as LayerId(12); JSON: the bare number.
struct LayerId {
  std::uint64_t value = 0;

  static LayerId draw() { return LayerId{draw_id()}; }

  auto operator<=>(const LayerId&) const = default;

  static constexpr bool is_newtype = true;
  static constexpr std::string_view type_name = "LayerId";
  static constexpr auto fields() { return std::tuple{base::field("0", &LayerId::value)}; }
};

// Prints as DocId(3); JSON: the bare number.
struct DocId {
  std::uint64_t value = 0;

  static DocId draw() { return DocId{draw_id()}; }

  auto operator<=>(const DocId&) const = default;

  static constexpr bool is_newtype = true;
  static constexpr std::string_view type_name = "DocId";
  static constexpr auto fields() { return std::tuple{base::field("0", &DocId::value)}; }
};

}  // namespace quorvantis::doc

template <>
struct std::hash<quorvantis::doc::LayerId> {
  std::size_t operator()(const quorvantis::doc::LayerId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

template <>
struct std::hash<quorvantis::doc::DocId> {
  std::size_t operator()(const quorvantis::doc::DocId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
