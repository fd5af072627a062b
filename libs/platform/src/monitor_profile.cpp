#include "quorvantis/platform/monitor_profile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "quorvantis/base/utf8.h"

extern char** environ;

namespace quorvantis::platform::monitor_profile {
namespace {

using display_color::Display;

constexpr std::size_t kIccHeader = 132;  // the 128-byte header and the tag count
constexpr std::size_t kMaxShown = 80;

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<double> parse_float(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> parse_number(std::string_view s) {
  std::string_view digits = s.starts_with('+') ? s.substr(1) : s;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (!digits.empty() && digits.front() != '-' && digits.front() != '+' && ec == std::errc() &&
      end == digits.data() + digits.size())
    return n;
  auto f = parse_float(s);
  if (!f || !std::isfinite(*f) || std::trunc(*f) != *f || *f < 0.0 || *f > 4294967295.0) return std::nullopt;
  return static_cast<std::uint32_t>(*f);
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view s) {
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  if (s.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = base64_value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

std::shared_ptr<const std::vector<std::uint8_t>> profile_of(std::string_view field) {
  auto bytes = base64_decode(field);
  if (!bytes || bytes->size() < kIccHeader || std::string_view(reinterpret_cast<const char*>(bytes->data()) + 36, 4) != "acsp")
    return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);
    out.push_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return out;
}

std::string first_line(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.empty()) return {};
  std::string_view l = lines.front();
  if (l.ends_with('\r')) l.remove_suffix(1);
  return std::string(trim(l));
}

std::string status_text(const Ending& e) {
  if (e.exited) return fmt::format("exit status: {}", e.code);
  const char* abbrev = ::sigabbrev_np(e.code);
  std::string text = abbrev ? fmt::format("signal: {} (SIG{})", e.code, abbrev) : fmt::format("signal: {}", e.code);
  if (e.core) text += " (core dumped)";
  return text;
}

// Reads a pipe to its end; a read error keeps what came before it.
struct PipeReader {
  std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  std::thread thread;

  explicit PipeReader(int fd) {
    thread = std::thread([fd, out = bytes] {
      char buf[65536];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out->append(buf, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
};

}  // namespace

std::vector<Display> parse_displays(std::string_view text) {
  std::vector<Display> out;
  std::optional<double> primary_height;
  for (std::string_view line : split_lines(text)) {
    if (trim(line).empty()) continue;
    std::vector<std::string_view> fields;
    while (fields.size() < 7) {
      auto tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      fields.push_back(line.substr(0, tab));
      line = line.substr(tab + 1);
    }
    if (fields.size() < 7) continue;
    fields.push_back(line);
    for (auto& f : fields) f = trim(f);
    auto number = parse_number(fields[0]);
    if (!number) continue;
    double frame[4];
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      auto v = parse_float(fields[1 + i]);
      if (!v || !std::isfinite(*v)) ok = false;
      else frame[i] = *v;
    }
    if (!ok) continue;
    if (!primary_height) primary_height = frame[3];
    Display d;
    d.number = *number;
    d.x = frame[0];
    d.y = *primary_height - (frame[1] + frame[3]);
    d.width = frame[2];
    d.height = frame[3];
    d.name = fields[7].empty() ? fmt::format("Display {}", *number) : std::string(fields[7]);
    d.icc = profile_of(fields[5]);
    if (!fields[6].empty()) d.color_space = std::string(fields[6]);
    out.push_back(std::move(d));
  }
  return out;
}

Reading reading_of(const Ending& ending, std::string_view out, std::string_view err) {
  if (!ending.exited || ending.code != 0) {
    const std::string line = first_line(base::utf8::replace_invalid(err));
    return std::unexpected(fmt::format("reading the display profiles failed ({}){}", status_text(ending),
                                       line.empty() ? std::string() : ": " + line));
  }
  const std::string text = base::utf8::replace_invalid(out);
  auto displays = parse_displays(text);
  if (!displays.empty()) return displays;
  std::string first = first_line(text);
  std::string_view cut = first;
  if (auto tab = cut.find('\t'); tab != std::string_view::npos) cut = cut.substr(0, tab);
  cut = trim(cut);
  if (cut.empty()) return std::unexpected(std::string("the display reader returned nothing"));
  std::u32string chars = base::utf8::decode(cut);
  const bool cut_off = chars.size() > kMaxShown;
  if (cut_off) chars.resize(kMaxShown);
  return std::unexpected(
      fmt::format("couldn't read the display list: {}{}", base::utf8::encode(chars), cut_off ? "\u2026" : ""));
}

Reading run_helper(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0)
    return std::unexpected(fmt::format("couldn't run the display profile reader: {}", ::strerror(errno)));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(fmt::format("couldn't run the display profile reader: {}", ::strerror(e)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int err = argv.empty() ? ENOENT : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (err != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::unexpected(fmt::format("couldn't run the display profile reader: {}", ::strerror(err)));
  }
  PipeReader out(out_pipe[0]), errs(err_pipe[0]);
  auto abandon = [&](std::string text) -> Reading {
    ::kill(pid, SIGKILL);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    out.thread.detach();
    errs.thread.detach();
    return std::unexpected(std::move(text));
  };
  const auto until = std::chrono::steady_clock::now() + deadline;
  int raw = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &raw, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR)
      return abandon(fmt::format("waiting for the display profile reader failed: {}", ::strerror(errno)));
    if (std::chrono::steady_clock::now() >= until)
      return abandon(fmt::format("reading the display profiles took longer than {} s and was stopped",
                                 std::chrono::duration_cast<std::chrono::seconds>(deadline).count()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  out.thread.join();
  errs.thread.join();
  Ending ending;
  ending.exited = WIFEXITED(raw);
  ending.code = ending.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
  ending.core = !ending.exited && WCOREDUMP(raw);
  return reading_of(ending, *out.bytes, *errs.bytes);
}

Receiver detect_async(std::vector<std::string> argv, std::chrono::milliseconds deadline) {
  auto [sender, receiver] = OneShot<Reading>::make();
  try {
    std::thread([argv = std::move(argv), deadline, sender = std::move(sender)]() mutable {
      Reading result;
      try {
        result = run_helper(argv, deadline);
      } catch (const std::exception& e) {
        result = std::unexpected(fmt::format("couldn't run the display profile reader: {}", e.what()));
      }
      std::move(sender).send(std::move(result));
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the sender went unsent and the receiver sees the channel closed.
  }
  return std::move(receiver);
}

std::string helper_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path() / "ambrelune-displays").string();
}

}  // namespace quorvantis::platform::monitor_profile
