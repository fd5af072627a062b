#pragma once
// GPU status: once per step the check asks the GPU canvas's device-health
// record for a fault; the first one drops the GPU canvas for the rest of the
// session and opens a window that lets the user choose the next launch's
// renderer. The same check runs the application entry's one-shot start-up
// action once the first frames have been drawn. UI thread only.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/ui/app/fwd.h"
#include "quorvantis/ui/app/gpu_canvas.h"

namespace quorvantis::ui::gpu_status {

void check(QuorvantisApp& app, Context& ctx);
// Start-up on the CPU canvas: watches the window's device and drops the
// health record's handle at once, so the record only logs; the check polls
// the device each step so that a reset reaches that log.
void watch_window_device(QuorvantisApp& app, std::shared_ptr<gpu::Device> device);
// Leaves the GPU canvas; at most once per session.
void fall_back(QuorvantisApp& app, const gpu_canvas::Fault& fault);
void show_fallback(QuorvantisApp& app, Context& ctx);

// The System Info lines: version, "Platform: linux <machine>", the GPU
// report and the monitor-profile lines.
std::vector<std::string> system_info(const QuorvantisApp& app);
// The same as JSON: version, os, arch, gpu, monitor, displays, lines.
base::json::Value system_info_json(const QuorvantisApp& app);

// Whether the start-up action runs on frame `frame`: from the third frame,
// once no document waits for a GPU canvas that has not refreshed yet, and
// at the latest on the 120th.
bool startup_action_due(std::uint64_t frame, bool documents_open, bool canvas_refreshed, bool gpu_canvas);

// Stores "performance.renderingMode", "performance.useGpu" and
// "performance.gpuBackend" from {"values": {...}} or {"path", "value"} in
// the session's preferences; an unknown key or value is an error.
std::expected<void, std::string> set_render_prefs(QuorvantisApp& app, const base::json::Value& params);
// The fallback window's choice: stored and written to the preferences file at once.
std::expected<void, std::string> store_choice(QuorvantisApp& app, bool retry);

}  // namespace quorvantis::ui::gpu_status
