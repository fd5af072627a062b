#pragma once
// The GPU canvas: open documents kept as grids of mip-mapped tile textures
// and drawn through the canvas program (zoom, rotation, filtering, the
// checkerboard, the pixel grid, the 32-bit preview, the display lookup
// table with its gamut warning and the drop shadow), over our graphics layer
// (quorvantis/gpu). Refreshes take the GPU compositor's road when it takes
// the document, else composite on the CPU and upload; each says which road
// and why in its `RefreshStats`.
//
// The canvas state (`Resources`) lives in the renderer record that the
// window's paint callbacks reach; every access takes its reader-writer lock
// (shared for questions, exclusive for uploads, creation and release), and
// the paint callback holds it while it draws, so drawing and refreshing
// never overlap. UI thread only, except texel conversion, which fans out to
// scoped threads the caller waits for.
//
// Also here: the frame and refresh figures the interface keeps (`Perf`),
// the graphics report (`GpuInfo`) and the millisecond clock (`now_ms`).

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/compose/buffer.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/geom/geom.h"
#include "quorvantis/gpucompose/compositor.h"
#include "quorvantis/gpu/gpu.h"
#include "quorvantis/gpu/health.h"
#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/painter.h"

namespace quorvantis::ui::gpu_canvas {

using gpu::health::DeviceHealth;
using gpu::health::Fault;
// "GPU error: {}", "GPU device lost: {}" or "GPU device lost".
inline std::string fault_text(const Fault& fault) { return gpu::health::text(fault); }

// ---------------------------------------------------------------------------
// Report and timings.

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

  // Adapter name, back end, device type and driver from the adapter.
  void set_adapter(const gpu::AdapterInfo& info);
  // The seven lines of the report, then "Fallback: …" and "This session: …"
  // when present.
  std::vector<std::string> lines() const;
};

struct Perf {
  GpuInfo gpu;
  double ui_ms = 0.0;
  double ui_max_ms = 0.0;
  double composite_ms = 0.0;
  double upload_ms = 0.0;
  std::string last_refresh;
  double last_refresh_px = 0.0;
  std::uint64_t gpu_uploads = 0;
  // The note of the last refresh that did not use the GPU compositor.
  std::string gpu_fallback;
  double gpu_budget_mb = 0.0;
  // The memory preference, in bytes, the budget was computed from.
  std::optional<std::uint64_t> budget_pref_bytes;
  // The GPU canvas drew this frame.
  bool gpu_drawn = false;
  std::string last_command;
  double command_ms = 0.0;
  std::map<std::string, double> spans;
  // How often the menu list and the shortcut binding table were built.
  std::uint64_t menu_lists = 0;
  std::uint64_t binding_tables = 0;

  // A refresh outcome: a label starting with "gpu" clears the fallback
  // note, any other sets the upload count to 0.
  void record(std::string_view label, std::uint64_t pixels, double compose_ms, double upload);
  // Rounded to hundredths, halves away from zero.
  void span(const std::string& name, double ms);
};

// Milliseconds since the first call in this process (monotonic).
double now_ms();

// ---------------------------------------------------------------------------
// Settings.

enum class HighPolicy : std::uint8_t { Off = 0, Budget = 1, Always = 2 };
inline constexpr std::array<std::string_view, 3> kHighPolicyNames = {"Off", "Budget", "Always"};

// Checkerboard side in points (0: white), checker colours, gamut-warning
// colour and opacity, all 0..1.
struct CanvasStyle {
  float checker_size = 8.0f;
  std::array<float, 3> checker_light{1.0f, 1.0f, 1.0f};
  std::array<float, 3> checker_dark{0.8f, 0.8f, 0.8f};
  std::array<float, 3> gamut_color{0.5f, 0.5f, 0.5f};
  float gamut_opacity = 1.0f;
  bool operator==(const CanvasStyle&) const = default;
};

