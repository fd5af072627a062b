#pragma once
// The toolbox state a session carries: brush presets, the current brush and
// the foreground and background colours.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/paint/brush.h"

namespace quorvantis::engine {

using BrushSettings = paint::brush::BrushSettings;
using BrushPreset = paint::brush::BrushPreset;

// The built-in brush presets a new session starts with; empty until the
// brush library provides them.
std::vector<BrushPreset> builtin_brush_presets();

using Rgba = std::array<float, 4>;

struct ToolState {
  std::vector<BrushPreset> brush_presets = builtin_brush_presets();
  BrushSettings brush;
  // The preset the current brush was taken from.
  std::optional<std::pair<std::string, BrushSettings>> brush_source;
  Rgba foreground{0.0f, 0.0f, 0.0f, 1.0f};
  Rgba background{1.0f, 1.0f, 1.0f, 1.0f};
  // Raised by every change to brush_presets; the preset store writes the
  // presets when it has not seen this revision yet.
  std::uint64_t preset_revision = 0;
};

}  // namespace quorvantis::engine
