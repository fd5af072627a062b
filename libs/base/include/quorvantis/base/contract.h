#pragma once
// Broken caller contracts (a buffer of the wrong length, an index past the
// end) are programming errors, reported by throwing before anything changes.

#include <stdexcept>
#include <string>

namespace quorvantis::base {

class ContractViolation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws ContractViolation with the message when the condition fails.
inline void require(bool condition, const char* message) {
  if (!condition) [[unlikely]]
    throw ContractViolation(message);
}

}  // namespace quorvantis::base
