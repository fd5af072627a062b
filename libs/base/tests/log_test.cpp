#include "quorvantis/base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quorvantis::base::log {
namespace {

// What `fn` writes to standard error.
template <class F>
std::string stderr_of(F fn) {
  std::FILE* tmp = std::tmpfile();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(tmp), STDERR_FILENO);
  fn();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string out;
  std::rewind(tmp);
  for (int c; (c = std::fgetc(tmp)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(tmp);
  return out;
}

TEST(Log, StandardErrorLines) {
  const struct {
    Level level;
    const char* message;
    const char* line;
  } cases[] = {
      {Level::Error, "disk full", "ERROR quorvantis_format::autosave: disk full\n"},
      {Level::Warn, "one break\n", "WARN quorvantis_format::autosave: one break\n"},
      {Level::Info, "two breaks\n\n", "INFO quorvantis_format::autosave: two breaks\n\n"},
      {Level::Trace, "", "TRACE quorvantis_format::autosave: \n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stderr_of([&] { write(c.level, "quorvantis_format::autosave", c.message); }), c.line) << c.message;
}

TEST(Log, CaptureReplacesTheSinkAndPutsItBack) {
  std::vector<std::string> outer;
  Sink before = set_sink([&](const Record& r) { outer.emplace_back(r.message); });
  {
    testing::Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < 50; ++i) error("quorvantis_test", std::to_string(t * 100 + i));
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(capture.records().size(), 200u);
    EXPECT_TRUE(capture.contains(Level::Error, "quorvantis_test", "349"));
    EXPECT_FALSE(capture.contains(Level::Warn, "quorvantis_test", "349"));
    EXPECT_FALSE(capture.contains(Level::Error, "quorvantis_other", "349"));
  }
  warn("quorvantis_test", "after");
  EXPECT_EQ(outer, std::vector<std::string>{"after"});
  set_sink(std::move(before));
}

}  // namespace
}  // namespace quorvantis::base::log
