#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "quorvantis/base/par.h"

namespace quorvantis::base::par {
namespace {

TEST(Par, EveryIndexRunsOnce) {
  std::vector<std::atomic<int>> hits(1000);
  for_each_index(hits.size(), [&](std::size_t i) { hits[i]++; });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  auto squares = map_ordered(100, [](std::size_t i) { return i * i; });
  for (std::size_t i = 0; i < squares.size(); ++i) EXPECT_EQ(squares[i], i * i);
}

TEST(Par, BandsCoverRowsIndependentlyOfThreads) {
  auto collect = [](std::int32_t y0, std::int32_t y1, std::size_t max) {
    std::mutex m;
    std::set<std::pair<int, int>> out;
    bands(y0, y1, max, [&](std::int32_t a, std::int32_t b) {
      std::lock_guard lock(m);
      out.emplace(a, b);
    });
    return out;
  };
  auto many = collect(-5, 100, 16);
  std::set<std::pair<int, int>> one;
  {
    ThreadLimit limit(1);
    EXPECT_EQ(thread_count(), 1u);
    one = collect(-5, 100, 16);
  }
  EXPECT_EQ(many, one);
  EXPECT_EQ(many.size(), 16u);
  int next = -5;
  for (auto [a, b] : many) {
    EXPECT_EQ(a, next);
    next = b;
  }
  EXPECT_EQ(next, 100);
  EXPECT_EQ(collect(0, 3, 16).size(), 3u);  // never an empty band
  EXPECT_TRUE(collect(4, 4, 16).empty());
}

TEST(Par, ChunksMutCoversTheBufferOnce) {
  struct Case {
    std::size_t size, chunk, chunks, last;
  };
  for (Case c : {Case{10, 3, 4, 1}, Case{9, 3, 3, 3}, Case{5, 0, 5, 1}, Case{4, 10, 1, 4}, Case{0, 3, 0, 0}}) {
    std::vector<int> data(c.size, 0);
    std::vector<std::atomic<std::size_t>> lengths(c.chunks);
    chunks_mut(std::span<int>(data), c.chunk, [&](std::size_t index, std::span<int> part) {
      lengths.at(index) = part.size();
      // Each chunk starts where the index says.
      std::size_t start = static_cast<std::size_t>(part.data() - data.data());
      EXPECT_EQ(start, index * std::max<std::size_t>(c.chunk, 1));
      for (int& v : part) v += 1;
    });
    for (int v : data) EXPECT_EQ(v, 1) << c.size << "/" << c.chunk;
    if (c.chunks > 0) {
      EXPECT_EQ(lengths.back().load(), c.last) << c.size << "/" << c.chunk;
    }
  }
}

// Tasks run while their maker goes on, also on a pool of one thread (the
// waiting caller runs them), and every one has ended when with_tasks returns,
// even when the maker throws.
TEST(Par, WithTasksEndsEveryTask) {
  for (std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    ThreadLimit limit(threads);
    std::vector<std::atomic<int>> done(64);
    with_tasks([&](Tasks& tasks) {
      for (std::size_t i = 0; i < done.size(); ++i) {
        tasks.run([&, i] { done[i] += 1; });
        if (i == 10) {
          tasks.wait();
          for (std::size_t k = 0; k <= 10; ++k) EXPECT_EQ(done[k].load(), 1) << threads;
        }
      }
    });
    for (const auto& d : done) EXPECT_EQ(d.load(), 1) << threads;

    std::atomic<int> ran{0};
    EXPECT_THROW(with_tasks([&](Tasks& tasks) {
                   for (int i = 0; i < 8; ++i) tasks.run([&] { ran += 1; });
                   throw std::runtime_error("maker failed");
                 }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 8) << threads;
  }
}

}  // namespace
}  // namespace quorvantis::base::par
