#include "quorvantis/gpucompose/kernels.h"

#include <string>

namespace quorvantis::gpu {

namespace {

// One program, one fragment entry per kernel. Every read is an exact texel
// load at an integer position: float accumulators cannot be filtered. The
// formulas are the CPU compositor's, formula for formula.
constexpr std::string_view kSource = R"glsl(
layout(std140) uniform ChunkBlock {
  ivec2 origin;
  ivec2 size;
} chunk;

layout(std140) uniform OpBlock {
  int mode;
  int kind;
  uint flags;
  uint pad0;
  float opacity;
  float mask_density;
  float mask_default;
  float pad1;
  ivec2 tex_origin;
  ivec2 tex_size;
  ivec2 mask_origin;
  ivec2 mask_size;
  vec4 color;
  vec4 p0;
  vec4 p1;
  vec4 p2;
  vec4 p3;
  ivec2 map_origin;
  ivec2 map_size;
  vec4 p4;
} op;

uniform sampler2D tex_a;
uniform sampler2D tex_b;
uniform sampler2D layer_tex;
uniform sampler2D mask_tex;
uniform sampler2D lut_tex;
uniform sampler2D tex_c;
uniform sampler2D map_tex;
uniform sampler2D pat_tex;

const uint F_MASK = 1u;
const uint F_MASK_TEX = 2u;
const uint F_TEX = 4u;
const uint F_GRADIENT = 8u;
const uint F_CHANNELS = 4096u;
const uint F_TEXT_GAMMA = 8192u;
const uint F_ADD_DIFF = 16384u;
const uint F_QUANT = 32768u;
const uint F_LAB = 65536u;
const uint F_HDR = 262144u;
const float EDGE = 1e-4;
const float F32_MAX = 3.40282347e38;

#ifdef QV_VERTEX
void vs() {
  int i = gl_VertexID;
  float u = float((i << 1) & 2);
  float v = float(i & 2);
  gl_Position = vec4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
}
#endif

#ifdef QV_FRAGMENT
out vec4 qv_out;

// A program built for one pass has its mode, kind and flags compiled in, so
// a rasteriser that runs every branch of a switch masked per pixel (a
// software one does) runs only the branches that pass takes.
#ifdef QV_FLAGS
bool has(uint f) { return (QV_FLAGS & f) != 0u; }
#else
bool has(uint f) { return (op.flags & f) != 0u; }
#endif
#ifdef QV_MODE
#define OP_MODE QV_MODE
#else
#define OP_MODE op.mode
#endif
#ifdef QV_KIND
#define OP_KIND QV_KIND
#else
#define OP_KIND op.kind
#endif
ivec2 target_px() { return ivec2(floor(gl_FragCoord.xy)); }
ivec2 doc_px() { return chunk.origin + target_px(); }
bool inside(ivec2 q, ivec2 s) { return q.x >= 0 && q.y >= 0 && q.x < s.x && q.y < s.y; }
vec4 load(sampler2D t) { return texelFetch(t, target_px(), 0); }
float rem_euclid(float x, float m) { return x - floor(x / m) * m; }

float mask_value(ivec2 d) {
  if (!has(F_MASK)) return 1.0;
  float v = op.mask_default;
  if (has(F_MASK_TEX)) {
    ivec2 q = d - op.mask_origin;
    if (inside(q, op.mask_size)) v = texelFetch(mask_tex, q, 0).r;
  }
  return 1.0 - op.mask_density * (1.0 - v);
}

float lut(int row, float v) {
  float x = clamp(v, 0.0, 1.0) * 4095.0;
  int i = int(floor(x));
  int j = min(i + 1, 4095);
  float f = x - float(i);
  return texelFetch(lut_tex, ivec2(i, row), 0).r * (1.0 - f) + texelFetch(lut_tex, ivec2(j, row), 0).r * f;
}

float lut_flat(int k) { return texelFetch(lut_tex, ivec2(k % 4096, k / 4096), 0).r; }

float gray(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
float lum(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

float to_linear(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }
float to_srgb(float v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055; }
vec3 to_linear3(vec3 c) { return vec3(to_linear(c.r), to_linear(c.g), to_linear(c.b)); }
vec3 to_srgb3(vec3 c) { return vec3(to_srgb(c.r), to_srgb(c.g), to_srgb(c.b)); }

uint mix_hash(uint h) {
  h = h ^ (h >> 15u);
  h = h * 0x2C1B3C6Du;
  h = h ^ (h >> 12u);
  return h;
}
float dither_noise(ivec2 d) {
  uint h = (uint(d.x) * 0x9E3779B1u) ^ (uint(d.y) * 0x85EBCA77u);
  return float(mix_hash(h) & 0xFFFFu) / 65535.0;
}
float dissolve_noise(ivec2 d) {
  uint h = (uint(d.x) * 0x8DA6B343u) ^ (uint(d.y) * 0xD8163841u) ^ 0x9E3779B9u;
  return float(mix_hash(h) & 0xFFFFu) / 65536.0;
}

float gradient_t(ivec2 d) {
  float w = max(op.p1.z, 1.0);
  float h = max(op.p1.w, 1.0);
  float cx = op.p1.x + w / 2.0 + op.p2.x * w;
  float cy = op.p1.y + h / 2.0 + op.p2.y * h;
  float a = radians(op.p0.x);
  float s = sin(a);
  float c = cos(a);
  float dx = float(d.x) + 0.5 - cx;
  float dy = float(d.y) + 0.5 - cy;
  float along = dx * c - dy * s;
  float across = dx * s + dy * c;
  float scale = max(op.p0.y, 0.001);
  float len = max(sqrt((c * w) * (c * w) + (s * h) * (s * h)), 1.0) * scale;
  float chord = max(min(w / max(abs(c), 1e-6), h / max(abs(s), 1e-6)), 1.0) * scale;
  float corner = 0.5 * (c - s);
  int style = int(op.p0.w);
  float t;
  if (style == 1) t = sqrt(dx * dx + dy * dy) / (len / 2.0);
  else if (style == 2) t = rem_euclid((a - atan(-dy, dx)) / 6.28318530718, 1.0);
  else if (style == 3) t = abs((along - corner) / (chord / 2.0));
  else if (style == 4) t = (abs(along) + abs(across)) / (len / 2.0);
  else t = (along - corner) / chord + 0.5;
  t = clamp(t, 0.0, 1.0);
  if (op.p0.z > 0.5) t = 1.0 - t;
  return t;
}

vec4 layer_texel(ivec2 d) {
  if (has(F_GRADIENT)) {
    float t = gradient_t(d);
    vec4 c = vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t));
    if (op.p2.w > 0.5) c.rgb = clamp(c.rgb + (dither_noise(d) - 0.5) / 255.0, 0.0, 1.0);
    return c;
  }
  if (has(F_TEX)) {
    ivec2 q = d - op.tex_origin;
    if (inside(q, op.tex_size)) return texelFetch(layer_tex, q, 0);
  }
  return op.color;
}

// ---- Blend modes -------------------------------------------------------------

float vivid(float cb, float cs) {
  if (cs <= 0.5) return cs <= 0.0 ? 0.0 : 1.0 - min((1.0 - cb) / (2.0 * cs), 1.0);
  return cs >= 1.0 ? 1.0 : min(cb / (2.0 * (1.0 - cs)), 1.0);
}

float blend1(int m, float cb, float cs, float hi) {
  if (m == 3) return min(cb, cs);
  if (m == 4) return cb * cs;
  if (m == 5) {
    if (cb >= 1.0 - EDGE) return 1.0;
    if (cs <= 0.0) return 0.0;
    return 1.0 - min((1.0 - cb) / cs, 1.0);
  }
  if (m == 6) return max(cb + cs - 1.0, 0.0);
  if (m == 8) return max(cb, cs);
  if (m == 9) return cb + cs - cb * cs;
  if (m == 10) {
    if (cb <= EDGE) return 0.0;
    if (cs >= 1.0) return 1.0;
    return min(cb / (1.0 - cs), 1.0);
  }
  if (m == 11) return min(cb + cs, hi);
  if (m == 13) {
    if (cb <= 0.5) return 2.0 * cs * cb;
    float s = 2.0 * cb - 1.0;
    return cs + s - cs * s;
  }
  if (m == 14) {
    if (cs <= 0.5) return 2.0 * cb * cs + cb * cb * (1.0 - 2.0 * cs);
    return 2.0 * cb * (1.0 - cs) + sqrt(max(cb, 0.0)) * (2.0 * cs - 1.0);
  }
  if (m == 15) {
    if (cs <= 0.5) return 2.0 * cb * cs;
    float s = 2.0 * cs - 1.0;
    return cb + s - cb * s;
  }
  if (m == 16) return vivid(cb, cs);
  if (m == 17) return clamp(cb + 2.0 * cs - 1.0, 0.0, 1.0);
  if (m == 18) return cs <= 0.5 ? min(cb, 2.0 * cs) : max(cb, 2.0 * cs - 1.0);
  if (m == 19) {
    float v;
    if (cs <= 0.5) {
      if (cb >= 1.0 - EDGE) v = 1.0;
      else if (cs <= 0.0) v = 0.0;
      else v = vivid(cb, cs);
    } else {
      if (cb <= EDGE) v = 0.0;
      else if (cs >= 1.0) v = 1.0;
      else v = vivid(cb, cs);
    }
    return v >= 0.5 - 1e-6 ? 1.0 : 0.0;
  }
  if (m == 20) return abs(cb - cs);
  if (m == 21) return cb + cs - 2.0 * cb * cs;
  if (m == 22) return max(cb - cs, 0.0);
  if (m == 23) {
    if (cs <= 0.0) return cb <= 0.0 ? 0.0 : 1.0;
    return min(cb / cs, hi);
  }
  return cs;
}

float sat3(vec3 c) { return max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b); }

vec3 set_sat(vec3 c, float s) {
  float mx = max(max(c.r, c.g), c.b);
  float mn = min(min(c.r, c.g), c.b);
  if (mx > mn) return (c - vec3(mn)) * s / (mx - mn);
  return vec3(0.0);
}

vec3 clip_color(vec3 c) {
  float l = lum(c);
  float n = min(min(c.r, c.g), c.b);
  float x = max(max(c.r, c.g), c.b);
  vec3 r = c;
  if (n < 0.0) {
    float d = l - n;
    r = abs(d) < 1e-12 ? vec3(l) : vec3(l) + (r - vec3(l)) * l / d;
  }
  if (x > 1.0) {
    float d = x - l;
    r = abs(d) < 1e-12 ? vec3(l) : vec3(l) + (r - vec3(l)) * (1.0 - l) / d;
  }
  return r;
}

vec3 set_lum(vec3 c, float l) { return clip_color(c + vec3(l - lum(c))); }

vec3 blend(int m, vec3 cb, vec3 cs) {
  float hi = has(F_HDR) ? F32_MAX : 1.0;
  if (m == 7) return lum(cs) < lum(cb) ? cs : cb;
  if (m == 12) return lum(cs) > lum(cb) ? cs : cb;
  if (m == 24) return set_lum(set_sat(cs, sat3(cb)), lum(cb));
  if (m == 25) return set_lum(set_sat(cb, sat3(cs)), lum(cb));
  if (m == 26) return set_lum(cs, lum(cb));
  if (m == 27) return set_lum(cb, lum(cs));
  return vec3(blend1(m, cb.r, cs.r, hi), blend1(m, cb.g, cs.g, hi), blend1(m, cb.b, cs.b, hi));
}

// ---- CIELAB (D50) ----------------------------------------------------------------

float lab_f(float t) { return t > 0.008856452 ? pow(t, 1.0 / 3.0) : t / 0.12841855 + 0.13793103; }
float lab_finv(float t) { return t > 0.20689656 ? t * t * t : 0.12841855 * (t - 0.13793103); }

vec3 srgb_to_lab(vec3 c) {
  vec3 l = to_linear3(c);
  float x = (0.436074 * l.r + 0.385064 * l.g + 0.143080 * l.b) / 0.96422;
  float y = (0.222504 * l.r + 0.716878 * l.g + 0.060618 * l.b) / 1.0;
  float z = (0.013932 * l.r + 0.097104 * l.g + 0.714173 * l.b) / 0.82521;
  float fx = lab_f(x);
  float fy = lab_f(y);
  float fz = lab_f(z);
  return vec3(116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz));
}

