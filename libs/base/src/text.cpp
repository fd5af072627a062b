#include "quorvantis/base/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace quorvantis::base {
namespace {

// Shortest round-trip digits of a finite, non-zero magnitude: value = 0.DIGITS x 10^kk.
struct Digits {
  char d[32];
  int n = 0;
  int kk = 0;
};

template <class F>
Digits shortest_digits(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  Digits out;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') out.d[out.n++] = *p;
  int exp = 0;
  if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
  // Trailing zeros never appear in shortest form except for the single "0".
  while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
  out.kk = exp + 1;
  return out;
}

void append_plain(std::string& out, const Digits& g) {
  if (g.kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-g.kk), '0');
    out.append(g.d, static_cast<std::size_t>(g.n));
  } else if (g.kk >= g.n) {
    out.append(g.d, static_cast<std::size_t>(g.n));
    out.append(static_cast<std::size_t>(g.kk - g.n), '0');
  } else {
    out.append(g.d, static_cast<std::size_t>(g.kk));
    out += '.';
    out.append(g.d + g.kk, static_cast<std::size_t>(g.n - g.kk));
  }
}

void append_exponent_form(std::string& out, const Digits& g) {
  out += g.d[0];
  if (g.n > 1) {
    out += '.';
    out.append(g.d + 1, static_cast<std::size_t>(g.n - 1));
  }
  out += 'e';
  out += std::to_string(g.kk - 1);
}

template <class F>
void debug_impl(std::string& out, F v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::signbit(v)) out += '-';
  if (std::isinf(v)) {
    out += "inf";
    return;
  }
  if (v == F(0)) {
    out += "0.0";
    return;
  }
  Digits g = shortest_digits(v);
  F a = std::fabs(v);
  if (a >= F(1e-4) && a < F(1e16)) {
    append_plain(out, g);
    if (g.kk >= g.n) out += ".0";
  } else {
    append_exponent_form(out, g);
  }
}

// Layout of the JSON writer: decimal notation for moderate exponents,
// otherwise d.ddde±x. Single precision switches earlier than double.
template <class F>
void json_impl(std::string& out, F v, int max_kk, int min_kk) {
  if (std::signbit(v)) out += '-';
  if (v == F(0)) {
    out += "0.0";
    return;
  }
  Digits g = shortest_digits(v);
  int k = g.kk - g.n;  // exponent of the last digit
  if (k >= 0 && g.kk <= max_kk) {
    out.append(g.d, static_cast<std::size_t>(g.n));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (g.kk > 0 && g.kk <= max_kk) {
    out.append(g.d, static_cast<std::size_t>(g.kk));
    out += '.';
    out.append(g.d + g.kk, static_cast<std::size_t>(g.n - g.kk));
  } else if (g.kk > min_kk && g.kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-g.kk), '0');
    out.append(g.d, static_cast<std::size_t>(g.n));
  } else {
    append_exponent_form(out, g);
  }
}

}  // namespace

void append_float_debug(std::string& out, float v) { debug_impl(out, v); }
void append_float_debug(std::string& out, double v) { debug_impl(out, v); }

void append_float_plain(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::signbit(v)) out += '-';
  if (std::isinf(v)) {
    out += "inf";
    return;
  }
  if (v == 0.0) {
    out += '0';
    return;
  }
  append_plain(out, shortest_digits(v));
}

void append_json_float(std::string& out, float v) { json_impl(out, v, 13, -6); }
void append_json_float(std::string& out, double v) { json_impl(out, v, 16, -5); }

void append_quoted_debug(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace quorvantis::base
