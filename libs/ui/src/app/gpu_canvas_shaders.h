#pragma once
// The GPU canvas's three programs, ported to GLSL 3.30 with the entry
// names of their WGSL originals: "qv_canvas" (vs_shadow, fs_shadow,
// vs_tile, fs_tile), "qv_mip" (vs, fs) and "qv_encode" (vs, fs).
//
// Port notes: GL puts row 0 of a render target at the bottom of clip
// space, so the full-target triangles of the mip and encode programs do
// not flip y (a texture's row 0 stays row 0); the canvas program draws into
// the window, whose device pixels run top down, and flips as WebGPU does.

#include "quorvantis/gpu/gpu.h"

namespace quorvantis::ui::gpu_canvas::shaders {

gpu::ShaderModuleDescriptor canvas();
gpu::ShaderModuleDescriptor mip();
gpu::ShaderModuleDescriptor encode();

}  // namespace quorvantis::ui::gpu_canvas::shaders
