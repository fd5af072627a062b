// Opening and placing files, and the recent-files list, of the application
// object.

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/base/log.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/camera_raw_ui.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui {

using Json = base::json::Value;

namespace {

constexpr std::size_t kMaxRecent = 100;

// Affinity documents begin with these four bytes.
bool is_affinity(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0x00 && bytes[1] == 0xFF && bytes[2] == 0x4B && bytes[3] == 0x41;
}

OpenResult no_warnings(std::expected<void, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::vector<std::string>{};
}

}  // namespace

std::size_t QuorvantisApp::open_paths(const std::vector<std::string>& paths) {
  std::size_t opened = 0;
  for (const std::string& given : paths) {
    std::string path = given;
    if (!given.empty()) {
      std::error_code ec;
      std::filesystem::path absolute = std::filesystem::absolute(given, ec);
      if (!ec) path = base::utf8::replace_invalid(absolute.native());
    }
    OpenResult r = open_path(path);
    if (r)
      ++opened;
    else
      failed(fmt::format("Couldn't open {}: {}", file_open::display_name(given), r.error()));
  }
  return opened;
}

OpenResult QuorvantisApp::open_path(const std::string& path) {
  const std::optional<std::string> ext = file_open::extension(path);
  // A FIFO or a device would hold whoever reads it; refuse it before anyone does.
  if (file_open::is_special_file(path))
    return std::unexpected(fmt::format("{}: {}", path, file_open::kNotRegular));
  if (ext && (*ext == "icc" || *ext == "icm")) {
    auto r = menus::import_profile_from(*this, path);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::vector<std::string>{};
  }
  if (background_jobs && !preset_files_ui::is_preset_file(path))
    return no_warnings(jobs_ui::start_open(*this, file_open::display_name(path), path, engine::OpenSource::file(path)));
  auto bytes = file_open::read_regular_file(path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", path, bytes.error()));
  return open_file(path, std::move(*bytes));
}

OpenResult QuorvantisApp::open_file(const std::string& path, std::vector<std::uint8_t> bytes) {
  const std::string name = file_open::display_name(path);
  preset_files_ui::Outcome preset = preset_files_ui::open(*this, name, bytes);
  if (const std::string* err = std::get_if<std::string>(&preset)) return std::unexpected(*err);
  if (std::holds_alternative<base::JsonValue>(preset)) return std::vector<std::string>{};
  if (background_jobs) {
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return no_warnings(jobs_ui::start_open(*this, name, path, engine::OpenSource::buffer(std::move(shared))));
  }
  OpenResult r = open_bytes(name, std::move(bytes));
  if (r) opened_from(path);
  return r;
}

OpenResult QuorvantisApp::open_bytes(const std::string& name, std::vector<std::uint8_t> bytes) {
  preset_files_ui::Outcome preset = preset_files_ui::open(*this, name, bytes);
  if (const std::string* err = std::get_if<std::string>(&preset)) return std::unexpected(*err);
  if (std::holds_alternative<base::JsonValue>(preset)) return std::vector<std::string>{};
  const std::string display = open_name(name);
  if (background_jobs) {
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return no_warnings(jobs_ui::start_open(*this, name, std::nullopt, engine::OpenSource::buffer(std::move(shared))));
  }
  if (!services.import_bytes) return std::unexpected(std::string("no importer configured"));
  auto imported = services.import_bytes(display, bytes);
  if (!imported) return std::unexpected(std::move(imported.error()));
  const Json report = session.color.open_policy(imported->document);
  const std::size_t index = session.add_document(std::move(imported->document), std::nullopt);
  session.docs[index].detached = is_affinity(bytes) || imported->source_read_only;
  sync_views();
  state.status = fmt::format("Opened {}", display);
  state.status_error = false;

  const std::vector<std::string> warnings = imported->warnings;
  std::vector<std::string> reported = warnings;
  const bool develop_note = std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
    return w.find(camera_raw_ui::kDevelopNote) != std::string::npos;
  });
  if (session.prefs.raw_defaults.open_in_camera_raw && develop_note) {
    camera_raw_ui::queue_open_dialog(*this, display, std::nullopt, bytes);
    reported = camera_raw_ui::without_develop_note(std::move(reported));
  }
  notices::io_warnings(*this, fmt::format("Opened {}", display), reported);
  if (session.services.fire_event) session.services.fire_event(session, "openDocument");
  sync_views();
  if (report.is_object() && report.value("ask", false) == true &&
      (report.value("mismatch", false) == true || report.contains("missing")))
    prefs_ui::open_mismatch(*this, report);
  return warnings;
}

