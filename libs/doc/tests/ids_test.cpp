#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/json_writer.h"
#include "quorvantis/doc/ids.h"

namespace quorvantis::doc {
namespace {

// Each test runs in a process of its own, so the counter starts fresh.
TEST(Ids, LayersAndDocumentsShareOneCounterStartingAtOne) {
  DocId doc = DocId::draw();
  LayerId layer = LayerId::draw();
  EXPECT_EQ(doc.value, 1u);
  EXPECT_EQ(layer.value, 2u);
  EXPECT_EQ(draw_id(), 3u);
}

TEST(Ids, RaisingNeverMovesTheCounterBack) {
  std::uint64_t first = draw_id();
  raise_id_counter(first - 1);
  EXPECT_EQ(draw_id(), first + 1);
  raise_id_counter(first + 1);  // already at first + 2
  EXPECT_EQ(draw_id(), first + 2);
  raise_id_counter(500);
  EXPECT_EQ(LayerId::draw().value, 501u);
}

TEST(Ids, ConcurrentDrawsAreDistinct) {
  std::vector<std::uint64_t> all;
  std::mutex m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      std::vector<std::uint64_t> mine;
      for (int i = 0; i < 1000; ++i) mine.push_back(draw_id());
      std::lock_guard lock(m);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();
  std::unordered_set<std::uint64_t> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size());
}

TEST(Ids, PrintedAndJsonForms) {
  EXPECT_EQ(base::debug_text(LayerId{12}), "LayerId(12)");
  EXPECT_EQ(base::debug_text(DocId{3}), "DocId(3)");
  EXPECT_EQ(*base::json::to_json_text(LayerId{12}), "12");
  std::unordered_set<LayerId> set{LayerId{1}, LayerId{1}, LayerId{2}};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace quorvantis::doc
