#include "quorvantis/gpu/gpu.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "quorvantis/base/log.h"
#include "validate.h"

namespace quorvantis::gpu {

namespace {
constexpr std::string_view kTarget = "quorvantis_gpu";
}

Limits Limits::downlevel_webgl2_defaults() {
  Limits l;
  l.max_texture_dimension_1d = 2048;
  l.max_texture_dimension_2d = 2048;
  l.max_texture_dimension_3d = 256;
  l.max_uniform_buffer_binding_size = 16 << 10;
  l.max_color_attachments = 4;
  return l;
}

std::string_view name_of(TextureFormat format) { return kTextureFormatNames[static_cast<std::size_t>(format)]; }

std::uint32_t texel_bytes(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb:
    case TextureFormat::Bgra8Unorm:
    case TextureFormat::Bgra8UnormSrgb:
    case TextureFormat::R32Float: return 4;
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Rgba32Float: return 16;
    case TextureFormat::R16Float: return 2;
    case TextureFormat::R8Unorm: return 1;
  }
  return 4;
}

bool is_srgb(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

std::string_view describe(PollError error) {
  return error == PollError::Timeout ? "timed out waiting for the device"
                                     : "the submission index does not belong to this device";
}

Extent3d mip_level_size(const TextureDescriptor& desc, std::uint32_t level) {
  auto shrink = [&](std::uint32_t v) { return level >= 32 ? 1u : std::max(v >> level, 1u); };
  return {shrink(desc.size.width), shrink(desc.size.height),
          desc.dimension == TextureDimension::D3 ? shrink(desc.size.depth_or_array_layers)
                                                 : desc.size.depth_or_array_layers};
}

std::uint32_t full_mip_count(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t m = std::max({width, height, 1u});
  return static_cast<std::uint32_t>(std::bit_width(m));
}

BlendState premultiplied_over() {
  BlendState b;
  b.color = {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
  b.alpha = {BlendFactor::OneMinusDstAlpha, BlendFactor::One, BlendOperation::Add};
  return b;
}

// ---------------------------------------------------------------------------
// Recording of commands.

RenderPass::RenderPass(CommandEncoder* encoder, RenderPassRecord record)
    : encoder_(encoder), record_(std::move(record)) {}

RenderPass::RenderPass(RenderPass&& other) noexcept
    : encoder_(std::exchange(other.encoder_, nullptr)), record_(std::move(other.record_)) {}

RenderPass::~RenderPass() { end(); }

void RenderPass::set_pipeline(const RenderPipelineRef& pipeline) {
  record_.commands.emplace_back(command::SetPipeline{pipeline});
}
void RenderPass::set_bind_group(std::uint32_t index, const BindGroupRef& group,
                                std::vector<std::uint32_t> dynamic_offsets) {
  record_.commands.emplace_back(command::SetBindGroup{index, group, std::move(dynamic_offsets)});
}
void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  record_.commands.emplace_back(command::SetViewport{{x, y, width, height, min_depth, max_depth}});
}
void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  record_.commands.emplace_back(command::SetScissor{{x, y, width, height}});
}
void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count) {
  record_.commands.emplace_back(command::Draw{vertex_count, instance_count});
}
void RenderPass::end() {
  if (!encoder_) return;
  encoder_->buffer_.commands.emplace_back(std::move(record_));
  encoder_->pass_open_ = false;
  encoder_ = nullptr;
}

CommandEncoder::CommandEncoder(std::string label) { buffer_.label = std::move(label); }

RenderPass CommandEncoder::begin_render_pass(RenderPassDescriptor desc) {
  pass_open_ = true;
  return RenderPass(this, RenderPassRecord{std::move(desc), {}});
}
void CommandEncoder::copy_texture_to_texture(ImageCopyTexture src, ImageCopyTexture dst, Extent3d size) {
  buffer_.commands.emplace_back(CopyTextureToTexture{std::move(src), std::move(dst), size});
}
void CommandEncoder::copy_buffer_to_texture(BufferRef buffer, TextureDataLayout layout, ImageCopyTexture dst,
                                            Extent3d size) {
  buffer_.commands.emplace_back(CopyBufferToTexture{std::move(buffer), layout, std::move(dst), size});
}
CommandBuffer CommandEncoder::finish() { return std::exchange(buffer_, CommandBuffer{buffer_.label, {}}); }

