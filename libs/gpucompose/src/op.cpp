#include "quorvantis/gpucompose/op.h"

#include <bit>
#include <cstring>

namespace quorvantis::gpu {

namespace {

struct Writer {
  std::uint8_t* out;
  std::size_t at = 0;

  void u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at++] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void vec4(const plan::Vec4& v) {
    for (const float x : v) f32(x);
  }
};

}  // namespace

std::array<std::uint8_t, kOpBytes> op_words(const plan::Pass& pass, std::optional<Placement> tex,
                                            std::optional<Placement> mask_tex, std::optional<geom::Rect> map) {
  std::array<std::uint8_t, kOpBytes> bytes{};
  Writer w{bytes.data()};
  const bool masked = pass.mask.has_value();
  if (!masked) mask_tex.reset();
  std::uint32_t flags = pass.flags;
  if (tex) flags |= plan::F_TEX;
  if (masked) flags |= plan::F_MASK;
  if (masked && mask_tex) flags |= plan::F_MASK_TEX;
  if (pass.gradient) flags |= plan::F_GRADIENT;
  w.i32(pass.mode);
  w.i32(pass.kind);
  w.u32(flags);
  w.u32(0);
  w.f32(pass.opacity);
  w.f32(masked ? pass.mask->density : 0.0f);
  w.f32(masked ? pass.mask->default_ : 1.0f);
  w.f32(0.0f);
  const Placement t = tex.value_or(Placement{});
  w.i32(t.x);
  w.i32(t.y);
  w.i32(t.w);
  w.i32(t.h);
  const Placement m = mask_tex.value_or(Placement{});
  w.i32(m.x);
  w.i32(m.y);
  w.i32(m.w);
  w.i32(m.h);
  w.vec4(pass.color);
  w.vec4(pass.p0);
  w.vec4(pass.p1);
  w.vec4(pass.p2);
  w.vec4(pass.p3);
  if (map) {
    w.i32(map->x0);
    w.i32(map->y0);
    w.i32(static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{map->x1} - map->x0, 0)));
    w.i32(static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{map->y1} - map->y0, 0)));
  } else {
    for (int k = 0; k < 4; ++k) w.i32(0);
  }
  w.vec4(pass.p4);
  return bytes;
}

std::array<std::uint8_t, kChunkBytes> chunk_words(const geom::Rect& target) {
  std::array<std::uint8_t, kChunkBytes> bytes{};
  Writer w{bytes.data()};
  w.i32(target.x0);
  w.i32(target.y0);
  w.i32(static_cast<std::int32_t>(target.width()));
  w.i32(static_cast<std::int32_t>(target.height()));
  return bytes;
}

}  // namespace quorvantis::gpu
