#pragma once
// Our graphics layer: a small API shaped like WebGPU, so that the GPU canvas
// and the GPU compositor are written once against the operations they use.
//
// Back ends:
// - `gl` (gpu/gl.h): OpenGL 3.3 core on the context that is current on the
//   calling thread (the window's SDL context, or an EGL surfaceless context
//   in tests), functions through libepoxy. WGSL programs are ported to
//   GLSL 3.30; a shader module carries the map from its sampler and uniform
//   block names to (group, binding), since GLSL 3.30 has no binding
//   qualifiers. There is no compute, no storage buffer and no buffer
//   mapping for reading: every program is a fragment pass.
// - `recording` (gpu/recording.h): no pixels. It checks the WebGPU rules the
//   callers rely on (usages, extents, bind groups against layouts, a pass
//   never sampling the level it renders to) and keeps a log of what was
//   asked, and it can inject errors and a device loss.
//
// Shape of the API:
// - Objects (textures, views, buffers, samplers, layouts, bind groups,
//   shader modules, pipelines) are shared handles (`std::shared_ptr`); an
//   object lives while anything holds it, a bind group holds what it binds.
// - `CommandEncoder` and `RenderPass` only record; nothing reaches the back
//   end before `Queue::submit`. Queue writes happen in order with
//   submissions, as in WebGPU.
// - Validation failures never throw: they go to the innermost error scope
//   (`push_error_scope`/`pop_error_scope`), else to the uncaptured-error
//   handler (by default a log line, never fatal). A failed creation still
//   returns an object; using it is a further validation error.
// - Device loss: `lost()` turns true and the lost callback runs once, from
//   `poll` (the GL back end reads the context's reset status there).
//
// Threads: a device and everything made from it belong to the thread that
// created it (for `gl`, the thread whose context is current).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvantis::gpu {

// ---------------------------------------------------------------------------
// Adapter, limits, formats.

enum class Backend : std::uint8_t { Noop = 0, Vulkan = 1, Metal = 2, Dx12 = 3, Gl = 4, WebGpu = 5 };
inline constexpr std::array<std::string_view, 6> kBackendNames = {"noop", "vulkan", "metal", "dx12", "gl", "webgpu"};

enum class DeviceType : std::uint8_t { Other = 0, IntegratedGpu = 1, DiscreteGpu = 2, VirtualGpu = 3, Cpu = 4 };
inline constexpr std::array<std::string_view, 5> kDeviceTypeNames = {"other", "integratedGpu", "discreteGpu",
                                                                     "virtualGpu", "cpu"};

struct AdapterInfo {
  std::string name;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string driver;
  std::string driver_info;
  Backend backend = Backend::Noop;
};

// The limits this layer knows; the defaults are WebGPU's.
struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint64_t max_uniform_buffer_binding_size = 64 << 10;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint64_t max_buffer_size = 256ull << 20;
  std::uint32_t max_color_attachments = 8;

  static Limits defaults() { return {}; }
  // WebGPU's downlevel WebGL2 defaults.
  static Limits downlevel_webgl2_defaults();
  bool operator==(const Limits&) const = default;
};

enum class TextureFormat : std::uint8_t {
  Rgba8Unorm = 0,
  Rgba8UnormSrgb = 1,
  Bgra8Unorm = 2,
  Bgra8UnormSrgb = 3,
  Rgba16Float = 4,
  Rgba32Float = 5,
  R32Float = 6,
  R16Float = 7,
  R8Unorm = 8,
};
inline constexpr std::array<std::string_view, 9> kTextureFormatNames = {
    "Rgba8Unorm", "Rgba8UnormSrgb", "Bgra8Unorm", "Bgra8UnormSrgb", "Rgba16Float",
    "Rgba32Float", "R32Float",      "R16Float",   "R8Unorm"};
std::string_view name_of(TextureFormat format);
// Bytes of one texel.
std::uint32_t texel_bytes(TextureFormat format);
bool is_srgb(TextureFormat format);