// ---------------------------------------------------------------------------
// Device.

Device::Device(AdapterInfo adapter, Limits limits)
    : adapter_(std::move(adapter)), limits_(limits), queue_(std::make_unique<Queue>(*this)) {}

Device::~Device() = default;

void Device::report(Error error) {
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
    if (it->filter == error.kind) {
      if (!it->error) it->error = std::move(error);
      return;
    }
  if (uncaptured_) {
    uncaptured_(error);
    return;
  }
  base::log::error(kTarget, "uncaptured GPU error: " + error.message);
}

void Device::mark_lost(DeviceLostReason reason, std::string message) {
  if (lost_) return;
  lost_ = true;
  lost_reason_ = reason;
  lost_message_ = std::move(message);
}

void Device::push_error_scope(ErrorFilter filter) { scopes_.push_back({filter, std::nullopt}); }

std::optional<Error> Device::pop_error_scope() {
  if (scopes_.empty()) {
    report({ErrorFilter::Validation, "pop_error_scope: no error scope is open"});
    return std::nullopt;
  }
  std::optional<Error> e = std::move(scopes_.back().error);
  scopes_.pop_back();
  return e;
}

void Device::on_uncaptured_error(ErrorHandler handler) { uncaptured_ = std::move(handler); }
void Device::set_device_lost_callback(LostCallback callback) { lost_callback_ = std::move(callback); }

std::expected<void, PollError> Device::poll(bool wait, std::optional<SubmissionIndex> submission) {
  if (submission && *submission > submitted_) return std::unexpected(PollError::WrongSubmissionIndex);
  if (!lost_ && do_poll(wait)) mark_lost(DeviceLostReason::Unknown, "");
  if (lost_ && !lost_told_) {
    lost_told_ = true;
    if (lost_callback_) lost_callback_(lost_reason_, lost_message_);
  }
  return {};
}

TextureRef Device::create_texture(const TextureDescriptor& desc) {
  auto t = std::make_shared<Texture>();
  t->desc = desc;
  t->id = next_id();
  if (auto err = validate::texture(*this, desc)) {
    t->valid = false;
    report({ErrorFilter::Validation, *err});
    return t;
  }
  if (!lost_) do_create_texture(*t);
  return t;
}

TextureViewRef Device::create_view(const TextureRef& texture, const TextureViewDescriptor& desc) {
  auto v = std::make_shared<TextureView>();
  v->label = desc.label.empty() && texture ? texture->desc.label : desc.label;
  v->texture = texture;
  v->base_mip_level = desc.base_mip_level;
  if (!texture) {
    v->valid = false;
    report({ErrorFilter::Validation, "create_view: no texture"});
    return v;
  }
  const std::uint32_t levels = texture->desc.mip_level_count;
  v->mip_level_count = desc.mip_level_count ? desc.mip_level_count
                                            : (desc.base_mip_level < levels ? levels - desc.base_mip_level : 0);
  if (!texture->valid || desc.base_mip_level >= levels || v->mip_level_count == 0 ||
      desc.base_mip_level + v->mip_level_count > levels) {
    v->valid = false;
    report({ErrorFilter::Validation, "create_view of `" + texture->desc.label + "`: levels " +
                                         std::to_string(desc.base_mip_level) + "+" +
                                         std::to_string(v->mip_level_count) + " outside its " +
                                         std::to_string(levels) + " levels"});
  }
  return v;
}

BufferRef Device::create_buffer(const BufferDescriptor& desc) {
  auto b = std::make_shared<Buffer>();
  b->desc = desc;
  b->id = next_id();
  if (auto err = validate::buffer(*this, desc)) {
    b->valid = false;
    report({ErrorFilter::Validation, *err});
    return b;
  }
  if (desc.mapped_at_creation) {
    b->mapped = true;
    b->shadow.assign(desc.size, 0);
  }
  if (!lost_) do_create_buffer(*b);
  return b;
}

