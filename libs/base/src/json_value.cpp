#include "quorvantis/base/json_value.h"

#include "quorvantis/base/json.h"

namespace quorvantis::base {

using json::Value;

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const Value& v) : v_(v.is_null() ? nullptr : std::make_unique<Value>(v)) {}
JsonValue::JsonValue(Value&& v) : v_(v.is_null() ? nullptr : std::make_unique<Value>(std::move(v))) {}
JsonValue::JsonValue(const JsonValue& other) : v_(other.v_ ? std::make_unique<Value>(*other.v_) : nullptr) {}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) v_ = other.v_ ? std::make_unique<Value>(*other.v_) : nullptr;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue JsonValue::object() { return JsonValue(Value::object()); }

const Value& JsonValue::get() const {
  static const Value null_value;
  return v_ ? *v_ : null_value;
}

Value& JsonValue::get() {
  if (!v_) v_ = std::make_unique<Value>();
  return *v_;
}

bool JsonValue::is_null() const { return !v_ || v_->is_null(); }

bool JsonValue::operator==(const JsonValue& other) const { return json_equal(get(), other.get()); }

bool json_equal(const Value& a, const Value& b) {
  // The value tree compares 1 and 1.0 as equal; here an integer never equals a float.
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

void json::Write<JsonValue>::write(Writer& w, const JsonValue& v) { write_value(w, v.get()); }

void Debug<JsonValue>::write(std::string& out, const JsonValue& v) { out += v.get().dump(); }

std::string json::Read<JsonValue>::expecting() { return "any value"; }

json::Result<JsonValue> json::Read<JsonValue>::read(const Value& v, Context) { return JsonValue(v); }

}  // namespace quorvantis::base
