#include "quorvantis/format/atomic.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "quorvantis/base/utf8.h"

namespace quorvantis::format {
namespace {

namespace fs = std::filesystem;

IoError last_error() { return IoError::from_errno(errno); }

IoResult fail_errno() { return std::unexpected(last_error()); }

// Components of a path split at '/', empty ones and "." after the first
// dropped.
struct SplitPath {
  bool absolute = false;
  std::vector<std::string> parts;
};

SplitPath split(const std::string& p) {
  SplitPath out;
  out.absolute = !p.empty() && p[0] == '/';
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (!part.empty() && !(part == "." && (out.absolute || !out.parts.empty()))) out.parts.push_back(std::move(part));
    i = j + 1;
  }
  return out;
}

std::string note() { return "the original file was not changed"; }

IoError write_failure(const std::string& path, const std::string& folder, const IoError& e) {
  std::string text;
  if (e.is(std::errc::permission_denied) || e.is(std::errc::operation_not_permitted) ||
      e.is(std::errc::read_only_file_system))
    text = "cannot save " + path + ": the folder " + folder + " is not writable (" + e.text + "); " + note();
  else if (e.is(std::errc::no_space_on_device))
    text = "cannot save " + path + ": the disk is full (" + e.text + "); " + note();
  else
    text = "cannot save " + path + ": " + e.text + "; " + note();
  return {e.kind, std::move(text)};
}

IoError rename_failure(const std::string& path, const IoError& e) {
  std::string text;
  if (e.is(std::errc::cross_device_link))
    text = "cannot save " + path + ": the temporary file is on a different volume than the destination (" + e.text +
           "); " + note();
  else if (e.is(std::errc::permission_denied) || e.is(std::errc::operation_not_permitted))
    text = "cannot save " + path + ": the file is locked or read-only (" + e.text + "); " + note();
  else
    text = "cannot save " + path + ": " + e.text + "; " + note();
  return {e.kind, std::move(text)};
}

std::atomic<std::uint64_t> g_temp_counter{0};

constexpr std::size_t kPrefixChars = 64;
constexpr std::size_t kPrefixBytes = 128;
constexpr int kTempAttempts = 8;

}  // namespace

namespace {

constexpr std::string_view kTempSuffix = ".qvsave.tmp";

// ".{prefix}." of the temporary names for `file_name` (UTF-8).
std::string temp_prefix(std::string_view file_name) {
  std::size_t end = 0, chars = 0;
  while (end < file_name.size() && chars < kPrefixChars) {
    std::size_t next = end + 1;
    while (next < file_name.size() && base::utf8::is_continuation(static_cast<unsigned char>(file_name[next]))) ++next;
    if (next > kPrefixBytes) break;
    end = next;
    ++chars;
  }
  return "." + std::string(file_name.substr(0, end)) + ".";
}

// The digits at the front of `text` as a number, and what follows; none
// without digits or past the range of a process id.
std::optional<std::pair<std::int64_t, std::string_view>> leading_number(std::string_view text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end == text.data() || text.front() == '-' || text.front() == '+') return std::nullopt;
  return std::pair{v, text.substr(static_cast<std::size_t>(end - text.data()))};
}

