// Opening and saving documents for automation clients: files come from and
// go to the automation workspace through the services, never from paths of
// the client's choosing.

#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/format/options.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/file_open.h"

namespace quorvantis::ui {

namespace {

// The formats a document is saved back to in place.
bool saves_in_place(std::string_view path) {
  static constexpr std::array<std::string_view, 4> kFormats{"psd", "psb", "ambl", "qorvix"};
  const std::optional<std::string> ext = file_open::extension(path);
  return ext && std::find(kFormats.begin(), kFormats.end(), *ext) != kFormats.end();
}

}  // namespace

OpenResult QuorvantisApp::open_automation_bytes(const std::string& name, std::vector<std::uint8_t> bytes) {
  // The client's next request expects the document to be there.
  const bool background = std::exchange(background_jobs, false);
  OpenResult r = open_bytes(name, std::move(bytes));
  background_jobs = background;
  return r;
}

std::pair<std::string, std::vector<std::string>> QuorvantisApp::saved(const std::string& path,
                                                                    std::vector<std::string> warnings) {
  state.status = fmt::format("Saved {}", path);
  state.status_error = false;
  notices::io_warnings(*this, fmt::format("Saved {}", file_open::display_name(path)), warnings);
  sync_views();
  return std::pair{path, std::move(warnings)};
}

std::expected<std::pair<std::string, std::vector<std::string>>, std::string> QuorvantisApp::save_automation(
    const std::optional<std::string>& path) {
  engine::DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document"));
  const std::shared_ptr<const doc::Document> document = st->document();
  if (path) {
    const std::optional<std::string> ext = file_open::extension(*path);
    if (services.automation_save_native && ext && format::is_native_extension(*ext)) {
      // Bundles stream to their file, as the window's saves do.
      const std::uint64_t revision = st->revision;
      if (auto w = services.automation_save_native(*document, *path); !w) return std::unexpected(std::move(w.error()));
      st->path = *path;
      st->saved_revision = revision;
      return saved(*path, {});
    }
    if (!services.export_document) return std::unexpected(std::string("no exporter configured"));
    if (!services.automation_write) return std::unexpected(std::string("automation write authority is not configured"));
    auto encoded = services.export_document(*document, *path, ExportSettings{});
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    const std::uint64_t revision = st->revision;
    if (auto written = services.automation_write(*path, encoded->bytes); !written)
      return std::unexpected(std::move(written.error()));
    st->path = *path;
    st->saved_revision = revision;
    return saved(*path, std::move(encoded->warnings));
  }
  // A document opened from the workspace knows its path only relative to
  // the read folder; writing that path would land outside the workspace.
  if (!st->path || !saves_in_place(*st->path) || !std::filesystem::path(*st->path).is_absolute())
    return std::unexpected(std::string(
        "pass `path`: a save without one writes back only to the document's own PSD, PSB or .qorvix file"));
  const std::string own = *st->path;
  const std::uint64_t revision = st->revision;
  if (const auto ext = file_open::extension(own); services.save_native_file && ext && format::is_native_extension(*ext)) {
    if (auto w = services.save_native_file(*document, own); !w) return std::unexpected(std::move(w.error()));
    st->saved_revision = revision;
    return saved(own, {});
  }
  if (!services.export_document) return std::unexpected(std::string("no exporter configured"));
  if (!services.write_file) return std::unexpected(std::string("no file writer configured"));
  auto encoded = services.export_document(*document, own, ExportSettings{});
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  if (auto written = services.write_file(own, encoded->bytes); !written) return std::unexpected(std::move(written.error()));
  st->saved_revision = revision;
  return saved(own, std::move(encoded->warnings));
}

}  // namespace quorvantis::ui
