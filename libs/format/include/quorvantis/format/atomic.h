#pragma once
// Atomic file writes: every file the program saves is written completely to
// a temporary file beside its destination, flushed, given the destination's
// permissions and renamed over it in one step, then the folder is flushed.
// After a crash or any failure the destination holds its old content or the
// new one, never a mixture, and a failure says so.
//
// The five file operations go through `AtomicFs`, so tests can make any of
// them fail; the program passes `RealFs`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvantis/format/errors.h"

namespace quorvantis::format {

using IoResult = std::expected<void, IoError>;

class AtomicFs {
 public:
  virtual ~AtomicFs() = default;
  // Creates the file exclusively (an existing name fails with
  // std::errc::file_exists), mode 0666 less the creation mask, writes every
  // byte, flushes it to stable storage and closes it.
  virtual IoResult write_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) = 0;
  // The same with the content given as consecutive pieces. By default one
  // piece goes to write_new and several are joined first.
  virtual IoResult write_new_pieces(const std::filesystem::path& path,
                                    std::span<const std::span<const std::uint8_t>> pieces);
  // rename(2): replaces `to` in one step.
  virtual IoResult rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual IoResult remove(const std::filesystem::path& path) = 0;
  // Flushes the folder's entries to stable storage.
  virtual IoResult sync_dir(const std::filesystem::path& folder) = 0;
  // Sets the permission bits of `from` (links followed) on `to`.
  virtual IoResult copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

// The operating system's file system; stateless.
class RealFs final : public AtomicFs {
 public:
  IoResult write_new(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) override;
  // Gathered writes: the pieces are never joined in memory.
  IoResult write_new_pieces(const std::filesystem::path& path,
                            std::span<const std::span<const std::uint8_t>> pieces) override;
  IoResult rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoResult remove(const std::filesystem::path& path) override;
  IoResult sync_dir(const std::filesystem::path& folder) override;
  IoResult copy_permissions(const std::filesystem::path& from, const std::filesystem::path& to) override;
};

// What a write does when the path is a symbolic link.
enum class Links : std::uint8_t {
  Follow,   // write the file the link leads to (a dangling link is replaced);
            // a file of its own, beside which the write first removes what
            // killed saves of it left (remove_stale_temp_files)
  Replace,  // replace the link itself: files inside a bundle folder, so that a
            // planted link can never redirect a save outside the bundle
};

// Writes `bytes` to `path` atomically. A rename refused with
// permission-denied is retried `retries` times, waiting `retry_delay_ms`
// (doubled after every try) in between. Failures keep the kind of the
// operating-system error and read "cannot save {path}: ...; the original
// file was not changed"; the temporary file never survives a failure.
IoResult atomic_write_with(AtomicFs& fs, std::uint64_t retry_delay_ms, std::uint32_t retries,
                           const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           Links links = Links::Follow);

// The same with the content as consecutive pieces (a file assembled from
// parts held elsewhere, written without joining them first).
IoResult atomic_write_pieces_with(AtomicFs& fs, std::uint64_t retry_delay_ms, std::uint32_t retries,
                                  const std::filesystem::path& path,
                                  std::span<const std::span<const std::uint8_t>> pieces, Links links = Links::Follow);

// RealFs, no retries.
IoResult atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      Links links = Links::Follow);
IoResult atomic_write_pieces(const std::filesystem::path& path, std::span<const std::span<const std::uint8_t>> pieces,
                             Links links = Links::Follow);

// The temporary name for a file named `file_name` (UTF-8):
// ".{prefix}.{pid}-{n}.qvsave.tmp", the prefix being the name's first 64
// characters but at most 128 bytes, cut at a character boundary, so that the
// result stays far below the 255-byte limit of file names; n counts the
// names made by this process.
std::string temp_name(std::string_view file_name);

// The process id in `candidate` when it is a temporary name that temp_name
// makes for `file_name`; none for any other name.
std::optional<std::int64_t> temp_name_writer(std::string_view candidate, std::string_view file_name);

// The same for a temporary name made for any file name.
std::optional<std::int64_t> temp_name_writer(std::string_view candidate);

// Removes the temporary files beside `path` that saves of it left when they
// were killed before their rename: regular files named by temp_name for its
// file name (invalid UTF-8 as U+FFFD) whose writing process no longer runs.
// Files of this process and of any process still running are never touched.
// Failures leave files in place. The number of files removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& path);
// The same for the temporary files of every file name in `folder`, for
// folders whose files are all the program's own (a bundle folder).
std::size_t remove_stale_temp_files_in(const std::filesystem::path& folder);

// Flushes an open file to stable storage (the full flush where the system
// has one, fsync otherwise), retrying when interrupted.
IoResult sync_file(int fd);

}  // namespace quorvantis::format
