#pragma once
// The reduction user-supplied names go through before matching: lower-case
// ASCII letters and digits only, every other byte dropped.

#include <string>
#include <string_view>

namespace quorvantis::cms::detail {

inline std::string reduce_name(std::string_view text) {
  std::string key;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z')
      key += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      key += static_cast<char>(c);
  }
  return key;
}

}  // namespace quorvantis::cms::detail