std::string QuorvantisApp::open_name(std::string_view name) const {
  if (file_open::extension(name) != "psdt") return std::string(name);
  const std::string_view untitled = i18n::t("Untitled");
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = fmt::format("{}-{}", untitled, n);
    const bool taken = std::any_of(session.docs.begin(), session.docs.end(),
                                   [&](const engine::DocState& s) { return s.document()->name == candidate; }) ||
                       std::any_of(opening.begin(), opening.end(),
                                   [&](const jobs_ui::OpenTab& t) { return t.name == candidate; });
    if (!taken) return candidate;
  }
}

void QuorvantisApp::opened_from(const std::string& path) {
  if (file_open::extension(path) != "psdt")
    if (engine::DocState* st = session.active_state(); st && !st->detached) st->path = path;
  push_recent(path);
}

void QuorvantisApp::push_recent(const std::string& path) {
  auto& handling = session.prefs.file_handling;
  const std::size_t keep = std::min<std::size_t>(handling.recent_file_count, kMaxRecent);
  std::vector<std::string> list = handling.recent_files;
  std::erase(list, path);
  list.insert(list.begin(), path);
  if (list.size() > keep) list.resize(keep);
  state.recent_files = list;
  handling.recent_files = std::move(list);
  ++session.prefs_revision;
}

void QuorvantisApp::sync_recent() {
  const auto& handling = session.prefs.file_handling;
  const std::size_t keep =
      std::min({std::size_t{handling.recent_file_count}, kMaxRecent, handling.recent_files.size()});
  const auto first = handling.recent_files.begin();
  if (!std::equal(first, first + static_cast<std::ptrdiff_t>(keep), state.recent_files.begin(),
                  state.recent_files.end()))
    state.recent_files.assign(first, first + static_cast<std::ptrdiff_t>(keep));
}

void QuorvantisApp::clear_recent() {
  state.recent_files.clear();
  session.prefs.file_handling.recent_files.clear();
  ++session.prefs_revision;
}

void QuorvantisApp::failed(std::string message) {
  base::log::warn("quorvantis_ui::file_open", message);
  state.status = message;
  state.status_error = true;
  notices::post(*this, std::move(message), {}, true);
}

file_open::DropTarget QuorvantisApp::drop_target(Context& ctx, std::optional<Vec2> pointer) const {
  const bool covered =
      pointer && !ctx.layer_takes_pointer(LayerId{Order::Middle, Id::make("central_panel")}, *pointer);
  return file_open::drop_target_at(drop_areas, pointer, covered, session.active_state() != nullptr);
}

void QuorvantisApp::open_dropped(Context& ctx, std::vector<file_open::DroppedFile> files,
                                 std::optional<Vec2> pointer) {
  const file_open::DropTarget target = drop_target(ctx, pointer);
  const bool place = std::holds_alternative<file_open::DropTarget::Place>(target.value);
  const auto* tab = std::get_if<file_open::DropTarget::Tab>(&target.value);
  std::size_t position = tab ? tab->position : 0;
  for (file_open::DroppedFile& file : files) {
    const std::string name = file_open::dropped_name(file);
    if (place && !preset_files_ui::is_preset_file(name)) {
      place_queue.push_back(std::move(file));
      continue;
    }
    const std::size_t documents = session.docs.size();
    const std::size_t pending = opening.size();
    OpenResult r;
    if (file.path.starts_with('/')) {
      r = open_path(file.path);
    } else if (auto bytes = file.read()) {
      r = open_bytes(name, std::move(*bytes));
    } else {
      r = std::unexpected(std::move(bytes.error()));
    }
    if (!r) {
      failed(fmt::format("Couldn't open {}: {}", name, r.error()));
      continue;
    }
    if (!tab) continue;
    if (opening.size() > pending) {
      opening[pending].place = position++;
    } else if (session.docs.size() > documents) {
      if (run("document.move", Json{{"document", documents}, {"to", position}})) ++position;
    }
  }
}

std::expected<void, std::string> QuorvantisApp::place_bytes(const std::string& name, std::vector<std::uint8_t> bytes,
                                                            std::optional<std::string> link) {
  // The engine's entry for placing bytes comes with its file commands; until
  // then its place row answers for it.
  (void)name;
  (void)bytes;
  (void)link;
  auto r = session.dispatch("file.placeEmbedded", Json::object(), false);
  sync_views();
  if (!r) return std::unexpected(r.error().message());
  return {};
}

}  // namespace quorvantis::ui