void Device::unmap(const BufferRef& buffer) {
  if (!buffer || !buffer->mapped) {
    report({ErrorFilter::Validation, "unmap: the buffer is not mapped"});
    return;
  }
  buffer->mapped = false;
  if (buffer->valid && !lost_) do_write_buffer(*buffer, 0, buffer->shadow);
}

BufferRef Device::create_buffer_init(std::string label, std::uint32_t usage, std::span<const std::uint8_t> contents) {
  BufferDescriptor d{std::move(label), (contents.size() + 3) / 4 * 4, usage, true};
  BufferRef b = create_buffer(d);
  if (b->mapped) {
    std::copy(contents.begin(), contents.end(), b->shadow.begin());
    unmap(b);
  }
  return b;
}

BufferRef Device::create_buffer_with(std::string label, std::uint32_t usage, std::vector<std::uint8_t> contents) {
  const std::uint64_t size = (contents.size() + 3) / 4 * 4;
  BufferRef b = create_buffer({std::move(label), size, usage, false});
  if (!b->valid) return b;
  contents.resize(size);
  b->shadow = std::move(contents);
  b->mapped = true;
  unmap(b);
  return b;
}

SamplerRef Device::create_sampler(const SamplerDescriptor& desc) {
  auto s = std::make_shared<Sampler>();
  s->desc = desc;
  s->id = next_id();
  if (!lost_) do_create_sampler(*s);
  return s;
}

BindGroupLayoutRef Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) {
  auto l = std::make_shared<BindGroupLayout>();
  l->desc = desc;
  l->id = next_id();
  if (auto err = validate::bind_group_layout(desc)) {
    l->valid = false;
    report({ErrorFilter::Validation, *err});
  }
  return l;
}

PipelineLayoutRef Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) {
  auto l = std::make_shared<PipelineLayout>();
  l->desc = desc;
  l->id = next_id();
  if (desc.bind_group_layouts.size() > limits_.max_bind_groups)
    report({ErrorFilter::Validation, "pipeline layout `" + desc.label + "` has more bind groups than the limit"});
  return l;
}

BindGroupRef Device::create_bind_group(const BindGroupDescriptor& desc) {
  auto g = std::make_shared<BindGroup>();
  g->desc = desc;
  g->id = next_id();
  if (auto err = validate::bind_group(*this, desc)) {
    g->valid = false;
    report({ErrorFilter::Validation, *err});
  }
  return g;
}

ShaderModuleRef Device::create_shader_module(const ShaderModuleDescriptor& desc) {
  auto m = std::make_shared<ShaderModule>();
  m->desc = desc;
  m->id = next_id();
  return m;
}

RenderPipelineRef Device::create_render_pipeline(const RenderPipelineDescriptor& desc) {
  auto p = std::make_shared<RenderPipeline>();
  p->desc = desc;
  p->id = next_id();
  if (auto err = validate::render_pipeline(*this, desc)) {
    p->valid = false;
    report({ErrorFilter::Validation, *err});
    return p;
  }
  if (!lost_) do_create_render_pipeline(*p);
  return p;
}

bool Device::validate_command_buffer(const CommandBuffer& buffer) {
  if (auto err = validate::command_buffer(*this, buffer)) {
    report({ErrorFilter::Validation, *err});
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Queue.

void Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> bytes,
                          const TextureDataLayout& layout, const Extent3d& size) {
  if (auto err = validate::write_texture(*device_, dst, bytes.size(), layout, size)) {
    device_->report({ErrorFilter::Validation, *err});
    return;
  }
  if (device_->lost_ || size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  device_->do_write_texture(dst, bytes, layout, size);
}

void Queue::write_buffer(const BufferRef& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (auto err = validate::write_buffer(buffer, offset, bytes.size())) {
    device_->report({ErrorFilter::Validation, *err});
    return;
  }
  if (device_->lost_ || bytes.empty()) return;
  device_->do_write_buffer(*buffer, offset, bytes);
}

SubmissionIndex Queue::submit(std::vector<CommandBuffer> buffers) {
  for (const CommandBuffer& b : buffers) {
    if (!device_->validate_command_buffer(b)) continue;
    if (!device_->lost_) device_->do_submit(b);
  }
  return ++device_->submitted_;
}

}  // namespace quorvantis::gpu
