// Whether a command may run now: the session's checks around each row's own
// enabled test, and the enabled tests many rows share.

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

using json = base::json::Value;

bool Session::is_enabled(std::string_view id) const { return is_enabled_with(id, json()); }

bool Session::is_enabled_with(std::string_view id, const json& params) const {
  return !disabled_reason_with(id, params).has_value();
}

std::optional<std::string> Session::disabled_reason_with(std::string_view id, const json& params) const {
  const CommandSpec* spec = registry->find(id);
  if (!spec) return EngineError(EngineError::UnknownCommand{std::string(id)}).message();
  const json augmented = channel_cmds::inject_target(*this, id, params);
  if (auto en = precondition(*spec, augmented); !en) return en.error();
  if (auto conflict = job_conflict(id, spec->recordable)) return conflict;
  return std::nullopt;
}

Enabled Session::precondition(const CommandSpec& command, const json& params) const {
  const auto own_test = [&]() -> Enabled { return command.enabled ? command.enabled(*this) : Enabled{}; };
  if (!std::holds_alternative<channel_cmds::Mask>(channel_cmds::target_of(params))) return own_test();
  constexpr std::string_view kAdjust = "image.adjustments.";
  const bool mask_capable =
      (command.id.starts_with(kAdjust) && services.adjustment_builds_empty(command.id.substr(kAdjust.size()))) ||
      services.is_filter(command.id);
  if (!mask_capable) return own_test();
  auto layer = active_layer_of(*this);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (!(*layer)->mask) return std::unexpected(std::string("the active layer has no layer mask"));
  return {};
}

namespace commands {

Enabled can_undo(const Session& session) {
  const DocState* st = session.active_state();
  if (!st || st->history.undo_states.empty()) return std::unexpected(std::string("nothing to undo"));
  return {};
}

Enabled can_redo(const Session& session) {
  const DocState* st = session.active_state();
  if (!st || st->history.redo_states.empty()) return std::unexpected(std::string("nothing to redo"));
  return {};
}

Enabled has_document(const Session& session) {
  if (!session.active_state()) return std::unexpected(std::string("no document open"));
  return {};
}

Enabled has_layer(const Session& session) {
  if (auto l = active_layer_of(session); !l) return std::unexpected(std::move(l.error()));
  return {};
}

Enabled has_pixel_layer(const Session& session) {
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(std::move(l.error()));
  const doc::ContentKind k = (*l)->kind();
  if (k == doc::ContentKind::Raster) return {};
  return std::unexpected(fmt::format("active layer is {} {} layer, not a pixel layer", kind_article(k), kind_name(k)));
}

Enabled has_selection(const Session& session) {
  const DocState* st = session.active_state();
  if (!st || !st->document()->selection) return std::unexpected(std::string("no selection"));
  return {};
}

}  // namespace commands

namespace hidden_target {

namespace {
constexpr std::array<std::string_view, 20> kPainting{
    "paint.burn",         "paint.blur",         "paint.patch",        "paint.dodge",
    "paint.stroke",       "paint.pencil",       "paint.bucket",       "paint.sponge",
    "paint.smudge",       "paint.sharpen",      "paint.gradient",     "layer.translate",
    "paint.mixerBrush",   "paint.cloneStamp",   "paint.magicEraser",  "paint.spotHealing",
    "paint.healingBrush", "paint.historyBrush", "paint.colorReplacement", "paint.backgroundEraser"};
}  // namespace

std::optional<std::string> refusal(const Session& session, std::string_view id, const json& params) {
  if (std::find(kPainting.begin(), kPainting.end(), id) == kPainting.end()) return std::nullopt;
  const json p = channel_cmds::inject_target(session, id, params);
  const auto target = channel_cmds::target_of(p);
  if (!std::holds_alternative<channel_cmds::Pixels>(target) && !std::holds_alternative<channel_cmds::Mask>(target))
    return std::nullopt;
  const DocState* st = session.active_state();
  if (!st) return std::nullopt;
  std::optional<doc::LayerId> layer;
  if (p.is_object())
    if (auto it = p.find("layer"); it != p.end())
      if (auto n = commands::non_negative(*it)) layer = doc::LayerId{*n};
  if (!layer) layer = st->active;
  if (!layer) return std::nullopt;
  const doc::Document& d = *st->document();
  const auto path = d.path_of(*layer);
  if (!path) return std::nullopt;
  for (std::size_t depth = 1; depth <= path->size(); ++depth) {
    const doc::Layer* l = doc::layer_at(d.layers, std::span(path->data(), depth));
    if (l && !l->visible) return std::string("Could not complete your request because the target layer is hidden.");
  }
  return std::nullopt;
}

}  // namespace hidden_target
}  // namespace quorvantis::engine
