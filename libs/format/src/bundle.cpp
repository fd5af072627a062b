#include "quorvantis/format/bundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "quorvantis/format/atomic.h"
#include "quorvantis/format/load.h"
#include "quorvantis/format/writer.h"
#include "quorvantis/format/zip.h"

namespace quorvantis::format {

std::expected<Bytes, FormatError> save_to_bytes(const doc::Document& doc, const SaveOptions& options) {
  store::QorvixWriter writer;
  auto saved = writer.save_zip(doc, options);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return std::move(saved->bytes);
}

std::expected<void, FormatError> save_to_path(const doc::Document& doc, const std::filesystem::path& path,
                                              const SaveOptions& options) {
  store::QorvixWriter writer;
  auto saved = writer.save_zip_file(doc, path, options);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

std::expected<doc::Document, FormatError> load_path_with(const std::filesystem::path& path,
                                                         const LoadOptions& options) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return store::load(store::DirSource(path), options);
  // A save of this file that was killed left its whole new content beside it.
  (void)remove_stale_temp_files(path);
  auto file = read_whole_file(path);
  if (!file) return std::unexpected(FormatError::io(std::move(file.error())));
  return load_from_bytes_with(file->bytes(), options);
}

std::expected<doc::Document, FormatError> load_from_bytes_with(std::span<const std::uint8_t> bytes,
                                                               const LoadOptions& options) {
  auto reader = zip::ZipReader::open(bytes);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return store::load(store::ZipSource(std::move(*reader)), options);
}

bool is_qorvix(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kManifest = "manifest.json";
  if (bytes.size() < 4 || bytes[0] != 0x50 || bytes[1] != 0x4B || bytes[2] != 0x03 || bytes[3] != 0x04) return false;
  if (bytes.size() >= 30 && (bytes[26] | bytes[27] << 8) == kManifest.size() && bytes.size() >= 43 &&
      std::equal(kManifest.begin(), kManifest.end(), bytes.begin() + 30))
    return true;
  auto reader = zip::ZipReader::open(bytes);
  if (!reader) return false;
  return reader->find(kManifest) != nullptr;
}

}  // namespace quorvantis::format
