#include "quorvantis/format/atomic.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/format/bundle.h"
#include "quorvantis/format/file_read.h"
#include "store_fixture.h"

namespace quorvantis::format {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class TempDir {
 public:
  TempDir() {
    static int n = 0;
    path_ = fs::temp_directory_path() / ("qv_atomic_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

enum class Op { WriteNew, Rename, Remove, SyncDir, CopyPermissions };

// The real file system with operations made to fail: each fault fails its
// operation `times` times with `err`, then lets the real one run. A failing
// write_new can leave half of the bytes behind, as a write cut short by a
// full disk does.
struct Fault {
  Op op;
  int err;
  int times = 1000;
};

class FaultyFs final : public AtomicFs {
 public:
  FaultyFs(std::vector<Fault> faults, bool leave_partial = false)
      : faults_(std::move(faults)), leave_partial_(leave_partial) {}
  FaultyFs(Op op, int err, int times = 1000, bool leave_partial = false)
      : FaultyFs(std::vector<Fault>{{op, err, times}}, leave_partial) {}

  int calls(Op op) const { return calls_[static_cast<int>(op)]; }

  IoResult write_new(const fs::path& p, std::span<const std::uint8_t> b) override {
    if (auto e = fails(Op::WriteNew)) {
      if (leave_partial_) (void)real_.write_new(p, b.first(b.size() / 2));
      return std::unexpected(*e);
    }
    return real_.write_new(p, b);
  }
  IoResult rename(const fs::path& a, const fs::path& b) override {
    if (auto e = fails(Op::Rename)) return std::unexpected(*e);
    return real_.rename(a, b);
  }
  IoResult remove(const fs::path& p) override {
    if (auto e = fails(Op::Remove)) return std::unexpected(*e);
    return real_.remove(p);
  }
  IoResult sync_dir(const fs::path& p) override {
    if (auto e = fails(Op::SyncDir)) return std::unexpected(*e);
    return real_.sync_dir(p);
  }
  IoResult copy_permissions(const fs::path& a, const fs::path& b) override {
    if (auto e = fails(Op::CopyPermissions)) return std::unexpected(*e);
    return real_.copy_permissions(a, b);
  }

 private:
  std::optional<IoError> fails(Op op) {
    ++calls_[static_cast<int>(op)];
    for (Fault& f : faults_)
      if (f.op == op && f.times > 0) {
        --f.times;
        return IoError::from_errno(f.err);
      }
    return std::nullopt;
  }

  RealFs real_;
  std::vector<Fault> faults_;
  bool leave_partial_;
  int calls_[5] = {};
};

// Every step made to fail in turn: the destination keeps its old content
// (or stays absent), no temporary file is left, and the message says why.
TEST(AtomicWrite, FailureAtEveryStepLeavesTheDestinationWhole) {
  struct Case {
    const char* what;
    Op op;
    int err;
    bool partial;
    std::optional<std::string> message;  // none: the failure is ignored and the write succeeds
    std::errc kind = std::errc{};
  };
  const std::string note = "; the original file was not changed";
  const Case cases[] = {
      {"write denied", Op::WriteNew, EACCES, false, "the folder {dir} is not writable (Permission denied)" + note,
       std::errc::permission_denied},
      {"read-only volume", Op::WriteNew, EROFS, false,
       "the folder {dir} is not writable (Read-only file system)" + note, std::errc::read_only_file_system},
      {"disk full mid-write", Op::WriteNew, ENOSPC, true, "the disk is full (No space left on device)" + note,
       std::errc::no_space_on_device},
      {"other write error", Op::WriteNew, EIO, true, "Input/output error" + note, std::errc::io_error},
      {"rename across volumes", Op::Rename, EXDEV, false,
       "the temporary file is on a different volume than the destination (Invalid cross-device link)" + note,
       std::errc::cross_device_link},
      {"rename refused", Op::Rename, EACCES, false, "the file is locked or read-only (Permission denied)" + note,
       std::errc::permission_denied},
      {"other rename error", Op::Rename, EBUSY, false, "Device or resource busy" + note,
       std::errc::device_or_resource_busy},
      {"permissions not copied", Op::CopyPermissions, EPERM, false, std::nullopt},
      {"folder not flushed", Op::SyncDir, EIO, false, std::nullopt},
  };
  for (const Case& c : cases) {
    for (bool existing : {true, false}) {
      TempDir dir;
      fs::path target = dir / "doc.qorvix";
      if (existing) put(target, "old content");
      FaultyFs faulty(c.op, c.err, 1000, c.partial);
      IoResult r = atomic_write_with(faulty, 0, 0, target, bytes_of("new content"));
      if (!c.message) {
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().text;
        EXPECT_EQ(slurp(target), "new content") << c.what;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.qorvix"}) << c.what;
        continue;
      }
      ASSERT_FALSE(r.has_value()) << c.what;
      std::string expected = "cannot save " + target.string() + ": " + *c.message;
      if (auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path().string());
      EXPECT_EQ(r.error().text, expected) << c.what;
      EXPECT_TRUE(r.error().is(c.kind)) << c.what;
      if (existing) {
        EXPECT_EQ(slurp(target), "old content") << c.what;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.qorvix"}) << c.what;
      } else {
        EXPECT_TRUE(names_in(dir.path()).empty()) << c.what;
      }
    }
  }
}

// When even removing the cut-short temporary file fails, the temporary file
// stays behind, but the destination is still untouched.
TEST(AtomicWrite, FailedCleanupStillLeavesTheDestinationWhole) {
  TempDir dir;
  fs::path target = dir / "doc.qorvix";
  put(target, "old content");
  FaultyFs faulty({{Op::WriteNew, ENOSPC}, {Op::Remove, EIO}}, true);
  ASSERT_FALSE(atomic_write_with(faulty, 0, 0, target, bytes_of("new content")));
  EXPECT_EQ(faulty.calls(Op::Remove), 1);
  EXPECT_EQ(slurp(target), "old content");
  auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".doc.qorvix.") && names[0].ends_with(".qvsave.tmp")) << names[0];
}

// Eight temporary names are tried: the eighth may still be free.
TEST(AtomicWrite, TemporaryNameCollisions) {
  TempDir dir;
  fs::path target = dir / "a.txt";
  const struct {
    int taken;
    const char* content;
    bool fails;
  } cases[] = {{7, "x", false}, {8, "y", true}};
  for (const auto& c : cases) {
    FaultyFs faulty(Op::WriteNew, EEXIST, c.taken);
    IoResult r = atomic_write_with(faulty, 0, 0, target, bytes_of(c.content));
    EXPECT_EQ(faulty.calls(Op::WriteNew), 8) << c.taken;
    EXPECT_EQ(r.has_value(), !c.fails) << c.taken;
    if (!r) {
      EXPECT_EQ(r.error().text, dir.path().string() + ": could not create a temporary file");
      EXPECT_TRUE(r.error().is(std::errc::file_exists));
    }
    EXPECT_EQ(slurp(target), "x") << c.taken;  // written by the first case, kept by the second
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
  }
}

TEST(AtomicWrite, RenameRetriesOnlyWhenAskedAndOnlyForPermission) {
  TempDir dir;
  fs::path target = dir / "a.txt";
  FaultyFs twice(Op::Rename, EACCES, 2);
  ASSERT_TRUE(atomic_write_with(twice, 1, 2, target, bytes_of("x")));
  EXPECT_EQ(twice.calls(Op::Rename), 3);

  FaultyFs busy(Op::Rename, EBUSY, 1);
  EXPECT_FALSE(atomic_write_with(busy, 0, 5, target, bytes_of("y")));
  EXPECT_EQ(busy.calls(Op::Rename), 1);
  EXPECT_EQ(slurp(target), "x");
}

TEST(AtomicWrite, CreatesFoldersAndKeepsPermissions) {
  TempDir dir;
  fs::path deep = dir / "a/b/c/file.bin";
  ASSERT_TRUE(atomic_write(deep, bytes_of("1")));
  EXPECT_EQ(slurp(deep), "1");

  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  ASSERT_EQ(::chmod(deep.c_str(), 0600), 0);
  ASSERT_TRUE(atomic_write(deep, bytes_of("2")));
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(deep), "2");

