#pragma once
// The device-health record: one shared, sticky record of the first fault a
// graphics device reported (a loss, or an error nobody caught). The device's
// callbacks write it; the interface reads it once a frame, the canvas before
// it draws or uploads, the compositor after each submitted chunk.
//
// Shared by `std::shared_ptr`: every holder sees the same record. Any thread
// may mark it; readers test an atomic flag first, so a healthy check costs
// one load and no lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/gpu/gpu.h"

namespace quorvantis::gpu::health {

struct Fault {
  enum class Kind : std::uint8_t { Lost = 0, Error = 1 };
  Kind kind = Kind::Error;
  // The loss reason or the error's message; may be empty.
  std::string message;
  bool operator==(const Fault&) const = default;
};
// "GPU device lost", "GPU device lost: {}" or "GPU error: {}".
std::string text(const Fault& fault);

// The first non-blank line of a message, trimmed, cut to 200 characters
// with "…" appended when longer.
std::string first_line(std::string_view message);

class DeviceHealth;
void record_error(DeviceHealth& health, const Error& error);

class DeviceHealth {
 public:
  // A record wired to the device's lost callback and uncaptured-error
  // handler (which then never end the process).
  static std::shared_ptr<DeviceHealth> watch(Device& device);

  // The first loss stays; a loss replaces an earlier error; later errors
  // are dropped. The flag is set in every case.
  void mark(Fault fault);
  std::optional<Fault> fault() const;
  bool faulted() const { return faulted_.load(std::memory_order_acquire); }
  // Uncaptured errors reported so far.
  std::uint64_t errors() const { return errors_.load(std::memory_order_relaxed); }

  // A non-blocking poll; nothing once faulted.
  void poll(Device& device) const;
  // Waits for the device's work; false at once when faulted, else true
  // while no fault was recorded meanwhile. Poll errors are logged.
  bool wait(Device& device, std::optional<SubmissionIndex> submission = std::nullopt) const;

 private:
  friend void record_error(DeviceHealth& health, const Error& error);
  std::atomic<bool> faulted_{false};
  std::atomic<std::uint64_t> errors_{0};
  mutable std::mutex mutex_;
  std::optional<Fault> fault_;
};

// The uncaptured-error rule on its own: counts, logs, classifies ("lost" or
// "destroyed" in any case means a loss) and marks.
void record_error(DeviceHealth& health, const Error& error);
// The device-lost rule on its own: an empty message becomes "device
// destroyed" or "lost by the driver".
void record_lost(DeviceHealth& health, DeviceLostReason reason, std::string message);

// A monotonic stamp in milliseconds when QUORVANTIS_FX_TRACE is set (read
// once per process), else none.
std::optional<double> web_time_now();

}  // namespace quorvantis::gpu::health
