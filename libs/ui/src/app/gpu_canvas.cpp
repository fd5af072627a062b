// The GPU canvas: set-up, settings, display tables, the paint callback,
// budget and residency. Refreshes and uploads are in gpu_canvas_refresh.cpp.

#include "quorvantis/ui/app/gpu_canvas.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gpu_canvas_shaders.h"
#include "quorvantis/gpu/gl.h"
#include "quorvantis/base/log.h"
#include "quorvantis/ui/painter.h"

namespace quorvantis::ui::gpu_canvas {

namespace {

constexpr std::string_view kTarget = "quorvantis_ui::gpu_canvas";
using namespace gpu;

std::optional<std::string_view> env_text(const char* name) {
  if (const char* v = std::getenv(name)) return std::string_view(v);
  return std::nullopt;
}

// An optional "+" then decimal digits only.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Report and timings.

void GpuInfo::set_adapter(const gpu::AdapterInfo& info) {
  adapter = info.name;
  backend = std::string(kBackendNames[static_cast<std::size_t>(info.backend)]);
  device_type = std::string(kDeviceTypeNames[static_cast<std::size_t>(info.device_type)]);
  driver = info.driver;
  if (!info.driver_info.empty()) driver = driver.empty() ? info.driver_info : driver + " " + info.driver_info;
}

std::vector<std::string> GpuInfo::lines() const {
  auto or_ = [](const std::string& s, const char* fallback) { return s.empty() ? std::string(fallback) : s; };
  std::vector<std::string> out = {
      "Graphics adapter: " + or_(adapter, "unknown"),
      "Backend: " + or_(backend, "unknown") + " (" + or_(device_type, "unknown type") + ")",
      "Driver: " + or_(driver, "unknown"),
      "GPU backend preference: " + or_(preference, "auto"),
      "Selected at launch: " + or_(selected, "auto"),
      std::string("Image compositor: ") + (canvas == "gpu" ? "GPU" : "CPU"),
      std::string("Window renderer: ") + (device_type == "cpu"   ? "Software adapter"
                                          : !adapter.empty()     ? "Graphics adapter"
                                                                 : "Unknown"),
  };
  if (fallback) out.push_back("Fallback: " + *fallback);
  if (lost) out.push_back("This session: " + *lost);
  return out;
}

void Perf::record(std::string_view label, std::uint64_t pixels, double compose_ms, double upload) {
  last_refresh = std::string(label);
  last_refresh_px = static_cast<double>(pixels);
  composite_ms = compose_ms;
  upload_ms = upload;
  if (label.starts_with("gpu")) gpu_fallback.clear();
  else gpu_uploads = 0;
}

void Perf::span(const std::string& name, double ms) { spans[name] = std::round(ms * 100.0) / 100.0; }

double now_ms() {
  static const timespec start = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return t;
  }();
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  const double ms = (static_cast<double>(t.tv_sec - start.tv_sec) + static_cast<double>(t.tv_nsec - start.tv_nsec) / 1e9) * 1000.0;
  return std::max(ms, 0.0);
}

// ---------------------------------------------------------------------------
// Settings.

std::uint32_t tile_side(std::optional<std::uint32_t> tile, std::optional<std::string_view> env, std::uint32_t max_side) {
  std::uint64_t side = tile.value_or(8192);
  if (env)
    if (auto v = parse_unsigned(*env); v && *v <= 0xFFFFFFFFull) side = *v;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(side, 64, std::max<std::uint32_t>(max_side, 64)));
}

HighPolicy high_policy(const gpu::TextureFormatFeatures& f, std::optional<std::string_view> env) {
  using namespace TextureUsage;
  const std::uint32_t need = CopySrc | CopyDst | TextureBinding | RenderAttachment;
  if ((f.allowed_usages & need) != need || !f.filterable) return HighPolicy::Off;
  if (env && *env == "0") return HighPolicy::Off;
  if (env && *env == "1") return HighPolicy::Always;
  return HighPolicy::Budget;
}

