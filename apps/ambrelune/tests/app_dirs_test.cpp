// Resolving the settings folder: override, portable marker, user folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "app_dirs.h"

namespace quorvantis::app::app_dirs {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path root = fs::temp_directory_path() / ("ambrelune-dirs-" + std::to_string(::getpid()));
  Folder() {
    fs::remove_all(root);
    fs::create_directories(root / "bin");
  }
  ~Folder() { fs::remove_all(root); }
  fs::path bin() const { return root / "bin"; }
  void touch(const std::string& name) const { std::ofstream(bin() / name) << ""; }
};

Inputs inputs(std::map<std::string, std::string> env, std::optional<fs::path> program,
              std::function<std::error_code(const fs::path&)> test = write_test) {
  Inputs in;
  in.env = [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  in.program_folder = std::move(program);
  in.write_test = std::move(test);
  return in;
}

std::error_code read_only(const fs::path&) { return std::make_error_code(std::errc::read_only_file_system); }

TEST(AppDirs, ResolvesInOrderOfPrecedence) {
  Folder f;
  f.touch("portable.txt");
  fs::create_directory(f.bin() / "Ambrelune.portable");  // a folder never counts
  const struct {
    std::string what;
    std::map<std::string, std::string> env;
    bool marker;
    std::optional<fs::path> path;
    Mode mode;
  } cases[] = {
      {"override beats the marker", {{"QUORVANTIS_CONFIG_DIR", "/o"}, {"HOME", "/h"}}, true, "/o", Mode::Override},
      {"empty override is unset", {{"QUORVANTIS_CONFIG_DIR", ""}, {"HOME", "/h"}}, false, "/h/.config/Ambrelune",
       Mode::Platform},
      {"XDG before HOME", {{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, false, "/x/Ambrelune", Mode::Platform},
      {"marker", {{"HOME", "/h"}}, true, f.bin() / "Ambrelune Data", Mode::Portable},
      {"no home", {}, false, std::nullopt, Mode::Platform},
  };
  for (const auto& c : cases) {
    const DataDir d = resolve(inputs(c.env, c.marker ? std::optional(f.bin()) : std::nullopt));
    EXPECT_EQ(d.path, c.path) << c.what;
    EXPECT_EQ(d.mode, c.mode) << c.what;
    EXPECT_FALSE(d.warning) << c.what;
  }
  EXPECT_FALSE(fs::exists("/o"));
}

TEST(AppDirs, PortableFolderIsCreatedAndLeftClean) {
  Folder f;
  fs::create_symlink(f.root / "target.txt", f.bin() / "portable.txt");
  std::ofstream(f.root / "target.txt") << "";
  const DataDir d = resolve(inputs({}, f.bin()));
  ASSERT_EQ(d.mode, Mode::Portable);
  ASSERT_TRUE(fs::is_directory(*d.path));
  EXPECT_TRUE(fs::is_empty(*d.path));
}

TEST(AppDirs, OnlyARegularFileIsAMarker) {
  Folder f;
  fs::create_directory(f.bin() / "portable.txt");
  EXPECT_EQ(resolve(inputs({{"HOME", "/h"}}, f.bin())).mode, Mode::Platform);
  f.touch("Ambrelune.portable");
  EXPECT_EQ(resolve(inputs({{"HOME", "/h"}}, f.bin())).mode, Mode::Portable);
}

TEST(AppDirs, UnwritablePortableFolderFallsBackWithAWarning) {
  Folder f;
  f.touch("portable.txt");
  f.touch("Ambrelune.portable");
  const std::string reason = std::make_error_code(std::errc::read_only_file_system).message();
  const std::string start = "portable mode (" + (f.bin() / "portable.txt").string() + " found) but " +
                            (f.bin() / "Ambrelune Data").string() + " isn't writable (" + reason +
                            "); settings are kept in ";
  const DataDir home = resolve(inputs({{"HOME", "/h"}}, f.bin(), read_only));
  EXPECT_EQ(home.mode, Mode::Platform);
  EXPECT_EQ(home.path, fs::path("/h/.config/Ambrelune"));
  EXPECT_EQ(home.warning, start + "/h/.config/Ambrelune instead");
  const DataDir nowhere = resolve(inputs({}, f.bin(), read_only));
  EXPECT_FALSE(nowhere.path);
  EXPECT_EQ(nowhere.warning, start + "nowhere (no user folder found) instead");
}

TEST(AppDirs, WriteTestReportsTheSystemError) {
  Folder f;
  std::ofstream(f.root / "file") << "";
  EXPECT_TRUE(write_test(f.root / "file" / "sub"));
  EXPECT_FALSE(write_test(f.root / "ok"));
}

}  // namespace
}  // namespace quorvantis::app::app_dirs
