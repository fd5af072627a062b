#pragma once
// Byte blocks kept unchanged from files (raw PSD data of shapes, texts and
// paths), shared by every copy of the record that holds them and never
// modified once stored.

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvantis::doc {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Both absent, the same block, or blocks holding equal bytes.
inline bool bytes_equal(const SharedBytes& a, const SharedBytes& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

}  // namespace quorvantis::doc
