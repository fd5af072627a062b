#pragma once
// Still images of every monitor for the screen colour picker, taken with
// XGetImage on the root window on a "screen-color-picker" thread and
// answered once over a one-shot channel; a cancel flag stops the capture
// at the next monitor. Without an X11 display there is no capture ("No
// supported screen is available"). Sizes are checked against fixed memory
// budgets before anything is allocated.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/platform/one_shot.h"

namespace quorvantis::platform::screen_picker {

inline constexpr std::uint64_t kMaxPixels = 67'108'864;
inline constexpr std::size_t kMaxProfile = 1'048'576;

// One captured display: bounds in points (top-left origin), RGBA rows top
// to bottom without padding, alpha 255.
struct ScreenImage {
  std::optional<std::uint32_t> monitor;
  float x = 0, y = 0, width = 0, height = 0;
  std::uint32_t pixel_width = 0, pixel_height = 0;
  std::vector<std::uint8_t> rgba;
  std::optional<std::vector<std::uint8_t>> icc;

  std::expected<void, std::string> validate() const;
};

struct Cancelled {};
// The images in monitor order, or the mark of a cancelled capture.
using Capture = std::variant<std::vector<ScreenImage>, Cancelled>;

}  // namespace quorvantis::platform::screen_picker

namespace quorvantis::platform::screen_color {

using Result = std::expected<screen_picker::Capture, std::string>;

// A monitor of the window shell, in physical pixels.
struct Placement {
  std::uint32_t index = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// The bytes the rows take (height × bytes per row), or why they don't fit.
std::expected<std::uint64_t, std::string> checked_stride(std::uint64_t width, std::uint64_t height,
                                                         std::uint64_t bytes_per_row);

enum class AlphaInfo : std::uint8_t {
  None = 0, PremultipliedLast, PremultipliedFirst, Last, First, NoneSkipLast, NoneSkipFirst, Only
};
enum class ByteOrder : std::uint8_t { Default = 0, Little16, Big16, Little32, Big32 };

// Byte positions of R, G, B, A inside a 4-byte pixel.
std::expected<std::array<std::uint8_t, 4>, std::string> channel_positions(AlphaInfo alpha, ByteOrder order);

// RGBA rows without padding, premultiplied colours divided by alpha; the
// rows must hold checked_stride's byte count.
std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> rows, std::uint32_t width, std::uint32_t height,
                                  std::uint64_t bytes_per_row, AlphaInfo alpha, std::array<std::uint8_t, 4> positions);

// The first placement at the image's pixel origin with its pixel size.
std::optional<std::uint32_t> monitor_index(std::span<const Placement> placements, float x, float y, float width,
                                           std::uint32_t pixel_width, std::uint32_t pixel_height);

// Captures every monitor of the X display named by DISPLAY, on this thread.
Result capture_x11(const std::atomic<bool>& cancel, std::span<const Placement> placements);

struct Pending {
  OneShot<Result>::Receiver receiver;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// Starts one capture on its own thread; `wake` runs after the answer is sent.
Pending start(std::vector<Placement> placements, std::function<void()> wake);

}  // namespace quorvantis::platform::screen_color