vec3 lab_to_srgb(vec3 lab) {
  float fy = (lab.x + 16.0) / 116.0;
  float fx = fy + lab.y / 500.0;
  float fz = fy - lab.z / 200.0;
  float x = lab_finv(fx) * 0.96422;
  float y = lab_finv(fy) * 1.0;
  float z = lab_finv(fz) * 0.82521;
  vec3 l = vec3(3.133856 * x - 1.616867 * y - 0.490615 * z, -0.978768 * x + 1.916142 * y + 0.033454 * z,
                0.071945 * x - 0.228991 * y + 1.405243 * z);
  return to_srgb3(clamp(l, 0.0, 1.0));
}

// ---- Compositing -------------------------------------------------------------------

vec3 text_enc(vec3 c, float g) {
  vec3 l = to_linear3(max(c, vec3(0.0)));
  return pow(l, vec3(1.0 / g));
}
vec3 text_dec(vec3 v, float g) { return to_srgb3(pow(max(v, vec3(0.0)), vec3(g))); }

vec4 composite(vec4 b, vec4 s, float opacity, int m, bool text) {
  float as_ = s.a * opacity;
  float ab = b.a;
  if (as_ <= 0.0) return b;
  if (!text && has(F_LAB) && m == 1 && ab > 0.0) {
    float ao = as_ + ab * (1.0 - as_);
    vec3 lb = srgb_to_lab(b.rgb);
    vec3 ls = srgb_to_lab(s.rgb);
    vec3 mixed = lb * (ab * (1.0 - as_) / ao) + ls * (as_ / ao);
    return vec4(lab_to_srgb(mixed), ao);
  }
  vec3 bl = blend(m, b.rgb, s.rgb);
  float ao = as_ + ab * (1.0 - as_);
  if (ao <= 0.0) return vec4(0.0);
  if (text) {
    float g = op.p4.w;
    vec3 v = ((1.0 - as_) * ab * text_enc(b.rgb, g) + (1.0 - ab) * as_ * text_enc(s.rgb, g) +
              as_ * ab * text_enc(bl, g)) / ao;
    return vec4(text_dec(v, g), ao);
  }
  return vec4(((1.0 - as_) * ab * b.rgb + (1.0 - ab) * as_ * s.rgb + as_ * ab * bl) / ao, ao);
}

