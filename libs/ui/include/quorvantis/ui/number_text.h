#pragma once
// Numbers typed into fields and the short texts fields show. Typed text may
// hold spaces, the minus sign U+2212 and simple arithmetic ("+", "-", "*",
// "/", products before sums, left to right); the decimal separator is always
// ".". Results that are not finite are refused, so a field never receives an
// infinity or a NaN. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace quorvantis::ui::widgets {

// The text without White_Space characters and with U+2212 as "-".
std::string clean(std::string_view text);

// One decimal number: optional sign, digits with an optional "." (a digit
// on at least one side), optional exponent; or "inf", "infinity", "nan" in
// any case with an optional sign. Nothing else, not even spaces.
std::optional<double> parse_plain(std::string_view text);

// Factors separated by "*" and "/", combined from left to right; none when
// a factor is not a number. May be infinite or NaN.
std::optional<double> product(std::string_view text);

// The value of typed text: one number, or a sum of products; none for
// anything else and for results that are not finite.
std::optional<double> parse_num(std::string_view text);

// At most one decimal, halves away from zero: 12.05 -> "12.1", 12.04 -> "12".
std::string fmt_num(double x);
// At most two decimals without trailing zeros: 0.125 -> "0.13", 100 -> "100".
std::string fmt_num2(double x);

}  // namespace quorvantis::ui::widgets
