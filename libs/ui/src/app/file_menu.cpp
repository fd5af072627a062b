#include "quorvantis/ui/app/file_menu.h"

#include <nlohmann/json.hpp>

#include "quorvantis/engine/commands.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/save_format_ui.h"

namespace quorvantis::ui::file_menu {

using Json = base::json::Value;
using Result = std::expected<base::JsonValue, std::string>;

namespace {

std::optional<std::string> text_param(const Json& params, const char* key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Closes documents one by one from the end, skipping `keep`.
Result close_all_but(QuorvantisApp& app, std::optional<doc::DocId> keep) {
  for (std::size_t i = app.session.docs.size(); i-- > 0;) {
    if (i >= app.session.docs.size() || (keep && app.session.docs[i].document()->id == *keep)) continue;
    if (auto r = app.run("file.close", Json{{"document", i}}); !r) return r;
  }
  return base::JsonValue();
}

}  // namespace

std::optional<Result> run(QuorvantisApp& app, std::string_view id, const Json& params) {
  if (id == "file.open") return app.open_dialog_file();
  if (id == "file.saveAs") return app.save_as_format(text_param(params, "path"), text_param(params, "format"));
  if (id == "file.save") {
    const engine::DocState* st = app.session.active_state();
    if (st && st->path && !st->detached && save_format_ui::keeps_path(*st->path)) return app.save_to(*st->path);
    return app.save_as_format(text_param(params, "path"), text_param(params, "format"));
  }
  if (id == "file.new" && (params.is_null() || (params.is_object() && params.empty()))) {
    const std::uint64_t dialog = app.state.open_dialog(state::DialogKind::NewDocument,
                                                       base::JsonValue(app.new_document_fields()));
    return base::JsonValue(Json{{"dialog", dialog}});
  }
  if (id == "file.exit") {
    app.close_requested = true;
    return base::JsonValue();
  }
  if (app.session.registry->find(id)) return std::nullopt;
  if (id == "file.closeAll") return close_all_but(app, std::nullopt);
  if (id == "file.closeOthers") {
    std::optional<std::size_t> target = app.session.active;
    if (params.is_object())
      if (auto it = params.find("document");
          it != params.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
        target = static_cast<std::size_t>(it->get<std::int64_t>());
    if (!target || *target >= app.session.docs.size()) return close_all_but(app, std::nullopt);
    return close_all_but(app, app.session.docs[*target].document()->id);
  }
  return std::nullopt;
}

}  // namespace quorvantis::ui::file_menu