gpu::TextureFormat texture_format(HighPolicy policy, bool high, std::uint32_t width, std::uint32_t height) {
  const bool half = high && (policy == HighPolicy::Always ||
                             (policy == HighPolicy::Budget && std::uint64_t{width} * height <= 100'000'000ull));
  return half ? TextureFormat::Rgba16Float : TextureFormat::Rgba8Unorm;
}

bool high_depth(const doc::Document& document) { return document.depth != color::SampleType::U8; }

gpu::Limits device_limits(const gpu::AdapterInfo& adapter, const gpu::Limits& adapter_limits) {
  Limits l = adapter.backend == Backend::Gl ? Limits::downlevel_webgl2_defaults() : Limits::defaults();
  l.max_texture_dimension_2d = adapter_limits.max_texture_dimension_2d;
  l.max_buffer_size = adapter_limits.max_buffer_size;
  return l;
}

std::pair<gpu::AdapterInfo, gpu::Limits> use_adapter_limits_with(const std::function<void(const gpu::AdapterInfo&)>& f) {
  const gpu::AdapterInfo adapter = gpu::gl::current_adapter();
  if (f) f(adapter);
  return {adapter, device_limits(adapter, gpu::gl::current_limits())};
}

gpu::BufferRef init_buffer(gpu::Device& device, std::string label, std::span<const std::uint8_t, 16> contents) {
  return device.create_buffer_init(std::move(label), BufferUsage::Uniform, contents);
}

gpu::BindGroupRef lut_bind_group(gpu::Device& device, const gpu::BindGroupLayoutRef& layout, std::uint32_t n,
                                 std::span<const std::uint8_t> bytes) {
  TextureRef t = device.create_texture({"qv_display_lut", {n, n, n}, 1, 1, TextureDimension::D3,
                                        TextureFormat::Rgba8Unorm, TextureUsage::CopyDst | TextureUsage::TextureBinding});
  device.queue().write_texture({t, 0, {}}, bytes, {0, 4 * n, n}, {n, n, n});
  return device.create_bind_group({"qv_display_lut", layout, {{0, device.create_view(t)}}});
}

// ---------------------------------------------------------------------------
// Set-up.

