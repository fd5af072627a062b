// Native bundle folders, loaded where they lie; every other file is read
// whole and imported through io::import_with.

#include <filesystem>
#include <system_error>

#include "quorvantis/engine/open.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/options.h"

namespace quorvantis::engine {

bool is_bundle_folder(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::error_code ec;
  return (io::has_extension(trimmed, "qorvix") || io::has_extension(trimmed, "ambl")) &&
         std::filesystem::is_directory(path, ec);
}

std::expected<io::ImportResult, io::IoError> import_bundle_folder(const std::string& path,
                                                                 const raster::interrupt::Hooks& hooks) {
  if (hooks.cancelled()) return std::unexpected(io::IoError::cancelled());
  auto loaded = format::load_path_with(path, format::LoadOptions{});
  if (!loaded) return std::unexpected(io::IoError::native(std::move(loaded.error())));
  if (hooks.cancelled()) return std::unexpected(io::IoError::cancelled());
  hooks.progress(1.0f);
  return io::ImportResult{std::move(*loaded), {}, false, false};
}

}  // namespace quorvantis::engine
