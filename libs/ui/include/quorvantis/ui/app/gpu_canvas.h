#pragma once
// The GPU canvas's figures as the interface keeps them, in the form they
// have today: the canvas draws on the CPU, so only the interface's own
// timings and the command figures are filled.

#include <cstdint>
#include <map>
#include <string>

namespace quorvantis::ui::gpu_canvas {

struct GpuInfo {
  std::string canvas = "cpu";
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
};

}  // namespace quorvantis::ui::gpu_canvas
