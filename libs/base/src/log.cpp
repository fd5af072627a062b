#include "quorvantis/base/log.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quorvantis::base::log {
namespace {

struct State {
  std::mutex mutex;
  Sink sink;  // empty: standard error
};

// Never destroyed: workers may log while static objects go.
State& state() {
  static State* s = new State;
  return *s;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?";
}

Sink set_sink(Sink sink) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.sink, std::move(sink));
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  const Record record{level, target, message};
  std::lock_guard lock(s.mutex);
  if (s.sink)
    s.sink(record);
  else
    write_stderr(record);
}

void write_stderr(const Record& record) {
  std::string_view message = record.message;
  if (message.ends_with('\n')) message.remove_suffix(1);
  std::string line;
  line.reserve(8 + record.target.size() + message.size());
  line.append(level_name(record.level)).append(" ").append(record.target).append(": ").append(message).append("\n");
  // One write call per line, so that lines of other writers never come in between.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

namespace testing {

Capture::Capture() {
  previous_ = set_sink([this](const Record& r) {
    std::lock_guard lock(mutex_);
    records_.push_back(Captured{r.level, std::string(r.target), std::string(r.message)});
  });
}

Capture::~Capture() { set_sink(std::move(previous_)); }

std::vector<Captured> Capture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool Capture::contains(Level level, std::string_view target, std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const Captured& r : records_)
    if (r.level == level && r.target == target && r.message.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace testing
}  // namespace quorvantis::base::log
