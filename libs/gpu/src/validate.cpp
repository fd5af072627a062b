#include "validate.h"

#include <algorithm>
#include <map>
#include <set>

namespace quorvantis::gpu::validate {

namespace {

std::string q(const std::string& label) { return "`" + label + "`"; }
std::string n(std::uint64_t v) { return std::to_string(v); }

bool has(std::uint32_t set, std::uint32_t bits) { return (set & bits) == bits; }

// Whether a region of a level lies inside the texture.
std::optional<std::string> in_level(const ImageCopyTexture& t, const Extent3d& size, std::string_view what) {
  if (!t.texture) return std::string(what) + ": no texture";
  if (!t.texture->valid) return std::string(what) + ": texture " + q(t.texture->desc.label) + " is invalid";
  if (t.mip_level >= t.texture->desc.mip_level_count)
    return std::string(what) + ": level " + n(t.mip_level) + " of " + q(t.texture->desc.label) + " does not exist";
  const Extent3d lv = mip_level_size(t.texture->desc, t.mip_level);
  if (std::uint64_t(t.origin.x) + size.width > lv.width || std::uint64_t(t.origin.y) + size.height > lv.height ||
      std::uint64_t(t.origin.z) + size.depth_or_array_layers > lv.depth_or_array_layers)
    return std::string(what) + ": " + n(size.width) + "x" + n(size.height) + " at " + n(t.origin.x) + "," +
           n(t.origin.y) + " outside level " + n(t.mip_level) + " (" + n(lv.width) + "x" + n(lv.height) + ") of " +
           q(t.texture->desc.label);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> texture(const Device& device, const TextureDescriptor& d) {
  const Limits& l = device.limits();
  if (d.size.width == 0 || d.size.height == 0 || d.size.depth_or_array_layers == 0)
    return "texture " + q(d.label) + ": empty size";
  const std::uint32_t max = d.dimension == TextureDimension::D3 ? l.max_texture_dimension_3d : l.max_texture_dimension_2d;
  if (d.size.width > max || d.size.height > max ||
      (d.dimension == TextureDimension::D3 && d.size.depth_or_array_layers > max))
    return "texture " + q(d.label) + ": " + n(d.size.width) + "x" + n(d.size.height) + " exceeds the limit " + n(max);
  if (d.dimension == TextureDimension::D2 && d.size.depth_or_array_layers != 1)
    return "texture " + q(d.label) + ": array textures are not supported";
  std::uint32_t levels = full_mip_count(d.size.width, d.size.height);
  if (d.dimension == TextureDimension::D3)
    levels = full_mip_count(std::max(d.size.width, d.size.height), d.size.depth_or_array_layers);
  if (d.mip_level_count == 0 || d.mip_level_count > levels)
    return "texture " + q(d.label) + ": " + n(d.mip_level_count) + " mip levels, at most " + n(levels);
  if (d.sample_count != 1) return "texture " + q(d.label) + ": multisampling is not supported";
  if (d.usage == 0) return "texture " + q(d.label) + ": no usage";
  const TextureFormatFeatures f = device.format_features(d.format);
  if (!has(f.allowed_usages, d.usage))
    return "texture " + q(d.label) + ": format " + std::string(name_of(d.format)) + " does not allow its usages";
  if (d.dimension == TextureDimension::D3 && (d.usage & TextureUsage::RenderAttachment))
    return "texture " + q(d.label) + ": a 3-D texture cannot be a render attachment";
  return std::nullopt;
}

std::optional<std::string> buffer(const Device& device, const BufferDescriptor& d) {
  if (d.size > device.limits().max_buffer_size) return "buffer " + q(d.label) + ": larger than the limit";
  if (d.usage == 0) return "buffer " + q(d.label) + ": no usage";
  if (d.mapped_at_creation && d.size % 4 != 0)
    return "buffer " + q(d.label) + ": a buffer mapped at creation needs a size that is a multiple of 4";
  return std::nullopt;
}

std::optional<std::string> bind_group_layout(const BindGroupLayoutDescriptor& d) {
  std::set<std::uint32_t> seen;
  for (const BindGroupLayoutEntry& e : d.entries) {
    if (!seen.insert(e.binding).second)
      return "bind group layout " + q(d.label) + ": binding " + n(e.binding) + " twice";
    if (e.visibility == 0) return "bind group layout " + q(d.label) + ": binding " + n(e.binding) + " is visible nowhere";
  }
  return std::nullopt;
}

std::optional<std::string> bind_group(const Device& device, const BindGroupDescriptor& d) {
  const std::string what = "bind group " + q(d.label);
  if (!d.layout || !d.layout->valid) return what + ": invalid layout";
  const auto& entries = d.layout->desc.entries;
  if (d.entries.size() != entries.size())
    return what + ": " + n(d.entries.size()) + " entries for a layout of " + n(entries.size());
  for (const BindGroupLayoutEntry& le : entries) {
    auto it = std::find_if(d.entries.begin(), d.entries.end(), [&](const auto& e) { return e.binding == le.binding; });
    if (it == d.entries.end()) return what + ": binding " + n(le.binding) + " missing";
    const std::string at = what + " binding " + n(le.binding);
    if (const auto* bl = std::get_if<BufferBindingLayout>(&le.type)) {
      const auto* bb = std::get_if<BufferBinding>(&it->resource);
      if (!bb || !bb->buffer) return at + ": expects a buffer";
      if (!bb->buffer->valid) return at + ": invalid buffer";
      if (!(bb->buffer->desc.usage & BufferUsage::Uniform)) return at + ": the buffer lacks the uniform usage";
      const std::uint64_t size = bb->size ? bb->size : bb->buffer->desc.size - std::min(bb->offset, bb->buffer->desc.size);
      if (bb->offset + size > bb->buffer->desc.size) return at + ": range outside the buffer";
      if (bl->min_binding_size && size < bl->min_binding_size)
        return at + ": " + n(size) + " bytes, the layout needs " + n(bl->min_binding_size);
      if (size > device.limits().max_uniform_buffer_binding_size) return at + ": binding larger than the limit";
      if (bb->offset % device.limits().min_uniform_buffer_offset_alignment != 0) return at + ": misaligned offset";
    } else if (const auto* tl = std::get_if<TextureBindingLayout>(&le.type)) {
      const auto* tv = std::get_if<TextureViewRef>(&it->resource);
      if (!tv || !*tv) return at + ": expects a texture view";
      const TextureView& v = **tv;
      if (!v.valid || !v.texture || !v.texture->valid) return at + ": invalid texture view";
      if (!(v.texture->desc.usage & TextureUsage::TextureBinding)) return at + ": the texture lacks the binding usage";
      const bool is3d = v.texture->desc.dimension == TextureDimension::D3;
      if (is3d != (tl->view_dimension == ViewDimension::D3)) return at + ": wrong view dimension";
      if (tl->sample_type == TextureSampleType::FloatFilterable &&
          !device.format_features(v.texture->desc.format).filterable)
        return at + ": format " + std::string(name_of(v.texture->desc.format)) + " is not filterable";
    } else {
      const auto* s = std::get_if<SamplerRef>(&it->resource);
      if (!s || !*s) return at + ": expects a sampler";
      const auto& sl = std::get<SamplerBindingLayout>(le.type);
      const SamplerDescriptor& sd = (*s)->desc;
      const bool filters = sd.mag_filter == FilterMode::Linear || sd.min_filter == FilterMode::Linear ||
                           sd.mipmap_filter == FilterMode::Linear;
      if (filters && !sl.filtering) return at + ": a filtering sampler in a non-filtering slot";
    }
  }
  return std::nullopt;
}

std::optional<std::string> render_pipeline(const Device& device, const RenderPipelineDescriptor& d) {
  const std::string what = "render pipeline " + q(d.label);
  if (!d.layout) return what + ": no layout";
  if (!d.module) return what + ": no shader module";
  for (const std::string& entry : {d.vertex_entry, d.fragment_entry})
    if (entry.empty() || d.module->desc.glsl.find("void " + entry + "(") == std::string::npos)
      return what + ": entry point `" + entry + "` not found in " + q(d.module->desc.label);
  if (!(device.format_features(d.target.format).allowed_usages & TextureUsage::RenderAttachment))
    return what + ": format " + std::string(name_of(d.target.format)) + " is not renderable";
  for (const BindGroupLayoutRef& l : d.layout->desc.bind_group_layouts)
    if (!l || !l->valid) return what + ": invalid bind group layout";
  // Every module binding must exist in the layout with the right kind.
  const auto& groups = d.layout->desc.bind_group_layouts;
  auto find = [&](std::uint32_t g, std::uint32_t b) -> const BindGroupLayoutEntry* {
    if (g >= groups.size()) return nullptr;
    for (const auto& e : groups[g]->desc.entries)
      if (e.binding == b) return &e;
    return nullptr;
  };
  // A module may bind groups beyond the layout for entries this pipeline
  // does not use; inside the layout's groups every binding must exist.
  for (const GlslBinding& b : d.module->desc.bindings) {
    if (b.group >= groups.size()) continue;
    const BindGroupLayoutEntry* e = find(b.group, b.binding);
    if (!e) return what + ": `" + b.name + "` binds group " + n(b.group) + " binding " + n(b.binding) + ", not in the layout";
    if (b.sampler) {
      const BindGroupLayoutEntry* s = find(b.sampler->first, b.sampler->second);
      if (!s || !std::holds_alternative<SamplerBindingLayout>(s->type))
        return what + ": `" + b.name + "` names no sampler binding";
    }
  }
  return std::nullopt;
}

std::optional<std::string> write_texture(const Device&, const ImageCopyTexture& dst, std::size_t byte_count,
                                         const TextureDataLayout& layout, const Extent3d& size) {
  if (auto e = in_level(dst, size, "write_texture")) return e;
  const TextureDescriptor& d = dst.texture->desc;
  if (!(d.usage & TextureUsage::CopyDst)) return "write_texture: " + q(d.label) + " lacks the copy-destination usage";
  const std::uint64_t row = std::uint64_t(size.width) * texel_bytes(d.format);
  const std::uint32_t rows = layout.rows_per_image ? layout.rows_per_image : size.height;
  if ((size.height > 1 || size.depth_or_array_layers > 1) && layout.bytes_per_row < row)
    return "write_texture: " + n(layout.bytes_per_row) + " bytes per row for rows of " + n(row);
  if (layout.bytes_per_row % texel_bytes(d.format) != 0) return "write_texture: bytes per row not whole texels";
  if (size.depth_or_array_layers > 1 && rows < size.height) return "write_texture: rows per image below the height";
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return std::nullopt;
  const std::uint64_t need = layout.offset + std::uint64_t(layout.bytes_per_row) * rows * (size.depth_or_array_layers - 1) +
                             std::uint64_t(layout.bytes_per_row) * (size.height - 1) + row;
  if (need > byte_count)
    return "write_texture into " + q(d.label) + ": needs " + n(need) + " bytes, given " + n(byte_count);
  return std::nullopt;
}

std::optional<std::string> write_buffer(const BufferRef& buffer, std::uint64_t offset, std::size_t byte_count) {
  if (!buffer || !buffer->valid) return std::string("write_buffer: invalid buffer");
  if (!(buffer->desc.usage & BufferUsage::CopyDst))
    return "write_buffer: " + q(buffer->desc.label) + " lacks the copy-destination usage";
  if (offset % 4 != 0 || byte_count % 4 != 0) return std::string("write_buffer: offset and size must be multiples of 4");
  if (offset + byte_count > buffer->desc.size) return "write_buffer: outside " + q(buffer->desc.label);
  if (buffer->mapped) return "write_buffer: " + q(buffer->desc.label) + " is mapped";
  return std::nullopt;
}

namespace {

struct Subresource {
  const Texture* texture;
  std::uint32_t level;
  auto operator<=>(const Subresource&) const = default;
};

std::optional<std::string> pass(const Device& device, const RenderPassRecord& p) {
  const std::string what = "render pass " + q(p.desc.label);
  const TextureViewRef& view = p.desc.color.view;
  TextureFormat target_format = TextureFormat::Rgba8Unorm;
  Extent3d target{p.desc.surface_size.width, p.desc.surface_size.height, 1};
  std::optional<Subresource> written;
  if (view) {
    if (!view->valid || !view->texture || !view->texture->valid) return what + ": invalid target view";
    const TextureDescriptor& td = view->texture->desc;
    if (!(td.usage & TextureUsage::RenderAttachment)) return what + ": " + q(td.label) + " lacks the render usage";
    if (view->mip_level_count != 1) return what + ": the target view must cover one level";
    target_format = td.format;
    target = mip_level_size(td, view->base_mip_level);
    written = Subresource{view->texture.get(), view->base_mip_level};
  } else if (device.adapter_info().backend != Backend::Gl && device.adapter_info().backend != Backend::Noop) {
    return what + ": no target";
  }
  std::map<std::uint32_t, const command::SetBindGroup*> bound;
  const RenderPipeline* pipeline = nullptr;
  for (const PassCommand& c : p.commands) {
    if (const auto* sp = std::get_if<command::SetPipeline>(&c)) {
      if (!sp->pipeline || !sp->pipeline->valid) return what + ": invalid pipeline";
      pipeline = sp->pipeline.get();
      if (view && pipeline->desc.target.format != target_format)
        return what + ": pipeline " + q(pipeline->desc.label) + " targets " +
               std::string(name_of(pipeline->desc.target.format)) + ", the attachment is " +
               std::string(name_of(target_format));
    } else if (const auto* sb = std::get_if<command::SetBindGroup>(&c)) {
      if (!sb->group || !sb->group->valid) return what + ": invalid bind group at " + n(sb->index);
      if (sb->index >= device.limits().max_bind_groups) return what + ": bind group index beyond the limit";
      std::size_t dynamic = 0;
      for (const auto& e : sb->group->desc.layout->desc.entries)
        if (const auto* bl = std::get_if<BufferBindingLayout>(&e.type); bl && bl->has_dynamic_offset) ++dynamic;
      if (sb->dynamic_offsets.size() != dynamic)
        return what + ": " + n(sb->dynamic_offsets.size()) + " dynamic offsets for " + n(dynamic);
      std::size_t k = 0;
      for (const auto& e : sb->group->desc.layout->desc.entries) {
        const auto* bl = std::get_if<BufferBindingLayout>(&e.type);
        if (!bl || !bl->has_dynamic_offset) continue;
        const std::uint32_t off = sb->dynamic_offsets[k++];
        if (off % device.limits().min_uniform_buffer_offset_alignment != 0) return what + ": misaligned dynamic offset";
        for (const auto& ge : sb->group->desc.entries)
          if (ge.binding == e.binding) {
            const auto& bb = std::get<BufferBinding>(ge.resource);
            const std::uint64_t size = bb.size ? bb.size : bb.buffer->desc.size - bb.offset;
            if (bb.offset + off + size > bb.buffer->desc.size) return what + ": dynamic offset outside the buffer";
          }
      }
      bound[sb->index] = sb;
    } else if (const auto* ss = std::get_if<command::SetScissor>(&c)) {
      const ScissorRect& r = ss->rect;
      if (std::uint64_t(r.x) + r.width > target.width || std::uint64_t(r.y) + r.height > target.height)
        return what + ": scissor " + n(r.x) + "," + n(r.y) + " " + n(r.width) + "x" + n(r.height) +
               " outside the " + n(target.width) + "x" + n(target.height) + " target";
    } else if (std::holds_alternative<command::Draw>(c)) {
      if (!pipeline) return what + ": draw without a pipeline";
      const auto& layouts = pipeline->desc.layout->desc.bind_group_layouts;
      for (std::uint32_t g = 0; g < layouts.size(); ++g) {
        auto it = bound.find(g);
        if (it == bound.end()) return what + ": draw with bind group " + n(g) + " unset";
        const BindGroupLayoutRef& have = it->second->group->desc.layout;
        if (have != layouts[g] && have->desc.entries != layouts[g]->desc.entries)
          return what + ": bind group " + n(g) + " " + q(it->second->group->desc.label) +
                 " does not match the pipeline's layout";
        // A pass never samples the level it renders to.
        if (written)
          for (const auto& e : it->second->group->desc.entries)
            if (const auto* tv = std::get_if<TextureViewRef>(&e.resource); tv && *tv)
              if ((*tv)->texture.get() == written->texture && (*tv)->base_mip_level <= written->level &&
                  written->level < (*tv)->base_mip_level + (*tv)->mip_level_count)
                return what + ": " + q((*tv)->texture->desc.label) + " level " + n(written->level) +
                       " is both sampled and rendered to";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> command_buffer(const Device& device, const CommandBuffer& buffer) {
  for (const Command& c : buffer.commands) {
    if (const auto* p = std::get_if<RenderPassRecord>(&c)) {
      if (auto e = pass(device, *p)) return e;
    } else if (const auto* cp = std::get_if<CopyTextureToTexture>(&c)) {
      if (auto e = in_level(cp->src, cp->size, "copy source")) return e;
      if (auto e = in_level(cp->dst, cp->size, "copy destination")) return e;
      if (!(cp->src.texture->desc.usage & TextureUsage::CopySrc))
        return "copy: " + q(cp->src.texture->desc.label) + " lacks the copy-source usage";
      if (!(cp->dst.texture->desc.usage & TextureUsage::CopyDst))
        return "copy: " + q(cp->dst.texture->desc.label) + " lacks the copy-destination usage";
      if (cp->src.texture->desc.format != cp->dst.texture->desc.format) return std::string("copy: formats differ");
      if (cp->src.texture == cp->dst.texture && cp->src.mip_level == cp->dst.mip_level)
        return std::string("copy: source and destination are the same level");
    } else if (const auto* bc = std::get_if<CopyBufferToTexture>(&c)) {
      if (auto e = in_level(bc->dst, bc->size, "buffer copy destination")) return e;
      if (!bc->buffer || !bc->buffer->valid || !(bc->buffer->desc.usage & BufferUsage::CopySrc))
        return std::string("buffer copy: the buffer lacks the copy-source usage");
      if (!(bc->dst.texture->desc.usage & TextureUsage::CopyDst))
        return "buffer copy: " + q(bc->dst.texture->desc.label) + " lacks the copy-destination usage";
      if (bc->layout.bytes_per_row % 256 != 0) return std::string("buffer copy: bytes per row must be a multiple of 256");
      const std::uint64_t need = bc->layout.offset + std::uint64_t(bc->layout.bytes_per_row) * (bc->size.height - 1) +
                                 std::uint64_t(bc->size.width) * texel_bytes(bc->dst.texture->desc.format);
      if (need > bc->buffer->desc.size) return std::string("buffer copy: outside the buffer");
    }
  }
  return std::nullopt;
}

}  // namespace quorvantis::gpu::validate
