#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "quorvantis/ui/number_text.h"

namespace quorvantis::ui::widgets {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::optional<double> kNone;

TEST(Clean, DropsWhiteSpaceAndTurnsTheMinusSign) {
  const std::pair<const char*, const char*> cases[] = {
      {" 1 000 ", "1000"},
      {"\t1\n2\r", "12"},
      {"1\xC2\xA0" "000\xE2\x80\xAF" "5\xE3\x80\x80", "10005"},  // no-break, narrow no-break, ideographic
      {"\xE2\x88\x92" "5", "-5"},
      {"12,5", "12,5"},
      {"\xE2\x80\x8B" "1", "\xE2\x80\x8B" "1"},  // zero-width space is not White_Space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean(in), out) << in;
}

TEST(ParsePlain, Syntax) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12},      {"+12", 12},      {"-1.5", -1.5}, {"1.", 1},      {".5", 0.5},       {"1e3", 1000},
      {"1E+3", 1000},  {"2e-3", 0.002},  {"inf", kInf},  {"-Infinity", -kInf}, {"1e400", kInf}, {"-1e400", -kInf},
      {"1e-400", 0},   {"0.0001e-320", 0}, {"", kNone},  {".", kNone},   {"1e", kNone},     {"e3", kNone},
      {"1 ", kNone},   {"1,5", kNone},   {"1_000", kNone}, {"--1", kNone}, {"+-1", kNone},  {"0x10", kNone},
      {"infinit", kNone}, {"1e+", kNone},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_plain(in), out) << in;
  EXPECT_TRUE(std::isnan(*parse_plain("NaN")));
  EXPECT_TRUE(std::signbit(*parse_plain("-1e-400")));
}

TEST(Product, FactorsLeftToRight) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"2*3/4", 1.5}, {"1/2/2", 0.25}, {"7", 7}, {"2*-3", -6}, {"1/0", kInf},
      {"3*", kNone},  {"*3", kNone},   {"2**3", kNone}, {"", kNone},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(product(in), out) << in;
}

TEST(ParseNum, TypedText) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12},
      {" 1 000 ", 1000},
      {"\xE2\x88\x92" "5", -5},
      {"1e3", 1000},
      {"2*3", 6},
      {"10/4", 2.5},
      {"1+2*3", 7},
      {"10-2-3", 5},
      {"2*-3", -6},
      {"2e-3+1", 1.002},
      {"1e-3+1", 1.001},
      {"2E+3*2", 4000},
      {"1+-2", -1},
      {"1--2", 3},
      {"1++2", 3},
      {"1/2/2", 0.25},
      {"-1-1", -2},
      {"+5", 5},
      {"12,5", kNone},
      {"1 000,5", kNone},
      {"", kNone},
      {"   ", kNone},
      {"-", kNone},
      {"3*", kNone},
      {"*3", kNone},
      {"5-", kNone},
      {"(1+2)", kNone},
      {"50%", kNone},
      {"4/0", kNone},
      {"1e400", kNone},
      {"inf", kNone},
      {"nan", kNone},
      {"inf-1", kNone},
      {"1e400*0", kNone},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_num(in), out) << in;
}

TEST(FmtNum, OneDecimalAtMost) {
  const std::pair<double, const char*> cases[] = {
      {12, "12"},     {12.04, "12"},  {12.05, "12.1"}, {-0.25, "-0.3"}, {0.25, "0.3"}, {0.5, "0.5"},
      {-0.04, "0"},   {1e30, "9223372036854775807"}, {-1e30, "-9223372036854775808"}, {99.95, "100"},
      {kInf, "inf"},  {-kInf, "-inf"}, {std::nan(""), "NaN"},
  };
  for (const auto& [x, out] : cases) EXPECT_EQ(fmt_num(x), out) << x;
}

TEST(FmtNum2, TwoDecimalsAtMost) {
  const std::pair<double, const char*> cases[] = {
      {1, "1"},           {100, "100"},        {0.5, "0.5"},  {0.25, "0.25"}, {1.0 / 3, "0.33"}, {12.999, "13"},
      {0.125, "0.13"},    {-0.125, "-0.13"},   {0.1, "0.1"},  {10.10, "10.1"}, {1e20, "100000000000000000000"},
      {kInf, "inf"},      {std::nan(""), "NaN"},
  };
  for (const auto& [x, out] : cases) EXPECT_EQ(fmt_num2(x), out) << x;
}

}  // namespace
}  // namespace quorvantis::ui::widgets