// The tile side: the variable QUORVANTIS_GPU_TILE (an optional "+" and
// digits) over `tile`, else 8192, clamped to 64 .. `max_side`.
std::uint32_t tile_side(std::optional<std::uint32_t> tile, std::optional<std::string_view> env, std::uint32_t max_side);
// The half-float policy from QUORVANTIS_CANVAS_F16 ("0" Off, "1" Always,
// else Budget), Off when Rgba16Float does not qualify.
HighPolicy high_policy(const gpu::TextureFormatFeatures& rgba16f, std::optional<std::string_view> env);
// Rgba16Float for a high-depth document under Always, or under Budget up to
// 100,000,000 pixels; else Rgba8Unorm.
gpu::TextureFormat texture_format(HighPolicy policy, bool high_depth, std::uint32_t width, std::uint32_t height);
bool high_depth(const doc::Document& document);

// The window's device is the OpenGL context the window made: runs `f` with
// its adapter (GL_RENDERER, GL_VENDOR, GL_VERSION) and gives the adapter and
// the limits the canvas asks of it. The context must be current.
std::pair<gpu::AdapterInfo, gpu::Limits> use_adapter_limits_with(
    const std::function<void(const gpu::AdapterInfo&)>& f);

// The limits the window's device asks for: WebGPU's defaults (WebGL2's on
// gl) with the adapter's largest texture side and buffer size.
gpu::Limits device_limits(const gpu::AdapterInfo& adapter, const gpu::Limits& adapter_limits);

// ---------------------------------------------------------------------------
// Canvas state.

// One tile of a document's grid.
struct Tile {
  std::vector<gpu::TextureViewRef> levels;
  gpu::TextureRef texture;
  gpu::BindGroupRef bind_group;
  gpu::BufferRef uniform;
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  // `bind_group` with a view of level 0 alone, for the filter modes that
  // read only that level (a software rasteriser then skips mip selection).
  gpu::BindGroupRef base_bind_group;
};

struct Resources;

// A document's tiles, row by row from the top.
struct DocTextures {
  std::vector<Tile> tiles;
  std::array<std::uint32_t, 2> size{0, 0};
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;

  static DocTextures create(gpu::Device& device, const Resources& resources, std::array<std::uint32_t, 2> size,
                            std::uint32_t tile, gpu::TextureFormat format);
  // Texels of the tiles' format, `row_length` texels a row, from `origin`.
  void write(gpu::Queue& queue, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
             std::uint32_t row_length, std::span<const std::uint8_t> bytes) const;
  // Levels 1 and below of the tiles `rect` touches, only there.
  void regenerate_mips(gpu::Device& device, const Resources& resources, const geom::Rect& rect) const;
};

struct ViewGpu {
  gpu::BufferRef buffer;
  gpu::BindGroupRef bind_group;
  std::array<float, 32> last{};
};

using LutKey = std::pair<doc::DocId, std::uint32_t>;

struct Resources {
  std::optional<std::uint64_t> memory_budget;
  std::optional<gpu::Compositor> compositor;
  std::optional<std::string> compositor_error;
  gpu::BindGroupLayoutRef view_layout;
  gpu::BindGroupLayoutRef tile_layout;
  gpu::RenderPipelineRef shadow_pipeline;
  gpu::RenderPipelineRef tile_pipeline;
  gpu::SamplerRef trilinear_sampler;
  gpu::BindGroupLayoutRef mip_layout;
  gpu::RenderPipelineRef mip_pipeline;
  gpu::SamplerRef mip_sampler;
  std::map<doc::DocId, DocTextures> docs;
  std::map<std::uint64_t, ViewGpu> views;
  std::shared_ptr<DeviceHealth> health;
  gpu::BindGroupLayoutRef encode_layout;
  gpu::RenderPipelineRef encode_pipeline;
  gpu::BindGroupLayoutRef lut_layout;
  std::map<LutKey, gpu::BindGroupRef> luts;
  std::map<LutKey, std::pair<std::uint64_t, std::uint8_t>> lut_signatures;
  gpu::BindGroupRef default_lut;
  gpu::RenderPipelineRef mip_pipeline_16f;
  gpu::RenderPipelineRef encode_pipeline_16f;
  std::optional<geom::Rect> focus;
  CanvasStyle style;
  bool output_linear = false;
  bool dx12 = false;
  // The tile programs specialised to a frame's features, made on first use
  // on the "qv_canvas" layout; `tile_pipeline` stays the general one.
  gpu::PipelineLayoutRef canvas_layout;
  std::map<std::uint32_t, gpu::RenderPipelineRef> tile_variants;
  // False: every frame draws with the general program (tests compare them).
  bool specialise = true;
};

