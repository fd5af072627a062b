// The granted folders: path rules, escapes through links and "..", FIFOs,
// devices, the read limit, and atomic writes that leave nothing behind.

#include "quorvantis/automation/workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quorvantis::automation {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// in/ (the read root), out/ (the write root) and outside/, with links
// pointing inside and out.
struct Folders {
  fs::path base = fs::temp_directory_path() / ("qv-workspace-" + std::to_string(::getpid()));
  fs::path in = base / "in";
  fs::path out = base / "out";
  fs::path outside = base / "outside";

  Folders() {
    fs::remove_all(base);
    for (const auto& d : {in / "sub", in / "folder", out / "sub", outside}) fs::create_directories(d);
    std::ofstream(in / "a.png") << "A";
    std::ofstream(in / "sub" / "b.png") << "B";
    std::ofstream(outside / "secret") << "S";
    fs::create_symlink("a.png", in / "link_in");
    fs::create_symlink("sub", in / "link_sub");
    fs::create_symlink("../a.png", in / "sub" / "up_in");
    fs::create_symlink(outside / "secret", in / "abs_out");
    fs::create_symlink("../outside/secret", in / "dotdot_out");
    fs::create_symlink("sub/../../outside/secret", in / "deep_out");
    fs::create_symlink("../outside", in / "dir_out");
    fs::create_symlink("/proc/self/root/etc/hostname", in / "magic");
    fs::create_symlink("loop", in / "loop");
    ::mkfifo((in / "fifo").c_str(), 0600);
    {
      std::ofstream big(in / "big");
    }
    fs::resize_file(in / "big", workspace::kReadLimit + 1);
    std::ofstream(out / "old.png") << "old";
    fs::create_symlink("../outside/secret", out / "link_out");
    fs::create_symlink("../outside", out / "dir_out");
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  AuthorizedWorkspace workspace() const { return AuthorizedWorkspace::create(in.string(), out.string()).value(); }
};

TEST(RelativePath, RulesInTheirOrder) {
  const struct {
    const char* path;
    const char* reason;  // null: accepted
  } cases[] = {
      {"a/b.png", nullptr},
      {"com0.png", nullptr},
      {"console.txt", nullptr},
      {"aux2", nullptr},
      {".hidden/ é.png", nullptr},
      {"", "path is empty"},
      {"/a.png", "absolute paths are not allowed"},
      {"a\\b.png", "alternate separators are not allowed; use `/`"},
      {"/a\\b", "alternate separators are not allowed; use `/`"},
      {"C:x.png", "drive, device and stream prefixes are not allowed"},
      {"a.png:stream", "drive, device and stream prefixes are not allowed"},
      {"a//b.png", "empty path components are not allowed"},
      {"a/", "empty path components are not allowed"},
      {"./a.png", "`.` path components are not allowed"},
      {"a/../b.png", "parent traversal is not allowed"},
      {"..", "parent traversal is not allowed"},
      {"a./b.png", "path components ending in a dot or space are not allowed"},
      {"dir /b.png", "path components ending in a dot or space are not allowed"},
      {"nul", "reserved device names are not allowed"},
      {"Con.txt", "reserved device names are not allowed"},
      {"com1.png", "reserved device names are not allowed"},
      {"LPT9.tar.gz", "reserved device names are not allowed"},
      {"x/CONOUT$", "reserved device names are not allowed"},
      {"clock$.json", "reserved device names are not allowed"},
  };
  for (const auto& c : cases) {
    auto got = workspace::relative_path(c.path);
    if (!c.reason) {
      EXPECT_TRUE(got.has_value()) << c.path;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().display(), std::string("automation path rejected: ") + c.reason + ": `" + c.path + "`");
  }
}

TEST(OpenBeneath, NoLinkOrParentLeadsOutOfTheFolderWithEitherResolver) {
  Folders f;
  const int root = ::open(f.in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const struct {
    const char* path;
    const char* content;  // null: refused
  } cases[] = {
      {"a.png", "A"},          {"sub/b.png", "B"},         {"link_in", "A"},       {"link_sub/b.png", "B"},
      {"sub/up_in", "A"},      {"abs_out", nullptr},       {"dotdot_out", nullptr}, {"deep_out", nullptr},
      {"dir_out/secret", nullptr}, {"magic", nullptr},     {"loop", nullptr},      {"missing", nullptr},
  };
  for (auto resolver : {workspace::Resolver::System, workspace::Resolver::Walk}) {
    for (const auto& c : cases) {
      auto fd = workspace::open_beneath(root, c.path, O_RDONLY, 0, resolver);
      const auto which = std::string(c.path) + (resolver == workspace::Resolver::Walk ? " (walk)" : " (system)");
      if (!c.content) {
        EXPECT_FALSE(fd.has_value()) << which;
        if (fd) ::close(*fd);
        continue;
      }
      ASSERT_TRUE(fd.has_value()) << which << ": " << system_text(fd.error());
      char buf[8] = {};
      EXPECT_EQ(::read(*fd, buf, sizeof buf), 1) << which;
      EXPECT_EQ(std::string(buf), c.content) << which;
      ::close(*fd);
    }
  }
  ::close(root);
}

TEST(WorkspaceRead, ReadsBelowTheRootAndRefusesTheRest) {
  Folders f;
  const AuthorizedWorkspace ws = f.workspace();
  const struct {
    const char* path;
    const char* want;  // the content, or the error's display text ("~" prefix: its start)
  } cases[] = {
      {"a.png", "A"},
      {"link_sub/b.png", "B"},
      {"folder", "automation read path is not a regular file: `folder`"},
      {"fifo", "automation read path is not a regular file: `fifo`"},
      {"big", "I/O: automation read `big` failed (FileTooLarge): file exceeds 67108864 bytes"},
      {"missing.png", "I/O: automation read `missing.png` failed (NotFound): "},
      {"abs_out", "~I/O: automation read `abs_out` failed ("},
      {"dotdot_out", "~I/O: automation read `dotdot_out` failed ("},
      {"dir_out/secret", "~I/O: automation read `dir_out/secret` failed ("},
      {"../outside/secret", "automation path rejected: parent traversal is not allowed: `../outside/secret`"},
  };
  for (const auto& c : cases) {
    auto got = ws.read(c.path);
    const std::string want = c.want;
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), want) << c.path;
    } else if (want.starts_with("~")) {
      EXPECT_TRUE(got.error().display().starts_with(want.substr(1))) << c.path << ": " << got.error().display();
    } else if (want.ends_with(": ")) {
      EXPECT_TRUE(got.error().display().starts_with(want)) << c.path << ": " << got.error().display();
    } else {
      EXPECT_EQ(got.error().display(), want) << c.path;
    }
  }
}

