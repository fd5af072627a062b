#pragma once
// The GPU compositing plan: a document turned into a straight list of passes
// over numbered slot textures, each pass one compose kernel or a texture
// copy. The compositor replays the same plan for every chunk of the canvas.
//
//   auto planned = plan::plan(document);
//   if (!planned) composite_on_cpu(planned.error().display());
//
// Planning is pure and may run as often as needed. A plan borrows surfaces of
// the document it was made from (and shares the few it made itself), so it
// must not outlive that document snapshot. A document with a feature the GPU
// cannot draw exactly is declined as a whole: there are no partial plans.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/color/format.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::gpu::plan {

using geom::Rect;
using Vec4 = std::array<float, 4>;

// The 24 pass kinds; the value is the key of a pipeline and its entry point.
enum class Kernel : std::uint8_t {
  Clear,
  Content,
  Mask,
  Blend,
  Atop,
  Adjust,
  AdjMix,
  Lerp,
  FxInit,
  FxPaint,
  FxMerge,
  FxStroke,
  FxStrokeEnd,
  CopyRect,
  CopyFull,
  MShift,
  MDilate,
  MBlur,
  MGlow,
  MFinish,
  MBevelH,
  MBevelShade,
  MStroke,
  MBevelTex,
};
inline constexpr std::size_t kKernelCount = 24;
inline constexpr std::array<std::string_view, kKernelCount> kKernelNames{
    "Clear",  "Content", "Mask",   "Blend",  "Atop",    "Adjust",  "AdjMix",      "Lerp",
    "FxInit", "FxPaint", "FxMerge", "FxStroke", "FxStrokeEnd", "CopyRect", "CopyFull", "MShift",
    "MDilate", "MBlur",  "MGlow",  "MFinish", "MBevelH", "MBevelShade", "MStroke", "MBevelTex"};
constexpr std::span<const std::string_view> enum_names(Kernel) { return kKernelNames; }

// The fragment entry of a kernel ("fs_blend"); empty for Clear and the copies.
std::string entry_name(Kernel kernel);
// Kernels drawn into slots (Content .. FxStrokeEnd) and into effect maps.
bool is_chunk_kernel(Kernel kernel);
bool is_map_kernel(Kernel kernel);

// Which texture of a layer a source reads; part of the residency key.
enum class Role : std::uint8_t { Pixels = 0, MaskPixels = 1, StrokePixels = 2 };

// Op flag bits, as the kernel source names them.
inline constexpr std::uint32_t F_MASK = 1;
inline constexpr std::uint32_t F_MASK_TEX = 2;
inline constexpr std::uint32_t F_TEX = 4;
inline constexpr std::uint32_t F_GRADIENT = 8;
inline constexpr std::uint32_t F_KNOCKOUT = 16;
inline constexpr std::uint32_t F_NO_LAYER = 32;
inline constexpr std::uint32_t F_VECTOR = 64;
inline constexpr std::uint32_t F_ATOP = 128;
inline constexpr std::uint32_t F_GATE = 256;
inline constexpr std::uint32_t F_REL = 512;
inline constexpr std::uint32_t F_STROKE_OUT = 1024;
inline constexpr std::uint32_t F_FIRST = 2048;
inline constexpr std::uint32_t F_CHANNELS = 4096;
inline constexpr std::uint32_t F_TEXT_GAMMA = 8192;
inline constexpr std::uint32_t F_ADD_DIFF = 16384;
inline constexpr std::uint32_t F_QUANT = 32768;
inline constexpr std::uint32_t F_LAB = 65536;
inline constexpr std::uint32_t F_OUTLINE = 131072;
inline constexpr std::uint32_t F_HDR = 262144;

// A surface a pass reads: one of the planned document's own (borrowed) or
// one made while planning (shared with the plan).
struct SurfaceRef {
  const raster::Surface* borrowed = nullptr;
  std::shared_ptr<const raster::Surface> shared;

  static SurfaceRef borrow(const raster::Surface& surface) { return {&surface, nullptr}; }
  static SurfaceRef share(raster::Surface surface) {
    return {nullptr, std::make_shared<const raster::Surface>(std::move(surface))};
  }
  const raster::Surface& get() const { return borrowed != nullptr ? *borrowed : *shared; }
};

struct TexRef {
  SurfaceRef surface;
  doc::LayerId layer;
  Role role = Role::Pixels;
};

struct MaskUse {
  SurfaceRef surface;
  doc::LayerId layer;
  float density = 1.0f;
  float default_ = 1.0f;  // the mask value where the surface has no texel
};

// An effect map a pass binds: the plan's effect layer, the program (none: the
// layer's shape) and the map of that program.
struct MapRef {
  std::uint32_t layer = 0;
  std::optional<std::uint32_t> program;
  std::uint32_t map = 0;
};

using LutRow = std::vector<float>;  // kLutWidth entries; entry i stands for i / 4095
inline constexpr std::size_t kLutWidth = 4096;

struct Pass {
  Kernel kernel = Kernel::Clear;
  std::uint32_t dst = 0;
  std::optional<std::uint32_t> a, b, c, d;
  std::optional<TexRef> layer;
  std::optional<MaskUse> mask;
  std::optional<MapRef> map;
  const doc::pattern::Pattern* pattern = nullptr;
  std::optional<std::vector<LutRow>> lut;
  bool gradient = false;
  std::optional<Rect> rect;
  std::int32_t mode = 1;  // BlendMode index; Normal
  std::int32_t kind = 0;
  std::uint32_t flags = 0;
  float opacity = 1.0f;
  Vec4 color{};
  Vec4 p0{}, p1{}, p2{}, p3{}, p4{};
  // The layer the pass was planned for, for the compositor's refusal texts.
  std::string source_name;
};

// One styled layer of a plan and the region its effects can touch.
struct FxLayer {
  const doc::Layer* layer = nullptr;
  Rect effect_rect;
  Rect bounds;
};

struct Plan {
  std::vector<Pass> passes;
  std::vector<FxLayer> fx_layers;
  std::uint32_t slots = 0;
  std::uint32_t out = 0;
};

// Why a document is composited on the CPU instead.
struct Unsupported {
  std::string reason;

  std::string display() const { return "GPU compositor: " + reason; }
  bool operator==(const Unsupported&) const = default;
};

template <typename T>
using Result = std::expected<T, Unsupported>;

Result<Plan> plan(const doc::Document& document);

// ---- Adjustments -------------------------------------------------------------

struct AdjustmentProgram {
  std::int32_t kind = 0;
  Vec4 p0{}, p1{}, p2{}, p3{};
  std::optional<std::vector<LutRow>> lut;
};

AdjustmentProgram adjustment_program(const doc::adjust::Adjustment& adjustment, bool mono_or_float, float tone_gamma,
                                     color::SampleType depth);

// The four gradient-fill rows R, G, B, A; all zero without a ramp.
std::vector<LutRow> gradient_fill_rows(const doc::Fill& fill);

// The four rows R, G, B, A of a layer-style gradient.
std::vector<LutRow> gradient_rows(const doc::effects::Gradient& gradient);

// Rows as the bytes of the lookup texture: every value little-endian, rows in order.
std::vector<std::uint8_t> lut_bytes(std::span<const LutRow> rows);

}  // namespace quorvantis::gpu::plan
