#pragma once
// Declares the JSON reader and writer of a manifest record next to its type,
// so that every user of the records sees them, without the heavy reader.
// They are defined in the library's .cpp files.
//
// The manifest records read in two contexts (base/json_fwd.h): Direct for
// values of the parsed tree, Buffered for what a layer content record holds,
// which is read after its "kind" tag was taken out. The contexts differ in
// how a null found where a value was expected is named ("null" against
// "unit value") and in the message for surplus array elements.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <type_traits>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_writer.h"

#define QV_FORMAT_DECLARE_JSON(T)                                                                     \
  template <>                                                                                         \
  struct quorvantis::format::manifest::detail::IsRecord<T> : std::true_type {};                       \
  template <>                                                                                         \
  struct quorvantis::base::json::Read<T, void> {                                                      \
    static std::string expecting();                                                                   \
    static std::expected<T, quorvantis::base::json::Error> read(const nlohmann::json& v,              \
                                                                quorvantis::base::json::Context ctx); \
  };                                                                                                  \
  template <>                                                                                         \
  struct quorvantis::base::json::Write<T, void> {                                                     \
    static void write(quorvantis::base::json::Writer& w, const T& v);                                 \
  }

namespace quorvantis::base::json {
template <class T, class>
struct Read;
}  // namespace quorvantis::base::json

namespace quorvantis::format::manifest::detail {
// Marks the manifest records, whose readers name their own findings.
template <class T>
struct IsRecord : std::false_type {};
}  // namespace quorvantis::format::manifest::detail
