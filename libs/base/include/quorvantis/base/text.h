#pragma once
// Text forms of numbers and strings shared by printed forms, JSON output and
// reader messages. Floats are always printed in their shortest round-trip
// form, single-precision values never widened to double.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvantis::base {

// Printed (debug) form: "1.0", "0.1", "-0.0", "1e16", "1e-5", "NaN", "inf".
void append_float_debug(std::string& out, float v);
void append_float_debug(std::string& out, double v);

// Plain decimal form without exponent, as in reader messages: "1.5", "100000000000000000000".
// Whole numbers get no fractional part; callers that need one add ".0".
void append_float_plain(std::string& out, double v);

// JSON number form: "1.0", "0.001", "1e-7", "1.5e20". The value must be finite.
void append_json_float(std::string& out, float v);
void append_json_float(std::string& out, double v);

// A text between double quotes with quotes, backslashes and control
// characters escaped, as printed forms and reader messages show it.
void append_quoted_debug(std::string& out, std::string_view s);

// ASCII case folding for names, keys and file extensions: other bytes,
// UTF-8 sequences included, pass unchanged whatever the C locale says.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

template <class F>
std::string float_debug(F v) {
  std::string s;
  append_float_debug(s, v);
  return s;
}

}  // namespace quorvantis::base