// ---- Adjustments -------------------------------------------------------------------

float decode_g(float v, float g) { return g <= 0.0 ? to_linear(max(v, 0.0)) : pow(max(v, 0.0), g); }
float encode_g(float v, float g) { return g <= 0.0 ? to_srgb(max(v, 0.0)) : pow(max(v, 0.0), 1.0 / g); }
vec3 decode3(vec3 c, float g) { return vec3(decode_g(c.r, g), decode_g(c.g, g), decode_g(c.b, g)); }
vec3 encode3(vec3 c, float g) { return vec3(encode_g(c.r, g), encode_g(c.g, g), encode_g(c.b, g)); }
bool flag_set(float v) { return v > 0.5; }

float bayer(ivec2 p) {
  int i = (p.y & 3) * 4 + (p.x & 3);
  int m = 0;
  if (i == 0) m = 0; else if (i == 1) m = 8; else if (i == 2) m = 2; else if (i == 3) m = 10;
  else if (i == 4) m = 12; else if (i == 5) m = 4; else if (i == 6) m = 14; else if (i == 7) m = 6;
  else if (i == 8) m = 3; else if (i == 9) m = 11; else if (i == 10) m = 1; else if (i == 11) m = 9;
  else if (i == 12) m = 15; else if (i == 13) m = 7; else if (i == 14) m = 13; else m = 5;
  return (float(m) + 0.5) / 16.0 - 0.5;
}

vec3 rgb_to_hsl(vec3 c) {
  float mx = max(max(c.r, c.g), c.b);
  float mn = min(min(c.r, c.g), c.b);
  float l = (mx + mn) / 2.0;
  if (mx - mn < 1e-7) return vec3(0.0, 0.0, l);
  float d = mx - mn;
  float s = l > 0.5 ? d / (2.0 - mx - mn) : d / (mx + mn);
  float h;
  if (mx == c.r) h = rem_euclid((c.g - c.b) / d, 6.0);
  else if (mx == c.g) h = (c.b - c.r) / d + 2.0;
  else h = (c.r - c.g) / d + 4.0;
  return vec3(h / 6.0, s, l);
}

float hue_channel(float p, float q, float t0) {
  float t = rem_euclid(t0, 1.0);
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

vec3 hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0) return vec3(l);
  float q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
  float p = 2.0 * l - q;
  return vec3(hue_channel(p, q, h + 1.0 / 3.0), hue_channel(p, q, h), hue_channel(p, q, h - 1.0 / 3.0));
}

float brightness_modern(float v, float b) {
  if (b == 0.0) return v;
  float s = pow(1.375, b / 50.0);
  float p = b >= 0.0 ? max(4.5 - 0.013 * b, 2.0) : 5.0 - 0.072 * b;
  float vv = clamp(v, 0.0, 1.0);
  return clamp(s * vv + (1.0 - s) * pow(vv, p), 0.0, 1.0);
}

float contrast_modern(float v, float ct) {
  if (ct == 0.0) return v;
  float k = ct / 128.0;
  float e = 1.0 - k;
  float m = 1.0 + k;
  float vv = clamp(v, 0.0, 1.0);
  float t = vv <= 0.5 ? vv / 0.5 : (1.0 - vv) / 0.5;
  float h = e * 0.5 * (t * t * t - 2.0 * t * t + t) + (-2.0 * t * t * t + 3.0 * t * t) * 0.5 +
            m * 0.5 * (t * t * t - t * t);
  return vv <= 0.5 ? h : 1.0 - h;
}

float posterize1(float v, float n) {
  float x = floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5);
  float bin = min(floor(x * n / 256.0), n - 1.0);
  return floor(bin * 255.0 / (n - 1.0)) / 255.0;
}

float exposure1(float v) {
  float lin = pow(max(decode_g(v, op.p0.w) * op.p0.x + op.p0.y, 0.0), 1.0 / op.p0.z);
  return clamp(encode_g(lin, op.p0.w), 0.0, 1.0);
}

