#include "quorvantis/automation/workspace.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <deque>

#include <fmt/format.h>

#include "quorvantis/format/atomic.h"
#include "quorvantis/format/file_read.h"

namespace quorvantis::automation {
namespace workspace {
namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

constexpr int kMaxLinks = 40;

void push_components(std::deque<std::string>& todo, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_front(std::move(*it));
}

// Resolves one component at a time below `dir`, keeping the folders passed
// so that ".." can never climb above the start; symbolic links are spliced
// into the remaining components, and an absolute target is an escape.
std::expected<int, int> walk(int dir, std::string_view path, int flags, unsigned mode) {
  std::vector<Fd> stack;
  stack.emplace_back(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (stack.back().fd < 0) return std::unexpected(errno);
  std::deque<std::string> todo;
  push_components(todo, path);
  int links = 0;
  while (!todo.empty()) {
    const std::string c = std::move(todo.front());
    todo.pop_front();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (stack.size() == 1) return std::unexpected(EXDEV);
      stack.pop_back();
      continue;
    }
    const int cur = stack.back().fd;
    int fd;
    if (todo.empty())
      fd = ::openat(cur, c.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    else
      fd = ::openat(cur, c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (todo.empty()) return fd;
      stack.emplace_back(fd);
      continue;
    }
    const int err = errno;
    if (err != ELOOP && err != ENOTDIR && err != EMLINK) return std::unexpected(err);
    std::array<char, PATH_MAX> target{};
    const ssize_t n = ::readlinkat(cur, c.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(err);
    if (static_cast<std::size_t>(n) >= target.size()) return std::unexpected(ENAMETOOLONG);
    if (++links > kMaxLinks) return std::unexpected(ELOOP);
    const std::string_view t(target.data(), static_cast<std::size_t>(n));
    if (t.starts_with('/')) return std::unexpected(EXDEV);
    // A link as the last component must still be opened as the target.
    if (todo.empty() && (flags & O_CREAT) && (flags & O_EXCL)) return std::unexpected(EEXIST);
    push_components(todo, t);
  }
  // Nothing left to name: the folder reached itself.
  const int fd = ::openat(stack.back().fd, ".", flags | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

}  // namespace

std::expected<int, int> open_beneath(int dir, std::string_view path, int flags, unsigned mode, Resolver resolver) {
  const std::string p(path);
  if (resolver == Resolver::System) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
      const long fd = ::syscall(SYS_openat2, dir, p.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename raced with the resolution; try again.
      if (errno == EAGAIN || errno == EINTR) continue;
      // Kernels before 5.6, or a sandbox that filters the call.
      if (errno == ENOSYS || errno == EPERM) break;
      return std::unexpected(errno);
    }
  }
  return walk(dir, path, flags, mode);
}

std::expected<SharedDir, AutomationError> open_root(const std::optional<std::string>& path, std::string_view label) {
  if (!path) return SharedDir{};
  if (path->empty()) return std::unexpected(AutomationError::message(fmt::format("automation {} root is empty", label)));
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(AutomationError::io(
        fmt::format("cannot open automation {} root `{}`: {}", label, *path, system_text(errno))));
  return std::make_shared<const DirHandle>(fd);
}

AutomationError path_error(std::string_view reason, std::string_view path) {
  return AutomationError::message(fmt::format("automation path rejected: {}: `{}`", reason, path));
}

AutomationError file_error(std::string_view operation, std::string_view path, int error) {
  return AutomationError::io(
      fmt::format("automation {} `{}` failed ({}): {}", operation, path, error_kind_name(error), system_text(error)));
}

namespace {

bool reserved_device(std::string_view component) {
  std::string stem(component.substr(0, component.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  for (std::string_view n : kNames)
    if (stem == n) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::expected<std::string_view, AutomationError> relative_path(std::string_view path) {
  if (path.empty()) return std::unexpected(path_error("path is empty", path));
  if (path.find('\\') != std::string_view::npos)
    return std::unexpected(path_error("alternate separators are not allowed; use `/`", path));
  if (path.starts_with('/')) return std::unexpected(path_error("absolute paths are not allowed", path));
  if (path.find(':') != std::string_view::npos)
    return std::unexpected(path_error("drive, device and stream prefixes are not allowed", path));
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view c =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (c.empty()) return std::unexpected(path_error("empty path components are not allowed", path));
    if (c == ".") return std::unexpected(path_error("`.` path components are not allowed", path));
    if (c == "..") return std::unexpected(path_error("parent traversal is not allowed", path));
    if (c.ends_with('.') || c.ends_with(' '))
      return std::unexpected(path_error("path components ending in a dot or space are not allowed", path));
    if (reserved_device(c)) return std::unexpected(path_error("reserved device names are not allowed", path));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return path;
}

}  // namespace workspace

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<AuthorizedWorkspace, AutomationError> AuthorizedWorkspace::create(
    const std::optional<std::string>& read_root, const std::optional<std::string>& write_root) {
  auto r = workspace::open_root(read_root, "read");
  if (!r) return std::unexpected(r.error());
  auto w = workspace::open_root(write_root, "write");
  if (!w) return std::unexpected(w.error());
  return AuthorizedWorkspace{std::move(*r), std::move(*w)};
}

namespace {
constexpr std::string_view kNotGranted = "automation filesystem access is not granted";
}

std::expected<std::vector<std::uint8_t>, AutomationError> AuthorizedWorkspace::read(std::string_view path) const {
  using workspace::file_error;
  if (auto rel = workspace::relative_path(path); !rel) return std::unexpected(rel.error());
  if (!read_root) return std::unexpected(AutomationError::message(fmt::format("{}: read authority is absent", kNotGranted)));
  // Without O_NONBLOCK a FIFO would hold the UI thread until a writer came.
  auto opened = workspace::open_beneath(read_root->fd(), path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (!opened) return std::unexpected(file_error("read", path, opened.error()));
  workspace::Fd fd(*opened);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(file_error("read", path, errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(AutomationError::message(fmt::format("automation read path is not a regular file: `{}`", path)));
  const auto too_large = [&] {
    return AutomationError::io(fmt::format("automation read `{}` failed (FileTooLarge): file exceeds {} bytes", path,
                                           workspace::kReadLimit));
  };
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > workspace::kReadLimit) return std::unexpected(too_large());
  auto buffer = format::buffer_for(size);
  if (!buffer) return std::unexpected(file_error("read", path, ENOMEM));
  std::vector<std::uint8_t>& bytes = *buffer;
  // One byte past the limit tells a file that grew after fstat.
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::unexpected(file_error("read", path, errno));
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > workspace::kReadLimit) return std::unexpected(too_large());
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return std::move(bytes);
}

std::expected<void, AutomationError> AuthorizedWorkspace::write(std::string_view path,
                                                                std::span<const std::uint8_t> bytes) const {
  const std::span<const std::uint8_t> one[] = {bytes};
  return write_pieces(path, one);
}

std::expected<void, AutomationError> AuthorizedWorkspace::write_pieces(
    std::string_view path, std::span<const std::span<const std::uint8_t>> pieces) const {
  using workspace::file_error;
  if (auto rel = workspace::relative_path(path); !rel) return std::unexpected(rel.error());
  if (!write_root)
    return std::unexpected(AutomationError::message(fmt::format("{}: write authority is absent", kNotGranted)));
  const std::size_t slash = path.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // Everything after this works on single names inside the parent, so no
  // link met later can lead outside the root.
  auto parent_fd = workspace::open_beneath(write_root->fd(), parent, O_RDONLY | O_DIRECTORY, 0);
  if (!parent_fd) return std::unexpected(file_error("write", path, parent_fd.error()));
  workspace::Fd dir(*parent_fd);
  const std::string temp = format::temp_name(name);
  const int created = ::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (created < 0) return std::unexpected(file_error("write", path, errno));
  workspace::Fd file(created);
  const auto fail = [&](int error) -> std::expected<void, AutomationError> {
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return std::unexpected(file_error("write", path, error));
  };
  for (const std::span<const std::uint8_t> bytes : pieces) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
  }
  if (auto synced = format::sync_file(file.fd); !synced) {
    const int e = synced.error().kind.value();
    return fail(e != 0 ? e : EIO);
  }
  if (::close(file.release()) != 0 && errno != EINTR) return fail(errno);
  if (::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) return fail(errno);
  (void)format::sync_file(dir.fd);
  return {};
}

}  // namespace quorvantis::automation