GpuCanvas GpuCanvas::with_tile(RenderState render_state, std::optional<std::uint32_t> tile) {
  Device& device = *render_state.device;
  const std::uint32_t max = device.limits().max_texture_dimension_2d;
  GpuCanvas canvas;
  canvas.tile_ = tile_side(tile, env_text("QUORVANTIS_GPU_TILE"), max);
  canvas.high_ = high_policy(device.format_features(TextureFormat::Rgba16Float), env_text("QUORVANTIS_CANVAS_F16"));
  canvas.health = DeviceHealth::watch(device);

  auto r = std::make_unique<Resources>();
  r->health = canvas.health;
  const std::uint32_t vf = ShaderStage::Vertex | ShaderStage::Fragment, fs = ShaderStage::Fragment;
  const BlendState over = premultiplied_over();
  ShaderModuleRef canvas_module = device.create_shader_module(shaders::canvas());
  r->view_layout = device.create_bind_group_layout(
      {"qv_canvas_view", {{0, vf, BufferBindingLayout{false, 128}}, {1, fs, SamplerBindingLayout{true}}}});
  r->tile_layout = device.create_bind_group_layout(
      {"qv_canvas_tile", {{0, fs, TextureBindingLayout{}}, {1, vf, BufferBindingLayout{false, 16}}}});
  r->lut_layout = device.create_bind_group_layout(
      {"qv_display_lut", {{0, fs, TextureBindingLayout{TextureSampleType::FloatFilterable, ViewDimension::D3}}}});
  PipelineLayoutRef canvas_layout =
      device.create_pipeline_layout({"qv_canvas", {r->view_layout, r->tile_layout, r->lut_layout}});
  PipelineLayoutRef shadow_layout = device.create_pipeline_layout({"qv_canvas_shadow", {r->view_layout}});
  r->shadow_pipeline = device.create_render_pipeline(
      {"qv_canvas_shadow", shadow_layout, canvas_module, "vs_shadow", "fs_shadow", {render_state.target_format, over}});
  r->tile_pipeline = device.create_render_pipeline(
      {"qv_canvas_tile", canvas_layout, canvas_module, "vs_tile", "fs_tile", {render_state.target_format, over}});
  r->trilinear_sampler = device.create_sampler({"qv_canvas_trilinear", AddressMode::ClampToEdge,
                                                AddressMode::ClampToEdge, AddressMode::ClampToEdge, FilterMode::Linear,
                                                FilterMode::Linear, FilterMode::Linear, 0.0f, 32.0f, 1});
  ShaderModuleRef mip_module = device.create_shader_module(shaders::mip());
  r->mip_layout = device.create_bind_group_layout(
      {"qv_mip", {{0, fs, TextureBindingLayout{}}, {1, fs, SamplerBindingLayout{true}}}});
  PipelineLayoutRef mip_layout = device.create_pipeline_layout({"qv_mip", {r->mip_layout}});
  r->mip_pipeline =
      device.create_render_pipeline({"qv_mip", mip_layout, mip_module, "vs", "fs", {TextureFormat::Rgba8Unorm}});
  r->mip_sampler = device.create_sampler({"qv_mip", AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                          AddressMode::ClampToEdge, FilterMode::Linear, FilterMode::Linear,
                                          FilterMode::Nearest, 0.0f, 32.0f, 1});
  ShaderModuleRef encode_module = device.create_shader_module(shaders::encode());
  r->encode_layout = device.create_bind_group_layout(
      {"qv_encode",
       {{0, fs, TextureBindingLayout{TextureSampleType::FloatUnfilterable}}, {1, fs, BufferBindingLayout{false, 16}}}});
  PipelineLayoutRef encode_layout = device.create_pipeline_layout({"qv_encode", {r->encode_layout}});
  r->encode_pipeline = device.create_render_pipeline(
      {"qv_encode", encode_layout, encode_module, "vs", "fs", {TextureFormat::Rgba8Unorm}});
  if (canvas.high_ != HighPolicy::Off) {
    r->mip_pipeline_16f =
        device.create_render_pipeline({"qv_mip_16f", mip_layout, mip_module, "vs", "fs", {TextureFormat::Rgba16Float}});
    r->encode_pipeline_16f = device.create_render_pipeline(
        {"qv_encode_16f", encode_layout, encode_module, "vs", "fs", {TextureFormat::Rgba16Float}});
  }
  static constexpr std::uint8_t kIdentity[] = {0, 0,   0,   0, 255, 0,   0,   0, 0, 255, 0,   0, 255, 255, 0,   0,
                                               0, 0,   255, 0, 255, 0,   255, 0, 0, 255, 255, 0, 255, 255, 255, 0};
  r->default_lut = lut_bind_group(device, r->lut_layout, 2, kIdentity);
  r->output_linear = is_srgb(render_state.target_format);
  r->dx12 = device.adapter_info().backend == Backend::Dx12;
  r->canvas_layout = canvas_layout;
  {
    std::unique_lock lock(render_state.renderer->lock);
    render_state.renderer->resources = std::move(r);
  }
  base::log::write(base::log::Level::Info, kTarget, "gpu canvas: target " + std::string(name_of(render_state.target_format)) +
                               ", max texture " + std::to_string(max) + ", tile " + std::to_string(canvas.tile_) +
                               ", 16F canvas " + std::string(kHighPolicyNames[static_cast<std::size_t>(canvas.high_)]));
  canvas.render_state_ = std::move(render_state);
  return canvas;
}

void GpuCanvas::set_style(const CanvasStyle& style) const {
  std::unique_lock lock(render_state_.renderer->lock);
  if (auto& r = render_state_.renderer->resources) r->style = style;
}

