#pragma once
// A JSON value held by a record and kept as it is: the attribute objects of
// named text styles and the style sheets' raw PSD data. The value lives
// behind a pointer so that this header stays light; code that looks inside
// includes base/json.h.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/doc/json_read.h"

namespace quorvantis::doc {

class JsonValue {
 public:
  JsonValue();  // null
  explicit JsonValue(nlohmann::json v);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // An empty JSON object.
  static JsonValue object();

  const nlohmann::json& get() const;
  nlohmann::json& get();

  // Same JSON type and equal as such; an integer never equals a float.
  bool operator==(const JsonValue& other) const;

 private:
  std::unique_ptr<nlohmann::json> v_;  // nullptr only after a move: null
};

// The JSON equality above, on plain values.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace quorvantis::doc

template <>
struct quorvantis::base::json::Write<quorvantis::doc::JsonValue, void> {
  static void write(Writer& w, const quorvantis::doc::JsonValue& v);
};

// Printed as its compact JSON text.
template <>
struct quorvantis::base::Debug<quorvantis::doc::JsonValue, void> {
  static void write(std::string& out, const quorvantis::doc::JsonValue& v);
};

QV_DOC_DECLARE_JSON_READ(quorvantis::doc::JsonValue);
