#include "logging.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "quorvantis/base/utf8.h"

namespace quorvantis::app::logging {
namespace {

using base::log::Level;

std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<LevelFilter> parse_level(std::string_view s) {
  static constexpr std::pair<std::string_view, LevelFilter> kNames[] = {
      {"off", LevelFilter::Off},   {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info}, {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace}};
  for (const auto& [name, level] : kNames)
    if (std::equal(s.begin(), s.end(), name.begin(), name.end(),
                   [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; }))
      return level;
  return std::nullopt;
}

bool matches(std::string_view name, std::string_view target) {
  if (name.ends_with('*')) return target.starts_with(name.substr(0, name.size() - 1));
  if (target == name) return true;
  return target.size() > name.size() + 1 && target.starts_with(name) && target.substr(name.size(), 2) == "::";
}

bool passes(LevelFilter filter, Level level) { return static_cast<int>(filter) >= static_cast<int>(level); }

// Writes all of `bytes`, in pieces the system accepts, retrying interrupted writes.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX);
    const ssize_t n = ::write(fd, bytes.data(), piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

LevelFilter Filter::max_level() const {
  LevelFilter m = default_level;
  for (const auto& d : directives) m = std::max(m, d.level);
  return m;
}

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives)
    if (matches(d.name, target) && (!best || d.name.size() >= best->name.size())) best = &d;
  return passes(best ? best->level : default_level, level);
}

Filter parse_filter(std::optional<std::string_view> text) {
  std::string_view spec = text ? trim(*text) : std::string_view{};
  if (spec.empty()) spec = kDefaultFilter;
  Filter f;
  while (true) {
    const std::size_t comma = spec.find(',');
    const std::string_view part = trim(spec.substr(0, comma));
    if (!part.empty()) {
      if (const std::size_t eq = part.find('='); eq != std::string_view::npos) {
        const std::string_view name = trim(part.substr(0, eq));
        const auto level = parse_level(trim(part.substr(eq + 1)));
        if (!name.empty() && level) f.directives.push_back({std::string(name), *level});
      } else if (const auto level = parse_level(part)) {
        f.default_level = *level;
      } else {
        f.directives.push_back({std::string(part), LevelFilter::Trace});
      }
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return f;
}

std::string format_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  if (since < nanoseconds::zero()) since = nanoseconds::zero();
  const auto ns = duration_cast<nanoseconds>(since).count();
  const std::int64_t secs = ns / 1'000'000'000;
  const int ms = static_cast<int>((ns % 1'000'000'000) / 1'000'000);
  const sys_days day{days{secs / 86400}};
  const year_month_day ymd{day};
  const std::int64_t in_day = secs % 86400;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(in_day / 3600),
                static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60), ms);
  return buf;
}

std::string format_line(std::chrono::system_clock::time_point t, Level level, std::string_view thread,
                        std::string_view target, std::string_view message) {
  if (message.ends_with('\n')) message.remove_suffix(1);
  std::string name(base::log::level_name(level));
  name.resize(5, ' ');
  std::string line = format_time(t);
  line.append(" ").append(name).append(" [").append(thread).append("] ").append(target).append(": ");
  line.append(message).append("\n");
  return line;
}

std::string current_thread_name() {
  // Linux threads start with the process's name: that name means unnamed.
  static const std::string process_name = [] {
    std::ifstream in("/proc/self/comm");
    std::string s;
    std::getline(in, s);
    return s;
  }();
  char buf[64] = {};
  const bool main = ::syscall(SYS_gettid) == ::getpid();
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0 || buf[0] == '\0' || process_name == buf)
    return main ? "main" : "?";
  return buf;
}

Sink::~Sink() {
  if (fd_ >= 0) ::close(fd_);
}

void Sink::push(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0 || stopped_) {
    append_locked(line);
    return;
  }
  if (pending_.size() < kPendingLines)
    pending_.emplace_back(line);
  else if (dropped_ != UINT64_MAX)
    ++dropped_;
}

void Sink::attach(int fd) {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  for (const auto& line : std::exchange(pending_, {})) append_locked(line);
  if (dropped_ != 0) {
    append_locked(std::to_string(dropped_) + " earlier log lines were dropped before the log file was opened\n");
    dropped_ = 0;
  }
}

void Sink::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  append_locked(bytes);
}

void Sink::append_locked(std::string_view bytes) {
  if (stopped_ || fd_ < 0) return;
  std::string limit_line;
  if (bytes.size() > limit_ - std::min(written_, limit_)) {
    stopped_ = true;
    limit_line = "log file reached " + std::to_string(limit_) + " bytes; later records go to standard error only\n";
    bytes = limit_line;
  } else {
    written_ += bytes.size();
  }
  if (!write_all(fd_, bytes)) {
    close_locked();
    stopped_ = true;
  }
}

void Sink::close_locked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Sink::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}
bool Sink::attached() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}
std::size_t Sink::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void Logger::log(const base::log::Record& record) {
  if (!filter_.enabled(record.level, record.target)) return;
  const std::string line = format_line(std::chrono::system_clock::now(), record.level, current_thread_name(),
                                       record.target, record.message);
  write_all(STDERR_FILENO, line);
  sink_.push(line);
}

namespace {
std::atomic<Logger*> g_logger{nullptr};
}

Logger& install() {
  static Logger* logger = [] {
    const char* v = std::getenv("QUORVANTIS_LOG");
    std::optional<std::string_view> text;
    if (v && base::utf8::is_valid(v)) text = v;
    // Never destroyed: threads may log while static objects go.
    auto* l = new Logger(parse_filter(text));
    base::log::set_sink([l](const base::log::Record& r) { l->log(r); });
    g_logger.store(l);
    return l;
  }();
  return *logger;
}

Logger* installed() { return g_logger.load(); }

bool admits(base::log::Level level) {
  const Logger* l = installed();
  return l && passes(l->filter().max_level(), level);
}

}  // namespace quorvantis::app::logging
