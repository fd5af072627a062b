#include "quorvantis/base/lru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvantis::base {
namespace {

using Cache = Lru<int, std::string>;

TEST(Lru, LeastRecentlyUsedGoesFirst) {
  Cache c({3, 1000});
  c.insert(1, "a", 10);
  c.insert(2, "b", 10);
  c.insert(3, "c", 10);
  ASSERT_NE(c.find(1), nullptr);  // 1 is now the most recent
  EXPECT_EQ(c.insert(4, "d", 10), std::vector<std::string>{"b"});
  EXPECT_EQ(c.peek(2), nullptr);
  // peek leaves the order alone: 3 is still the least recent.
  ASSERT_NE(c.peek(3), nullptr);
  EXPECT_EQ(c.insert(5, "e", 10), std::vector<std::string>{"c"});
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c.bytes(), 30u);
  EXPECT_EQ(*c.find(1), "a");
}

TEST(Lru, ByteBudget) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<std::string> gone;
    std::size_t entries;
  };
  // Held: a (40), b (30), c (20) of a 100-byte budget.
  const Case cases[] = {
      {"fits", 10, {}, 4},
      {"makes room", 30, {"a"}, 3},
      {"makes more room", 75, {"a", "b"}, 2},
      {"the whole budget", 100, {"a", "b", "c"}, 1},
      {"too large: nothing changes", 101, {}, 3},
  };
  for (const Case& k : cases) {
    Cache c({64, 100});
    c.insert(1, "a", 40);
    c.insert(2, "b", 30);
    c.insert(3, "c", 20);
    EXPECT_EQ(c.insert(4, "new", k.size), k.gone) << k.name;
    EXPECT_EQ(c.size(), k.entries) << k.name;
    EXPECT_LE(c.bytes(), 100u) << k.name;
  }
}

TEST(Lru, ReplacingAKeyAndRecountingIt) {
  Cache c({2, 100});
  c.insert(1, "a", 40);
  c.insert(2, "b", 40);
  // Replacing 1 frees its own bytes first, so b stays.
  EXPECT_EQ(c.insert(1, "A", 60), std::vector<std::string>{"a"});
  EXPECT_EQ(*c.peek(1), "A");
  EXPECT_EQ(c.bytes(), 100u);
  c.set_bytes(2, 5);
  c.set_bytes(7, 50);  // absent: nothing
  EXPECT_EQ(c.bytes(), 65u);
  EXPECT_EQ(c.clear(), (std::vector<std::string>{"b", "A"}));
  EXPECT_EQ(c.bytes(), 0u);
}

TEST(Lru, TrimKeepsTheRequestedAndTheLastEntry) {
  Cache c;  // no limits: only trim evicts
  c.insert(1, "a", 10);
  c.insert(2, "b", 10);
  c.insert(3, "c", 10);
  // 1 is kept and moves behind 3; 2 and 3 go.
  EXPECT_EQ(c.trim(15, 1), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(c.size(), 1u);
  // The last entry stays even over the budget.
  EXPECT_TRUE(c.trim(0, 9).empty());
  EXPECT_EQ(c.size(), 1u);
  c.insert(4, "d", 10);
  EXPECT_EQ(c.trim(0, 9), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace quorvantis::base
