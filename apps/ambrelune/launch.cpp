#include "launch.h"

#include "quorvantis/base/utf8.h"

namespace quorvantis::app {
namespace {

// ASCII blanks and the other Unicode white space a pasted value may carry.
constexpr std::string_view kSpaces[] = {
    " ", "\t", "\n", "\r", "\f", "\v", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::string_view trim_unicode(std::string_view s) {
  for (bool again = true; again;) {
    again = false;
    for (auto sp : kSpaces) {
      if (s.starts_with(sp)) s.remove_prefix(sp.size()), again = true;
      if (s.ends_with(sp)) s.remove_suffix(sp.size()), again = true;
    }
  }
  return s;
}

}  // namespace

std::expected<std::uint16_t, std::string> parse_control_port(std::string_view value, std::string_view source) {
  std::string_view s = trim_unicode(value);
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint32_t port = 0;
  bool ok = !s.empty();
  for (char c : s) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) {
      ok = false;
      break;
    }
  }
  if (ok) return static_cast<std::uint16_t>(port);
  return std::unexpected(std::string(source) + ": `" + std::string(value) +
                         "` is not a valid port (expected a number from 0 to 65535)");
}

LaunchRead read_launch(const std::function<std::optional<std::string>(const char*)>& env,
                       const std::vector<std::string>& args) {
  LaunchRead r;
  LaunchOptions& o = r.options;
  if (auto v = env("QUORVANTIS_CONTROL_PORT"); v && base::utf8::is_valid(*v) && !trim_unicode(*v).empty()) {
    if (auto port = parse_control_port(*v, "QUORVANTIS_CONTROL_PORT"))
      o.control_port = *port;
    else
      r.errors.push_back(port.error());
  }
  if (auto v = env("QUORVANTIS_AUTOMATION_READ_ROOT")) o.automation_read_root = *v;
  if (auto v = env("QUORVANTIS_AUTOMATION_WRITE_ROOT")) o.automation_write_root = *v;
  if (auto v = env("QUORVANTIS_IN_WINDOW_MENUS"); v && !v->empty() && *v != "0") o.in_window_menus = true;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!base::utf8::is_valid(a)) {
      o.unreadable_paths.push_back(base::utf8::replace_invalid(a));
      continue;
    }
    const bool has_next = i + 1 < args.size();
    if (a == "--control") {
      if (!has_next) {
        r.errors.emplace_back("--control: missing port value (expected `--control <port>`)");
        continue;
      }
      const std::string value = base::utf8::replace_invalid(args[++i]);
      if (auto port = parse_control_port(value, "--control"))
        o.control_port = *port;
      else
        r.errors.push_back(port.error());
    } else if (a == "--control-token") {
      if (!has_next) {
        o.control_token.reset();
        continue;
      }
      const std::string& value = args[++i];
      if (base::utf8::is_valid(value))
        o.control_token = value;
      else
        r.errors.push_back("--control-token: value is not valid Unicode (`" + base::utf8::replace_invalid(value) + "`)");
    } else if (a == "--control-token-file") {
      o.control_token_file = has_next ? std::optional(args[++i]) : std::nullopt;
    } else if (a == "--automation-read-root") {
      o.automation_read_root = has_next ? std::optional(args[++i]) : std::nullopt;
    } else if (a == "--automation-write-root") {
      o.automation_write_root = has_next ? std::optional(args[++i]) : std::nullopt;
    } else if (a == "--in-window-menus") {
      o.in_window_menus = true;
    } else if (a == "--safe-gpu") {
      o.safe_gpu = true;
    } else if (a == "--version") {
      r.version = true;
      return r;
    } else if (a.starts_with("-psn_")) {
      // Added by some launchers; never a document.
    } else {
      o.paths.push_back(a);
    }
  }
  return r;
}

}  // namespace quorvantis::app
