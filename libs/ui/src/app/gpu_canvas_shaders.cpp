#include "gpu_canvas_shaders.h"

#include <string>

namespace quorvantis::ui::gpu_canvas::shaders {

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

constexpr const char* kCanvas = R"(
layout(std140) uniform View { vec4 a; vec4 b; vec4 c; vec4 d; vec4 e; vec4 f; vec4 g; vec4 h; } view;
layout(std140) uniform Tile { vec4 r; } tile;
uniform sampler2D tile_tex;
uniform sampler3D lut_tex;

vec2 screen_center() { return view.b.xy + view.h.zw * view.a.z; }
vec2 doc_to_device(vec2 d) {
  vec2 q = d - view.h.zw;
  vec2 r = vec2(q.x * view.h.x - q.y * view.h.y, q.x * view.h.y + q.y * view.h.x);
  return screen_center() + r * view.a.z;
}
vec2 device_to_doc(vec2 p) {
  vec2 q = (p - screen_center()) / view.a.z;
  return vec2(q.x * view.h.x + q.y * view.h.y, -q.x * view.h.y + q.y * view.h.x) + view.h.zw;
}
vec4 to_clip(vec2 p) {
  vec2 n = p / view.a.xy * 2.0 - 1.0;
  return vec4(n.x, -n.y, 0.0, 1.0);
}
vec2 quad_corner(int i) {
  if (i == 0) return vec2(0.0, 0.0);
  if (i == 1 || i == 4) return vec2(1.0, 0.0);
  if (i == 2 || i == 3) return vec2(0.0, 1.0);
  return vec2(1.0, 1.0);
}
float srgb_to_linear(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float linear_to_srgb(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 1e-12), 1.0 / 2.4) - 0.055; }
vec3 srgb_to_linear3(vec3 c) { return vec3(srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)); }
vec3 linear_to_srgb3(vec3 c) { return vec3(linear_to_srgb(c.r), linear_to_srgb(c.g), linear_to_srgb(c.b)); }

#ifdef QV_VERTEX
out vec2 device_pos;
void vs_shadow() {
  vec2 w = view.b.zw;
  vec2 p0 = doc_to_device(vec2(0.0, 0.0));
  vec2 p1 = doc_to_device(vec2(w.x, 0.0));
  vec2 p2 = doc_to_device(w);
  vec2 p3 = doc_to_device(vec2(0.0, w.y));
  vec2 lo = min(min(p0, p1), min(p2, p3)) - vec2(64.0 * view.a.w);
  vec2 hi = max(max(p0, p1), max(p2, p3)) + vec2(64.0 * view.a.w);
  device_pos = mix(lo, hi, quad_corner(gl_VertexID));
  gl_Position = to_clip(device_pos);
}
void vs_tile() {
  vec2 d = tile.r.xy + tile.r.zw * quad_corner(gl_VertexID);
  device_pos = doc_to_device(d);
  gl_Position = to_clip(device_pos);
}
#endif

#ifdef QV_FRAGMENT
in vec2 device_pos;
out vec4 qv_out;

float erf_approx(float x) {
  float ax = abs(x);
  float t = 1.0 + 0.278393 * ax + 0.230389 * ax * ax + 0.078108 * ax * ax * ax * ax;
  return sign(x) * (1.0 - 1.0 / (t * t * t * t));
}
float box_coverage(vec2 p, vec2 lo, vec2 hi, float s) {
  float k = 0.70710678 / s;
  float cx = (erf_approx((p.x - lo.x) * k) - erf_approx((p.x - hi.x) * k)) * 0.5;
  float cy = (erf_approx((p.y - lo.y) * k) - erf_approx((p.y - hi.y) * k)) * 0.5;
  return cx * cy;
}
void fs_shadow() {
  vec2 d = device_to_doc(device_pos);
  if (d.x >= 0.0 && d.y >= 0.0 && d.x < view.b.z && d.y < view.b.w) discard;
  float u = view.a.w;
  vec2 aligned = view.b.xy + d * view.a.z;
  vec2 lo = view.b.xy;
  vec2 hi = view.b.xy + view.b.zw * view.a.z;
  float ambient = box_coverage(aligned - vec2(0.0, 7.0 * u), lo, hi, 16.0 * u) * 0.40;
  float contact = box_coverage(aligned - vec2(0.0, 0.75 * u), lo, hi, 1.25 * u) * 0.30;
  qv_out = vec4(0.0, 0.0, 0.0, 1.0 - (1.0 - ambient) * (1.0 - contact));
}
// Each feature is either a constant of a specialised program (the
// definitions come before this text) or read from the View uniform.
#ifndef QV_TILE_MODE
#define QV_TILE_MODE (view.c.x < 0.5 ? 0 : (view.c.x < 1.5 ? 1 : 2))
#define QV_PREVIEW (view.f.w > 0.0)
#define QV_LUT (view.d.z > 1.5 ? 2 : (view.d.z > 0.5 ? 1 : 0))
#define QV_CHECKER (view.c.w > 0.0)
#define QV_GRID (view.c.z > 0.0)
#define QV_LINEAR (view.d.w > 0.5)
#endif
void fs_tile() {
  vec2 d = device_to_doc(device_pos);
  vec2 t = d - tile.r.xy;
  vec2 size = tile.r.zw;
  float scale = view.a.z;
  vec4 s;
  if (QV_TILE_MODE == 0) {
    s = textureLod(tile_tex, t / size, view.c.y);
  } else if (QV_TILE_MODE == 1) {
    s = textureLod(tile_tex, t / size, 0.0);
  } else {
    vec2 tt = t - 0.5;
    vec2 i = floor(tt);
    vec2 f = clamp((tt - i - 0.5) * scale + 0.5, 0.0, 1.0);
    s = textureLod(tile_tex, (i + 0.5 + f) / size, 0.0);
  }
  if (QV_PREVIEW && s.a > 0.0) {
    vec3 c = max(s.rgb / s.a, vec3(0.0));
    c = srgb_to_linear3(c) * view.f.w;
    c = min(pow(max(c, vec3(1e-12)), vec3(view.g.w)), vec3(1.0));
    s = vec4(linear_to_srgb3(c) * s.a, s.a);
  }
  if (QV_LUT > 0 && s.a > 0.0) {
    float n = float(textureSize(lut_tex, 0).x);
    vec3 c = clamp(s.rgb / s.a, 0.0, 1.0);
    vec4 l = textureLod(lut_tex, (c * (n - 1.0) + 0.5) / n, 0.0);
    vec3 shown = l.rgb;
    if (QV_LUT > 1 && l.a > 0.5) shown = mix(shown, view.g.rgb, view.e.w);
    s = vec4(shown * s.a, s.a);
  }
  vec3 checker = vec3(1.0);
  if (QV_CHECKER) {
    vec2 cell = floor(d * scale / view.c.w);
    checker = mod(cell.x + cell.y, 2.0) > 0.5 ? view.f.rgb : view.e.rgb;
  }
  vec3 colour = s.rgb + checker * (1.0 - s.a);
  float strength = view.c.z * s.a;
  if (QV_GRID && strength > 0.0) {
    vec2 edge = fract(d) * scale;
    if (edge.x < 1.0 || edge.y < 1.0) {
      float luma = dot(colour, vec3(0.299, 0.587, 0.114));
      colour = luma > 0.55 ? mix(colour, vec3(0.0), strength * 0.64) : mix(colour, vec3(1.0), strength);
    }
  }
  if (QV_LINEAR) colour = srgb_to_linear3(colour);
  qv_out = vec4(colour, 1.0);
}
#endif
)";

