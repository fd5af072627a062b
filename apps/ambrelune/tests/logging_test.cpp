// The log filter, its matching, the line format and the log-file writer.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "logging.h"
#include "test_files.h"

namespace quorvantis::app::logging {
namespace {

namespace fs = std::filesystem;
using base::log::Level;

using testing::read_file;

struct TempFile {
  fs::path path = fs::temp_directory_path() / ("ambrelune-log-" + std::to_string(::getpid()) + ".log");
  int open() const { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }
  ~TempFile() { fs::remove(path); }
};

TEST(LogFilter, ParsesDefaultsLevelsAndDirectives) {
  const struct {
    std::optional<std::string_view> text;
    Filter want;
    LevelFilter max;
  } cases[] = {
      {std::nullopt, {LevelFilter::Warn, {{"quorvantis*", LevelFilter::Info}}}, LevelFilter::Info},
      {"  \t", {LevelFilter::Warn, {{"quorvantis*", LevelFilter::Info}}}, LevelFilter::Info},
      {"debug", {LevelFilter::Debug, {}}, LevelFilter::Debug},
      {"quorvantis_engine", {LevelFilter::Error, {{"quorvantis_engine", LevelFilter::Trace}}}, LevelFilter::Trace},
      {"a=loud, =info, ,, b = WARN ", {LevelFilter::Error, {{"b", LevelFilter::Warn}}}, LevelFilter::Warn},
      {"info,off", {LevelFilter::Off, {}}, LevelFilter::Off},
  };
  for (const auto& c : cases) {
    const Filter f = parse_filter(c.text);
    EXPECT_EQ(f, c.want) << (c.text ? *c.text : "<unset>");
    EXPECT_EQ(f.max_level(), c.max) << (c.text ? *c.text : "<unset>");
  }
}

TEST(LogFilter, MatchesByPrefixNameAndLongestDirective) {
  const struct {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool passes;
  } cases[] = {
      {"", Level::Info, "quorvantis_engine::jobs", true},
      {"", Level::Info, "ambrelune::app_dirs", false},
      {"", Level::Warn, "anything", true},
      {"quorvantis_engine", Level::Trace, "quorvantis_engine::jobs", true},
      {"quorvantis_engine", Level::Warn, "ambrelune", false},
      {"quorvantis*=debug,quorvantis_engine=warn", Level::Debug, "quorvantis_engine::jobs", false},
      {"quorvantis*=debug,quorvantis_engine=warn", Level::Debug, "quorvantis_ui::theme", true},
      {"quorvantis_ui=info,quorvantis_ui=debug", Level::Debug, "quorvantis_ui", true},
      {"quorvantis_ui=debug", Level::Debug, "quorvantis_ui", true},
      {"quorvantis_ui=debug", Level::Debug, "quorvantis_ui::theme", true},
      {"quorvantis_ui=debug", Level::Debug, "quorvantis_uix", false},
      {"quorvantis_ui*=debug", Level::Debug, "quorvantis_uix", true},
      {"quorvantis_ui*=debug", Level::Debug, "quorvantis_ui::theme", true},
      {"off", Level::Error, "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_filter(c.filter).enabled(c.level, c.target), c.passes) << c.filter << " / " << c.target;
}

TEST(LogLine, FormatsTimeLevelThreadAndMessage) {
  using namespace std::chrono;
  const auto t = sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7} + nanoseconds{89'999'999};
  EXPECT_EQ(format_line(t, Level::Warn, "main", "ambrelune", "hello\n"),
            "2026-03-04T05:06:07.089Z WARN  [main] ambrelune: hello\n");
  EXPECT_EQ(format_line(t, Level::Error, "?", "t", "two\n\n"), "2026-03-04T05:06:07.089Z ERROR [?] t: two\n\n");
  EXPECT_EQ(format_time(system_clock::time_point{} - seconds{5}), "1970-01-01T00:00:00.000Z");
}

TEST(LogLine, NamesTheMainThreadAndUnnamedWorkers) {
  EXPECT_EQ(current_thread_name(), "main");
  std::string worker, named;
  std::thread([&] { worker = current_thread_name(); }).join();
  std::thread([&] {
    pthread_setname_np(pthread_self(), "autosave");
    named = current_thread_name();
  }).join();
  EXPECT_EQ(worker, "?");
  EXPECT_EQ(named, "autosave");
}

TEST(LogSink, HoldsTheFirst512LinesAndCountsTheDropped) {
  TempFile file;
  Sink sink;
  for (int i = 0; i < 600; ++i) sink.push("line " + std::to_string(i) + "\n");
  EXPECT_EQ(sink.pending(), 512u);
  sink.attach(file.open());
  sink.push("after\n");
  std::string want;
  for (int i = 0; i < 512; ++i) want += "line " + std::to_string(i) + "\n";
  want += "88 earlier log lines were dropped before the log file was opened\nafter\n";
  EXPECT_EQ(read_file(file.path), want);
}

TEST(LogSink, StopsAtTheLimitWithOneClosingLine) {
  struct Case {
    std::uint64_t limit;
    std::vector<std::size_t> lines;
    std::size_t written_lines;  // how many lines reach the file before the limit line
    bool stopped;
  };
  const Case cases[] = {
      {kFileLimit, {kFileLimit - 10, 10, 1}, 2, true},  // the line ending exactly at the limit is kept
      {kFileLimit, {kFileLimit - 10, 11, 1}, 1, true},
      {100, {50, 40}, 2, false},
  };
  for (const auto& c : cases) {
    TempFile file;
    Sink sink(c.limit);
    sink.attach(file.open());
    std::string want;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string line(c.lines[i] - 1, 'x');
      sink.append(line + "\n");
      if (i < c.written_lines) want += line + "\n";
    }
    if (c.stopped)
      want += "log file reached " + std::to_string(c.limit) + " bytes; later records go to standard error only\n";
    const std::string got = read_file(file.path);
    EXPECT_EQ(got.size(), want.size()) << c.limit;
    EXPECT_TRUE(got == want) << "limit " << c.limit << " lines " << c.lines.size();
    EXPECT_EQ(sink.stopped(), c.stopped);
  }
}

TEST(LogSink, AFailingWriteClosesTheFileSilently) {
  Sink sink;
  sink.attach(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(sink.attached());
  sink.append("lost\n");
  EXPECT_FALSE(sink.attached());
  EXPECT_TRUE(sink.stopped());
}

TEST(Logger, WritesPassingRecordsOnly) {
  TempFile file;
  Logger logger(parse_filter("warn"));
  logger.sink().attach(file.open());
  logger.log({Level::Info, "quorvantis_engine", "dropped"});
  logger.log({Level::Warn, "ambrelune", "kept"});
  const std::string text = read_file(file.path);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find(" WARN  [main] ambrelune: kept\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvantis::app::logging
