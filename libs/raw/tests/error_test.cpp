#include <gtest/gtest.h>

#include "quorvantis/raw/error.h"

namespace quorvantis::raw {
namespace {

TEST(RawLimits, ChecksInOrderWithStrictLimits) {
  struct Case {
    std::uint64_t w, h, bytes;
    std::optional<error::RawErrorKind> kind;
    std::string text;
  };
  const Case cases[] = {
      {262144, 4096, 2, std::nullopt, ""},  // exactly 2^30 pixels
      {262144, 4097, 2, error::RawErrorKind::ExceedsLimits, "1074003968 pixels exceed 1073741824"},
      {262145, 1, 2, error::RawErrorKind::ExceedsLimits, "dimensions 262145x1 exceed 262144x262144"},
      {0, 5, 2, error::RawErrorKind::Malformed, "zero-sized image 0x5"},
      {0, 300000, 2, error::RawErrorKind::Malformed, "zero-sized image 0x300000"},
      {32768, 32768, 8, std::nullopt, ""},  // 8 GiB exactly
      {32768, 32768, 9, error::RawErrorKind::ExceedsLimits, "9663676416 bytes exceed 8589934592"},
      {20000, 20000, 22, error::RawErrorKind::ExceedsLimits, "8800000000 bytes exceed 8589934592"},
      {2, 2, UINT64_MAX, error::RawErrorKind::ExceedsLimits, "18446744073709551615 bytes exceed 8589934592"},
  };
  for (const Case& c : cases) {
    auto r = Limits{}.check(c.w, c.h, c.bytes);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bytes);
    if (!c.kind) {
      EXPECT_TRUE(r.has_value());
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), *c.kind);
    EXPECT_EQ(r.error().message(), c.text);
  }
}

TEST(RawError, DisplayTextsAndKindNames) {
  EXPECT_EQ(RawError::not_raw().text(), "not a camera raw file");
  EXPECT_EQ(RawError::unsupported("ORF: non-Bayer CFA").text(), "unsupported camera raw: ORF: non-Bayer CFA");
  EXPECT_EQ(RawError::malformed("x").text(), "malformed camera raw: x");
  EXPECT_EQ(RawError::exceeds_limits("y").text(), "camera raw exceeds limits: y");
  EXPECT_EQ(kind_name(RawKind::Dng), "DNG");
  EXPECT_EQ(kind_name(RawKind::TiffEp), "TIFF/EP raw");
  EXPECT_EQ(kind_name(RawKind::Unrecognised), "camera raw");
  EXPECT_EQ(static_cast<int>(RawKind::Unrecognised), 255);
}

}  // namespace
}  // namespace quorvantis::raw