// Whether a process with this id runs (or may: one we may not signal runs).
bool process_runs(std::int64_t pid) {
  if (pid <= 0 || pid > INT_MAX) return true;  // not a process of ours: leave it
  if (pid == ::getpid()) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

std::string temp_name(std::string_view file_name) {
  std::uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
  return temp_prefix(file_name) + std::to_string(::getpid()) + "-" + std::to_string(n) + std::string(kTempSuffix);
}

std::optional<std::int64_t> temp_name_writer(std::string_view candidate, std::string_view file_name) {
  const std::string prefix = temp_prefix(file_name);
  if (!candidate.starts_with(prefix) || !candidate.ends_with(kTempSuffix)) return std::nullopt;
  std::string_view rest = candidate.substr(prefix.size(), candidate.size() - prefix.size() - kTempSuffix.size());
  auto pid = leading_number(rest);
  if (!pid || !pid->second.starts_with('-')) return std::nullopt;
  auto n = leading_number(pid->second.substr(1));
  if (!n || !n->second.empty()) return std::nullopt;
  return pid->first;
}

std::optional<std::int64_t> temp_name_writer(std::string_view candidate) {
  if (!candidate.starts_with('.') || !candidate.ends_with(kTempSuffix)) return std::nullopt;
  std::string_view body = candidate.substr(1, candidate.size() - 1 - kTempSuffix.size());
  const std::size_t dot = body.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return temp_name_writer(candidate, body.substr(0, dot));
}

namespace {

// Removes `file`, a temporary file written by `writer`, when that process
// no longer runs.
bool remove_if_stale(const fs::path& file, std::optional<std::int64_t> writer) {
  if (!writer || process_runs(*writer)) return false;
  // Only a plain file: never a folder or what a link leads to.
  struct ::stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlink(file.c_str()) == 0;
}

}  // namespace

std::size_t remove_stale_temp_files_in(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
    removed += remove_if_stale(it->path(), temp_name_writer(it->path().filename().native()));
  return removed;
}

std::size_t remove_stale_temp_files(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = base::utf8::replace_invalid(path.filename().native());
  if (name.empty() || name == "." || name == "..") return 0;
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    removed += remove_if_stale(it->path(), temp_name_writer(it->path().filename().native(), name));
  }
  return removed;
}

IoResult sync_file(int fd) {
  for (;;) {
#ifdef F_FULLFSYNC
    if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != ENOTSUP && errno != ENOTTY) return fail_errno();
#endif
    if (::fsync(fd) == 0) return {};
    if (errno == EINTR) continue;
    return fail_errno();
  }
}

IoResult AtomicFs::write_new_pieces(const fs::path& path, std::span<const std::span<const std::uint8_t>> pieces) {
  if (pieces.size() == 1) return write_new(path, pieces.front());
  std::vector<std::uint8_t> joined;
  for (const auto& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return write_new(path, joined);
}

IoResult RealFs::write_new(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> one[] = {bytes};
  return write_new_pieces(path, one);
}

IoResult RealFs::write_new_pieces(const fs::path& path, std::span<const std::span<const std::uint8_t>> pieces) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail_errno();
  auto finish = [&](IoResult r) {
    if (::close(fd) != 0 && r) r = fail_errno();
    return r;
  };
  // Gathered writes of at most IOV_MAX pieces; a short write resumes inside
  // the piece where it stopped.
  std::vector<struct iovec> iov;
  iov.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
  std::size_t next = 0;      // first piece not yet written
  std::size_t skip = 0;      // bytes of it already written
  while (next < pieces.size()) {
    iov.clear();
    std::size_t batch = 0;
    for (std::size_t i = next; i < pieces.size() && iov.size() < IOV_MAX; ++i) {
      const std::size_t from = i == next ? skip : 0;
      const std::size_t left = pieces[i].size() - from;
      if (left == 0) continue;
      // Linux writes at most about 2 GiB per call.
      if (batch + left > INT_MAX) break;
      iov.push_back({const_cast<std::uint8_t*>(pieces[i].data() + from), left});
      batch += left;
    }
    if (iov.empty()) {
      if (batch == 0 && next < pieces.size() && pieces[next].size() - skip > INT_MAX) {
        // One piece above the per-call limit: write its first part alone.
        iov.push_back({const_cast<std::uint8_t*>(pieces[next].data() + skip), INT_MAX});
      } else {
        break;  // only empty pieces remain
      }
    }
    ssize_t w = ::writev(fd, iov.data(), static_cast<int>(iov.size()));
    if (w < 0) {
      if (errno == EINTR) continue;
      return finish(fail_errno());
    }
    if (w == 0) return finish(std::unexpected(IoError::with_text(std::errc::io_error, "failed to write whole buffer")));
    auto done = static_cast<std::size_t>(w);
    while (done > 0) {
      const std::size_t left = pieces[next].size() - skip;
      if (done < left) {
        skip += done;
        done = 0;
      } else {
        done -= left;
        ++next;
        skip = 0;
      }
    }
    while (next < pieces.size() && pieces[next].size() == skip) {
      ++next;
      skip = 0;
    }
  }
  return finish(sync_file(fd));
}

IoResult RealFs::rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno();
  return {};
}

IoResult RealFs::remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return fail_errno();
  return {};
}

IoResult RealFs::sync_dir(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_errno();
  IoResult r = sync_file(fd);
  ::close(fd);
  return r;
}