TEST(WorkspaceRead, DevicesAreNotRegularFiles) {
  const AuthorizedWorkspace ws = AuthorizedWorkspace::create("/dev", std::nullopt).value();
  EXPECT_EQ(ws.read("null").error().display(), "automation read path is not a regular file: `null`");
}

TEST(WorkspaceWrite, ReplacesAtomicallyAndLeavesNothingBehind) {
  Folders f;
  const AuthorizedWorkspace ws = f.workspace();
  ASSERT_TRUE(ws.write("new.png", bytes("N")).has_value());
  ASSERT_TRUE(ws.write("old.png", bytes("replaced")).has_value());
  ASSERT_TRUE(ws.write("sub/c.png", bytes("C")).has_value());
  EXPECT_EQ(slurp(f.out / "new.png"), "N");
  EXPECT_EQ(slurp(f.out / "old.png"), "replaced");
  EXPECT_EQ(slurp(f.out / "sub" / "c.png"), "C");
  // Writing over a link replaces the link, never the file it points to.
  ASSERT_TRUE(ws.write("link_out", bytes("L")).has_value());
  EXPECT_FALSE(fs::is_symlink(f.out / "link_out"));
  EXPECT_EQ(slurp(f.out / "link_out"), "L");
  EXPECT_EQ(slurp(f.outside / "secret"), "S");

  auto missing = ws.write("new/dir/file.png", bytes("x"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().display().starts_with("I/O: automation write `new/dir/file.png` failed (NotFound): "))
      << missing.error().display();
  auto escape = ws.write("dir_out/x.png", bytes("x"));
  ASSERT_FALSE(escape.has_value());
  EXPECT_FALSE(fs::exists(f.outside / "x.png"));
  EXPECT_EQ(ws.write("/abs.png", bytes("x")).error().display(),
            "automation path rejected: absolute paths are not allowed: `/abs.png`");

  // No temporary file is left anywhere.
  for (const auto& e : fs::recursive_directory_iterator(f.base))
    EXPECT_EQ(e.path().filename().string().find(".qvsave.tmp"), std::string::npos) << e.path();
}

TEST(Workspace, RootsAreOpenedOnceAndAbsentAuthorityIsNamed) {
  Folders f;
  EXPECT_EQ(AuthorizedWorkspace::create(std::string(), std::nullopt).error().display(), "automation read root is empty");
  EXPECT_EQ(AuthorizedWorkspace::create(std::nullopt, std::string()).error().display(), "automation write root is empty");
  auto bad = AuthorizedWorkspace::create((f.in / "a.png").string(), std::nullopt);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().display().starts_with("I/O: cannot open automation read root `" + (f.in / "a.png").string() + "`: "));

  const AuthorizedWorkspace none = AuthorizedWorkspace::create(std::nullopt, std::nullopt).value();
  EXPECT_EQ(none.read("a.png").error().display(), "automation filesystem access is not granted: read authority is absent");
  EXPECT_EQ(none.write("a.png", bytes("x")).error().display(),
            "automation filesystem access is not granted: write authority is absent");
  // The path's own fault is named first.
  EXPECT_EQ(none.read("").error().display(), "automation path rejected: path is empty: ``");

  // Moving the root after start-up does not change the folder it names.
  const AuthorizedWorkspace ws = f.workspace();
  fs::rename(f.in, f.base / "moved");
  auto moved = ws.read("a.png");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(std::string(moved->begin(), moved->end()), "A");
}

}  // namespace
}  // namespace quorvantis::automation
