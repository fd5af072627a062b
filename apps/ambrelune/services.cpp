#include "services.h"

#include <fstream>
#include <sstream>

#include "quorvantis/base/utf8.h"
#include "quorvantis/io/import.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/ui/app/file_open.h"

namespace quorvantis::app {

ui::Services native_services(const std::optional<std::filesystem::path>& settings_folder) {
  ui::Services s;
  s.import_bytes = [](std::string_view name,
                      std::span<const std::uint8_t> bytes) -> std::expected<io::ImportResult, std::string> {
    auto r = io::import_with(name, bytes, raster::interrupt::default_hooks());
    if (!r) return std::unexpected(r.error().text());
    return std::move(*r);
  };
  if (!settings_folder) {
    s.write_prefs = [](std::string_view) -> ui::TextResult { return std::unexpected(std::string("no config directory")); };
    return s;
  }
  const std::filesystem::path file = *settings_folder / "preferences.json";
  s.read_prefs = [file]() -> std::optional<std::string> {
    auto bytes = ui::file_open::read_regular_file(file.string());
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!base::utf8::is_valid(text)) return std::nullopt;
    return text;
  };
  s.write_prefs = [file](std::string_view text) -> ui::TextResult {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    auto r = format::atomic_write(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!r) return std::unexpected(std::move(r.error().text));
    return {};
  };
  return s;
}

}  // namespace quorvantis::app