// Bit sets of usages.
namespace TextureUsage {
inline constexpr std::uint32_t CopySrc = 1;
inline constexpr std::uint32_t CopyDst = 2;
inline constexpr std::uint32_t TextureBinding = 4;
inline constexpr std::uint32_t StorageBinding = 8;
inline constexpr std::uint32_t RenderAttachment = 16;
}  // namespace TextureUsage
namespace BufferUsage {
inline constexpr std::uint32_t MapRead = 1;
inline constexpr std::uint32_t MapWrite = 2;
inline constexpr std::uint32_t CopySrc = 4;
inline constexpr std::uint32_t CopyDst = 8;
inline constexpr std::uint32_t Index = 16;
inline constexpr std::uint32_t Vertex = 32;
inline constexpr std::uint32_t Uniform = 64;
}  // namespace BufferUsage
namespace ShaderStage {
inline constexpr std::uint32_t Vertex = 1;
inline constexpr std::uint32_t Fragment = 2;
}  // namespace ShaderStage

struct TextureFormatFeatures {
  std::uint32_t allowed_usages = 0;  // TextureUsage bits
  bool filterable = false;
};

// ---------------------------------------------------------------------------
// Errors and loss.

enum class ErrorFilter : std::uint8_t { Validation = 0, OutOfMemory = 1, Internal = 2 };

struct Error {
  ErrorFilter kind = ErrorFilter::Validation;
  // The description ("Out of Memory" for an out-of-memory error).
  std::string message;
  bool operator==(const Error&) const = default;
};

enum class DeviceLostReason : std::uint8_t { Unknown = 0, Destroyed = 1 };

using SubmissionIndex = std::uint64_t;

enum class PollError : std::uint8_t { Timeout = 0, WrongSubmissionIndex = 1 };
std::string_view describe(PollError error);

// ---------------------------------------------------------------------------
// Objects.

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
  bool operator==(const Extent3d&) const = default;
};
struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
  bool operator==(const Origin3d&) const = default;
};

enum class TextureDimension : std::uint8_t { D2 = 0, D3 = 1 };

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  std::uint32_t mip_level_count = 1;
  std::uint32_t sample_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;  // TextureUsage bits
};

// Width, height or depth of a level: max(size >> level, 1).
Extent3d mip_level_size(const TextureDescriptor& desc, std::uint32_t level);
// floor(log2(max(w, h))) + 1.
std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height);

class Device;

// Back-end data of an object; destroyed with the object.
struct Native {
  virtual ~Native() = default;
};

struct Texture {
  TextureDescriptor desc;
  std::uint64_t id = 0;  // unique per device, for logs and tests
  bool valid = true;     // false when its creation failed validation
  std::unique_ptr<Native> native;
};
using TextureRef = std::shared_ptr<Texture>;

struct TextureViewDescriptor {
  std::string label;
  std::uint32_t base_mip_level = 0;
  // 0: every level from the base on.
  std::uint32_t mip_level_count = 0;
};

// A view pins the levels it covers: a pass samples exactly those levels and
// renders into the base level.
struct TextureView {
  std::string label;
  TextureRef texture;
  std::uint32_t base_mip_level = 0;
  std::uint32_t mip_level_count = 1;
  bool valid = true;
};
using TextureViewRef = std::shared_ptr<TextureView>;

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  // BufferUsage bits
  bool mapped_at_creation = false;
};

struct Buffer {
  BufferDescriptor desc;
  std::uint64_t id = 0;
  bool valid = true;
  // The mapped range while `mapped`; afterwards the recording back end keeps
  // the buffer's contents here.
  std::vector<std::uint8_t> shadow;
  bool mapped = false;
  std::unique_ptr<Native> native;
};
using BufferRef = std::shared_ptr<Buffer>;

enum class AddressMode : std::uint8_t { ClampToEdge = 0, Repeat = 1, MirrorRepeat = 2 };
enum class FilterMode : std::uint8_t { Nearest = 0, Linear = 1 };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::uint16_t anisotropy_clamp = 1;
};

