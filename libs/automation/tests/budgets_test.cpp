// Reply budgets: the writer's boundary and the fallback replies.

#include "quorvantis/automation/budgets.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quorvantis/base/json.h"

namespace quorvantis::automation::budgets {
namespace {

using base::json::Value;

TEST(LimitedWriter, TakesExactlyUpToItsLimitAndNothingOfARefusedWrite) {
  LimitedWriter w(10);
  EXPECT_EQ(w.write("123456"), 6u);
  EXPECT_EQ(w.write("7890"), 4u);
  EXPECT_EQ(w.write(""), 0u);
  EXPECT_EQ(w.write("x"), std::unexpected(std::string("response exceeds 10 bytes")));
  EXPECT_EQ(w.bytes(), "1234567890");
  LimitedWriter v(3);
  EXPECT_FALSE(v.write("abcd").has_value());
  EXPECT_EQ(v.bytes(), "");
}

TEST(EncodeWithLimit, CompactSortedAndNonFiniteAsNull) {
  const Value v = {{"z", 1}, {"a", {1.5, -2, "t\"\n"}}, {"m", nullptr}, {"n", NAN}, {"f", 1.0}};
  EXPECT_EQ(encode_with_limit(v), R"({"a":[1.5,-2,"t\"\n"],"f":1.0,"m":null,"n":null,"z":1})");
  EXPECT_EQ(encode_with_limit(Value("abc"), 5), R"("abc")");
  EXPECT_EQ(encode_with_limit(Value("abcd"), 5),
            std::unexpected(AutomationError::message("response encoding failed: response exceeds 5 bytes")));
}

TEST(ReplyText, FallsBackToTheIdThenToTheFixedLine) {
  const Value big = {{"id", "x"}, {"ok", true}, {"result", std::string(50, 'a')}};
  EXPECT_EQ(reply_text(big, 200), big.dump());
  const std::string fallback = R"({"error":"response exceeds 201 bytes; operation may have completed","id":"x","ok":false})";
  EXPECT_EQ(reply_text(Value{{"id", "x"}, {"ok", true}, {"result", std::string(300, 'a')}}, 200), fallback);
  // Not an object: the fallback has a null id.
  EXPECT_EQ(reply_text(Value::array({std::string(300, 'a')}), 200),
            R"({"error":"response exceeds 201 bytes; operation may have completed","id":null,"ok":false})");
  // An id too large for the fallback as well.
  EXPECT_EQ(reply_text(Value{{"id", std::string(300, 'i')}, {"ok", true}}, 200), kLastResortReply);
  EXPECT_EQ(kLastResortReply.size(), 57u);
}

}  // namespace
}  // namespace quorvantis::automation::budgets
