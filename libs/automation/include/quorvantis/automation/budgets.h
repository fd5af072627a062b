#pragma once
// The size budget of control replies: a reply's compact JSON text is built
// in a buffer that never holds more than 8,388,607 bytes, so an oversized
// answer is never completed in memory and never reaches the socket.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quorvantis/automation/error.h"
#include "quorvantis/base/json_fwd.h"

namespace quorvantis::automation::budgets {

inline constexpr std::size_t kReplyLimit = 8'388'607;  // JSON text; the line feed makes 8,388,608
inline constexpr std::string_view kLastResortReply = R"({"id":null,"ok":false,"error":"response budget exceeded"})";

// A byte sink that refuses any write that would take it past `limit`.
class LimitedWriter {
 public:
  explicit LimitedWriter(std::size_t limit) : limit_(limit) {}
  // All of `data`, or an error with nothing appended.
  std::expected<std::size_t, std::string> write(std::string_view data);
  const std::string& bytes() const { return bytes_; }
  std::size_t limit() const { return limit_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
  std::size_t limit_;
};

// Compact JSON (keys in byte order, non-finite numbers as null) within the
// reply budget, or "response encoding failed: {}".
std::expected<std::string, AutomationError> encode_with_limit(const base::json::Value& value,
                                                              std::size_t limit = kReplyLimit);

// The line to send for `value`: its text, else the "operation may have
// completed" error with the reply's id, else the fixed last resort; without
// the line feed.
std::string reply_text(const base::json::Value& value, std::size_t limit = kReplyLimit);

// Writes reply_text and then a line feed (two writes, retried when
// interrupted; a write that takes nothing fails). The first errno on failure.
std::expected<void, int> write_reply(int socket, const base::json::Value& value);
// Writes all of `bytes` to a socket without raising SIGPIPE.
std::expected<void, int> send_all(int socket, std::string_view bytes);

}  // namespace quorvantis::automation::budgets