IoResult RealFs::copy_permissions(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return fail_errno();
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) return fail_errno();
  return {};
}

IoResult atomic_write_with(AtomicFs& afs, std::uint64_t retry_delay_ms, std::uint32_t retries, const fs::path& path,
                           std::span<const std::uint8_t> bytes, Links links) {
  const std::span<const std::uint8_t> one[] = {bytes};
  return atomic_write_pieces_with(afs, retry_delay_ms, retries, path, one, links);
}

IoResult atomic_write_pieces_with(AtomicFs& afs, std::uint64_t retry_delay_ms, std::uint32_t retries,
                                  const fs::path& path, std::span<const std::span<const std::uint8_t>> pieces,
                                  Links links) {
  const std::string shown = path.string();

  // The file to replace: a link's resolved target unless the link itself
  //    is to be replaced.
  fs::path dest = path;
  struct stat lst {};
  bool is_link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  if (is_link && links == Links::Follow) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      dest = resolved;
      std::free(resolved);
    }
  }

  // It must end in a file name; its folder is what lies before.
  SplitPath sp = split(dest.string());
  if (sp.parts.empty() || sp.parts.back() == "." || sp.parts.back() == "..")
    return std::unexpected(IoError::with_text(std::errc::invalid_argument, shown + ": not a file path"));
  std::string file_name = sp.parts.back();
  std::string folder_text = sp.absolute ? "/" : "";
  for (std::size_t i = 0; i + 1 < sp.parts.size(); ++i) {
    if (i > 0) folder_text += '/';
    folder_text += sp.parts[i];
  }
  if (folder_text.empty()) folder_text = ".";
  const fs::path folder = folder_text;

  // Missing folders are created.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::error_code kind(ec.value(), std::generic_category());
    return std::unexpected(IoError{kind, "cannot create the folder " + folder_text + ": " + ec.message()});
  }

  // What saves of this file killed before their rename left beside it.
  if (links == Links::Follow) (void)remove_stale_temp_files(folder / file_name);

  // The complete new content beside the destination.
  const std::string name_utf8 = base::utf8::replace_invalid(file_name);
  fs::path temp;
  bool written = false;
  for (int attempt = 0; attempt < kTempAttempts && !written; ++attempt) {
    temp = folder / temp_name(name_utf8);
    IoResult r = afs.write_new_pieces(temp, pieces);
    if (r) {
      written = true;
    } else if (!r.error().is(std::errc::file_exists)) {
      (void)afs.remove(temp);
      return std::unexpected(write_failure(shown, folder_text, r.error()));
    }
  }
  if (!written)
    return std::unexpected(
        IoError::with_text(std::errc::file_exists, folder_text + ": could not create a temporary file"));

  // An existing destination keeps its permissions. A link being replaced
  //    lends nothing: only a plain file at the path counts.
  struct stat st {};
  bool exists =
      links == Links::Follow ? ::stat(dest.c_str(), &st) == 0 : ::lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (exists) (void)afs.copy_permissions(dest, temp);

  // One rename puts it in place.
  for (;;) {
    IoResult r = afs.rename(temp, dest);
    if (r) break;
    if (r.error().is(std::errc::permission_denied) && retries > 0) {
      // Capped so that the wait converts to nanoseconds without overflow.
      constexpr std::uint64_t kLongestSleepMs = std::uint64_t{INT64_MAX} / 1'000'000;
      if (retry_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(retry_delay_ms, kLongestSleepMs)));
      retry_delay_ms = retry_delay_ms > UINT64_MAX / 2 ? UINT64_MAX : retry_delay_ms * 2;
      --retries;
      continue;
    }
    (void)afs.remove(temp);
    return std::unexpected(rename_failure(shown, r.error()));
  }

  // The rename itself made durable.
  (void)afs.sync_dir(folder);
  return {};
}

IoResult atomic_write(const fs::path& path, std::span<const std::uint8_t> bytes, Links links) {
  RealFs real;
  return atomic_write_with(real, 0, 0, path, bytes, links);
}

IoResult atomic_write_pieces(const fs::path& path, std::span<const std::span<const std::uint8_t>> pieces, Links links) {
  RealFs real;
  return atomic_write_pieces_with(real, 0, 0, path, pieces, links);
}

}  // namespace quorvantis::format