vec3 vibrance_step(vec3 l, float v) {
  float mx = max(max(l.r, l.g), l.b);
  float mn = min(min(l.r, l.g), l.b);
  if (mx <= 0.0 || mx - mn <= 1e-9) return l;
  float t = 1.0 - mn / mx;
  float shape = t * (1.0 - t) * (2.0 - t + t * t) * mx * max(1.0 - mx, 0.0);
  float t_new;
  float v_new;
  if (v < 0.0) {
    float a = -v;
    t_new = t * (1.0 - a / 4.0) * (1.0 - a + a * t * (1.0 + t) / 2.0);
    v_new = mx - a * shape;
  } else {
    float hue = rgb_to_hsl(l).x * 360.0;
    float w = 0.0;
    if (hue <= 30.0) w = 1.0;
    else if (hue < 45.0) w = (45.0 - hue) / 15.0;
    else if (hue >= 300.0) w = (hue - 300.0) / 60.0;
    float a = v * (1.0 - w) + 0.64 * pow(v, 1.6) * w;
    float boost = (op.p1.x * a + op.p1.y * a * a) * pow(t, op.p1.z) * pow(1.0 - t, op.p1.w) *
                  exp((op.p2.x + op.p2.y * a + op.p2.z * (1.0 - t)) * max(1.0 - mx, 0.0));
    t_new = min(t * (1.0 + boost), 1.0);
    v_new = mx + v / 4.0 * shape;
  }
  float m_new = v_new * (1.0 - t_new);
  float k = (v_new - m_new) / (mx - mn);
  return vec3(m_new) + (l - vec3(mn)) * k;
}

vec3 selective_delta(int r, vec3 c) {
  vec4 q = vec4(lut_flat(4 * r), lut_flat(4 * r + 1), lut_flat(4 * r + 2), lut_flat(4 * r + 3));
  vec3 delta = vec3(q.x + q.w, q.y + q.w, q.z + q.w) / 100.0;
  if (flag_set(op.p0.x)) delta = delta * (vec3(1.0) - c);
  return delta;
}

vec3 lut3d_point(int n, int r, int g, int b) {
  int k = ((b * n + g) * n + r) * 3;
  return vec3(lut_flat(k), lut_flat(k + 1), lut_flat(k + 2));
}

vec3 color_lookup(vec3 c, ivec2 d) {
  int n = int(op.p0.x);
  vec3 pos = clamp(c, 0.0, 1.0) * float(n - 1);
  ivec3 i = min(ivec3(floor(pos)), ivec3(n - 2));
  vec3 f = pos - vec3(i);
  vec3 c000 = lut3d_point(n, i.x, i.y, i.z);
  vec3 c100 = lut3d_point(n, i.x + 1, i.y, i.z);
  vec3 c010 = lut3d_point(n, i.x, i.y + 1, i.z);
  vec3 c110 = lut3d_point(n, i.x + 1, i.y + 1, i.z);
  vec3 c001 = lut3d_point(n, i.x, i.y, i.z + 1);
  vec3 c101 = lut3d_point(n, i.x + 1, i.y, i.z + 1);
  vec3 c011 = lut3d_point(n, i.x, i.y + 1, i.z + 1);
  vec3 c111 = lut3d_point(n, i.x + 1, i.y + 1, i.z + 1);
  vec3 o;
  if (flag_set(op.p0.y)) {
    float fr = f.x;
    float fg = f.y;
    float fb = f.z;
    if (fr > fg && fg > fb) o = (1.0 - fr) * c000 + (fr - fg) * c100 + (fg - fb) * c110 + fb * c111;
    else if (fr > fg && fr > fb) o = (1.0 - fr) * c000 + (fr - fb) * c100 + (fb - fg) * c101 + fg * c111;
    else if (fr > fg) o = (1.0 - fb) * c000 + (fb - fr) * c001 + (fr - fg) * c101 + fg * c111;
    else if (fb > fg) o = (1.0 - fb) * c000 + (fb - fg) * c001 + (fg - fr) * c011 + fr * c111;
    else if (fb > fr) o = (1.0 - fg) * c000 + (fg - fb) * c010 + (fb - fr) * c011 + fr * c111;
    else o = (1.0 - fg) * c000 + (fg - fr) * c010 + (fr - fb) * c110 + fb * c111;
  } else {
    vec3 c00 = mix(c000, c100, f.x);
    vec3 c10 = mix(c010, c110, f.x);
    vec3 c01 = mix(c001, c101, f.x);
    vec3 c11 = mix(c011, c111, f.x);
    vec3 c0 = mix(c00, c10, f.y);
    vec3 c1 = mix(c01, c11, f.y);
    o = mix(c0, c1, f.z);
  }
  if (flag_set(op.p0.z)) o = clamp(o + vec3(bayer(d) / 255.0), 0.0, 1.0);
  return o;
}

