// The rotated log file, the first preferences file and the window-state check.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "quorvantis/base/log.h"
#include "startup_files.h"
#include "test_files.h"

namespace quorvantis::app::startup_files {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

struct Folder : testing::TempFolder {
  Folder() : TempFolder("ambrelune-files") {}
};

TEST(LogRotation, ThreeLaunchesKeepThreeFiles) {
  Folder f;
  const fs::path logs = f.root / "settings" / "logs";
  for (int launch = 1; launch <= 4; ++launch) {
    auto log = open_rotated_log(logs);
    ASSERT_TRUE(log) << log.error();
    const std::string text = "launch " + std::to_string(launch);
    ASSERT_EQ(::write(log->fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(log->fd);
  }
  EXPECT_EQ(read_file(logs / "quorvantis.log"), "launch 4");
  EXPECT_EQ(read_file(logs / "quorvantis.1.log"), "launch 3");
  EXPECT_EQ(read_file(logs / "quorvantis.2.log"), "launch 2");
  EXPECT_FALSE(fs::exists(logs / "quorvantis.3.log"));
}

TEST(LogRotation, AnUncreatableFolderNamesItselfAndRenamesNothing) {
  Folder f;
  std::ofstream(f.root / "file") << "";
  auto log = open_rotated_log(f.root / "file" / "logs");
  ASSERT_FALSE(log);
  EXPECT_TRUE(log.error().starts_with((f.root / "file" / "logs").string() + ": ")) << log.error();
}

TEST(FirstPrefs, WritesTheFrenchFileOnlyWhenNothingIsThere) {
  Folder f;
  const fs::path prefs = f.root / "new" / "preferences.json";
  EXPECT_EQ(write_first_prefs(prefs), FirstPrefs::Written);
  EXPECT_EQ(read_file(prefs), R"({"interface":{"language":"fr"}})");
  EXPECT_EQ(fs::file_size(prefs), 31u);

  const struct {
    std::string what;
    std::function<void(const fs::path&)> prepare;
  } kept[] = {
      {"invalid JSON", [](const fs::path& p) { std::ofstream(p) << "{not json"; }},
       {"empty file", [](const fs::path& p) { std::ofstream(p) << ""; }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(f.root / "elsewhere.json", p); }},
  };
  for (const auto& c : kept) {
    const fs::path p = f.root / ("prefs-" + std::to_string(&c - kept) + ".json");
    c.prepare(p);
    const std::string before = fs::is_symlink(p) ? "" : read_file(p);
    EXPECT_EQ(write_first_prefs(p), FirstPrefs::Present) << c.what;
    if (fs::is_symlink(p))
      EXPECT_FALSE(fs::exists(f.root / "elsewhere.json")) << c.what;
    else
      EXPECT_EQ(read_file(p), before) << c.what;
  }
}

TEST(FirstPrefs, RacingInstancesWriteTheFileOnce) {
  Folder f;
  const fs::path prefs = f.root / "preferences.json";
  constexpr int kInstances = 8;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kInstances; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      char go;
      ::close(fds[1]);
      (void)::read(fds[0], &go, 1);
      auto r = write_first_prefs(prefs);
      ::_exit(!r ? 3 : *r == FirstPrefs::Written ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(fds[0]);
  ::close(fds[1]);  // every child starts at once
  int written = 0, failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 9;
    written += code == 0;
    failed += code > 1;
  }
  EXPECT_EQ(written, 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(read_file(prefs), std::string(kFirstPrefs));
}

std::string nested(int levels, std::string_view leaf) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "[";
  s += leaf;
  for (int i = 0; i < levels; ++i) s += "]";
  return s;
}

TEST(WindowState, FindsTheValuesThatBreakTheWindow) {
  const struct {
    std::string text;
    std::optional<std::string> problem;
  } cases[] = {
      {R"({"toolkit":{"options":{"zoom_factor":0.05}}})", "toolkit: zoom factor 0.05"},
      {R"({"toolkit":{"options":{"zoom_factor":12.0}}})", "toolkit: zoom factor 12.0"},
      {R"({"toolkit":{"options":{"zoom_factor":0.1}}})", std::nullopt},
      {R"({"toolkit":{"options":{"zoom_factor":10.0}}})", std::nullopt},
      {R"({"toolkit":{"options":{"zoom_factor":12}}})", std::nullopt},  // not a float: not checked
      {R"({"toolkit":"{\"options\":{\"zoom_factor\":20.5}}"})", "toolkit: zoom factor 20.5"},
      {R"({"other":{"options":{"zoom_factor":20.5}}})", std::nullopt},
      {R"({"memory":{"a":1000000.0}})", std::nullopt},
      {R"({"memory":{"a":1000000.5}})", "memory: value 1000000.5"},
      // JSON has no infinity; an overflowing number makes the file unreadable, left to the toolkit.
      {R"({"memory":{"a":-1e400}})", std::nullopt},
      {R"({"memory":)" + nested(63, "1.5") + "}", std::nullopt},
      {R"({"memory":)" + nested(64, "1.5") + "}", std::nullopt},
      {R"({"memory":)" + nested(65, "1.5") + "}", "memory: nested too deeply"},
      {R"({"layout":"[Window][x]\nPos=1,2", "memory":{"a":5e7}})", "memory: value 50000000.0"},
      {R"({"bad":"{not json", "memory":{"a":2.0}})", std::nullopt},
      {R"([1e9])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(window_state_problem(c.text), c.problem) << c.text;
}

TEST(WindowState, DeletesAnUnusableFileWithAWarning) {
  Folder f;
  const fs::path good = f.root / "good.json";
  const fs::path bad = f.root / "bad.json";
  std::ofstream(good) << R"({"memory":{"a":1.5}})";
  std::ofstream(bad) << R"({"toolkit":{"options":{"zoom_factor":0.05}}})";
  base::log::testing::Capture log;
  EXPECT_FALSE(check_window_state(good));
  EXPECT_FALSE(check_window_state(f.root / "missing.json"));
  EXPECT_TRUE(check_window_state(bad));
  EXPECT_TRUE(fs::exists(good));
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_TRUE(log.contains(base::log::Level::Warn, "ambrelune::ui_state",
                           "ignoring saved window layout " + bad.string() + ": toolkit: zoom factor 0.05"));
}

}  // namespace
}  // namespace quorvantis::app::startup_files