void GpuCanvas::set_focus(std::optional<geom::Rect> focus) const {
  std::unique_lock lock(render_state_.renderer->lock);
  if (auto& r = render_state_.renderer->resources) r->focus = focus;
}

std::optional<gpu::TextureFormat> GpuCanvas::format_of(doc::DocId key) const {
  std::shared_lock lock(render_state_.renderer->lock);
  const auto& r = render_state_.renderer->resources;
  if (!r) return std::nullopt;
  auto it = r->docs.find(key);
  if (it == r->docs.end()) return std::nullopt;
  return it->second.format;
}

void GpuCanvas::set_display_lut(doc::DocId key, std::uint32_t display, std::uint32_t n,
                                std::optional<std::span<const std::uint8_t>> bytes) const {
  if (health->faulted()) return;
  std::unique_lock lock(render_state_.renderer->lock);
  auto& r = render_state_.renderer->resources;
  if (!r) return;
  const LutKey k{key, display};
  r->lut_signatures.erase(k);
  if (!bytes) {
    r->luts.erase(k);
    return;
  }
  if (n < 2 || bytes->size() != std::uint64_t{n} * n * n * 4) {
    base::log::warn(kTarget, "set_display_lut: " + std::to_string(bytes->size()) + " bytes for a " +
                                 std::to_string(n) + "\u00b3 LUT; ignored");
    return;
  }
  r->luts[k] = lut_bind_group(*render_state_.device, r->lut_layout, n, *bytes);
}

// ---------------------------------------------------------------------------
// The paint callback.

std::pair<float, float> filter_for(float scale) {
  if (scale < 0.999f) return {0.0f, std::max(-std::log2(scale), 0.0f)};
  if (scale >= 2.0f) return {2.0f, 0.0f};
  const float n = std::round(scale);
  return {std::fabs(scale - n) < 0.001f ? 2.0f : 1.0f, 0.0f};
}

namespace {

std::array<float, 2> rotation_of(float angle) {
  if (!std::isfinite(angle)) angle = 0.0f;
  if (std::fabs(angle) < 1e-8f) return {1.0f, 0.0f};
  return {std::cos(angle), std::sin(angle)};
}

std::array<float, 2> origin_of(const CanvasCallback& cb, float ppp, float scale) {
  const auto c = cb.rect.center();
  return {std::round(c.x * ppp - cb.center[0] * scale), std::round(c.y * ppp - cb.center[1] * scale)};
}

}  // namespace

std::array<float, 32> view_values(const CanvasCallback& cb, const Resources& r, std::array<std::uint32_t, 2> screen,
                                  float ppp) {
  const float scale = cb.zoom * ppp;
  const auto [mode, lod] = filter_for(scale);
  const CanvasStyle& s = r.style;
  const float checker = s.checker_size > 0.0f ? std::max(1.0f, std::round(s.checker_size * ppp)) : 0.0f;
  const float grid = cb.grid && cb.zoom > 5.0f ? 0.25f : 0.0f;
  float gain = 0.0f, inv_gamma = 1.0f;
  if (cb.preview && std::isfinite(cb.preview->first) && std::isfinite(cb.preview->second) && cb.preview->second > 0.0f) {
    gain = std::exp2(std::clamp(cb.preview->first, -20.0f, 20.0f));
    inv_gamma = 1.0f / std::max(cb.preview->second, 0.01f);
  }
  const auto [cs, sn] = rotation_of(cb.angle);
  const auto origin = origin_of(cb, ppp, scale);
  return {static_cast<float>(screen[0]), static_cast<float>(screen[1]), scale, ppp,
          origin[0], origin[1], static_cast<float>(cb.doc_size[0]), static_cast<float>(cb.doc_size[1]),
          mode, lod, grid, checker,
          0.0f, 0.0f, static_cast<float>(cb.display_mode), r.output_linear ? 1.0f : 0.0f,
          s.checker_light[0], s.checker_light[1], s.checker_light[2], s.gamut_opacity,
          s.checker_dark[0], s.checker_dark[1], s.checker_dark[2], gain,
          s.gamut_color[0], s.gamut_color[1], s.gamut_color[2], inv_gamma,
          cs, sn, cb.center[0], cb.center[1]};
}

