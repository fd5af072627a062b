#include "quorvantis/ui/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "quorvantis/base/numbers.h"
#include "unicode.h"

namespace quorvantis::ui::widgets {

namespace {

constexpr char32_t kMinusSign = 0x2212;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equal_nocase(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower_word[i]) return false;
  }
  return true;
}

// The value of a decimal text whose syntax is already checked and which
// std::from_chars reports out of range: an infinity when the first
// significant digit stands above the units, else a zero.
double out_of_range_value(std::string_view digits, bool negative) {
  std::int64_t exponent = 0;  // decimal exponent of the first significant digit, roughly
  std::size_t i = 0;
  std::int64_t before_point = 0;
  std::int64_t leading_zeros_after_point = 0;
  bool significant = false;
  for (; i < digits.size() && is_digit(digits[i]); ++i) {
    if (digits[i] != '0') significant = true;
    if (significant) ++before_point;
  }
  if (i < digits.size() && digits[i] == '.') {
    for (++i; i < digits.size() && is_digit(digits[i]); ++i) {
      if (!significant && digits[i] == '0') ++leading_zeros_after_point;
      if (digits[i] != '0') significant = true;
    }
  }
  if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) exp_negative = digits[i++] == '-';
    std::int64_t e = 0;
    for (; i < digits.size(); ++i) e = std::min<std::int64_t>(e * 10 + (digits[i] - '0'), 1'000'000'000);
    exponent = exp_negative ? -e : e;
  }
  exponent += before_point > 0 ? before_point : -leading_zeros_after_point;
  const double magnitude = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unicode::Decoded d = unicode::decode(text, i);
    if (d.valid && d.cp == kMinusSign) {
      out.push_back('-');
    } else if (!d.valid || !unicode::is_white_space(d.cp)) {
      out.append(text, i, d.len);
    }
    i += d.len;
  }
  return out;
}

std::optional<double> parse_plain(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equal_nocase(body, "inf") || equal_nocase(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equal_nocase(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    for (++i; i < body.size() && is_digit(body[i]); ++i) ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) return out_of_range_value(body, negative);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<double> product(std::string_view text) {
  double result = 0;
  char op = 0;  // none before the first factor
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '*' && text[i] != '/') continue;
    const auto factor = parse_plain(text.substr(start, i - start));
    if (!factor) return std::nullopt;
    result = op == 0 ? *factor : op == '*' ? result * *factor : result / *factor;
    if (i < text.size()) op = text[i];
    start = i + 1;
  }
  return result;
}

std::optional<double> parse_num(std::string_view text) {
  const std::string s = clean(text);
  std::optional<double> value = parse_plain(s);
  if (!value) {
    double sum = 0;
    double sign = 1;
    char previous = ' ';
    std::size_t term_start = 0;
    bool ok = true;
    for (std::size_t i = 0; i < s.size() && ok; ++i) {
      const char c = s[i];
      const bool ends_term = (c == '+' || c == '-') && i > term_start && previous != '*' && previous != '/' &&
                             previous != 'E' && previous != 'e';
      if (ends_term) {
        const auto term = product(std::string_view(s).substr(term_start, i - term_start));
        if (!term) ok = false;
        else sum += sign * *term;
        sign = c == '+' ? 1 : -1;
        term_start = i + 1;
      }
      previous = c;
    }
    if (!ok || term_start >= s.size()) return std::nullopt;
    const auto last = product(std::string_view(s).substr(term_start));
    if (!last) return std::nullopt;
    value = sum + sign * *last;
  }
  if (!std::isfinite(*value)) return std::nullopt;
  return value;
}

namespace {

std::string special_text(double x) {
  if (std::isnan(x)) return "NaN";
  return x < 0 ? "-inf" : "inf";
}

std::string printf_fixed(double x, int decimals) {
  char buf[400];  // the largest double has 309 integer digits
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string fmt_num(double x) {
  if (!std::isfinite(x)) return special_text(x);
  const double r = std::round(x * 10) / 10;
  if (std::fabs(r - std::round(r)) < 1e-9) return std::to_string(base::sat_cast<std::int64_t>(std::round(r)));
  return printf_fixed(r, 1);
}

std::string fmt_num2(double x) {
  if (!std::isfinite(x)) return special_text(x);
  const double r = std::round(x * 100) / 100;
  std::string s = printf_fixed(r, 2);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace quorvantis::ui::widgets
