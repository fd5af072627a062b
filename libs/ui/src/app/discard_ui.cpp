// The unsaved-changes guard: which commands it holds back, the question it
// asks per document, and what each answer does.

#include "quorvantis/ui/app/discard_ui.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/modal.h"
#include "quorvantis/ui/buttons.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::discard_ui {

using Json = base::json::Value;

namespace {

#ifdef __APPLE__
constexpr bool kMac = true;
#else
constexpr bool kMac = false;
#endif

bool guarded(std::string_view id) {
  return id == "file.exit" || id == "file.close" || id == "file.revert" || id == "file.closeAll" ||
         id == "file.closeOthers";
}

std::optional<std::size_t> index_of(const QuorvantisApp& app, doc::DocId id) {
  const auto& docs = app.session.docs;
  for (std::size_t i = 0; i < docs.size(); ++i)
    if (docs[i].document()->id == id) return i;
  return std::nullopt;
}

// Every autosave of this run, once each: the open documents' and those the
// autosave bookkeeping remembers.
void discard_autosaves(QuorvantisApp& app) {
  std::vector<std::uint64_t> ids;
  for (const engine::DocState& d : app.session.docs) ids.push_back(d.document()->id.value);
  for (const auto& [id, revision] : app.prefs_runtime.autosaved) ids.push_back(id.value);
  app.prefs_runtime.autosaved.clear();
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (!app.services.recovery_discard) return;
  for (std::uint64_t id : ids) app.services.recovery_discard(doc::DocId{id});
}

Key key_of(char letter) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return static_cast<Key>(static_cast<std::uint8_t>(Key::A) + (up - 'A'));
}

}  // namespace

std::vector<Button> buttons_for(std::string_view command, bool mac) {
  if (command == "file.revert")
    return {{"Revert", 84.0f, 0, 'R', Answer::DontSave},
            {"Cancel", 84.0f, 2, mac ? std::optional<char>('C') : std::nullopt, Answer::Cancel}};
  if (mac)
    return {{"Save", 84.0f, 0, 'S', Answer::Save},
            {"Don't Save", 100.0f, 1, 'D', Answer::DontSave},
            {"Cancel", 84.0f, 2, 'C', Answer::Cancel}};
  return {{"Yes", 84.0f, 0, 'Y', Answer::Save},
          {"No", 84.0f, 1, 'N', Answer::DontSave},
          {"Cancel", 84.0f, 2, std::nullopt, Answer::Cancel}};
}

std::string button_text(std::string_view translated, std::optional<char> key) {
  if (!key) return std::string(translated);
  const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(*key)));
  if (!translated.empty() && std::toupper(static_cast<unsigned char>(translated.front())) == k)
    return fmt::format("({}){}", translated.front(), translated.substr(1));
  return fmt::format("{} ({})", translated, k);
}

std::pair<std::string, std::string> texts_for(std::string_view command, std::string_view name) {
  if (command == "file.revert")
    return {std::string(i18n::t("Revert")),
            i18n::fmt(i18n::t("Revert “{name}” to the last saved version? Your changes will be lost."), {{"name", name}})};
  if (command == "file.exit")
    return {std::string(i18n::t("Unsaved changes")),
            i18n::fmt(i18n::t("Do you want to save the changes you made to “{name}” before quitting?"), {{"name", name}})};
  return {std::string(i18n::t("Unsaved changes")),
          i18n::fmt(i18n::t("Do you want to save the changes you made to “{name}” before closing?"), {{"name", name}})};
}

bool intercept(QuorvantisApp& app, std::string_view id, const Json& params) {
  if (!guarded(id)) return false;
  const auto& docs = app.session.docs;
  std::optional<std::size_t> target = app.session.active;
  if (params.is_object())
    if (auto it = params.find("document");
        it != params.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      target = static_cast<std::size_t>(it->get<std::int64_t>());
  if (target && *target >= docs.size()) target.reset();
  if ((id == "file.close" || id == "file.revert") && !target) return false;

  std::vector<doc::DocId> queue;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const bool affected = id == "file.exit" || id == "file.closeAll" ? true
                          : id == "file.closeOthers"                  ? !target || i != *target
                                                                      : i == *target;
    if (affected && docs[i].has_unsaved_changes()) queue.push_back(docs[i].document()->id);
  }
  if (queue.empty()) return false;

  if (!app.discard_prompt) {
    std::optional<doc::DocId> target_id;
    if (target) target_id = docs[*target].document()->id;
    app.discard_prompt = Prompt{target_id, std::string(id), std::move(queue), base::JsonValue(params)};
    return true;
  }
  if (id == "file.exit" && app.discard_prompt->command != "file.exit") {
    std::optional<doc::DocId> target_id;
    if (target) target_id = docs[*target].document()->id;
    app.discard_prompt = Prompt{target_id, std::string(id), std::move(queue), base::JsonValue(params)};
    return true;
  }
  if (id != app.discard_prompt->command) {
    app.state.status = i18n::t("Answer the unsaved-changes prompt first");
    app.state.status_error = true;
  }
  return true;
}

