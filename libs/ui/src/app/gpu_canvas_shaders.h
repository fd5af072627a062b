#pragma once
// The GPU canvas's three programs, ported to GLSL 3.30 with the entry
// names of their WGSL originals: "qv_canvas" (vs_shadow, fs_shadow,
// vs_tile, fs_tile), "qv_mip" (vs, fs) and "qv_encode" (vs, fs).
//
// Port notes: GL puts row 0 of a render target at the bottom of clip
// space, so the full-target triangles of the mip and encode programs do
// not flip y (a texture's row 0 stays row 0); the canvas program draws into
// the window, whose device pixels run top down, and flips as WebGPU does.

#include <array>
#include <cstdint>

#include "quorvantis/gpu/gpu.h"

namespace quorvantis::ui::gpu_canvas::shaders {

gpu::ShaderModuleDescriptor canvas();
// The features "fs_tile" uses for a frame's View values: the filter mode
// (bits 0-1), the display table (bits 3-4: 0 none, 1 table, 2 table with
// gamut warning) and the flags below.
inline constexpr std::uint32_t kPreview = 1u << 2, kChecker = 1u << 5, kGrid = 1u << 6, kLinear = 1u << 7;
std::uint32_t tile_features(const std::array<float, 32>& view);
// The canvas program with those features fixed: on a software rasteriser
// every branch of the general program runs for every fragment, so each
// frame draws with the program that holds only the work it asks for.
gpu::ShaderModuleDescriptor canvas_tile(std::uint32_t features);
gpu::ShaderModuleDescriptor mip();
gpu::ShaderModuleDescriptor encode();

}  // namespace quorvantis::ui::gpu_canvas::shaders
