#include "quorvantis/gpu/recording.h"

#include <algorithm>

namespace quorvantis::gpu::recording {

namespace {
std::string n(std::uint64_t v) { return std::to_string(v); }
std::string label_of(const TextureRef& t) { return t ? t->desc.label : std::string("?"); }
}  // namespace

RecordingDevice::RecordingDevice(Options options) : Device(options.adapter, options.limits), options_(options) {}

std::shared_ptr<RecordingDevice> create(Options options) { return std::make_shared<RecordingDevice>(options); }

TextureFormatFeatures RecordingDevice::format_features(TextureFormat format) const {
  using namespace TextureUsage;
  const std::uint32_t all = CopySrc | CopyDst | TextureBinding | RenderAttachment;
  if (const auto it = options_.features.find(format); it != options_.features.end()) return it->second;
  switch (format) {
    case TextureFormat::Rgba16Float:
      return options_.half_float_tiles ? TextureFormatFeatures{all, true} : TextureFormatFeatures{CopyDst | TextureBinding, false};
    case TextureFormat::Rgba32Float:
    case TextureFormat::R32Float: return {all, false};
    default: return {all, true};
  }
}

std::vector<std::string> RecordingDevice::lines(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : log_)
    if (l.starts_with(prefix)) out.push_back(l);
  return out;
}

void RecordingDevice::do_create_texture(Texture& t) {
  const TextureDescriptor& d = t.desc;
  log_.push_back("texture " + d.label + " " + n(d.size.width) + "x" + n(d.size.height) + "x" +
                 n(d.size.depth_or_array_layers) + " levels " + n(d.mip_level_count) + " " +
                 std::string(name_of(d.format)));
}

void RecordingDevice::do_create_buffer(Buffer& b) {
  b.shadow.resize(b.desc.size);
  log_.push_back("buffer " + b.desc.label + " " + n(b.desc.size));
}

void RecordingDevice::do_create_sampler(Sampler& s) { log_.push_back("sampler " + s.desc.label); }

void RecordingDevice::do_create_render_pipeline(RenderPipeline& p) {
  log_.push_back("pipeline " + p.desc.label + " " + std::string(name_of(p.desc.target.format)));
}

void RecordingDevice::do_write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t>,
                                       const TextureDataLayout& layout, const Extent3d& size) {
  log_.push_back("write_texture " + label_of(dst.texture) + " level " + n(dst.mip_level) + " at " + n(dst.origin.x) +
                 "," + n(dst.origin.y) + " size " + n(size.width) + "x" + n(size.height) + " offset " +
                 n(layout.offset) + " row " + n(layout.bytes_per_row));
}

void RecordingDevice::do_write_buffer(Buffer& b, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (b.shadow.size() < b.desc.size) b.shadow.resize(b.desc.size);
  std::copy(bytes.begin(), bytes.end(), b.shadow.begin() + static_cast<std::ptrdiff_t>(offset));
  log_.push_back("write_buffer " + b.desc.label + " offset " + n(offset) + " size " + n(bytes.size()));
}

void RecordingDevice::do_submit(const CommandBuffer& buffer) {
  log_.push_back("submit " + buffer.label);
  for (const Command& c : buffer.commands) {
    if (const auto* p = std::get_if<RenderPassRecord>(&c)) {
      const auto& v = p->desc.color.view;
      log_.push_back("  pass " + p->desc.label + " target " + (v ? label_of(v->texture) : std::string("surface")) +
                     " level " + n(v ? v->base_mip_level : 0) +
                     (p->desc.color.load == LoadOp::Clear ? " clear" : " load"));
      for (const PassCommand& pc : p->commands) {
        if (const auto* sp = std::get_if<command::SetPipeline>(&pc)) log_.push_back("    pipeline " + sp->pipeline->desc.label);
        else if (const auto* sb = std::get_if<command::SetBindGroup>(&pc))
          log_.push_back("    bind " + n(sb->index) + " " + sb->group->desc.label);
        else if (const auto* ss = std::get_if<command::SetScissor>(&pc))
          log_.push_back("    scissor " + n(ss->rect.x) + "," + n(ss->rect.y) + " " + n(ss->rect.width) + "x" +
                         n(ss->rect.height));
        else if (const auto* sv = std::get_if<command::SetViewport>(&pc))
          log_.push_back("    viewport " + n(std::uint64_t(sv->viewport.x)) + "," + n(std::uint64_t(sv->viewport.y)) +
                         " " + n(std::uint64_t(sv->viewport.width)) + "x" + n(std::uint64_t(sv->viewport.height)));
        else if (const auto* dr = std::get_if<command::Draw>(&pc))
          log_.push_back("    draw " + n(dr->vertex_count) + " " + n(dr->instance_count));
      }
    } else if (const auto* cp = std::get_if<CopyTextureToTexture>(&c)) {
      log_.push_back("  copy " + label_of(cp->src.texture) + " level " + n(cp->src.mip_level) + " at " +
                     n(cp->src.origin.x) + "," + n(cp->src.origin.y) + " -> " + label_of(cp->dst.texture) + " level " +
                     n(cp->dst.mip_level) + " at " + n(cp->dst.origin.x) + "," + n(cp->dst.origin.y) + " size " +
                     n(cp->size.width) + "x" + n(cp->size.height));
    } else if (const auto* bc = std::get_if<CopyBufferToTexture>(&c)) {
      log_.push_back("  buffer copy " + bc->buffer->desc.label + " -> " + label_of(bc->dst.texture));
    }
  }
  if (injected_) report(*std::exchange(injected_, std::nullopt));
}

bool RecordingDevice::do_poll(bool) {
  ++polls_;
  return false;
}

}  // namespace quorvantis::gpu::recording