// The window renderer's side: the canvas state behind its lock.
struct Renderer {
  mutable std::shared_mutex lock;
  std::unique_ptr<Resources> resources;
};

// What the window hands the canvas: its device (and queue), the format of
// its target and the renderer the paint callbacks reach.
struct RenderState {
  std::shared_ptr<gpu::Device> device;
  gpu::TextureFormat target_format = gpu::TextureFormat::Rgba8Unorm;
  std::shared_ptr<Renderer> renderer = std::make_shared<Renderer>();
};

// A 16-byte uniform buffer created mapped with `contents`.
gpu::BufferRef init_buffer(gpu::Device& device, std::string label, std::span<const std::uint8_t, 16> contents);
// The 3-D table texture "qv_display_lut" (n³ RGBA8 cells, red fastest) and
// its bind group on `layout`.
gpu::BindGroupRef lut_bind_group(gpu::Device& device, const gpu::BindGroupLayoutRef& layout, std::uint32_t n,
                                 std::span<const std::uint8_t> bytes);

// Texel conversion of straight float pixels into premultiplied texels.
namespace texels_into {
void rgba8(std::span<const compose::Px> pixels, std::span<std::uint8_t> out);
void rgba16f(std::span<const compose::Px> pixels, std::span<std::uint8_t> out);
}  // namespace texels_into
// Replaces `out` with the texels of `pixels` in `format`, on up to 16
// threads above 262,144 pixels.
void texels(gpu::TextureFormat format, std::span<const compose::Px> pixels, std::vector<std::uint8_t>& out);
// The same into `out`, which holds exactly the texels' bytes; every byte is
// written.
void texels(gpu::TextureFormat format, std::span<const compose::Px> pixels, std::span<std::uint8_t> out);

// The texel bytes of the CPU uploads, kept from one refresh to the next: a
// band of an 8K document is tens of megabytes, and fresh memory costs a
// page fault per page on first touch. Never zero-filled (every byte is
// converted before it is read). UI thread only.
class Staging {
 public:
  std::span<std::uint8_t> bytes(std::size_t size);
  void release();

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};
// binary16 with round-to-nearest-even, 65,504 for anything larger, 0 for NaN.
std::uint16_t to_half(float v);

// The outcome of a refresh.
struct RefreshStats {
  std::optional<std::string> note;
  std::string_view label;
  std::uint64_t pixels = 0;
  double compose_ms = 0.0;
  double upload_ms = 0.0;
  std::uint64_t gpu_uploads = 0;
};

// The display colour transform as the canvas uses it: whether composited
// pixels are linear light (sRGB-encoded before they reach the textures).
struct DisplayTransform {
  bool linear_composite = false;
};
// Without the linear flag the buffer itself; with it R, G, B clamped to
// 0..65,504 and sRGB-encoded, alpha unchanged.
compose::Buffer texture_buffer(const DisplayTransform& display, compose::Buffer buffer);

// One canvas widget's draw of one document.
struct CanvasCallback {
  Rect rect;
  doc::DocId key;
  std::array<std::uint32_t, 2> doc_size{0, 0};
  std::array<float, 2> center{0.0f, 0.0f};
  std::uint64_t view_key = 0;
  float zoom = 1.0f;
  float angle = 0.0f;  // radians
  std::uint32_t display = 0;
  std::optional<std::pair<float, float>> preview;  // exposure, gamma
  std::uint8_t display_mode = 0;
  bool shadow = false;
  bool grid = false;
};

