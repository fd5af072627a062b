#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quorvantis/base/utf8.h"

namespace quorvantis::base::utf8 {
namespace utf8_test {

const std::string kFffd = "\xEF\xBF\xBD";

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15], out += ' ';
  return out;
}

// Each input, the code points it decodes to (U+FFFD for every invalid
// subpart) and whether it is well formed.
TEST(Utf8, DecodesMaximalSubparts) {
  struct Case {
    std::string bytes;
    std::u32string code_points;
  };
  const Case cases[] = {
      {"", U""},
      {"a\x7F", U"a\x7F"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xE2\x82\xAC", U"\u20AC"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xED\x9F\xBF", U"\uD7FF"},
      // Truncated sequences are one unit each.
      {"\xE2\x82", U"\uFFFD"},
      {"\xF0\x9F\x98" "a", U"\uFFFDa"},
      {"\xE2\x82\xE2\x82\xAC", U"\uFFFD\u20AC"},
      // Bytes that start nothing are a unit each.
      {"\xFF\xFE", U"\uFFFD\uFFFD"},
      {"\x80\xBF", U"\uFFFD\uFFFD"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},         // overlong '/'
      {"\xC1\xBF", U"\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF5\x80", U"\uFFFD\uFFFD"},
      {"a\xC3", U"a\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.code_points) << hex(c.bytes);
    const bool well_formed = c.code_points.find(kReplacement) == std::u32string::npos;
    EXPECT_EQ(is_valid(c.bytes), well_formed) << hex(c.bytes);
    EXPECT_EQ(length(c.bytes), c.code_points.size()) << hex(c.bytes);
    EXPECT_EQ(replace_invalid(c.bytes), encode(c.code_points)) << hex(c.bytes);
    if (well_formed) EXPECT_EQ(encode(c.code_points), c.bytes) << hex(c.bytes);
  }
  const std::vector<std::uint8_t> span_bytes{0xC3, 0xA9, 0xFF};
  EXPECT_EQ(decode(std::span<const std::uint8_t>(span_bytes)), U"\u00E9\uFFFD");
  EXPECT_FALSE(is_valid(std::span<const std::uint8_t>(span_bytes)));
}

TEST(Utf8, FrontUnits) {
  EXPECT_EQ(decode_front("").length, 0u);
  EXPECT_FALSE(decode_front("").valid);
  const Unit euro = decode_front("\xE2\x82\xAC!");
  EXPECT_TRUE(euro.valid);
  EXPECT_EQ(euro.code_point, U'\u20AC');
  EXPECT_EQ(euro.length, 3u);
  EXPECT_EQ(valid_length("\xE2\x82\xAC!"), 3u);
  const Unit cut = decode_front("\xF0\x9F\x98");
  EXPECT_FALSE(cut.valid);
  EXPECT_EQ(cut.code_point, kReplacement);
  EXPECT_EQ(cut.length, 3u);
  EXPECT_EQ(valid_length("\xF0\x9F\x98"), 0u);
  EXPECT_TRUE(is_continuation(0x80));
  EXPECT_TRUE(is_continuation(0xBF));
  EXPECT_FALSE(is_continuation(0xC2));
  EXPECT_FALSE(is_continuation('a'));
}

TEST(Utf8, EncodesScalarValuesOnly) {
  EXPECT_EQ(encode(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  std::string out;
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    out.clear();
    append(out, c);
    EXPECT_EQ(out, kFffd) << std::uint32_t(c);
  }
}

TEST(Utf8, WhiteSpace) {
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028',
                     U'\u2029', U'\u202F', U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << std::uint32_t(c);
  for (char32_t c : {U'a', U'\x08', U'\x0E', U'\u200B', U'\uFEFF', U'\u180E', kReplacement})
    EXPECT_FALSE(is_white_space(c)) << std::uint32_t(c);
}

}  // namespace utf8_test
}  // namespace quorvantis::base::utf8
