#include "quorvantis/engine/edit_cmds.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "commands_table.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::edit_cmds {

using json = base::json::Value;

namespace {

struct GuideParams {
  bool vertical = false;
  std::optional<double> position;
  std::optional<std::size_t> index;
};

GuideParams read_guide_params(const json& params) {
  GuideParams p;
  if (!params.is_object()) return p;
  if (auto it = params.find("orientation"); it != params.end() && it->is_string())
    p.vertical = it->get_ref<const std::string&>() == "vertical";
  if (auto it = params.find("position"); it != params.end() && it->is_number()) p.position = it->get<double>();
  if (auto it = params.find("index"); it != params.end()) {
    if (it->is_number_unsigned())
      p.index = static_cast<std::size_t>(it->get<std::uint64_t>());
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
      p.index = static_cast<std::size_t>(it->get<std::int64_t>());
  }
  return p;
}

std::string_view guide_label(std::string_view operation) {
  if (operation == "new") return "New Guide";
  if (operation == "move") return "Move Guide";
  if (operation == "delete") return "Delete Guide";
  return "Clear Guides";
}

template <int Op>
Reply guide_row(Session& session, const json& params) {
  static constexpr std::string_view kOps[] = {"new", "move", "delete", "clear"};
  return guide_cmd(session, params, kOps[Op]);
}

}  // namespace

Reply guide_cmd(Session& session, const json& params, std::string_view operation) {
  const GuideParams p = read_guide_params(params);
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = session.edit(guide_label(operation),
                        [&](doc::Document& d, std::optional<doc::LayerId>&) -> std::expected<void, EngineError> {
                          std::vector<float>& list = p.vertical ? d.guides.vertical : d.guides.horizontal;
                          const bool indexed = p.index && *p.index < list.size();
                          if (operation == "new") {
                            if (!p.position) return std::unexpected(failed("missing `position`"));
                            list.push_back(static_cast<float>(*p.position));
                          } else if (operation == "move") {
                            if (!indexed) return std::unexpected(failed("no such guide"));
                            if (!p.position) return std::unexpected(failed("missing `position`"));
                            list[*p.index] = static_cast<float>(*p.position);
                          } else if (operation == "delete") {
                            if (!indexed) return std::unexpected(failed("no such guide"));
                            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*p.index));
                          } else {
                            d.guides.horizontal.clear();
                            d.guides.vertical.clear();
                          }
                          return {};
                        });
  if (!r) return std::unexpected(std::move(r.error()));
  return json(nullptr);
}

std::vector<CommandSpec> specs() {
  using commands::table::served;
  return {
      served("view.newGuide", "New Guide\u2026", {"View"}, R"~({"orientation":"horizontal|vertical","position":px})~",
             &color_cmds::has_doc, &guide_row<0>, std::nullopt, true),
      served("view.moveGuide", "Move Guide", {}, R"~({"orientation":"horizontal|vertical","index":n,"position":px})~",
             &color_cmds::has_doc, &guide_row<1>, std::nullopt, true),
      served("view.deleteGuide", "Delete Guide", {}, R"~({"orientation":"horizontal|vertical","index":n})~",
             &color_cmds::has_doc, &guide_row<2>, std::nullopt, true),
      served("view.clearGuides", "Clear Guides", {"View"}, "{}", &color_cmds::has_doc, &guide_row<3>, std::nullopt,
             true),
  };
}

}  // namespace quorvantis::engine::edit_cmds
