#pragma once
// The process-wide log. Any thread may write a record: a level, a target
// that names who speaks (by convention the module path of the caller, such
// as "quorvantis_format::autosave") and a message. Every record goes to one
// sink: standard error until the program installs its own (its log file) or
// a test captures the records.
//
// The sink lives for the whole process, so records written while static
// objects are destroyed still arrive. Sink calls are serialised: a sink
// sees one record at a time and must not write to the log itself.

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::base::log {

// The order of severity: a filter passes a record when its level is at
// least the record's.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

struct Record {
  Level level = Level::Error;
  std::string_view target;
  std::string_view message;
};

using Sink = std::function<void(const Record&)>;

// Replaces the sink and returns the one it replaced; an empty sink means
// standard error.
Sink set_sink(Sink sink);

// Hands the record to the sink.
void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }

// The standard-error sink: "ERROR quorvantis_format::autosave: message",
// one line written whole, a message's own final line break dropped.
void write_stderr(const Record& record);

namespace testing {

struct Captured {
  Level level = Level::Error;
  std::string target;
  std::string message;

  bool operator==(const Captured&) const = default;
  // "ERROR target: message", for test failures.
  friend std::ostream& operator<<(std::ostream& out, const Captured& c) {
    return out << level_name(c.level) << ' ' << c.target << ": " << c.message;
  }
};

// While alive, records are collected here instead of reaching the sink it
// replaced, which it puts back when it goes.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Captured> records() const;
  // Whether a record of `level` and `target` has a message containing `text`.
  bool contains(Level level, std::string_view target, std::string_view text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Captured> records_;
  Sink previous_;
};

}  // namespace testing
}  // namespace quorvantis::base::log
