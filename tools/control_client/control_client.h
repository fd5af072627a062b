#pragma once
// A small client of the control server, and a launcher of the real program
// under a virtual X server, for end-to-end tests and the command-line tool.
//
// Connection: one blocking TCP connection to 127.0.0.1 that writes request
// lines and reads reply lines with a time-out. Not shared between threads.
// Launched: the program started under xvfb-run in a process group of its
// own with a settings folder and a token file of its own; the group is
// killed when the object goes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_value.h"

namespace quorvantis::control_client {

using namespace std::chrono_literals;

class Connection {
 public:
  static std::expected<Connection, std::string> connect(std::uint16_t port);
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  std::expected<void, std::string> send_raw(std::string_view bytes);
  // The next line without its line feed; none when the server closed the
  // connection or nothing came within `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 10s);
  // True when the server closes the connection within `timeout` without
  // sending anything more.
  bool closed_within(std::chrono::milliseconds timeout);

  // Sends {"id", "method", "params"} and parses the reply line.
  std::expected<base::JsonValue, std::string> call(std::string_view method, const base::JsonValue& params,
                                                   const base::JsonValue& id, std::chrono::milliseconds timeout = 30s);
  // The authentication line; fails unless the server accepted it.
  std::expected<void, std::string> authenticate(std::string_view token);

  int fd() const { return fd_; }

 private:
  explicit Connection(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::string pending_;
  bool eof_ = false;
};

// The JSON text of a request line, without its line feed.
std::string request_line(std::string_view method, const base::JsonValue& params, const base::JsonValue& id);

// A port nobody listens on right now.
std::optional<std::uint16_t> free_port();

struct LaunchSettings {
  std::filesystem::path program;
  std::filesystem::path folder;  // holds settings/, the token file and stderr.txt
  std::optional<std::filesystem::path> read_root;
  std::optional<std::filesystem::path> write_root;
  std::vector<std::string> arguments;  // after the control options
  std::string screen = "1600x1000x24";
  std::chrono::milliseconds start_timeout = 60s;
};

// What a program needs to reach the launched program's X server.
struct XEnvironment {
  std::string display;
  std::string xauthority;
};

class Launched {
 public:
  // Starts the program and waits for its "listening" line; the token is
  // written to folder/token first.
  static std::expected<Launched, std::string> start(const LaunchSettings& settings);
  Launched(Launched&& other) noexcept;
  Launched& operator=(Launched&&) = delete;
  Launched(const Launched&) = delete;
  ~Launched();

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // A connection that has authenticated.
  std::expected<Connection, std::string> connect() const;
  // The exit status once the program has ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  std::string standard_error() const;
  // The virtual X server's DISPLAY and XAUTHORITY, once the launch got that far.
  std::optional<XEnvironment> x_environment() const;

 private:
  Launched() = default;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string token_;
  std::filesystem::path stderr_path_;
  std::filesystem::path display_path_;
};

}  // namespace quorvantis::control_client
