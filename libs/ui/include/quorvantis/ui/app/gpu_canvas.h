#pragma once
// The GPU canvas's figures as the interface keeps them, in the form they
// have today: the canvas draws on the CPU, so only the interface's own
// timings, the command figures and the launch's GPU report are filled.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>

namespace quorvantis::ui::gpu_canvas {

// The launch's GPU report: the window's adapter and what start-up chose.
struct GpuInfo {
  std::string adapter;
  std::string backend;
  std::string device_type;
  std::string driver;
  std::string preference;
  std::string selected;
  std::optional<std::string> fallback;
  std::string canvas = "cpu";
  std::optional<std::string> lost;
};

// A fault the GPU device reported.
struct Fault {
  enum class Kind : std::uint8_t { DeviceLost = 0, Error = 1 };
  Kind kind = Kind::Error;
  // The device's reason (may be empty) or the error's message.
  std::string detail;
  bool operator==(const Fault&) const = default;
};
// "GPU error: {}", "GPU device lost: {}" or "GPU device lost".
std::string fault_text(const Fault& fault);

// The device-health record shared with the device's callbacks: the first
// fault stays. Asking costs one flag read while nothing was reported.
class DeviceHealth {
 public:
  void report(Fault fault);
  std::optional<Fault> fault() const;

 private:
  std::atomic<bool> faulted_{false};
  mutable std::mutex mutex_;
  std::optional<Fault> fault_;
};

// The GPU canvas as the interface holds it: its device-health record.
struct GpuCanvas {
  std::shared_ptr<DeviceHealth> health = std::make_shared<DeviceHealth>();
};

struct Perf {
  GpuInfo gpu;
  double ui_ms = 0.0;
  double ui_max_ms = 0.0;
  double composite_ms = 0.0;
  std::string last_refresh;
  double last_refresh_px = 0.0;
  std::uint64_t gpu_uploads = 0;
  std::string gpu_fallback;
  double gpu_budget_mb = 0.0;
  std::string last_command;
  double command_ms = 0.0;
  std::map<std::string, double> spans;
  // How often the menu list and the shortcut binding table were built.
  std::uint64_t menu_lists = 0;
  std::uint64_t binding_tables = 0;
};

}  // namespace quorvantis::ui::gpu_canvas
