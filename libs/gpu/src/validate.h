#pragma once
// The WebGPU rules both back ends check before they act: each returns the
// error text of the first broken rule, or none.

#include <optional>
#include <string>

#include "quorvantis/gpu/gpu.h"

namespace quorvantis::gpu::validate {

std::optional<std::string> texture(const Device& device, const TextureDescriptor& desc);
std::optional<std::string> buffer(const Device& device, const BufferDescriptor& desc);
std::optional<std::string> bind_group_layout(const BindGroupLayoutDescriptor& desc);
std::optional<std::string> bind_group(const Device& device, const BindGroupDescriptor& desc);
std::optional<std::string> render_pipeline(const Device& device, const RenderPipelineDescriptor& desc);
std::optional<std::string> write_texture(const Device& device, const ImageCopyTexture& dst, std::size_t byte_count,
                                         const TextureDataLayout& layout, const Extent3d& size);
std::optional<std::string> write_buffer(const BufferRef& buffer, std::uint64_t offset, std::size_t byte_count);
std::optional<std::string> command_buffer(const Device& device, const CommandBuffer& buffer);

}  // namespace quorvantis::gpu::validate