// The View uniform's 32 values for a frame (screen in device pixels).
std::array<float, 32> view_values(const CanvasCallback& cb, const Resources& resources,
                                  std::array<std::uint32_t, 2> screen, float pixels_per_point);
// Filter mode and level of detail at a scale of device pixels per pixel.
std::pair<float, float> filter_for(float scale);

class GpuCanvas {
 public:
  // Compiles the programs, creates the pipelines and the built-in table and
  // installs a fresh canvas state in the renderer (replacing any).
  static GpuCanvas with_tile(RenderState render_state, std::optional<std::uint32_t> tile);

  const RenderState& render_state() const { return render_state_; }
  std::uint32_t tile() const { return tile_; }
  HighPolicy high() const { return high_; }

  void set_style(const CanvasStyle& style) const;
  void set_focus(std::optional<geom::Rect> focus) const;
  std::optional<gpu::TextureFormat> format_of(doc::DocId key) const;
  // Installs (bytes) or removes (none) the table of (key, display).
  void set_display_lut(doc::DocId key, std::uint32_t display, std::uint32_t n,
                       std::optional<std::span<const std::uint8_t>> bytes) const;

  RefreshStats refresh(doc::DocId key, const doc::Document& document, std::optional<geom::Rect> damage,
                       std::optional<DisplayTransform> display) const;
  // The GPU road; an error text when it refuses.
  std::expected<gpu::Stats, std::string> composite(const doc::Document& document, const geom::Rect& rect,
                                                   bool srgb) const;
  bool upload_rect(doc::DocId key, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                   std::span<const std::uint8_t> bytes) const;
  bool upload_buffer_rect(doc::DocId key, const compose::Buffer& buffer) const;
  void upload_buffer_full(doc::DocId key, const compose::Buffer& buffer, bool high_depth) const;
  // The CPU full refresh in bands; an error when a band could not be
  // composited (the key's textures are then removed).
  std::expected<void, std::string> upload_composite(doc::DocId key, const doc::Document& document,
                                                    std::optional<DisplayTransform> display) const;

  std::optional<std::uint64_t> memory_budget() const;
  void set_memory_budget(std::uint64_t bytes) const;
  void retain(std::span<const doc::DocId> open) const;
  void release() const;
  bool has(doc::DocId key, std::array<std::uint32_t, 2> size) const;
  bool supports(const doc::Document& document) const;

  // Adds the paint-callback shape of `callback` over `rect`.
  void paint(const Painter& painter, Rect rect, CanvasCallback callback) const;
  // Runs the paint callback at once, as the window does when it draws the
  // shape (`callback.rect` must be set).
  void draw(const CanvasCallback& callback, const PaintInfo& info) const;

  std::shared_ptr<DeviceHealth> health = std::make_shared<DeviceHealth>();

 private:
  std::shared_ptr<Staging> staging_ = std::make_shared<Staging>();
  RenderState render_state_;
  std::uint32_t tile_ = 8192;
  HighPolicy high_ = HighPolicy::Budget;
  void remove_textures(doc::DocId key) const;
};

// The canvas view's budget: min(RAM / 4 (4 GiB unknown), preference −
// history), at least 512 MiB.
std::uint64_t budget_for(std::uint64_t preference_bytes, std::uint64_t history_bytes,
                         std::optional<std::uint64_t> physical);
// Effect-cache share and texture limit of a budget.
std::pair<std::uint64_t, std::uint64_t> budget_shares(std::uint64_t budget);
// The machine's memory: QUORVANTIS_RAM_MB (trimmed, optional "+"), else
// the system's; computed once.
std::optional<std::uint64_t> physical_memory();
std::optional<std::uint64_t> physical_memory_from(std::optional<std::string_view> env,
                                                  std::optional<std::uint64_t> system);

}  // namespace quorvantis::ui::gpu_canvas
