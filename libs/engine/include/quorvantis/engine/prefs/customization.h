#pragma once
// The user's customisation kept with the preferences: hidden and coloured
// menu commands, the toolbar's hidden tools and order, and the scripts run on
// application events. Command ids, tool names, colour names, event names and
// script paths are plain texts here; the commands that store them check them.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "quorvantis/engine/prefs/basics.h"

namespace quorvantis::engine::prefs {

struct MenuCustomization {
  std::vector<std::string> hidden;            // command ids, in the order stored
  std::map<std::string, std::string> colors;  // command id to colour name

  // The JSON value form, which the menu customisation command returns.
  nlohmann::json serialize() const;

  static constexpr std::string_view type_name = "MenuCustomization";
  static constexpr auto fields() {
    return std::tuple{pref<&MenuCustomization::hidden>("hidden"), pref<&MenuCustomization::colors>("colors")};
  }
  bool operator==(const MenuCustomization&) const = default;
};

struct ToolbarCustomization {
  std::vector<std::string> hidden;  // tool names the toolbar leaves out
  std::vector<std::string> order;   // tool names in the user's order

  // The JSON value form, which the toolbar customisation command returns.
  nlohmann::json serialize() const;

  static constexpr std::string_view type_name = "ToolbarCustomization";
  static constexpr auto fields() {
    return std::tuple{pref<&ToolbarCustomization::hidden>("hidden"), pref<&ToolbarCustomization::order>("order")};
  }
  bool operator==(const ToolbarCustomization&) const = default;
};

// One script bound to an application event: a script file, an inline list of
// steps, or both.
struct ScriptBinding {
  std::string event;
  std::optional<std::string> script;  // path of a script file
  std::optional<JsonValue> steps;     // inline steps, kept unchanged
  std::string name;

  static constexpr std::string_view type_name = "ScriptBinding";
  static constexpr auto fields() {
    return std::tuple{pref<&ScriptBinding::event>("event"), pref<&ScriptBinding::script>("script"),
                      pref<&ScriptBinding::steps>("steps"), pref<&ScriptBinding::name>("name")};
  }
  bool operator==(const ScriptBinding&) const = default;
};

struct ScriptEvents {
  bool enabled = false;
  std::vector<ScriptBinding> bindings;

  static constexpr std::string_view type_name = "ScriptEvents";
  static constexpr auto fields() {
    return std::tuple{pref<&ScriptEvents::enabled>("enabled"), pref<&ScriptEvents::bindings>("bindings")};
  }
  bool operator==(const ScriptEvents&) const = default;
};

}  // namespace quorvantis::engine::prefs
