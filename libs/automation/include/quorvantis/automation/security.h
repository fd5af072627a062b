#pragma once
// The control token and the first line of a control connection.
//
// The server token is 64 lower-case hexadecimal digits: supplied by the user
// (lower-cased), read from a token file, or drawn from getentropy. A token
// file that does not exist is created (mode 0600) only with a fresh token,
// never with a supplied one, and one that exists but cannot be read is never
// overwritten. Token set-up runs once on the start-up thread;
// authentication_reply is pure and runs on connection threads.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/automation/error.h"
#include "quorvantis/base/json_value.h"

namespace quorvantis::automation::security {

inline constexpr std::size_t kTokenLength = 64;

struct TokenInputs {
  std::optional<std::string> token;
  std::optional<std::string> token_file;  // the system's bytes
  bool operator==(const TokenInputs&) const = default;
};

// Answers a variable's raw value, or none when unset.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::optional<std::string> process_env(const char* name);

// Each input the command line leaves out falls back on its own variable:
// QUORVANTIS_CONTROL_TOKEN (ignored when not UTF-8) and
// QUORVANTIS_CONTROL_TOKEN_FILE.
TokenInputs token_inputs(std::optional<std::string> token, std::optional<std::string> token_file,
                         EnvLookup env = &process_env);

std::expected<std::string, AutomationError> server_token(const std::optional<std::string>& token,
                                                         const std::optional<std::string>& token_file);
std::expected<std::string, AutomationError> generate_token();
// The file's token as stored: trimmed, not lower-cased.
std::expected<std::string, AutomationError> read_token_file(const std::string& path);
std::expected<void, AutomationError> create_token_file(const std::string& path, std::string_view token);

// Exactly 64 characters of 0-9, a-f, A-F.
bool is_token_text(std::string_view text);

struct AuthOutcome {
  base::JsonValue reply;  // {"id", "ok": true, "result": "authenticated"} or {"error", "id", "ok": false}
  bool accepted = false;
};
// Parsed with the JSON kit's nesting limit, so no line can exhaust the stack.
AuthOutcome authentication_reply(std::string_view line, std::string_view server_token);

// Equal lengths and bytes, in a time that does not depend on where they differ.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// The receive then the send time-out of a control socket; the first system
// error (errno) on failure.
std::expected<void, int> configure_stream(int socket, std::chrono::milliseconds receive = std::chrono::seconds(30),
                                          std::chrono::milliseconds send = std::chrono::seconds(30));

}  // namespace quorvantis::automation::security