namespace {

// Whether the page covers the device rectangle: its four corners, mapped
// as the shader maps fragments, lie inside the document (the page is
// convex, so the whole rectangle does).
bool page_covers(const std::array<float, 32>& v, float left, float top, float right, float bottom) {
  const float scale = v[2], cs = v[28], sn = v[29];
  if (!(scale > 0.0f)) return false;
  const float cx = v[4] + v[30] * scale, cy = v[5] + v[31] * scale;
  for (int k = 0; k < 4; ++k) {
    const float qx = ((k & 1) ? right : left) - cx, qy = ((k & 2) ? bottom : top) - cy;
    const float dx = (qx * cs + qy * sn) / scale + v[30], dy = (-qx * sn + qy * cs) / scale + v[31];
    if (!(dx >= 0.0f && dy >= 0.0f && dx <= v[6] && dy <= v[7])) return false;
  }
  return true;
}

class CanvasPaint final : public PaintCallback {
 public:
  CanvasPaint(RenderState state, CanvasCallback cb) : state_(std::move(state)), cb_(std::move(cb)) {}

  void paint(const PaintInfo& info) override {
    std::unique_lock lock(state_.renderer->lock);
    Resources* r = state_.renderer->resources.get();
    if (!r || (r->health && r->health->faulted())) return;
    Device& device = *state_.device;
    const std::array<std::uint32_t, 2> screen{info.screen_width, info.screen_height};
    // prepare: GL has no render pass to stay out of, so it runs here.
    const std::array<float, 32> values = view_values(cb_, *r, screen, info.pixels_per_point);
    auto [it, fresh] = r->views.try_emplace(cb_.view_key);
    ViewGpu& view = it->second;
    if (fresh) {
      view.buffer = device.create_buffer({"qv_canvas_view", 128, BufferUsage::Uniform | BufferUsage::CopyDst, false});
      view.bind_group = device.create_bind_group(
          {"qv_canvas_view", r->view_layout, {{0, BufferBinding{view.buffer}}, {1, r->trilinear_sampler}}});
      view.last.fill(std::numeric_limits<float>::quiet_NaN());
    }
    bool same = true;
    for (std::size_t i = 0; i < values.size(); ++i) same = same && values[i] == view.last[i];
    if (!same) {
      device.queue().write_buffer(view.buffer, 0,
                                  std::span(reinterpret_cast<const std::uint8_t*>(values.data()), sizeof values));
      view.last = values;
    }
    paint_pass(device, *r, view, info, values, pipeline_for(device, *r, values));
  }

 private:
  const RenderPipelineRef& pipeline_for(Device& device, Resources& r, const std::array<float, 32>& values) {
    if (!r.specialise || !r.canvas_layout) return r.tile_pipeline;
    const std::uint32_t features = shaders::tile_features(values);
    auto [it, fresh] = r.tile_variants.try_emplace(features);
    // Its fragments are opaque, so blending them over the target gives the
    // fragment itself: the specialised programs write without blending.
    if (fresh)
      it->second = device.create_render_pipeline({"qv_canvas_tile", r.canvas_layout,
                                                  device.create_shader_module(shaders::canvas_tile(features)), "vs_tile",
                                                  "fs_tile", {state_.target_format, std::nullopt}});
    return it->second;
  }