vec3 adjust(vec3 c, ivec2 d) {
  int k = OP_KIND;
  if (k == 1) return vec3(1.0) - c;
  if (k == 2) return floor(gray(c) * 255.0 + 0.5) >= op.p0.x ? vec3(1.0) : vec3(0.0);
  if (k == 3) return vec3(posterize1(c.r, op.p0.x), posterize1(c.g, op.p0.x), posterize1(c.b, op.p0.x));
  if (k == 4) return clamp((c - vec3(0.5)) * op.p0.y + vec3(0.5 + op.p0.x), 0.0, 1.0);
  if (k == 5) {
    float b = op.p0.x;
    float ct = op.p0.y;
    return vec3(contrast_modern(brightness_modern(c.r, b), ct), contrast_modern(brightness_modern(c.g, b), ct),
                contrast_modern(brightness_modern(c.b, b), ct));
  }
  if (k == 6) return vec3(exposure1(c.r), exposure1(c.g), exposure1(c.b));
  if (k == 7) return vec3(lut(0, c.r), lut(1, c.g), lut(2, c.b));
  if (k == 8) {
    vec3 hsl = rgb_to_hsl(c);
    float dh = 0.0;
    float ds = 0.0;
    float dl = 0.0;
    if (flag_set(op.p1.x)) {
      float chroma = min((max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b)) * 4.0, 1.0);
      dh = lut(0, hsl.x) * chroma;
      ds = lut(1, hsl.x) * chroma;
      dl = lut(2, hsl.x) * chroma;
    }
    float sat = clamp(op.p0.y + ds, -1.0, 1.0);
    float light = clamp(op.p0.z + dl, -1.0, 1.0);
    float hue;
    float saturation;
    if (flag_set(op.p0.w)) {
      hue = rem_euclid(op.p0.x, 360.0) / 360.0;
      saturation = max(abs(sat), 0.25);
    } else {
      hue = rem_euclid(hsl.x + (op.p0.x + dh) / 360.0, 1.0);
      saturation = clamp(hsl.y * (1.0 + sat), 0.0, 1.0);
    }
    vec3 rgb = hsl_to_rgb(hue, saturation, hsl.z);
    if (light > 0.0) rgb = rgb + (vec3(1.0) - rgb) * light;
    else if (light < 0.0) rgb = rgb * (1.0 + light);
    return rgb;
  }
  if (k == 9) {
    vec3 l = decode3(c, op.p0.z);
    if (op.p0.x != 0.0) l = vibrance_step(l, op.p0.x);
    if (op.p0.y != 0.0) {
      float g = 0.288 * l.r + 0.712 * l.g;
      l = clamp(vec3(g) + (1.0 + op.p0.y) * (l - vec3(g)), 0.0, op.p0.w);
    }
    l = clamp(l, 0.0, op.p0.w);
    return encode3(l, op.p0.z);
  }
  if (k == 10) {
    float r = clamp(dot(op.p0.xyz, c) + op.p0.w, 0.0, 1.0);
    if (flag_set(op.p3.x)) return vec3(r);
    return vec3(r, clamp(dot(op.p1.xyz, c) + op.p1.w, 0.0, 1.0), clamp(dot(op.p2.xyz, c) + op.p2.w, 0.0, 1.0));
  }
  if (k == 11) {
    float g = op.p3.y;
    vec3 lin = decode3(c, g);
    vec3 f = vec3(encode_g(dot(op.p0.xyz, lin), g), encode_g(dot(op.p1.xyz, lin), g), encode_g(dot(op.p2.xyz, lin), g));
    if (flag_set(op.p3.x)) f = set_lum(f, lum(c));
    return clamp(f, 0.0, 1.0);
  }
  if (k == 12) {
    float mx = max(max(c.r, c.g), c.b);
    float mn = min(min(c.r, c.g), c.b);
    float mid = c.r + c.g + c.b - mx - mn;
    float wp;
    if (c.r >= c.g && c.r >= c.b) wp = op.p0.x;
    else if (c.g >= c.b) wp = op.p0.z;
    else wp = op.p1.x;
    float ws;
    if (c.b <= c.r && c.b <= c.g) ws = op.p0.y;
    else if (c.r <= c.g) ws = op.p0.w;
    else ws = op.p1.y;
    float g = clamp(mn + (mid - mn) * ws / 100.0 + (mx - mid) * wp / 100.0, 0.0, 1.0);
    if (flag_set(op.p1.z)) return clamp(g * op.p2.rgb * 2.0, 0.0, 1.0) * 0.5 + vec3(g * 0.5);
    return vec3(g);
  }
  if (k == 13) {
    float t = flag_set(op.p0.x) ? 1.0 - gray(c) : gray(c);
    vec3 o = vec3(lut(0, t), lut(1, t), lut(2, t));
    if (flag_set(op.p0.y)) o = clamp(o + vec3(bayer(d) / 255.0), 0.0, 1.0);
    return o;
  }
  if (k == 14) {
    float l = gray(c);
    float ws = clamp(1.0 - 2.0 * l, 0.0, 1.0);
    float wh = clamp(2.0 * l - 1.0, 0.0, 1.0);
    float wm = 1.0 - ws - wh;
    vec3 o = clamp(c + (op.p0.rgb * ws + op.p1.rgb * wm + op.p2.rgb * wh) / 100.0 * 0.5, 0.0, 1.0);
    if (flag_set(op.p3.x)) return clamp(o * l / max(gray(o), 1e-6), 0.0, 1.0);
    return o;
  }
  if (k == 15) {
    float mx = max(max(c.r, c.g), c.b);
    float mn = min(min(c.r, c.g), c.b);
    float md = c.r + c.g + c.b - mx - mn;
    vec3 sum = vec3(0.0);
    float w;
    w = c.r >= mx ? mx - md : 0.0;
    if (w > 0.0) sum += selective_delta(0, c) * w;
    w = c.b <= mn ? md - mn : 0.0;
    if (w > 0.0) sum += selective_delta(1, c) * w;
    w = c.g >= mx ? mx - md : 0.0;
    if (w > 0.0) sum += selective_delta(2, c) * w;
    w = c.r <= mn ? md - mn : 0.0;
    if (w > 0.0) sum += selective_delta(3, c) * w;
    w = c.b >= mx ? mx - md : 0.0;
    if (w > 0.0) sum += selective_delta(4, c) * w;
    w = c.g <= mn ? md - mn : 0.0;
    if (w > 0.0) sum += selective_delta(5, c) * w;
    w = max((mn - 0.5) * 2.0, 0.0);
    if (w > 0.0) sum += selective_delta(6, c) * w;
    w = clamp(1.0 - abs(mx - 0.5) - abs(mn - 0.5), 0.0, 1.0);
    if (w > 0.0) sum += selective_delta(7, c) * w;
    w = max((0.5 - mx) * 2.0, 0.0);
    if (w > 0.0) sum += selective_delta(8, c) * w;
    return clamp(c - sum, 0.0, 1.0);
  }
  if (k == 16) return color_lookup(c, d);
  return c;
}

// ---- Layer passes ------------------------------------------------------------------

void fs_content() {
  ivec2 d = doc_px();
  vec4 c = layer_texel(d);
  qv_out = vec4(c.rgb, c.a * mask_value(d));
}

void fs_mask() {
  vec4 a = load(tex_a);
  qv_out = vec4(a.rgb, a.a * mask_value(doc_px()));
}

