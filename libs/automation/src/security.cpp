#include "quorvantis/automation/security.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "quorvantis/base/json.h"
#include "quorvantis/base/text.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::automation::security {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    auto u = base::utf8::decode_front(s);
    if (!u.valid || !base::utf8::is_white_space(u.code_point)) break;
    s.remove_prefix(u.length);
  }
  while (!s.empty()) {
    // Back up to the start of the last sequence.
    std::size_t start = s.size() - 1;
    while (start > 0 && base::utf8::is_continuation(static_cast<unsigned char>(s[start]))) --start;
    auto u = base::utf8::decode_front(s.substr(start));
    if (!u.valid || u.length != s.size() - start || !base::utf8::is_white_space(u.code_point)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

AutomationError io_error(const std::string& path, int error) { return AutomationError::io(path + ": " + system_text(error)); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

const AutomationError kBadToken =
    AutomationError::message("control token must contain exactly 64 hexadecimal characters");

timeval to_timeval(std::chrono::milliseconds d) {
  if (d.count() <= 0) d = std::chrono::milliseconds(1);  // zero would mean "wait forever"
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  return tv;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TokenInputs token_inputs(std::optional<std::string> token, std::optional<std::string> token_file, EnvLookup env) {
  TokenInputs in{std::move(token), std::move(token_file)};
  if (!in.token)
    if (auto v = env("QUORVANTIS_CONTROL_TOKEN"); v && base::utf8::is_valid(*v)) in.token = std::move(*v);
  if (!in.token_file)
    if (auto v = env("QUORVANTIS_CONTROL_TOKEN_FILE")) in.token_file = std::move(*v);
  return in;
}

bool is_token_text(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::expected<std::string, AutomationError> generate_token() {
  unsigned char bytes[kTokenLength / 2];
  if (::getentropy(bytes, sizeof bytes) != 0)
    return std::unexpected(AutomationError::message("cannot generate control token: " + system_text(errno)));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kTokenLength);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::expected<std::string, AutomationError> read_token_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(io_error(path, errno));
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return std::unexpected(io_error(path, e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // A token file is a line; anything this long is not one.
    if (text.size() > (1u << 20)) break;
  }
  ::close(fd);
  if (!base::utf8::is_valid(text)) return std::unexpected(AutomationError::io(path + ": stream did not contain valid UTF-8"));
  const std::string_view t = trim_unicode(text);
  if (!is_token_text(t)) return std::unexpected(kBadToken);
  return std::string(t);
}

std::expected<void, AutomationError> create_token_file(const std::string& path, std::string_view token) {
  const fs::path p(path);
  const fs::path parent = p.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(AutomationError::io(parent.string() + ": " + ec.message()));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return std::unexpected(io_error(path, errno));
  std::string text(token);
  text += '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(io_error(path, e));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

std::expected<std::string, AutomationError> server_token(const std::optional<std::string>& token,
                                                         const std::optional<std::string>& token_file) {
  if (token) {
    if (token_file)
      return std::unexpected(
          AutomationError::message("use either a control token or a control token file, not both"));
    if (!is_token_text(*token)) return std::unexpected(kBadToken);
    return base::ascii_lower(*token);
  }
  auto fresh = generate_token();
  if (!fresh) return fresh;
  if (!token_file) return fresh;
  auto read = read_token_file(*token_file);
  if (read) return base::ascii_lower(*read);
  if (read.error().kind == AutomationError::Kind::Message) return read;
  if (exists(*token_file)) return read;
  auto created = create_token_file(*token_file, *fresh);
  if (created) return fresh;
  // Another instance may have created it meanwhile: take its token.
  if (exists(*token_file)) {
    auto again = read_token_file(*token_file);
    if (!again) return again;
    return base::ascii_lower(*again);
  }
  return std::unexpected(created.error());
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  // Keep the compiler from turning the loop into an early-exit comparison.
  volatile unsigned char sink = diff;
  return sink == 0;
}

AuthOutcome authentication_reply(std::string_view line, std::string_view server_token) {
  Value id = nullptr;
  bool accepted = false;
  if (auto parsed = base::json::parse(line); parsed) {
    const Value& v = *parsed;
    if (v.is_object()) {
      if (auto it = v.find("id"); it != v.end()) id = *it;
      auto method = v.find("method");
      auto params = v.find("params");
      if (method != v.end() && method->is_string() && method->get_ref<const std::string&>() == "auth" &&
          params != v.end() && params->is_object()) {
        auto token = params->find("token");
        if (token != params->end() && token->is_string()) {
          const std::string& t = token->get_ref<const std::string&>();
          if (t.size() == kTokenLength && server_token.size() == kTokenLength)
            accepted = equal_in_constant_time(t, server_token);
        }
      }
    }
  }
  Value reply = Value::object();
  reply["id"] = std::move(id);
  reply["ok"] = accepted;
  if (accepted)
    reply["result"] = "authenticated";
  else
    reply["error"] = "authentication required";
  return {base::JsonValue(std::move(reply)), accepted};
}

std::expected<void, int> configure_stream(int socket, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  const timeval r = to_timeval(receive);
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return std::unexpected(errno);
  const timeval s = to_timeval(send);
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace quorvantis::automation::security
