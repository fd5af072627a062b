#pragma once
// A JSON value that a record holds and keeps as it is (style attributes,
// command parameters, members whose content another part defines). The value
// tree lives behind a pointer so that this header stays light; code that
// looks inside includes base/json.h. Copies are deep.

#include <memory>
#include <string>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_writer.h"

namespace quorvantis::base {

class JsonValue {
 public:
  JsonValue();  // null
  explicit JsonValue(const json::Value& v);
  explicit JsonValue(json::Value&& v);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // An empty JSON object.
  static JsonValue object();

  const json::Value& get() const;
  json::Value& get();
  bool is_null() const;

  // Same JSON type and equal as such; an integer never equals a float.
  bool operator==(const JsonValue& other) const;

 private:
  std::unique_ptr<json::Value> v_;  // nullptr (after a move, or for null): null
};

// The equality above, on plain value trees.
bool json_equal(const json::Value& a, const json::Value& b);

}  // namespace quorvantis::base

template <>
struct quorvantis::base::json::Write<quorvantis::base::JsonValue, void> {
  static void write(Writer& w, const quorvantis::base::JsonValue& v);
};

// Printed as its compact JSON text.
template <>
struct quorvantis::base::Debug<quorvantis::base::JsonValue, void> {
  static void write(std::string& out, const quorvantis::base::JsonValue& v);
};

namespace quorvantis::base::json {
template <class T, class>
struct Read;
template <>
struct Read<JsonValue, void> {
  static std::string expecting();
  static Result<JsonValue> read(const Value& v, Context ctx);
};
}  // namespace quorvantis::base::json
