#pragma once
// The GPU start-up guard. Before the window opens, the launch writes what it
// is about to try into "gpu-starting.json" in the settings folder, held
// under an exclusive flock; once the window has drawn its first frames the
// file is removed. A file found at the next launch means that launch died
// while starting the OpenGL window, so it plans CPU rendering (Mesa's
// software rasteriser) and stores that choice in the preferences.
//
// The sentinel cell is shared by start-up, the window step and the
// completion step, always under its mutex.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json_value.h"
#include "quorvantis/engine/prefs/system.h"

namespace quorvantis::app::gpu_startup {

using engine::prefs::GpuBackend;
using engine::prefs::RenderingMode;

inline constexpr std::string_view kOverrideVar = "QUORVANTIS_GPU_BACKEND";
inline constexpr std::string_view kFailureVar = "QUORVANTIS_GPU_STARTUP_FAILURE";
inline constexpr std::string_view kSafeReason = "--safe-gpu: CPU renderer for this launch";
inline constexpr std::string_view kHardwareNote =
    "CPU image rendering; no software graphics adapter is available, so the window uses hardware graphics";
inline constexpr std::size_t kFieldChars = 256;

struct RenderPrefs {
  GpuBackend preferred = GpuBackend::Auto;
  RenderingMode mode = RenderingMode::Auto;
  bool operator==(const RenderPrefs&) const = default;
};
// From the preferences text read as plain JSON; none or invalid reads as {}.
RenderPrefs read_render_prefs(std::optional<std::string_view> prefs_text);

struct Marker {
  std::string backend;
  std::string adapter;
  std::string adapter_backend;
  std::string driver;
  std::string version;
  bool operator==(const Marker&) const = default;
};
// One compact line, keys in alphabetical order.
std::string marker_json(const Marker& m);
// None for a blank text; text that is not JSON gives empty fields; each
// field keeps its first 256 characters.
std::optional<Marker> parse_marker(std::string_view text);

struct Plan {
  GpuBackend backend = GpuBackend::Auto;
  std::optional<std::string> env;
  std::optional<std::string> reason;
  bool remember = false;
  bool operator==(const Plan&) const = default;
};
// "Plan { backend: Gl, env: None, reason: Some(\"...\"), remember: false }".
std::string plan_debug(const Plan& p);

// The first rule that applies: CPU mode in the preferences, --safe-gpu, the
// override variable, the preferred back end (OpenGL or Auto here), a
// leftover marker. Logs a leftover marker.
Plan decide_plan(RenderPrefs prefs, bool safe_gpu, std::optional<std::string_view> override_value,
                 const std::optional<Marker>& leftover);

// The open, locked marker file.
class Sentinel {
 public:
  Sentinel(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~Sentinel();
  Sentinel(Sentinel&& other) noexcept;
  Sentinel& operator=(Sentinel&& other) noexcept;

  // Rewrites the file; the marker is kept only after a complete write.
  std::expected<void, std::string> write(const Marker& m);
  // Empties, closes and removes the file.
  void finish();
  // Closes the file (releasing the lock) and leaves it in place.
  void close();
  const Marker& marker() const { return marker_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  Marker marker_;
};

struct SentinelCell {
  std::mutex mutex;
  std::optional<Sentinel> sentinel;
  std::optional<Sentinel> take();
};

struct Opened {
  std::optional<Sentinel> sentinel;
  std::optional<Marker> leftover;
};
// Creates the folder, opens the marker without truncating and locks it;
// another instance holding the lock gives neither.
Opened open_sentinel(const std::filesystem::path& settings);

// The attempt's marker: "env:<value>" or the plan's back end, version.
Marker attempt_marker(const Plan& p, std::string version);

// Graphics adapters, as the window reports them.
enum class DeviceType : std::uint8_t { Software = 0, Discrete = 1, Integrated = 2, Virtual = 3, Other = 4 };
struct Adapter {
  std::string name;
  std::string api;  // "gl", "vulkan", ...
  DeviceType type = DeviceType::Other;
  bool presents = true;
};
// The adapter a CPU plan uses: software first, then by type and interface.
std::expected<std::size_t, std::string> choose_adapter(const std::vector<Adapter>& adapters);
// The OpenGL renderer string as an adapter: llvmpipe and softpipe are software.
Adapter gl_adapter(std::string_view renderer);

// What a launch's run left: success, a graphics-layer error, another error.
enum class RunEnd : std::uint8_t { Ok = 0, GraphicsError = 1, OtherError = 2 };
// The marker rules once the event loop returned.
void end_of_run(SentinelCell& cell, RunEnd end, const Plan& plan, const std::optional<Marker>& leftover);

// Ends the guard after the first frames: finishes the sentinel and, when
// asked, stores CPU rendering and the back end through "prefs.set".
using RunCommand = std::function<std::expected<void, std::string>(std::string_view id, base::json::Value params)>;
void complete(SentinelCell& cell, std::optional<GpuBackend> remember_backend, bool remember_cpu,
              GpuBackend current_preference, const RunCommand& run);

}  // namespace quorvantis::app::gpu_startup
