#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quorvantis/base/hash.h"

namespace quorvantis::base {
namespace {

constexpr std::uint64_t kK0 = 0x0706050403020100ull;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ull;

std::uint64_t sip24(const std::vector<std::uint8_t>& msg) {
  SipHasher h(2, 4, kK0, kK1);
  h.write(msg);
  return h.finish();
}

TEST(SipHash, ReferenceVectorsOfTheTwoFourForm) {
  // Key 00..0f, message 00..(n-1), from the SipHash paper's test vectors.
  std::vector<std::uint8_t> msg;
  EXPECT_EQ(sip24(msg), 0x726fdb47dd0e0e31ull);
  for (std::uint8_t i = 0; i < 15; ++i) msg.push_back(i);
  EXPECT_EQ(sip24(msg), 0xa129ca6149be45e5ull);
}

TEST(SipHash, IncrementalWritesEqualOneShot) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 37; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  std::uint64_t whole = siphash13(bytes);
  for (std::size_t cut : {0u, 1u, 7u, 8u, 9u, 20u, 37u}) {
    SipHasher13 h;
    h.write(std::span(bytes).first(cut));
    h.write(std::span(bytes).subspan(cut));
    EXPECT_EQ(h.finish(), whole) << cut;
  }
  SipHasher13 a;
  a.write_str("ab");
  SipHasher13 b;
  b.write(std::vector<std::uint8_t>{'a', 'b', 0xff});
  EXPECT_EQ(a.finish(), b.finish());
}

TEST(Fnv1a, KnownValues) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

}  // namespace
}  // namespace quorvantis::base