  void paint_pass(Device& device, const Resources& r, const ViewGpu& view, const PaintInfo& info,
                  const std::array<float, 32>& v, const RenderPipelineRef& tiles) {
    const float ppp = info.pixels_per_point;
    if (info.screen_width == 0 || info.screen_height == 0) return;
    const float sw = static_cast<float>(info.screen_width), sh = static_cast<float>(info.screen_height);
    const float left = std::clamp(info.clip.min.x * ppp, 0.0f, sw), top = std::clamp(info.clip.min.y * ppp, 0.0f, sh);
    const float right = std::clamp(info.clip.max.x * ppp, 0.0f, sw), bottom = std::clamp(info.clip.max.y * ppp, 0.0f, sh);
    const float width = right - left, height = bottom - top;
    if (width < 1.0f || height < 1.0f) return;
    CommandEncoder encoder("qv_canvas");
    {
      RenderPass pass = encoder.begin_render_pass(
          {"qv_canvas", {nullptr, LoadOp::Load}, {info.screen_width, info.screen_height, 1}});
      pass.set_viewport(0, 0, sw, sh, 0, 1);
      pass.set_scissor_rect(static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
      pass.set_bind_group(0, view.bind_group);
      // A shadow is never drawn over the page: when the page covers the
      // whole clip, its every fragment would be discarded.
      if (cb_.shadow && !page_covers(v, left, top, right, bottom)) {
        pass.set_pipeline(r.shadow_pipeline);
        pass.draw(6);
      }
      auto docs = r.docs.find(cb_.key);
      if (docs != r.docs.end() && docs->second.size == cb_.doc_size) {
        pass.set_pipeline(tiles);
        auto lut = r.luts.find({cb_.key, cb_.display});
        pass.set_bind_group(2, lut != r.luts.end() ? lut->second : r.default_lut);
        const float scale = v[2], ox = v[4], oy = v[5], cs = v[28], sn = v[29];
        const bool level_zero = v[8] >= 0.5f;
        const bool rotated = !(std::fabs(sn) < 1e-8f && std::fabs(cs - 1.0f) < 1e-8f);
        const float cx = ox + cb_.center[0] * scale, cy = oy + cb_.center[1] * scale;
        for (const Tile& t : docs->second.tiles) {
          float x0, y0, x1, y1;
          if (!rotated) {
            x0 = static_cast<float>(t.x) * scale + ox;
            y0 = static_cast<float>(t.y) * scale + oy;
            x1 = x0 + static_cast<float>(t.w) * scale;
            y1 = y0 + static_cast<float>(t.h) * scale;
          } else {
            x0 = y0 = std::numeric_limits<float>::max();
            x1 = y1 = std::numeric_limits<float>::lowest();
            for (int k = 0; k < 4; ++k) {
              const float dx = static_cast<float>(t.x + ((k & 1) ? t.w : 0)) - cb_.center[0];
              const float dy = static_cast<float>(t.y + ((k & 2) ? t.h : 0)) - cb_.center[1];
              const float px = cx + (dx * cs - dy * sn) * scale, py = cy + (dx * sn + dy * cs) * scale;
              x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
            }
          }
          if (y0 > bottom || x0 > right || x1 < left || y1 < top) continue;
          pass.set_bind_group(1, level_zero && t.base_bind_group ? t.base_bind_group : t.bind_group);
          pass.draw(6);
        }
      }
    }
    device.queue().submit({encoder.finish()});
  }

  RenderState state_;
  CanvasCallback cb_;
};

}  // namespace

void GpuCanvas::paint(const Painter& painter, Rect rect, CanvasCallback callback) const {
  callback.rect = rect;
  painter.add(CallbackShape{rect, std::make_shared<CanvasPaint>(render_state_, std::move(callback))});
}

void GpuCanvas::draw(const CanvasCallback& callback, const PaintInfo& info) const {
  CanvasPaint(render_state_, callback).paint(info);
}

// ---------------------------------------------------------------------------
// Budget and residency.

std::uint64_t budget_for(std::uint64_t preference, std::uint64_t history, std::optional<std::uint64_t> physical) {
  constexpr std::uint64_t kFloor = 536'870'912;
  const std::uint64_t quarter = physical ? *physical / 4 : 4'294'967'296ull;
  const std::uint64_t available = history > preference ? 0 : preference - history;
  const std::uint64_t budget = std::min(quarter, available);
  return budget <= kFloor ? kFloor : budget;
}

std::pair<std::uint64_t, std::uint64_t> budget_shares(std::uint64_t budget) { return gpu::budgets_for(budget); }

std::optional<std::uint64_t> physical_memory_from(std::optional<std::string_view> env,
                                                  std::optional<std::uint64_t> system) {
  if (env)
    if (auto v = parse_unsigned(trim(*env))) {
      if (*v > std::numeric_limits<std::uint64_t>::max() / 1'048'576ull) return std::nullopt;
      return *v * 1'048'576ull;
    }
  return system;
}

std::optional<std::uint64_t> physical_memory() {
  static const std::optional<std::uint64_t> memory = [] {
    std::optional<std::uint64_t> system;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) system = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    return physical_memory_from(env_text("QUORVANTIS_RAM_MB"), system);
  }();
  return memory;
}

