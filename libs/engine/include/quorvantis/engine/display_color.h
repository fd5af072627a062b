#pragma once
// Display colour of the session: the displays the platform reported, the
// monitor profile resolved for each of them (with the reason for any
// fallback), and the canvas display transform of a document on a display.
//
// The records here are values; the two caches (monitor resolutions, at most
// 16 entries, and canvas displays, at most 32) sit behind a mutex each and
// are emptied whole when an insertion finds them over their limit. No
// operation holds both locks, and nothing is built while the canvas lock is
// held. A `CanvasDisplay` is immutable and shared: callers may keep it past
// the cache's own reference, from any thread.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/compose/buffer.h"

namespace quorvantis::cms::profile {
struct Profile;
}
namespace quorvantis::cms::transform {
struct Transform;
}

namespace quorvantis::engine::display_color {

using ProfilePtr = std::shared_ptr<const cms::profile::Profile>;
using TransformPtr = std::shared_ptr<const cms::transform::Transform>;
using IccBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One connected display as the platform reports it; `frame` is x, y, width,
// height in the coordinates of the window frames `display_at` receives.
struct Display {
  std::string name;
  std::optional<std::string> profile_name;
  std::array<double, 4> frame{};
  IccBytes icc;  // absent when the platform gave none
  std::uint32_t id = 0;
  bool operator==(const Display&) const = default;
};

enum class DetectionState : std::uint8_t { Unsupported = 0, Pending = 1, Failed = 2, Found = 3, Retained = 4 };
// "unsupported", "pending", "failed", "found", "retained".
std::string_view detection_name(DetectionState state);

// The state of display detection; the reason counts for Failed and Retained.
struct MonitorDetection {
  DetectionState state = DetectionState::Unsupported;
  std::string reason;
  bool operator==(const MonitorDetection&) const = default;
};
// {"state": ..., ["reason": ...]}
base::json::Value detection_json(const MonitorDetection& detection);

// Where the monitor profile of one display came from.
struct MonitorStatus {
  std::string requested;  // the setting, "auto" for an empty one
  std::string source;     // "auto", "manual" or "fallback"
  std::optional<std::string> display;
  std::string profile;  // description of the profile in use
  std::optional<std::string> profile_name;
  std::string fingerprint;  // content hash, 16 lower-case hex digits
  MonitorDetection detection;
  std::optional<std::string> reason;  // only with "fallback"

  // "{name} ({source})" or "{name} ({source}: {reason})"; the name is the
  // platform's profile name for an automatic profile that has one.
  std::string summary() const;
  bool operator==(const MonitorStatus&) const = default;
};
base::json::Value status_json(const MonitorStatus& status);

// The display the window frame (x, y, width, height) overlaps most, the
// later one among equal areas; none when it overlaps none.
std::optional<std::uint32_t> display_at(std::span<const Display> displays, const std::array<double, 4>& frame);

// The sRGB transfer curve in single precision, extended past 1.
float srgb_encode(float x);

// The 8-bit sRGB encoding of i / 65535 for every 16-bit i; built once.
const std::array<std::uint8_t, 65536>& encode_table();

// A float buffer handed to the GPU canvas: the caller's own or a new one.
struct TextureBuffer {
  const compose::Buffer* borrowed = nullptr;
  std::optional<compose::Buffer> owned;
  const compose::Buffer& get() const { return owned ? *owned : *borrowed; }
};

// The display transform of one document on one monitor.
struct CanvasDisplay {
  ProfilePtr source;       // the composite profile, or its sRGB-encoded copy
  ProfilePtr monitor;
  TransformPtr transform;  // null when nothing visible changes
  std::uint64_t signature = 0;
  std::uint64_t source_key = 0;
  bool encode_srgb = false;  // linear-light composite, handed over sRGB-encoded

  // Float pixels for the GPU canvas: unchanged, or with red, green and blue
  // clamped to 0..65504 and sRGB-encoded (extended past 1) when
  // `encode_srgb`.
  TextureBuffer texture_buffer(const compose::Buffer& buffer) const;
  // 8-bit RGBA in monitor colours: the buffer's bytes (sRGB-encoded when
  // `encode_srgb`) through the transform, in ranges on the pool.
  compose::Rgba8Image to_rgba8(const compose::Buffer& buffer) const;
};
using CanvasDisplayPtr = std::shared_ptr<const CanvasDisplay>;

inline constexpr std::size_t kMonitorCacheLimit = 16;
inline constexpr std::size_t kCanvasCacheLimit = 32;

// One remembered monitor resolution and what it was made for.
struct MonitorEntry {
  std::string setting;
  std::optional<std::uint32_t> chosen;
  MonitorDetection detection;
  IccBytes icc;  // compared by identity
  ProfilePtr profile;
  MonitorStatus status;
};

// The two caches of the display colour state.
struct DisplayCaches {
  // (colour space of the mode's family, document key, monitor key).
  using CanvasKey = std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>;

  std::mutex monitors_mutex;
  std::map<std::optional<std::uint32_t>, MonitorEntry> monitors;
  std::mutex canvas_mutex;
  std::map<CanvasKey, CanvasDisplayPtr> canvas;

  std::size_t monitor_entries();
  std::size_t canvas_entries();
};

// The source profile handed to the display for a composite profile: a
// linear-light RGB profile gets an sRGB-encoded copy (true), anything else
// is used as it is (false).
std::pair<ProfilePtr, bool> display_source(const ProfilePtr& composite);

// Whether every probe colour moves by at most half an 8-bit step through
// the transform's pipeline: the 33 greys for grey documents, else the 729
// colours of a 9-step grid.
bool changes_nothing_visible(const cms::transform::Transform& transform, bool gray);

}  // namespace quorvantis::engine::display_color
