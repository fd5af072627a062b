#pragma once
// Light declarations for the document records that read JSON in a form of
// their own. Such a record declares its json::Read specialisation right
// beside its type, so every user of the reader sees it, and defines it in a
// .cpp file; this header lets it do so without including the heavy reader.

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorvantis::base::json {
struct Error;
enum class Context : std::uint8_t;
template <class T, class>
struct Read;
}  // namespace quorvantis::base::json

// Declares json::Read<T> with the two members every reader has.
#define QV_DOC_DECLARE_JSON_READ(T)                                                                   \
  template <>                                                                                         \
  struct quorvantis::base::json::Read<T, void> {                                                      \
    static std::string expecting();                                                                   \
    static std::expected<T, quorvantis::base::json::Error> read(const nlohmann::json& v,              \
                                                                quorvantis::base::json::Context ctx); \
  }
