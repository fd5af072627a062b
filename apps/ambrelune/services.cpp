#include "services.h"

#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "quorvantis/base/utf8.h"
#include "quorvantis/io/export.h"
#include "quorvantis/platform/monitor_profile.h"
#include "quorvantis/platform/services.h"

namespace quorvantis::app {

namespace {

namespace ms = ui::monitor_status;

ms::Reading to_ui(platform::monitor_profile::Reading reading) {
  if (!reading) return std::unexpected(std::move(reading.error()));
  std::vector<ms::Display> out;
  out.reserve(reading->size());
  for (auto& d : *reading)
    out.push_back(ms::Display{std::move(d.name), std::move(d.color_space), {d.x, d.y, d.width, d.height},
                              std::move(d.icc), d.number});
  return out;
}

}  // namespace

ui::Services native_services(const std::optional<std::filesystem::path>& settings_folder,
                             std::optional<std::uint64_t> parent_window) {
  return platform::services::native(platform::services::Options{settings_folder, nullptr, parent_window});
}

std::string automation_display_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || !base::utf8::is_valid(last)) return std::string(path);
  return std::string(last);
}

void add_automation_services(ui::Services& services, automation::AuthorizedWorkspace workspace) {
  namespace ws = automation::workspace;
  auto shared = std::make_shared<const automation::AuthorizedWorkspace>(std::move(workspace));
  services.automation_read =
      [shared](std::string_view path) -> std::expected<std::pair<std::string, ui::Bytes>, std::string> {
    auto bytes = shared->read(path);
    if (!bytes) return std::unexpected(bytes.error().display());
    return std::pair{automation_display_name(path), std::move(*bytes)};
  };
  services.automation_write = [shared](std::string_view path, std::span<const std::uint8_t> bytes) -> ui::TextResult {
    if (auto r = shared->write(path, bytes); !r) return std::unexpected(r.error().display());
    return {};
  };
  services.automation_save_native = [shared](const doc::Document& document, std::string_view path) -> ui::TextResult {
    // The write folder's checks come first: nothing is encoded for a path
    // it refuses.
    if (auto rel = ws::relative_path(path); !rel) return std::unexpected(rel.error().display());
    return io::save_native_pieces(document, [&](std::span<const std::span<const std::uint8_t>> pieces)
                                                -> std::expected<void, std::string> {
      if (auto r = shared->write_pieces(path, pieces); !r) return std::unexpected(r.error().display());
      return {};
    });
  };
  services.authorize_command = [](std::string_view id, const base::json::Value& params) -> ui::TextResult {
    if (auto r = ws::authorize_engine_command(id, params); !r) return std::unexpected(r.error().display());
    if (id.starts_with("image.mode.")) return std::unexpected(ws::refusal_text(id));
    return {};
  };
  services.desktop_step_hook = &ws::authorize_desktop_engine_step;
}

ms::Reader display_reader(std::vector<std::string> argv) {
  return [argv = std::move(argv)]() -> std::optional<std::future<ms::Reading>> {
    std::promise<ms::Reading> promise;
    auto future = promise.get_future();
    try {
      // Detached: a helper past its deadline is stopped by the reading itself,
      // and a program closing meanwhile must not wait for it.
      std::thread([argv, promise = std::move(promise)]() mutable {
        ms::Reading result = std::unexpected(std::string());
        try {
          result = to_ui(platform::monitor_profile::run_helper(argv));
        } catch (const std::exception& e) {
          result = std::unexpected(std::string("couldn't run the display profile reader: ") + e.what());
        }
        promise.set_value(std::move(result));
      }).detach();
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    return future;
  };
}

void start_display_reading(ms::State& state, engine::ColorState& color, ms::Reader reader) {
  state.reader = std::move(reader);
  state.pending = state.reader();
  if (state.pending) color.detection = engine::display_color::MonitorDetection{ms::Detection::Pending, {}};
}

}  // namespace quorvantis::app