void answer(QuorvantisApp& app, Context& ctx, Answer a) {
  if (!app.discard_prompt || app.discard_prompt->queue.empty()) return;
  if (a == Answer::Cancel) {
    app.discard_prompt.reset();
    return;
  }
  if (a == Answer::DontSave) {
    advance(app, ctx);
    return;
  }
  const doc::DocId id = app.discard_prompt->queue.front();
  const std::optional<std::size_t> index = index_of(app, id);
  if (!index) {
    advance(app, ctx);
    return;
  }
  app.session.active = *index;
  auto saved = menus::invoke_unguarded(app, ctx, "file.save", Json::object());
  if (!saved) {
    if (saved.error() == "cancelled") return;
    app.state.status = fmt::format("Couldn't save: {}", saved.error());
    app.state.status_error = true;
    return;
  }
  if (app.pending_file_dialog) {
    // The document needed a name: move on once the dialog's save succeeded.
    Context* context = &ctx;
    file_dialog::Continuation inner = std::move(app.pending_file_dialog->continuation);
    app.pending_file_dialog->continuation = [inner = std::move(inner), id, context](
                                                QuorvantisApp& a2, std::optional<FileDialogAnswer> ans) -> CommandResult {
      CommandResult r = inner(a2, std::move(ans));
      if (!r) {
        if (r.error() == "cancelled") return r;
        return std::unexpected(fmt::format("Couldn't save: {}", r.error()));
      }
      const std::optional<std::size_t> at = index_of(a2, id);
      if (!a2.parked_tiff_save && a2.discard_prompt && !a2.discard_prompt->queue.empty() &&
          a2.discard_prompt->queue.front() == id && at && !a2.session.docs[*at].has_unsaved_changes())
        advance(a2, *context);
      return r;
    };
    return;
  }
  if (app.parked_tiff_save) return;
  advance(app, ctx);
}

void advance(QuorvantisApp& app, Context& ctx) {
  if (!app.discard_prompt) return;
  auto& queue = app.discard_prompt->queue;
  if (!queue.empty()) queue.erase(queue.begin());
  if (!queue.empty()) return;
  Prompt prompt = std::move(*app.discard_prompt);
  app.discard_prompt.reset();
  if (prompt.command == "file.exit") {
    app.close_confirmed = true;
    app.close_requested = true;
    ctx.request_repaint();
    return;
  }
  Json params = prompt.params.get();
  if (prompt.target) {
    const std::optional<std::size_t> at = index_of(app, *prompt.target);
    if (!at) return;
    params = Json{{"document", *at}};
  }
  auto r = menus::invoke_unguarded(app, ctx, prompt.command, std::move(params));
  if (!r) {
    app.state.status = r.error();
    app.state.status_error = true;
  }
}

void show(QuorvantisApp& app, Context& ctx) {
  if (app.pending_file_dialog || app.parked_tiff_save || !app.discard_prompt || app.discard_prompt->queue.empty())
    return;
  const std::optional<std::size_t> index = index_of(app, app.discard_prompt->queue.front());
  if (!index) {
    advance(app, ctx);
    return;
  }
  const std::string command = app.discard_prompt->command;
  const std::pair<std::string, std::string> texts = texts_for(command, app.session.docs[*index].document()->name);
  const std::string& title = texts.first;
  const std::string& message = texts.second;
  const std::vector<Button> buttons = buttons_for(command, kMac);

  std::optional<Answer> chosen;
  for (const Button& b : buttons)
    if (!chosen && b.key && ctx.input_mut().consume_key(Modifiers::none(), key_of(*b.key))) chosen = b.answer;

  std::vector<std::string> labels;
  for (const Button& b : buttons) labels.push_back(button_text(i18n::t(b.label), b.key));
  const Tokens tokens = Tokens::get(ctx);
  const Rect screen = ctx.screen_rect();
  const bool outside = modal::backdrop(ctx, "qv-discard-backdrop", 100).clicked();
  AreaOptions area;
  area.id = Id::make("qv-discard-prompt");
  area.pos = screen.center();
  area.pivot = Align2::center_center();
  area.width = 420.0f;
  show_area(ctx, area, [&](Region& r) {
    r.colored_label(title, widgets::medium_font(15.0f), tokens.text);
    r.add_space(4.0f);
    widgets::hairline(r);
    r.add_space(8.0f);
    r.label(message);
    r.add_space(12.0f);
    std::vector<widgets::DialogButton> row;
    for (std::size_t i = 0; i < buttons.size(); ++i)
      row.push_back({labels[i], buttons[i].width, static_cast<widgets::ButtonRole>(buttons[i].role)});
    const std::uint8_t clicked = widgets::dialog_buttons(r, row);
    for (const Button& b : buttons)
      if (!chosen && clicked == b.role) chosen = b.answer;
  });
  if (!chosen && ctx.input_mut().consume_key(Modifiers::none(), Key::Enter)) chosen = buttons.front().answer;
  if (!chosen && ctx.input_mut().consume_key(Modifiers::none(), Key::Escape)) chosen = Answer::Cancel;
  if (!chosen && outside) chosen = Answer::Cancel;
  if (chosen) answer(app, ctx, *chosen);
}

void guard_window_close(QuorvantisApp& app, Context& ctx) {
  if (!app.close_requested) return;
  if (!app.close_confirmed && !app.automation_quit && intercept(app, "file.exit", Json())) {
    app.close_requested = false;
    ctx.request_focus();
    return;
  }
  app.close_requested = false;
  app.close_confirmed = true;
  discard_autosaves(app);
  if (app.services.terminate_later) app.services.terminate_later();
  else ctx.request_close();
}

}  // namespace quorvantis::ui::discard_ui
