#pragma once
// A control-server client for the end-to-end tests: numbered calls whose
// replies come back without their id, or {"client error": text}.

#include <filesystem>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "control_client.h"

namespace quorvantis::app::e2e {

class Client {
 public:
  explicit Client(control_client::Connection c) : c_(std::move(c)) {}
  nlohmann::json call(std::string_view method, nlohmann::json params = nlohmann::json::object()) {
    auto r = c_.call(method, base::JsonValue(std::move(params)), base::JsonValue(nlohmann::json(++id_)));
    if (!r) return nlohmann::json{{"client error", r.error()}};
    nlohmann::json reply = r->get();
    reply.erase("id");
    return reply;
  }

 private:
  control_client::Connection c_;
  int id_ = 0;
};

// The program under test with its automation folders below `dir`: "in"
// to read from, "out" to write to.
inline control_client::LaunchSettings settings_in(const std::filesystem::path& dir) {
  control_client::LaunchSettings settings;
  settings.program = QV_AMBRELUNE_EXE;
  settings.folder = dir;
  settings.read_root = dir / "in";
  settings.write_root = dir / "out";
  return settings;
}

}  // namespace quorvantis::app::e2e
