#include "quorvantis/format/load.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "quorvantis/doc/ids.h"
#include "quorvantis/format/convert.h"
#include "quorvantis/format/file_read.h"

namespace quorvantis::format::store {
namespace {

// Kept identifiers this far above the counter are not trusted: the bundle
// is loaded again with fresh ones rather than pushing the counter that far.
constexpr std::uint64_t kMaxIdLead = 10'000'000;

std::string size_message(std::string_view entry, std::uint64_t size, std::uint64_t limit) {
  return "`" + std::string(entry) + "` is " + std::to_string(size) + " bytes (max " + std::to_string(limit) + ")";
}

}  // namespace

std::expected<Bytes, FormatError> DirSource::get(std::string_view entry, std::uint64_t limit) const {
  const std::filesystem::path path = folder_ / std::filesystem::path(entry);
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(FormatError::corrupt("missing `" + std::string(entry) + "`"));
  // A pipe would block the read for ever, a device never end it.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return std::unexpected(FormatError::io(
        IoError::with_text(std::errc::invalid_argument, "`" + std::string(entry) + "` is not a regular file")));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return std::unexpected(FormatError::limit(size_message(entry, size, limit)));
  // At most limit + 1 bytes, should the file have grown since.
  auto bytes = read_file_up_to(path, limit, kReadChunk);
  if (!bytes) return std::unexpected(FormatError::io(std::move(bytes.error())));
  if (bytes->size() > limit) return std::unexpected(FormatError::limit(size_message(entry, bytes->size(), limit)));
  return std::move(*bytes);
}

std::expected<Bytes, FormatError> ZipSource::get(std::string_view entry, std::uint64_t limit) const {
  return reader_.read_by_name(entry, limit);
}

std::optional<std::expected<std::span<const std::uint8_t>, FormatError>> ZipSource::view(std::string_view entry,
                                                                                        std::uint64_t limit) const {
  const zip::Entry* e = reader_.find(entry);
  if (e == nullptr || e->method != 0) return std::nullopt;  // get gives the error or inflates
  return reader_.view_stored(*e, limit);
}

std::expected<manifest::Manifest, FormatError> read_manifest(const Source& source, std::uint64_t limit) {
  auto bytes = source.get("manifest.json", limit);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return manifest::read_manifest_text(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::expected<doc::Document, FormatError> load(const Source& source, const LoadOptions& options) {
  auto m = read_manifest(source, options.max_manifest_bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  LoadFetch fetch(source, options);
  convert::Loader loader(fetch, options.keep_ids);
  auto d = loader.document(std::move(m->document));
  if (!d) return std::unexpected(std::move(d.error()));
  if (!options.keep_ids) return d;

  const std::uint64_t drawn = doc::draw_id();
  const std::uint64_t max = loader.max_id();
  if (max < drawn) return d;
  if (max - drawn > kMaxIdLead) {
    LoadOptions fresh = options;
    fresh.keep_ids = false;
    return load(source, fresh);
  }
  doc::raise_id_counter(max);
  return d;
}

std::optional<PathSignature> signature_of(const struct ::stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  PathSignature s;
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  s.dev = static_cast<std::int64_t>(st.st_dev);
  s.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  s.ctime_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  s.len = static_cast<std::uint64_t>(st.st_size);
  s.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  s.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return s;
}

std::expected<std::optional<PathSignature>, FormatError> path_signature(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<PathSignature>{};
    return std::unexpected(FormatError::io(IoError::from_errno(errno)));
  }
  return signature_of(st);
}

}  // namespace quorvantis::format::store