struct Sampler {
  SamplerDescriptor desc;
  std::uint64_t id = 0;
  std::unique_ptr<Native> native;
};
using SamplerRef = std::shared_ptr<Sampler>;

// Bind-group layout entries.
struct BufferBindingLayout {
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;  // 0: any
  bool operator==(const BufferBindingLayout&) const = default;
};
enum class TextureSampleType : std::uint8_t { FloatFilterable = 0, FloatUnfilterable = 1 };
enum class ViewDimension : std::uint8_t { D2 = 0, D3 = 1 };
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::FloatFilterable;
  ViewDimension view_dimension = ViewDimension::D2;
  bool multisampled = false;
  bool operator==(const TextureBindingLayout&) const = default;
};
struct SamplerBindingLayout {
  bool filtering = true;
  bool operator==(const SamplerBindingLayout&) const = default;
};
using BindingType = std::variant<BufferBindingLayout, TextureBindingLayout, SamplerBindingLayout>;

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  // ShaderStage bits
  BindingType type;
  bool operator==(const BindGroupLayoutEntry&) const = default;
};
struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};
struct BindGroupLayout {
  BindGroupLayoutDescriptor desc;
  std::uint64_t id = 0;
  bool valid = true;
};
using BindGroupLayoutRef = std::shared_ptr<BindGroupLayout>;

struct BufferBinding {
  BufferRef buffer;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // 0: the rest of the buffer
};
using BindingResource = std::variant<BufferBinding, TextureViewRef, SamplerRef>;
struct BindGroupEntry {
  std::uint32_t binding = 0;
  BindingResource resource;
};
struct BindGroupDescriptor {
  std::string label;
  BindGroupLayoutRef layout;
  std::vector<BindGroupEntry> entries;
};
struct BindGroup {
  BindGroupDescriptor desc;
  std::uint64_t id = 0;
  bool valid = true;
};
using BindGroupRef = std::shared_ptr<BindGroup>;

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutRef> bind_group_layouts;
};
struct PipelineLayout {
  PipelineLayoutDescriptor desc;
  std::uint64_t id = 0;
};
using PipelineLayoutRef = std::shared_ptr<PipelineLayout>;

// Where a GLSL resource of a module is bound. A `sampler2D`/`sampler3D`
// uniform names its texture binding and, when it filters, its sampler
// binding (texel loads take none); a uniform block names its buffer binding.
struct GlslBinding {
  std::string name;
  std::uint32_t group = 0;
  std::uint32_t binding = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sampler;  // (group, binding)
};

// One module, several entry points. The GLSL text is compiled once per
// stage with "#version 330 core", then QV_VERTEX or QV_FRAGMENT defined,
// and a `main` that calls the entry function; stage inputs and outputs are
// declared under those guards.
struct ShaderModuleDescriptor {
  std::string label;
  std::string glsl;
  std::vector<GlslBinding> bindings;
};
struct ShaderModule {
  ShaderModuleDescriptor desc;
  std::uint64_t id = 0;
};
using ShaderModuleRef = std::shared_ptr<ShaderModule>;

enum class BlendFactor : std::uint8_t {
  Zero = 0,
  One = 1,
  SrcAlpha = 2,
  OneMinusSrcAlpha = 3,
  DstAlpha = 4,
  OneMinusDstAlpha = 5,
};
enum class BlendOperation : std::uint8_t { Add = 0 };
struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};
// Colour = src × 1 + dst × (1 − src alpha); alpha = src × (1 − dst alpha) + dst.
BlendState premultiplied_over();

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  std::uint32_t write_mask = 0xF;
};

// Triangle list, no vertex buffers, no culling, no depth, one sample.
struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayoutRef layout;
  ShaderModuleRef module;
  std::string vertex_entry;
  std::string fragment_entry;
  ColorTargetState target;
};
struct RenderPipeline {
  RenderPipelineDescriptor desc;
  std::uint64_t id = 0;
  bool valid = true;
  std::unique_ptr<Native> native;
};
using RenderPipelineRef = std::shared_ptr<RenderPipeline>;