  // A folder that cannot be made (a file stands in its way).
  IoResult r = atomic_write(dir / "a/b/c/file.bin/inner", bytes_of("3"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("cannot create the folder " + (dir / "a/b/c/file.bin").string() + ": "))
      << r.error().text;
}

TEST(AtomicWrite, PathsWithoutAFileName) {
  for (const char* p : {"", "/", ".", "a/..", "a/b/.."}) {
    IoResult r = atomic_write(p, bytes_of("x"));
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().text, std::string(p) + ": not a file path");
    EXPECT_TRUE(r.error().is(std::errc::invalid_argument));
  }
}

TEST(AtomicWrite, DestinationIsAFolder) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  IoResult r = atomic_write(dir / "sub", bytes_of("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("cannot save " + (dir / "sub").string() + ": "));
  EXPECT_TRUE(r.error().text.ends_with("the original file was not changed"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST(AtomicWrite, SymbolicLinks) {
  TempDir dir;
  fs::create_directories(dir / "outside");
  fs::create_directories(dir / "bundle");
  put(dir / "outside/target.txt", "precious");
  fs::create_symlink(dir / "outside/target.txt", dir / "bundle/link.txt");

  // An ordinary save writes through the link and keeps it.
  ASSERT_TRUE(atomic_write(dir / "bundle/link.txt", bytes_of("through")));
  EXPECT_TRUE(fs::is_symlink(dir / "bundle/link.txt"));
  EXPECT_EQ(slurp(dir / "outside/target.txt"), "through");

  // Inside a bundle folder the link itself is replaced; the file it pointed
  // to stays as it was.
  ASSERT_TRUE(atomic_write(dir / "bundle/link.txt", bytes_of("inside"), Links::Replace));
  EXPECT_FALSE(fs::is_symlink(dir / "bundle/link.txt"));
  EXPECT_EQ(slurp(dir / "bundle/link.txt"), "inside");
  EXPECT_EQ(slurp(dir / "outside/target.txt"), "through");

  // A dangling link is replaced by a regular file.
  fs::create_symlink(dir / "nowhere/missing.txt", dir / "dangling.txt");
  ASSERT_TRUE(atomic_write(dir / "dangling.txt", bytes_of("d")));
  EXPECT_FALSE(fs::is_symlink(dir / "dangling.txt"));
  EXPECT_EQ(slurp(dir / "dangling.txt"), "d");
}

// More pieces than one gathered write takes, empty ones among them, land in
// order; the test double without a pieces method gets them joined.
TEST(AtomicWrite, PiecesLandInOrder) {
  std::vector<std::vector<std::uint8_t>> parts;
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 3000; ++i) {
    parts.emplace_back(static_cast<std::size_t>(i % 5 == 0 ? 0 : i % 97 + 1), static_cast<std::uint8_t>(i));
    expected.insert(expected.end(), parts.back().begin(), parts.back().end());
  }
  std::vector<std::span<const std::uint8_t>> pieces(parts.begin(), parts.end());
  TempDir dir;
  const fs::path target = dir.path() / "out.bin";
  ASSERT_TRUE(atomic_write_pieces(target, pieces));
  auto back = read_file_with(target, 1 << 20);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, expected);

  struct Recording final : AtomicFs {
    RealFs real;
    std::vector<std::uint8_t> written;
    IoResult write_new(const fs::path& path, std::span<const std::uint8_t> bytes) override {
      written.assign(bytes.begin(), bytes.end());
      return real.write_new(path, bytes);
    }
    IoResult rename(const fs::path& from, const fs::path& to) override { return real.rename(from, to); }
    IoResult remove(const fs::path& path) override { return real.remove(path); }
    IoResult sync_dir(const fs::path& folder) override { return real.sync_dir(folder); }
    IoResult copy_permissions(const fs::path& from, const fs::path& to) override {
      return real.copy_permissions(from, to);
    }
  } recording;
  ASSERT_TRUE(atomic_write_pieces_with(recording, 0, 0, dir.path() / "joined.bin", pieces));
  EXPECT_EQ(recording.written, expected);
}

TEST(AtomicWrite, TemporaryNames) {
  std::string pid = std::to_string(::getpid());
  std::string a = temp_name("doc.qorvix");
  std::string b = temp_name("doc.qorvix");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(".doc.qorvix." + pid + "-"));
  EXPECT_TRUE(a.ends_with(".qvsave.tmp"));

  std::string long_ascii(100, 'n');
  EXPECT_TRUE(temp_name(long_ascii).starts_with("." + std::string(64, 'n') + "." + pid + "-"));

  // 80 three-byte characters make a valid 240-byte name; the copied prefix
  // stops at 128 bytes, on a character boundary (42 characters).
  std::string kana;
  for (int i = 0; i < 80; ++i) kana += "\xE3\x81\x82";
  std::string t = temp_name(kana);
  EXPECT_TRUE(t.starts_with("." + kana.substr(0, 126) + "." + pid + "-"));
  EXPECT_LE(t.size(), 255u);

  // Saving under that name works.
  TempDir dir;
  ASSERT_TRUE(atomic_write(dir / kana, bytes_of("k")));
  EXPECT_EQ(slurp(dir / kana), "k");
}

// A process that runs until killed.
class RunningProcess {
 public:
  RunningProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~RunningProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

TEST(AtomicWrite, TemporaryNamesReadBack) {
  const std::string long_name(100, 'n');
  struct Case {
    std::string candidate;
    std::string file_name;
    std::optional<std::int64_t> writer;
  } cases[] = {
      {".doc.qorvix.123-4.qvsave.tmp", "doc.qorvix", 123},
      {".doc.qorvix.123-4.qvsave.tmp", "other.qorvix", std::nullopt},
      {".doc.qorvix.123-4.qvsave.tmp", "doc.qorvi", std::nullopt},
      {".doc.qorvix.123-.qvsave.tmp", "doc.qorvix", std::nullopt},
      {".doc.qorvix.-123-4.qvsave.tmp", "doc.qorvix", std::nullopt},
      {".doc.qorvix.12x-4.qvsave.tmp", "doc.qorvix", std::nullopt},
      {".doc.qorvix.123-4.qvsave.tmp.bak", "doc.qorvix", std::nullopt},
      {"doc.qorvix.123-4.qvsave.tmp", "doc.qorvix", std::nullopt},
      {"." + std::string(64, 'n') + ".77-0.qvsave.tmp", long_name, 77},
      {temp_name("a b.png"), "a b.png", ::getpid()},
  };
  for (const Case& c : cases) EXPECT_EQ(temp_name_writer(c.candidate, c.file_name), c.writer) << c.candidate;

  // For any file name.
  struct Any {
    std::string candidate;
    std::optional<std::int64_t> writer;
  } any[] = {
      {".doc.qorvix.123-4.qvsave.tmp", 123},
      {".a.b.c.9-0.qvsave.tmp", 9},
      {"." + std::string(64, 'n') + ".77-0.qvsave.tmp", 77},
      {"." + std::string(65, 'n') + ".77-0.qvsave.tmp", std::nullopt},  // longer than any prefix we make
      {"..5-0.qvsave.tmp", std::nullopt},
      {".doc.5.qvsave.tmp", std::nullopt},
      {".5-0.qvsave.tmp", std::nullopt},
  };
  for (const Any& c : any) EXPECT_EQ(temp_name_writer(c.candidate), c.writer) << c.candidate;
}

// Saves killed before their rename leave their temporary file: the next
// save or load of the file removes those whose writer is gone, and only those.
TEST(AtomicWrite, LeftoversOfKilledSavesAreRemoved) {
  RunningProcess live;
  const std::string gone = std::to_string(qv_store::ended_process());
  const std::string own = std::to_string(::getpid());
  const std::string running = std::to_string(live.pid());
  struct Case {
    std::string name;
    bool kept;
  } cases[] = {
      {".doc.qorvix." + gone + "-0.qvsave.tmp", false},
      {".doc.qorvix." + gone + "-17.qvsave.tmp", false},
      {".doc.qorvix." + own + "-3.qvsave.tmp", true},      // this process may be writing it
      {".doc.qorvix." + running + "-0.qvsave.tmp", true},  // so may another live one
      {".other.qorvix." + gone + "-0.qvsave.tmp", true},   // another file's
      {".doc.qorvix." + gone + "-x.qvsave.tmp", true},     // not a name we make
      {"doc.qorvix." + gone + "-0.qvsave.tmp", true},
  };
  for (int round = 0; round < 3; ++round) {
    TempDir dir;
    for (const Case& c : cases) put(dir / c.name, "partial");
    // A folder under such a name is no leftover of ours.
    const std::string folder = ".doc.qorvix." + gone + "-99.qvsave.tmp";
    fs::create_directories(dir / folder / "inside");
    if (round == 0) {
      ASSERT_TRUE(atomic_write(dir / "doc.qorvix", bytes_of("new")));
      EXPECT_EQ(slurp(dir / "doc.qorvix"), "new");
    } else if (round == 1) {
      put(dir / "doc.qorvix", "old");
      EXPECT_FALSE(load_path_with(dir / "doc.qorvix", LoadOptions{}));  // not a bundle, yet cleaned beside
    } else {
      EXPECT_EQ(remove_stale_temp_files(dir / "doc.qorvix"), 2u);
    }
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(dir / folder / "inside"));
  }
}

// ---- whole-file reads ----

TEST(FileRead, WholeFilesInAnyChunkSize) {
  TempDir dir;
  std::string text(100000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  put(dir / "f", text);
  put(dir / "empty", "");
  for (std::uint64_t chunk : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4096}, kReadChunk}) {
    auto r = read_file_with(dir / "f", chunk);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r->begin(), r->end()), text);
  }
  auto e = read_file_with(dir / "empty", 0);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->empty());

  auto missing = read_file_with(dir / "nope", 1);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(std::errc::no_such_file_or_directory));
  EXPECT_FALSE(read_file_with(dir.path(), 1));  // a folder
}

