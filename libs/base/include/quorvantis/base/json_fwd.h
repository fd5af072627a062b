#pragma once
// Light declarations for headers that declare a custom JSON reader without
// pulling in the heavy reader (json.h).

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorvantis::base::json {

using Value = nlohmann::json;

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

enum class Context : std::uint8_t { Direct, Buffered };

}  // namespace quorvantis::base::json