void fs_blend() {
  vec4 b = load(tex_a);
#ifdef QV_FUSED
  // The layer's content pass folded in: the same texel its own pass would
  // have stored in a 32-bit accumulator and this pass read back.
  ivec2 d = doc_px();
  vec4 s = layer_texel(d);
  s.a = s.a * mask_value(d);
#else
  vec4 s = load(tex_b);
#endif
  if (s.a <= 0.0) {
    qv_out = b;
    return;
  }
  if (OP_MODE == 2) {
    s.a = dissolve_noise(doc_px()) < s.a * op.opacity ? 1.0 : 0.0;
    qv_out = composite(b, s, 1.0, 1, false);
    return;
  }
  qv_out = composite(b, s, op.opacity, OP_MODE, has(F_TEXT_GAMMA));
}

void fs_atop() {
  vec4 base = load(tex_a);
  if (base.a <= 0.0) {
    qv_out = base;
    return;
  }
  vec4 r = composite(vec4(base.rgb, 1.0), load(tex_b), op.opacity, OP_MODE, has(F_TEXT_GAMMA));
  qv_out = vec4(r.rgb, base.a);
}

void fs_adjust() {
  vec4 c = load(tex_a);
  if (c.a <= 0.0) {
    qv_out = c;
    return;
  }
  qv_out = vec4(adjust(c.rgb, doc_px()), c.a);
}

void fs_adjmix() {
  vec4 b = load(tex_a);
  float k = op.opacity * mask_value(doc_px());
  if (k <= 0.0) {
    qv_out = b;
    return;
  }
  vec3 bl = blend(OP_MODE, b.rgb, load(tex_b).rgb);
  qv_out = vec4(b.rgb + (bl - b.rgb) * k, b.a);
}

void fs_lerp() {
  vec4 a = load(tex_a);
  if (has(F_QUANT)) {
    qv_out = floor(a * op.p0.x + vec4(0.5)) / op.p0.x;
    return;
  }
  vec4 b = load(tex_b);
  if (has(F_CHANNELS)) {
    qv_out = a + (b - a) * op.p0;
    return;
  }
  if (has(F_ADD_DIFF)) {
    vec4 c = load(tex_c);
    vec4 pm = vec4(a.rgb * a.a, a.a) + vec4(b.rgb * b.a, b.a) - vec4(c.rgb * c.a, c.a);
    float alpha = clamp(pm.a, 0.0, 1.0);
    if (alpha <= 0.0) {
      qv_out = vec4(0.0);
      return;
    }
    qv_out = vec4(clamp(pm.rgb / alpha, 0.0, 1.0), alpha);
    return;
  }
  float k = op.opacity * mask_value(doc_px());
  float wa = a.a * (1.0 - k);
  float wb = b.a * k;
  float alpha = wa + wb;
  if (alpha <= 0.0) {
    qv_out = vec4(0.0);
    return;
  }
  qv_out = vec4((a.rgb * wa + b.rgb * wb) / alpha, alpha);
}

// ---- Layer effects -------------------------------------------------------------------

const float INSIDE_EPS = 0.5 / 255.0;
const uint F_KNOCKOUT = 16u;
const uint F_NO_LAYER = 32u;
const uint F_VECTOR = 64u;
const uint F_ATOP = 128u;
const uint F_GATE = 256u;
const uint F_REL = 512u;
const uint F_STROKE_OUT = 1024u;
const uint F_FIRST = 2048u;
const uint F_OUTLINE = 131072u;

float map_value(ivec2 d, float fallback) {
  ivec2 q = d - op.map_origin;
  if (inside(q, op.map_size)) return texelFetch(map_tex, q, 0).r;
  return fallback;
}

// GLSL leaves % of negative operands undefined.
int wrap_index(int i, int n) { return i >= 0 ? i % n : (n - 1) - ((-i - 1) % n); }

vec4 pattern_sample(ivec2 d) {
  float dx = float(d.x) + 0.5 - op.p3.x;
  float dy = float(d.y) + 0.5 - op.p3.y;
  float u = (dx * op.p3.z - dy * op.p3.w) * op.p4.x - 0.5;
  float v = (dx * op.p3.w + dy * op.p3.z) * op.p4.x - 0.5;
  float x0 = floor(u);
  float y0 = floor(v);
  float fx = u - x0;
  float fy = v - y0;
  int w = max(int(op.p4.y), 1);
  int h = max(int(op.p4.z), 1);
  vec4 sum = vec4(0.0);
  int xa = wrap_index(int(x0), w);
  int xb = wrap_index(int(x0) + 1, w);
  int ya = wrap_index(int(y0), h);
  int yb = wrap_index(int(y0) + 1, h);
  if ((1.0 - fy) != 0.0) {
    if ((1.0 - fx) != 0.0) sum += texelFetch(pat_tex, ivec2(xa, ya), 0) * ((1.0 - fx) * (1.0 - fy));
    if (fx != 0.0) sum += texelFetch(pat_tex, ivec2(xb, ya), 0) * (fx * (1.0 - fy));
  }
  if (fy != 0.0) {
    if ((1.0 - fx) != 0.0) sum += texelFetch(pat_tex, ivec2(xa, yb), 0) * ((1.0 - fx) * fy);
    if (fx != 0.0) sum += texelFetch(pat_tex, ivec2(xb, yb), 0) * (fx * fy);
  }
  if (sum.a <= 0.0) return vec4(0.0);
  return vec4(sum.rgb / sum.a, min(sum.a, 1.0));
}

vec4 paint_source(ivec2 d) {
  int source = int(op.p2.z);
  if (source == 1) {
    float t = gradient_t(d);
    return vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t));
  }
  if (source == 2) return pattern_sample(d);
  return op.color;
}

void fs_fxinit() {
  vec4 c = load(tex_a);
  int k = OP_KIND;
  if (k == 1) { qv_out = vec4(c.rgb, 1.0); return; }
  if (k == 2) { qv_out = vec4(c.rgb, c.a > INSIDE_EPS ? op.opacity : 0.0); return; }
  if (k == 3) { qv_out = vec4(c.rgb, c.a * min(load(tex_b).a, 1.0)); return; }
  if (k == 4) {
    vec4 b = load(tex_b);
    vec4 s = load(tex_c);
    if (s.a <= 0.0 || b.a <= INSIDE_EPS) { qv_out = c; return; }
    s.a = op.opacity * min(s.a / b.a, 1.0);
    qv_out = composite(c, s, 1.0, OP_MODE, false);
    return;
  }
  if (k == 5) {
    float b = load(tex_b).a;
    qv_out = b <= INSIDE_EPS ? vec4(c.rgb, 0.0) : vec4(c.rgb, op.opacity * min(c.a / b, 1.0));
    return;
  }
  if (k == 6) { qv_out = vec4(0.0, c.a, 0.0, 0.0); return; }
  if (k == 7) { qv_out = vec4(c.rgb, max(c.a, map_value(doc_px(), 0.0))); return; }
  qv_out = vec4(c.rgb, c.a * op.opacity);
}

