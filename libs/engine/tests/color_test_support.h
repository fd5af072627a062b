#pragma once
// What the colour command tests share: running a command through dispatch,
// and the description of a built-in profile.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quorvantis/cms/builtin.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::color_cmds::color_test {

inline std::string description_of(cms::builtin::Builtin b) { return std::string(cms::builtin::description(b)); }

inline std::expected<nlohmann::json, EngineError> run(Session& s, std::string_view id, const nlohmann::json& params) {
  auto r = s.dispatch(id, params, false);
  if (!r) return std::unexpected(r.error());
  return std::get<Dispatched::Reply>(r->value).value.get();
}

}  // namespace quorvantis::engine::color_cmds::color_test
