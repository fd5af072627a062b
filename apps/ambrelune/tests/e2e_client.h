#pragma once
// A control-server client for the end-to-end tests: numbered calls whose
// replies come back without their id, or {"client error": text}.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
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
  nlohmann::json inspect() { return call("ui.inspect")["result"]; }
  nlohmann::json click(std::array<double, 2> at) { return call("ui.click", {{"x", at[0]}, {"y", at[1]}}); }
  // A key press, with Ctrl (the Command key here) when `command`.
  nlohmann::json key(std::string_view name, bool command = false) {
    nlohmann::json p{{"key", name}};
    if (command) p["modifiers"] = {{"ctrl", true}, {"command", true}};
    return call("ui.key", std::move(p));
  }

 private:
  control_client::Connection c_;
  int id_ = 0;
};

// A launched program and an authenticated client of its control server,
// used together as `auto& [launched, s] = *session`.
struct Session {
  control_client::Launched launched;
  Client client;
};

inline std::expected<Session, std::string> start_session(const control_client::LaunchSettings& settings) {
  auto launched = control_client::Launched::start(settings);
  if (!launched) return std::unexpected(launched.error());
  auto connection = launched->connect();
  if (!connection) return std::unexpected(connection.error());
  return Session{std::move(*launched), Client(std::move(*connection))};
}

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

// A folder of this test process's own below the temporary folder, emptied,
// with "in" and "out" below it.
inline std::filesystem::path fresh_folder(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "in");
  std::filesystem::create_directories(dir / "out");
  return dir;
}

inline void put_file(const std::filesystem::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// xdotool against the program's own X server (its DISPLAY and XAUTHORITY).
class XDo {
 public:
  // None when xdotool is not installed or the program has no X display.
  static std::optional<XDo> for_program(const control_client::Launched& launched) {
    const auto x = launched.x_environment();
    if (!x || std::system("command -v xdotool >/dev/null 2>&1") != 0) return std::nullopt;
    return XDo("'DISPLAY=" + x->display + "' 'XAUTHORITY=" + x->xauthority + "' ");
  }
  // The exit status of xdotool with these arguments.
  int run(const std::string& args) const {
    return std::system(("env " + env_ + "xdotool " + args + " >/dev/null 2>&1").c_str());
  }
  // Moves the pointer to a point in the program's window, wherever the X
  // server put the window.
  int move_to(int x, int y) const {
    return run("mousemove --window \"$(env " + env_ + "xdotool search --onlyvisible --name '.*' | tail -1)\" " +
               std::to_string(x) + " " + std::to_string(y));
  }

 private:
  explicit XDo(std::string env) : env_(std::move(env)) {}
  std::string env_;
};

}  // namespace quorvantis::app::e2e
