#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorvantis/base/text.h"

namespace quorvantis::base {
namespace {

template <class F>
std::string debug(F v) {
  std::string s;
  append_float_debug(s, v);
  return s;
}
template <class F>
std::string json(F v) {
  std::string s;
  append_json_float(s, v);
  return s;
}

TEST(FloatText, DebugForms) {
  EXPECT_EQ(debug(1.0f), "1.0");
  EXPECT_EQ(debug(0.1f), "0.1");  // never widened to 0.10000000149011612
  EXPECT_EQ(debug(0.1), "0.1");
  EXPECT_EQ(debug(-0.0f), "-0.0");
  EXPECT_EQ(debug(1.5e16f), "1.5e16");
  EXPECT_EQ(debug(1e15), "1000000000000000.0");
  EXPECT_EQ(debug(0.0001f), "0.0001");
  EXPECT_EQ(debug(0.00001), "1e-5");
  EXPECT_EQ(debug(255.0f), "255.0");
  EXPECT_EQ(debug(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(debug(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(debug(-std::numeric_limits<float>::infinity()), "-inf");
}

TEST(FloatText, JsonForms) {
  EXPECT_EQ(json(1.0f), "1.0");
  EXPECT_EQ(json(0.1f), "0.1");
  EXPECT_EQ(json(-2.5f), "-2.5");
  EXPECT_EQ(json(123456.0f), "123456.0");
  EXPECT_EQ(json(1e-7f), "1e-7");
  EXPECT_EQ(json(1.5e20f), "1.5e20");
  EXPECT_EQ(json(1e12f), "1000000000000.0");
  EXPECT_EQ(json(1e13f), "1e13");
  EXPECT_EQ(json(1e-6f), "0.000001");
  EXPECT_EQ(json(0.00001f), "0.00001");
  EXPECT_EQ(json(1e15), "1000000000000000.0");
  EXPECT_EQ(json(1e16), "1e16");
  EXPECT_EQ(json(0.00001), "0.00001");
  EXPECT_EQ(json(1e-6), "1e-6");
  EXPECT_EQ(json(0.0), "0.0");
}

TEST(FloatText, PlainForm) {
  std::string s;
  append_float_plain(s, 1e20);
  EXPECT_EQ(s, "100000000000000000000");
  s.clear();
  append_float_plain(s, 1.5e-7);
  EXPECT_EQ(s, "0.00000015");
}

TEST(QuotedText, EscapesQuotesBackslashesAndControls) {
  std::string s;
  append_quoted_debug(s, "a\"b\\c\n\x1b");
  EXPECT_EQ(s, R"("a\"b\\c\n\u{1b}")");
}

}  // namespace
}  // namespace quorvantis::base