// Small files take the plain read; a large one (sparse here) is read in
// parallel ranges, every range landing at its place.
TEST(FileRead, WholeFileSmallAndLarge) {
  TempDir dir;
  put(dir / "small", "abc");
  auto small = read_whole_file(dir / "small");
  ASSERT_TRUE(small);
  EXPECT_EQ(std::string(small->bytes().begin(), small->bytes().end()), "abc");

  const std::uint64_t size = 70'000'003;  // past the parallel threshold, not a whole range
  const std::vector<std::uint64_t> marks = {0, 8'388'607, 8'388'608, 33'554'432, size - 1};
  {
    std::ofstream out(dir / "large", std::ios::binary);
    for (std::uint64_t at : marks) {
      out.seekp(static_cast<std::streamoff>(at));
      out.put(static_cast<char>(at % 251 + 1));
    }
  }
  ASSERT_EQ(fs::file_size(dir / "large"), size);
  auto large = read_whole_file(dir / "large");
  ASSERT_TRUE(large);
  ASSERT_EQ(large->bytes().size(), size);
  for (std::uint64_t at : marks) EXPECT_EQ(large->bytes()[at], at % 251 + 1) << at;
  EXPECT_EQ(large->bytes()[size / 2], 0);

  EXPECT_TRUE(read_whole_file(dir / "nope").error().is(std::errc::no_such_file_or_directory));
}