void fs_fxpaint() {
  ivec2 d = doc_px();
  vec4 a_in = load(tex_a);
  float a = load(tex_b).a;
  bool in_shape = a > INSIDE_EPS;
  float m = 1.0;
  if (OP_KIND == 0) m = map_value(d, op.p2.w);
  if (has(F_KNOCKOUT)) m = m * (1.0 - a * op.p4.w);
  if (has(F_GATE) && !in_shape) m = 0.0;
  if (has(F_REL)) m = in_shape ? min(m / a, 1.0) : 0.0;
  if (has(F_STROKE_OUT) && in_shape) m = has(F_VECTOR) ? 0.0 : 1.0;
  if (int(op.p2.z) == 4) {
    float k = min(m * op.p0.x, 1.0) * op.opacity;
    if (k <= 0.0) { qv_out = a_in; return; }
    float t = 1.0 - clamp(m, 0.0, 1.0);
    vec4 g = vec4(lut(0, t), lut(1, t), lut(2, t), lut(3, t) * k);
    qv_out = composite(a_in, g, 1.0, OP_MODE, false);
    return;
  }
  float k = m * op.opacity;
  if (k <= 0.0) { qv_out = a_in; return; }
  vec4 src = paint_source(d);
  src.a = src.a * k;
  qv_out = composite(a_in, src, 1.0, OP_MODE, false);
}

float outline_share(float cov, float l) {
  float outside = max(1.0 - clamp(cov, 0.0, 1.0), 0.0);
  float rest = 1.0 - clamp(l, 0.0, 1.0);
  return rest <= 1e-6 ? 1.0 : min(outside / rest, 1.0);
}

void fs_fxstroke() {
  ivec2 d = doc_px();
  float a = load(tex_b).a;
  float cover = 0.0;
  float lay_a = 0.0;
  if (!(has(F_FIRST) && !has(F_OUTLINE) && has(F_VECTOR))) {
    vec4 c = load(tex_c);
    cover = c.r;
    lay_a = c.g;
  }
  float k = map_value(d, 0.0);
  if (has(F_OUTLINE)) {
    k = k * outline_share(a, lay_a);
  } else if (a > INSIDE_EPS) {
    if (has(F_VECTOR)) k = 0.0;
    else if (lay_a >= 1.0) k = 1.0;
    else k = clamp((1.0 - clamp(a, 0.0, 1.0)) / (1.0 - lay_a), 0.0, 1.0);
  }
  float share = k * op.opacity * (1.0 - cover);
  if (OP_KIND == 1) { qv_out = vec4(cover + share, lay_a, 0.0, 0.0); return; }
  vec4 acc = has(F_FIRST) ? vec4(0.0) : texelFetch(layer_tex, target_px(), 0);
  if (share > 0.0) {
    vec4 bl = load(tex_a);
    if (int(op.p2.z) != 3) bl = composite(bl, paint_source(d), 1.0, OP_MODE, false);
    acc += share * vec4(bl.rgb * bl.a, bl.a);
  }
  qv_out = acc;
}

void fs_fxstrokeend() {
  vec4 w = load(tex_a);
  vec4 b = load(tex_b);
  float coverage = load(tex_c).r;
  if (coverage <= 0.0) { qv_out = w; return; }
  float k = 1.0 - min(coverage, 1.0);
  float alpha = w.a * k + b.a;
  if (alpha <= 0.0) { qv_out = w; return; }
  qv_out = vec4((w.rgb * w.a * k + b.rgb) / alpha, min(alpha, 1.0));
}

void fs_fxmerge() {
  vec4 w = load(tex_a);
  vec4 b = load(tex_b);
  vec4 c = load(tex_c);
  if (b.a > 0.0 && !has(F_NO_LAYER)) w = composite(w, b, 1.0, OP_MODE, has(F_TEXT_GAMMA));
  vec4 before = has(F_ATOP) ? vec4(c.rgb, 1.0) : c;
  float alpha = before.a + (w.a - before.a) * op.opacity;
  vec4 o = vec4(0.0);
  if (alpha > 0.0)
    o = vec4((before.rgb * before.a + (w.rgb * w.a - before.rgb * before.a) * op.opacity) / alpha, alpha);
  if (has(F_ATOP)) { qv_out = c.a > 0.0 ? vec4(o.rgb, c.a) : c; return; }
  qv_out = o;
}

// ---- Effect maps: single-channel, over the effect region -------------------------------

float ra(ivec2 q) { return inside(q, chunk.size) ? texelFetch(tex_a, q, 0).r : 0.0; }

void fs_mshift() {
  ivec2 s = target_px() - ivec2(int(op.p0.x), int(op.p0.y));
  float v;
  if (!inside(s, chunk.size)) v = op.p0.z;
  else {
    v = texelFetch(tex_a, s, 0).r;
    if (op.p0.w > 0.5) v = 1.0 - v;
  }
  qv_out = vec4(v, 0.0, 0.0, 1.0);
}

void fs_mdilate() {
  float a = load(tex_a).r;
  float dist = load(tex_b).r;
  float r = op.p0.x;
  float v = dist < 0.0 ? min(a + r, 1.0) : max(a, clamp(r + 0.5 - dist, 0.0, 1.0));
  qv_out = vec4(v, 0.0, 0.0, 1.0);
}

void fs_mblur() {
  ivec2 p = target_px();
  int r = int(op.p0.y);
  ivec2 axis = op.p0.x > 0.5 ? ivec2(0, 1) : ivec2(1, 0);
  float sum = 0.0;
  for (int k = 0; k <= 2 * r; ++k) sum += ra(p + axis * (k - r)) * texelFetch(lut_tex, ivec2(k, 0), 0).r;
  qv_out = vec4(sum, 0.0, 0.0, 1.0);
}

