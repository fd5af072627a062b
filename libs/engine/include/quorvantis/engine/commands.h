#pragma once
// The command table: every change and every query the engine offers is a
// named command with JSON parameters. One process-wide table, built once on
// first use and read-only afterwards, serves dispatch, menus, shortcuts, the
// command palette, the generic dialogs, action replay and the control server.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/engine/errors.h"

namespace quorvantis::engine {

class Session;

// Success, or why the command cannot run now ("no document open").
using Enabled = std::expected<void, std::string>;
using EnabledTest = Enabled (*)(const Session&);
// Runs the command with its parameters (an object, or null).
using Handler = Reply (*)(Session&, const base::json::Value&);

struct CommandSpec {
  std::string_view id;     // "image.adjustments.levels"
  std::string_view title;  // "Levels…"
  std::vector<std::string_view> menu;  // 0 to 3 menu titles from the menu bar down
  std::string_view params;  // the parameter specification, "{}" for none
  EnabledTest enabled = nullptr;
  Handler run = nullptr;
  std::optional<std::string_view> shortcut;  // "Cmd+Alt+Shift+E"
  bool recordable = true;
};

// The rows in build order and an index from id to the first row with it.
// Besides the process-wide table, tests build tables of their own rows and
// hand them to a session (Session::registry).
struct Registry {
  std::vector<CommandSpec> specs;
  std::unordered_map<std::string_view, std::size_t> index;

  explicit Registry(std::vector<CommandSpec> rows);
  // The first row with this id; null when there is none.
  const CommandSpec* find(std::string_view id) const;
};

namespace commands {

// The process-wide table, built on first use.
const Registry& registry();
const CommandSpec* find(std::string_view id);

// Every row in table order: the core rows, the generated adjustment rows,
// then the remaining groups.
std::vector<CommandSpec> build();

// The id suffix of adjustment kind `kind` in the order of the adjustment
// records; "invert" for a number past the last.
std::string_view adjustment_kind(std::uint8_t kind);

// Enabled test that always succeeds.
Enabled always(const Session&);

}  // namespace commands
}  // namespace quorvantis::engine