// ---------------------------------------------------------------------------
// Commands.

struct ImageCopyTexture {
  TextureRef texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
};
struct TextureDataLayout {
  std::uint64_t offset = 0;
  std::uint32_t bytes_per_row = 0;
  std::uint32_t rows_per_image = 0;  // 0: the extent's height
};

enum class LoadOp : std::uint8_t { Clear = 0, Load = 1 };
struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};
struct RenderPassColorAttachment {
  // Null: the window's framebuffer (the toolkit's own pass; gl only).
  TextureViewRef view;
  LoadOp load = LoadOp::Load;
  Color clear_value;
  bool store = true;
};
struct RenderPassDescriptor {
  std::string label;
  RenderPassColorAttachment color;
  // The target's size when `view` is null.
  Extent3d surface_size;
};

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
struct ScissorRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

namespace command {
struct SetPipeline {
  RenderPipelineRef pipeline;
};
struct SetBindGroup {
  std::uint32_t index = 0;
  BindGroupRef group;
  std::vector<std::uint32_t> dynamic_offsets;
};
struct SetViewport {
  Viewport viewport;
};
struct SetScissor {
  ScissorRect rect;
};
struct Draw {
  std::uint32_t vertex_count = 0;
  std::uint32_t instance_count = 1;
};
}  // namespace command
using PassCommand =
    std::variant<command::SetPipeline, command::SetBindGroup, command::SetViewport, command::SetScissor, command::Draw>;

struct RenderPassRecord {
  RenderPassDescriptor desc;
  std::vector<PassCommand> commands;
};
struct CopyTextureToTexture {
  ImageCopyTexture src;
  ImageCopyTexture dst;
  Extent3d size;
};
struct CopyBufferToTexture {
  BufferRef buffer;
  TextureDataLayout layout;
  ImageCopyTexture dst;
  Extent3d size;
};
using Command = std::variant<RenderPassRecord, CopyTextureToTexture, CopyBufferToTexture>;

struct CommandBuffer {
  std::string label;
  std::vector<Command> commands;
};

class CommandEncoder;

// Recorded inside an encoder; ends with `end` (or when destroyed).
class RenderPass {
 public:
  RenderPass(RenderPass&&) noexcept;
  RenderPass& operator=(RenderPass&&) = delete;
  ~RenderPass();

  void set_pipeline(const RenderPipelineRef& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroupRef& group, std::vector<std::uint32_t> dynamic_offsets = {});
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1);
  void end();

 private:
  friend class CommandEncoder;
  RenderPass(CommandEncoder* encoder, RenderPassRecord record);
  CommandEncoder* encoder_;
  RenderPassRecord record_;
};

class CommandEncoder {
 public:
  explicit CommandEncoder(std::string label = {});
  RenderPass begin_render_pass(RenderPassDescriptor desc);
  void copy_texture_to_texture(ImageCopyTexture src, ImageCopyTexture dst, Extent3d size);
  void copy_buffer_to_texture(BufferRef buffer, TextureDataLayout layout, ImageCopyTexture dst, Extent3d size);
  CommandBuffer finish();

 private:
  friend class RenderPass;
  CommandBuffer buffer_;
  bool pass_open_ = false;
};

// ---------------------------------------------------------------------------
// Device and queue.

class Queue;

class Device {
 public:
  using ErrorHandler = std::function<void(const Error&)>;
  using LostCallback = std::function<void(DeviceLostReason, const std::string&)>;

  virtual ~Device();

  const AdapterInfo& adapter_info() const { return adapter_; }
  const Limits& limits() const { return limits_; }
  virtual TextureFormatFeatures format_features(TextureFormat format) const = 0;
  Queue& queue() { return *queue_; }