TEST(FileRead, UpToALimitReadsOneByteMoreAtMost) {
  TempDir dir;
  put(dir / "f", std::string(1000, 'x'));
  for (auto [limit, expected] :
       {std::pair<std::uint64_t, std::size_t>{0, 1}, {10, 11}, {999, 1000}, {1000, 1000}, {5000, 1000}}) {
    auto r = read_file_up_to(dir / "f", limit, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), expected) << limit;
    EXPECT_LE(r->capacity(), limit + 1) << limit;
  }
}

TEST(FileRead, BufferForAndSizeTexts) {
  EXPECT_EQ(size_text(0), "0 bytes");
  EXPECT_EQ(size_text(999), "999 bytes");
  EXPECT_EQ(size_text(1000), "1.00 KB");
  EXPECT_EQ(size_text(1'500'000'000), "1.50 GB");
  EXPECT_EQ(size_text(999'999), "1000.00 KB");
  EXPECT_EQ(size_text(1'000'000'000'000'000'000ull), "1000000.00 TB");

  auto ok = buffer_for(12345);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->empty());
  EXPECT_GE(ok->capacity(), 12345u);

  auto too_big = buffer_for(1'000'000'000'000'000'000ull);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().text, "not enough memory to read the whole file (1000000.00 TB)");
  EXPECT_TRUE(too_big.error().is(std::errc::not_enough_memory));
}

}  // namespace
}  // namespace quorvantis::format
