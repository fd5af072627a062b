#pragma once
// The compose-kernel program: one GLSL 3.30 source with the vertex entry
// `vs` and one fragment entry per kernel ("fs_" and the kernel's name in
// lower case), and where its uniform blocks and textures are bound: group 0
// the `Chunk` and `Op` blocks (dynamic offsets), group 1 the eight textures
// tex_a, tex_b, layer_tex, mask_tex, lut_tex, tex_c, map_tex, pat_tex.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/gpu/gpu.h"
#include "quorvantis/gpucompose/plan.h"

namespace quorvantis::gpu {

std::string_view compose_kernel_source();
std::vector<GlslBinding> compose_kernel_bindings();
// Lines to put before the source to build a program for one pass: its Op
// block's mode, kind and flags become constants. `fused`: a Blend pass that
// computes its source texel itself, as the layer's Content pass would.
std::string compose_kernel_defines(std::int32_t mode, std::int32_t kind, std::uint32_t flags, bool fused = false);
// A program of its own, without bindings: `vs` and `fs_zero`, which writes
// transparent black, to clear part of an accumulator (a pass's load-op
// clear covers the whole texture).
std::string_view zero_kernel_source();
// Whether the program has the kernel's fragment entry yet.
bool has_kernel_entry(plan::Kernel kernel);

}  // namespace quorvantis::gpu