void fs_mglow() {
  float dist = load(tex_a).r;
  float v = dist <= op.p0.x ? 1.0 : clamp(1.0 - (dist - op.p0.x) / op.p0.y, 0.0, 1.0);
  if (op.p0.z > 0.5) v = 1.0 - v;
  qv_out = vec4(v, 0.0, 0.0, 1.0);
}

void fs_mfinish() {
  float v = load(tex_a).r;
  if (op.p0.x > 0.5) v = abs(v - load(tex_b).r);
  if (op.p0.y > 0.5) v = 1.0 - v;
  if (op.p0.z > 0.5) v = lut(0, v);
  if (op.p0.w > 0.5) v = v * texelFetch(layer_tex, target_px(), 0).r;
  qv_out = vec4(v, 0.0, 0.0, 1.0);
}

void fs_mbevelh() {
  float din = load(tex_a).r;
  float dout = load(tex_b).r;
  float size = op.p0.y;
  int paint = int(op.p0.x);
  float v;
  if (paint == 0) v = 1.0 - clamp(dout / size, 0.0, 1.0);
  else if (paint == 1) v = din > 0.0 ? 0.5 + 0.5 * clamp(din / (size / 2.0), 0.0, 1.0)
                                      : 0.5 - 0.5 * clamp(dout / (size / 2.0), 0.0, 1.0);
  else v = clamp(din / size, 0.0, 1.0);
  qv_out = vec4(v, 0.0, 0.0, 1.0);
}

float bevel_shading(ivec2 p, float depth, float region) {
  float gx = (ra(p + ivec2(1, 0)) - ra(p - ivec2(1, 0))) * 0.5 * depth;
  float gy = (ra(p + ivec2(0, 1)) - ra(p - ivec2(0, 1))) * 0.5 * depth;
  vec3 n = vec3(-gx, -gy, 1.0) / sqrt(gx * gx + gy * gy + 1.0);
  float shade = dot(n, op.p0.xyz);
  float se = op.p0.w;
  float k = shade - se;
  float v;
  if (op.p1.z > 0.5) v = k <= 0.0 ? clamp(-k / max(se, 0.001), 0.0, 1.0) * region : 0.0;
  else v = k > 0.0 ? clamp(k / max(1.0 - se, 0.001), 0.0, 1.0) * region : 0.0;
  if (op.p1.w > 0.5) v = lut(0, v);
  return v;
}

void fs_mbevelshade() {
  ivec2 p = target_px();
  float s = texelFetch(layer_tex, p, 0).r;
  float hmax = ra(p);
  if (op.p1.y > 1.5)
    hmax = max(max(max(hmax, ra(p + ivec2(1, 0))), max(ra(p - ivec2(1, 0)), ra(p + ivec2(0, 1)))), ra(p - ivec2(0, 1)));
  float outside = s < 1.0 - INSIDE_EPS && hmax > 1e-5 ? 1.0 : 0.0;
  float v;
  if (op.p1.y < 0.5) v = bevel_shading(p, op.p1.x, s);
  else if (op.p1.y < 1.5) v = bevel_shading(p, op.p1.x, outside);
  else {
    float inner = s > INSIDE_EPS ? bevel_shading(p, op.p1.x, s) : 0.0;
    float depth_out = op.p1.y > 2.5 ? -op.p1.x : op.p1.x;
    v = inner + bevel_shading(p, depth_out, outside) * (1.0 - min(s, 1.0));
  }
  qv_out = vec4(v, 0.0, 0.0, 1.0);
}

void fs_mstroke() {
  qv_out = vec4(clamp(op.p0.x + 0.5 - load(tex_a).r, 0.0, 1.0), 0.0, 0.0, 1.0);
}

void fs_mbeveltex() {
  vec4 c = pattern_sample(doc_px());
  float l = (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) * c.a;
  if (op.p0.y > 0.5) l = 1.0 - l;
  qv_out = vec4(load(tex_a).r + op.p0.x * l, 0.0, 0.0, 1.0);
}
#endif
)glsl";

}  // namespace

std::string_view compose_kernel_source() { return kSource; }

std::string compose_kernel_defines(std::int32_t mode, std::int32_t kind, std::uint32_t flags, bool fused) {
  return "#define QV_MODE " + std::to_string(mode) + "\n#define QV_KIND " + std::to_string(kind) +
         "\n#define QV_FLAGS " + std::to_string(flags) + "u\n" + (fused ? "#define QV_FUSED 1\n" : "");
}

std::vector<GlslBinding> compose_kernel_bindings() {
  return {{"ChunkBlock", 0, 0, std::nullopt}, {"OpBlock", 0, 1, std::nullopt}, {"tex_a", 1, 0, std::nullopt},
          {"tex_b", 1, 1, std::nullopt},      {"layer_tex", 1, 2, std::nullopt}, {"mask_tex", 1, 3, std::nullopt},
          {"lut_tex", 1, 4, std::nullopt},    {"tex_c", 1, 5, std::nullopt},   {"map_tex", 1, 6, std::nullopt},
          {"pat_tex", 1, 7, std::nullopt}};
}

std::string_view zero_kernel_source() {
  return R"glsl(
#ifdef QV_VERTEX
void vs() {
  int i = gl_VertexID;
  gl_Position = vec4(2.0 * float((i << 1) & 2) - 1.0, 1.0 - 2.0 * float(i & 2), 0.0, 1.0);
}
#endif
#ifdef QV_FRAGMENT
out vec4 qv_out;
void fs_zero() { qv_out = vec4(0.0); }
#endif
)glsl";
}

bool has_kernel_entry(plan::Kernel kernel) {
  switch (kernel) {
    case plan::Kernel::Content:
    case plan::Kernel::Mask:
    case plan::Kernel::Blend:
    case plan::Kernel::Atop:
    case plan::Kernel::Adjust:
    case plan::Kernel::AdjMix:
    case plan::Kernel::Lerp:
    case plan::Kernel::FxInit:
    case plan::Kernel::FxPaint:
    case plan::Kernel::FxMerge:
    case plan::Kernel::FxStroke:
    case plan::Kernel::FxStrokeEnd:
      return true;
    default:
      return plan::is_map_kernel(kernel);
  }
}

}  // namespace quorvantis::gpu
