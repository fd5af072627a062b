#pragma once
// The program's log: one process-wide logger installed as the sink of
// base::log. It filters records by the QUORVANTIS_LOG text, writes each
// passing record as one line to standard error at once, and to the log file
// once one is attached; lines written before that wait (at most 512) and go
// first. The file stops at 16 MiB with one closing line.
//
// Any thread may log. The filter is fixed at install; the file state is
// guarded by the sink's own mutex.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/log.h"

namespace quorvantis::app::logging {

// Off lets nothing through; a filter passes a record whose level is at most its own.
enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view kDefaultFilter = "warn,quorvantis*=info";
inline constexpr std::size_t kPendingLines = 512;
inline constexpr std::uint64_t kFileLimit = 16u * 1024u * 1024u;

struct Directive {
  std::string name;
  LevelFilter level = LevelFilter::Trace;
  bool operator==(const Directive&) const = default;
};

struct Filter {
  LevelFilter default_level = LevelFilter::Error;
  std::vector<Directive> directives;

  // The highest level any target can pass.
  LevelFilter max_level() const;
  bool enabled(base::log::Level level, std::string_view target) const;
  bool operator==(const Filter&) const = default;
};

// None, or blank after trimming, reads the default filter.
Filter parse_filter(std::optional<std::string_view> text);

// "2026-12-17T20:01:02.345Z"; a time before 1970 reads as 1970-01-01T00:00:00.000Z.
std::string format_time(std::chrono::system_clock::time_point t);
// One log line: time, level in five columns, [thread], "target: message".
std::string format_line(std::chrono::system_clock::time_point t, base::log::Level level, std::string_view thread,
                        std::string_view target, std::string_view message);
// "main" for the process's first thread when unnamed, "?" for another unnamed one.
std::string current_thread_name();

// The log-file writer.
class Sink {
 public:
  explicit Sink(std::uint64_t limit = kFileLimit) : limit_(limit) {}
  ~Sink();
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // A line formatted by the logger: held until a file is attached.
  void push(std::string_view line);
  // Takes the open file descriptor; writes the held lines, then the count of dropped ones.
  void attach(int fd);
  void append(std::string_view bytes);

  bool stopped() const;
  bool attached() const;
  std::size_t pending() const;

 private:
  void append_locked(std::string_view bytes);
  void close_locked();

  mutable std::mutex mutex_;
  std::vector<std::string> pending_;
  std::uint64_t dropped_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t limit_;
  int fd_ = -1;
  bool stopped_ = false;
};

class Logger {
 public:
  explicit Logger(Filter filter, std::uint64_t limit = kFileLimit) : filter_(std::move(filter)), sink_(limit) {}
  const Filter& filter() const { return filter_; }
  Sink& sink() { return sink_; }
  void log(const base::log::Record& record);

 private:
  Filter filter_;
  Sink sink_;
};

// Reads QUORVANTIS_LOG, creates the process's logger and makes it base::log's
// sink. Only the first call installs; later ones return the same logger.
Logger& install();
// The installed logger, or none before install.
Logger* installed();
// Whether a record of `level` passes the installed filter (false before install).
bool admits(base::log::Level level);

}  // namespace quorvantis::app::logging
