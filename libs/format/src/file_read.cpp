#include "quorvantis/format/file_read.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"

namespace quorvantis::format {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// One read call of at most `room` bytes appended to `out`, without growing
// the buffer past its reservation unless the file outgrew it; 0 at the end.
std::expected<std::size_t, IoError> read_once(int fd, Bytes& out, std::size_t room) {
  for (;;) {
    std::size_t at = out.size();
    ssize_t r;
    if (out.capacity() > at) {
      room = std::min(room, out.capacity() - at);
      out.resize(at + room);
      r = ::read(fd, out.data() + at, room);
      out.resize(at + (r > 0 ? static_cast<std::size_t>(r) : 0));
    } else {
      std::uint8_t spill[65536];
      r = ::read(fd, spill, std::min(room, sizeof spill));
      if (r > 0) {
        try {
          out.insert(out.end(), spill, spill + r);
        } catch (const std::bad_alloc&) {
          return std::unexpected(IoError::with_text(
              std::errc::not_enough_memory,
              "not enough memory to read the whole file (" + size_text(at + static_cast<std::size_t>(r)) + ")"));
        }
      }
    }
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
}

// Appends up to `want` bytes through as many read calls as needed; returns
// how many were appended (0 at the end of the file).
std::expected<std::uint64_t, IoError> read_step(int fd, Bytes& out, std::uint64_t want) {
  std::uint64_t got = 0;
  while (got < want) {
    auto r = read_once(fd, out, static_cast<std::size_t>(std::min<std::uint64_t>(want - got, INT_MAX)));
    if (!r) return std::unexpected(std::move(r.error()));
    if (*r == 0) break;
    got += *r;
  }
  return got;
}

std::expected<Bytes, IoError> read_bounded(const std::filesystem::path& path, std::uint64_t max_total,
                                           std::uint64_t chunk) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(IoError::from_errno(errno));
  struct stat st {};
  std::uint64_t hint = ::fstat(f.fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  auto buf = buffer_for(std::min(hint, max_total));
  if (!buf) return std::unexpected(std::move(buf.error()));
  Bytes out = std::move(*buf);
  chunk = std::max<std::uint64_t>(chunk, 1);
  while (out.size() < max_total) {
    auto got = read_step(f.fd, out, std::min<std::uint64_t>(chunk, max_total - out.size()));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
  }
  return out;
}

IoError no_memory_for(std::uint64_t size) {
  return IoError::with_text(std::errc::not_enough_memory,
                            "not enough memory to read the whole file (" + size_text(size) + ")");
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  while (v >= 1000.0 && unit < 3) {
    v /= 1000.0;
    ++unit;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %s", v, kUnits[unit]);
  return buf;
}

std::expected<Bytes, IoError> buffer_for(std::uint64_t size) {
  Bytes out;
  if (size == 0) return out;
  auto fail = [&] { return std::unexpected(no_memory_for(size)); };
  // Under overcommit a reservation the machine cannot back succeeds and the
  // process is killed later, so the available memory is asked first.
  if (size > out.max_size() || !base::check_allocation(size)) return fail();
  try {
    out.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail();
  } catch (const std::length_error&) {
    return fail();
  }
  return out;
}

void FileBytes::Free::operator()(std::uint8_t* p) const noexcept { std::free(p); }

std::expected<FileBytes, IoError> read_whole_file(const std::filesystem::path& path) {
  constexpr std::uint64_t kParallelFrom = 67'108'864;
  constexpr std::uint64_t kRange = 8'388'608;
  constexpr std::size_t kHugePage = 2'097'152;
  auto plain = [&]() -> std::expected<FileBytes, IoError> {
    auto bytes = read_file_with(path, kReadChunk);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return FileBytes(std::move(*bytes));
  };
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(IoError::from_errno(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < kParallelFrom ||
      static_cast<std::uint64_t>(st.st_size) > SIZE_MAX - kHugePage)
    return plain();
  const auto size = static_cast<std::size_t>(st.st_size);
  if (!base::check_allocation(size)) return std::unexpected(no_memory_for(size));
  // Aligned to huge pages so that faulting the buffer in costs a few hundred
  // faults, not one per 4 KiB.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  FileBytes out;
  out.large_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded)));
  if (!out.large_) return std::unexpected(no_memory_for(size));
  ::madvise(out.large_.get(), rounded, MADV_HUGEPAGE);
  out.size_ = size;

  const std::size_t ranges = static_cast<std::size_t>((size + kRange - 1) / kRange);
  std::vector<int> errors(ranges, 0);
  std::vector<char> short_read(ranges, 0);
  base::par::for_each_index(ranges, [&](std::size_t r) {
    const std::uint64_t begin = r * kRange;
    const std::uint64_t end = std::min<std::uint64_t>(begin + kRange, size);
    std::uint64_t at = begin;
    while (at < end) {
      ssize_t got = ::pread(f.fd, out.large_.get() + at, static_cast<std::size_t>(end - at), static_cast<off_t>(at));
      if (got < 0) {
        if (errno == EINTR) continue;
        errors[r] = errno;
        return;
      }
      if (got == 0) {
        short_read[r] = 1;
        return;
      }
      at += static_cast<std::uint64_t>(got);
    }
  });
  for (int e : errors)
    if (e != 0) return std::unexpected(IoError::from_errno(e));
  std::uint8_t probe = 0;
  const bool changed = std::any_of(short_read.begin(), short_read.end(), [](char c) { return c != 0; }) ||
                       ::pread(f.fd, &probe, 1, static_cast<off_t>(size)) != 0;
  if (changed) return plain();
  return out;
}

std::expected<Bytes, IoError> read_file_with(const std::filesystem::path& path, std::uint64_t chunk) {
  return read_bounded(path, UINT64_MAX, chunk);
}

std::expected<Bytes, IoError> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit,
                                              std::uint64_t chunk) {
  return read_bounded(path, limit == UINT64_MAX ? limit : limit + 1, chunk);
}

}  // namespace quorvantis::format