  TextureRef create_texture(const TextureDescriptor& desc);
  TextureViewRef create_view(const TextureRef& texture, const TextureViewDescriptor& desc = {});
  BufferRef create_buffer(const BufferDescriptor& desc);
  // A buffer created mapped (`mapped_at_creation`) is written through its
  // `shadow` bytes until `unmap`.
  void unmap(const BufferRef& buffer);
  // A buffer created mapped with `contents`, then unmapped.
  BufferRef create_buffer_init(std::string label, std::uint32_t usage, std::span<const std::uint8_t> contents);
  // The same, taking `contents` over as the mapped range: nothing is zeroed
  // or copied on the way (size rounded up to 4 bytes).
  BufferRef create_buffer_with(std::string label, std::uint32_t usage, std::vector<std::uint8_t> contents);
  SamplerRef create_sampler(const SamplerDescriptor& desc);
  BindGroupLayoutRef create_bind_group_layout(const BindGroupLayoutDescriptor& desc);
  PipelineLayoutRef create_pipeline_layout(const PipelineLayoutDescriptor& desc);
  BindGroupRef create_bind_group(const BindGroupDescriptor& desc);
  ShaderModuleRef create_shader_module(const ShaderModuleDescriptor& desc);
  RenderPipelineRef create_render_pipeline(const RenderPipelineDescriptor& desc);

  void push_error_scope(ErrorFilter filter);
  // The first error caught since the matching push; an error when the
  // stack is empty goes to the uncaptured handler.
  std::optional<Error> pop_error_scope();
  // Replaces the handler of errors no scope caught; none restores the
  // default, a log line at error level.
  void on_uncaptured_error(ErrorHandler handler);
  void set_device_lost_callback(LostCallback callback);

  // Non-blocking (wait false) or waiting for `submission` (or all work).
  // Runs the lost callback when the device was lost.
  std::expected<void, PollError> poll(bool wait, std::optional<SubmissionIndex> submission = std::nullopt);
  bool lost() const { return lost_; }

  // Reports an error as the device itself would (to a scope or the handler).
  void report(Error error);
  // Marks the device lost; the callback runs at the next poll.
  void mark_lost(DeviceLostReason reason, std::string message);

  // Back-end operations, called after validation.
 protected:
  Device(AdapterInfo adapter, Limits limits);
  virtual void do_create_texture(Texture& texture) = 0;
  virtual void do_create_buffer(Buffer& buffer) = 0;
  virtual void do_create_sampler(Sampler& sampler) = 0;
  virtual void do_create_render_pipeline(RenderPipeline& pipeline) = 0;
  virtual void do_write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> bytes,
                                const TextureDataLayout& layout, const Extent3d& size) = 0;
  virtual void do_write_buffer(Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual void do_submit(const CommandBuffer& buffer) = 0;
  // Waits for the GPU (wait) or just checks (no wait); returns true when the
  // device reports itself lost.
  virtual bool do_poll(bool wait) = 0;

  std::uint64_t next_id() { return ++ids_; }

 private:
  friend class Queue;
  bool validate_command_buffer(const CommandBuffer& buffer);

  AdapterInfo adapter_;
  Limits limits_;
  std::unique_ptr<Queue> queue_;
  std::uint64_t ids_ = 0;
  struct Scope {
    ErrorFilter filter;
    std::optional<Error> error;
  };
  std::vector<Scope> scopes_;
  ErrorHandler uncaptured_;
  LostCallback lost_callback_;
  bool lost_ = false;
  bool lost_told_ = false;
  DeviceLostReason lost_reason_ = DeviceLostReason::Unknown;
  std::string lost_message_;
  SubmissionIndex submitted_ = 0;
};

class Queue {
 public:
  explicit Queue(Device& device) : device_(&device) {}
  void write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> bytes, const TextureDataLayout& layout,
                     const Extent3d& size);
  void write_buffer(const BufferRef& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes);
  SubmissionIndex submit(std::vector<CommandBuffer> buffers);

 private:
  Device* device_;
};

}  // namespace quorvantis::gpu