std::optional<std::uint64_t> GpuCanvas::memory_budget() const {
  std::shared_lock lock(render_state_.renderer->lock);
  const auto& r = render_state_.renderer->resources;
  return r ? r->memory_budget : std::nullopt;
}

void GpuCanvas::set_memory_budget(std::uint64_t bytes) const {
  std::unique_lock lock(render_state_.renderer->lock);
  if (auto& r = render_state_.renderer->resources) r->memory_budget = bytes;
}

void GpuCanvas::retain(std::span<const doc::DocId> open) const {
  std::unique_lock lock(render_state_.renderer->lock);
  auto& r = render_state_.renderer->resources;
  if (!r) return;
  auto kept = [&](doc::DocId id) { return std::find(open.begin(), open.end(), id) != open.end(); };
  for (auto it = r->docs.begin(); it != r->docs.end();) {
    if (kept(it->first)) {
      ++it;
      continue;
    }
    if (r->compositor) r->compositor->forget_doc(it->first);
    it = r->docs.erase(it);
  }
  if (r->docs.empty()) staging_->release();
  std::erase_if(r->luts, [&](const auto& kv) { return !kept(kv.first.first); });
  std::erase_if(r->lut_signatures, [&](const auto& kv) { return !kept(kv.first.first); });
}

void GpuCanvas::release() const {
  std::unique_lock lock(render_state_.renderer->lock);
  auto& r = render_state_.renderer->resources;
  if (!r) return;
  r->compositor.reset();
  const auto fault = health->fault();
  r->compositor_error = fault ? fault_text(*fault) : std::string("GPU canvas released");
  staging_->release();
  r->docs.clear();
  r->luts.clear();
  r->lut_signatures.clear();
  r->views.clear();
}

bool GpuCanvas::has(doc::DocId key, std::array<std::uint32_t, 2> size) const {
  std::shared_lock lock(render_state_.renderer->lock);
  const auto& r = render_state_.renderer->resources;
  if (!r) return false;
  auto it = r->docs.find(key);
  return it != r->docs.end() && it->second.size == size;
}

bool GpuCanvas::supports(const doc::Document& document) const {
  if (std::getenv("QUORVANTIS_CPU_COMPOSE")) return false;
  if (document.size.width == 0 || document.size.height == 0) return false;
  std::shared_lock lock(render_state_.renderer->lock);
  const auto& r = render_state_.renderer->resources;
  if (!r || r->compositor_error) return false;
  if (!r->compositor) return gpu::plan::plan(document).has_value();
  return !r->compositor->supports(document);
}

void GpuCanvas::remove_textures(doc::DocId key) const {
  std::unique_lock lock(render_state_.renderer->lock);
  if (auto& r = render_state_.renderer->resources) r->docs.erase(key);
}

}  // namespace quorvantis::ui::gpu_canvas
