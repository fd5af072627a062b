#include "quorvantis/platform/process.h"

#include <gtest/gtest.h>

#include "support.h"

namespace quorvantis::platform {
namespace {

using Argv = std::vector<std::string>;

TEST(SystemRunner, PassesInputAndOutputBothLargerThanAPipe) {
  // Both directions at once: a runner that wrote all input before reading
  // would deadlock once cat's output fills the pipe.
  Bytes input(3 << 20);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7);
  auto r = system_runner()->run(Argv{"cat"}, input, RunOptions{});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->output, input);
}

TEST(SystemRunner, OutcomesOfFailingPrograms) {
  struct Case {
    const char* what;
    Argv argv;
    RunOptions options;
    int status;           // when it runs to the end
    const char* failure;  // part of the error text otherwise
  };
  RunOptions short_deadline;
  short_deadline.deadline = std::chrono::milliseconds(200);
  RunOptions small_output;
  small_output.max_output = 10;
  const Case cases[] = {
      {"exit status", {"sh", "-c", "exit 3"}, {}, 3, nullptr},
      {"killed by a signal", {"sh", "-c", "kill -9 $$"}, {}, -1, nullptr},
      {"input refused", {"true"}, {}, 0, nullptr},
      {"missing program", {"qv-no-such-program"}, {}, 0, "cannot start `qv-no-such-program`"},
      {"deadline", {"sleep", "30"}, short_deadline, 0, "did not finish in time"},
      {"too much output", {"sh", "-c", "echo 0123456789abcdef"}, small_output, 0, "wrote more than 10 bytes"},
  };
  const Bytes input(1 << 20, 'x');
  for (const auto& c : cases) {
    auto r = system_runner()->run(c.argv, input, c.options);
    if (c.failure) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_NE(r.error().find(c.failure), std::string::npos) << c.what << ": " << r.error();
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(r->status, c.status) << c.what;
    }
  }
}

TEST(SystemRunner, UncapturedOutputIgnoresABackgroundCopyHoldingIt) {
  // Like xclip -i, the program leaves a child behind that keeps its output
  // open; the run ends with the program itself.
  RunOptions options;
  options.capture_output = false;
  options.deadline = std::chrono::seconds(20);
  auto r = system_runner()->run(Argv{"sh", "-c", "sleep 3 & exit 0"}, {}, options);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 0);
}

TEST(SystemRunner, FindsProgramsOnPath) {
  testing::TempDir dir;
  testing::write_script(dir.path(), "qv-stub-tool", "exit 0");
  EXPECT_FALSE(system_runner()->has_program("qv-stub-tool"));
  testing::PathPrefix prefix(dir.path());
  EXPECT_TRUE(system_runner()->has_program("qv-stub-tool"));
  EXPECT_TRUE(system_runner()->has_program("sh"));
}

}  // namespace
}  // namespace quorvantis::platform
