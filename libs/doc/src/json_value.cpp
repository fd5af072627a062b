#include "quorvantis/doc/json_value.h"

#include "quorvantis/base/json.h"

namespace quorvantis::doc {

using nlohmann::json;

JsonValue::JsonValue() : v_(std::make_unique<json>()) {}
JsonValue::JsonValue(json v) : v_(std::make_unique<json>(std::move(v))) {}
JsonValue::JsonValue(const JsonValue& other) : v_(std::make_unique<json>(other.get())) {}
JsonValue::JsonValue(JsonValue&& other) noexcept : v_(std::move(other.v_)) {}
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) get() = other.get();
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  v_ = std::move(other.v_);
  return *this;
}
JsonValue::~JsonValue() = default;

// A moved-from value reads as null and comes back to life when written.
const json& JsonValue::get() const {
  static const json null_value;
  return v_ ? *v_ : null_value;
}

json& JsonValue::get() {
  if (!v_) v_ = std::make_unique<json>();
  return *v_;
}

JsonValue JsonValue::object() { return JsonValue(json::object()); }

bool JsonValue::operator==(const JsonValue& other) const { return json_equal(get(), other.get()); }

bool json_equal(const json& a, const json& b) {
  // nlohmann compares 1 and 1.0 as equal; here an integer never equals a float.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    return a == b;
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !json_equal(ia.value(), ib.value())) return false;
    return true;
  }
  return a == b;
}

}  // namespace quorvantis::doc

namespace quorvantis::base {

void json::Write<doc::JsonValue>::write(Writer& w, const doc::JsonValue& v) { write_value(w, v.get()); }

void Debug<doc::JsonValue>::write(std::string& out, const doc::JsonValue& v) { out += v.get().dump(); }

std::string json::Read<doc::JsonValue>::expecting() { return "any value"; }

json::Result<doc::JsonValue> json::Read<doc::JsonValue>::read(const Value& v, Context) { return doc::JsonValue(v); }

}  // namespace quorvantis::base