constexpr const char* kMip = R"(
uniform sampler2D src;
#ifdef QV_VERTEX
out vec2 uv;
void vs() {
  uv = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef QV_FRAGMENT
in vec2 uv;
out vec4 qv_out;
void fs() { qv_out = textureLod(src, uv, 0.0); }
#endif
)";

constexpr const char* kEncode = R"(
uniform sampler2D acc;
layout(std140) uniform Offset { ivec4 o; } offset;
#ifdef QV_VERTEX
void vs() {
  vec2 uv = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef QV_FRAGMENT
out vec4 qv_out;
float encode_srgb(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }
void fs() {
  vec4 v = texelFetch(acc, ivec2(floor(gl_FragCoord.xy)) - offset.o.xy, 0);
  float a = clamp(v.a, 0.0, 1.0);
  vec3 c = max(v.rgb, vec3(0.0));
  if (offset.o.w == 0) c = min(c, vec3(1.0));
  if (offset.o.z != 0) c = vec3(encode_srgb(c.r), encode_srgb(c.g), encode_srgb(c.b));
  qv_out = vec4(c * a, a);
}
#endif
)";

}  // namespace

gpu::ShaderModuleDescriptor canvas() {
  return {"qv_canvas",
          kCanvas,
          {{"View", 0, 0, std::nullopt},
           {"Tile", 1, 1, std::nullopt},
           {"tile_tex", 1, 0, Pair{0, 1}},
           {"lut_tex", 2, 0, Pair{0, 1}}}};
}

std::uint32_t tile_features(const std::array<float, 32>& v) {
  const std::uint32_t mode = v[8] < 0.5f ? 0 : v[8] < 1.5f ? 1 : 2;
  const std::uint32_t lut = v[14] > 1.5f ? 2 : v[14] > 0.5f ? 1 : 0;
  return mode | (v[23] > 0.0f ? kPreview : 0) | lut << 3 | (v[11] > 0.0f ? kChecker : 0) | (v[10] > 0.0f ? kGrid : 0) |
         (v[15] > 0.5f ? kLinear : 0);
}

gpu::ShaderModuleDescriptor canvas_tile(std::uint32_t features) {
  gpu::ShaderModuleDescriptor m = canvas();
  auto flag = [&](std::uint32_t bit) { return (features & bit) ? "true\n" : "false\n"; };
  m.label = "qv_canvas_tile_" + std::to_string(features);
  m.glsl = "#define QV_TILE_MODE " + std::to_string(features & 3) + "\n#define QV_PREVIEW " + flag(kPreview) +
           "#define QV_LUT " + std::to_string((features >> 3) & 3) + "\n#define QV_CHECKER " + flag(kChecker) +
           "#define QV_GRID " + flag(kGrid) + "#define QV_LINEAR " + flag(kLinear) + m.glsl;
  return m;
}

gpu::ShaderModuleDescriptor mip() { return {"qv_mip", kMip, {{"src", 0, 0, Pair{0, 1}}}}; }

gpu::ShaderModuleDescriptor encode() {
  return {"qv_encode", kEncode, {{"acc", 0, 0, std::nullopt}, {"Offset", 0, 1, std::nullopt}}};
}

}  // namespace quorvantis::ui::gpu_canvas::shaders
