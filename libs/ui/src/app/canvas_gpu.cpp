#include "quorvantis/ui/app/canvas_gpu.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "quorvantis/base/hash.h"
#include "quorvantis/base/log.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/display_doc.h"
#include "quorvantis/ui/app/gpu_canvas.h"
#include "quorvantis/ui/app/notices.h"
#include "quorvantis/ui/painter.h"

namespace quorvantis::ui::canvas {

namespace {

constexpr std::string_view kTarget = "quorvantis_ui::canvas";
constexpr std::size_t kLutSide = 33;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(&v);
  return base::fnv1a64(std::span<const std::uint8_t>(p, sizeof v), h);
}

// Changes whenever the display table of a document would: the proof view,
// the profiles involved (by identity) and the display.
std::uint64_t display_signature(QuorvantisApp& app, const doc::Document& document, std::optional<std::uint32_t> display) {
  const engine::color_cmds::ProofView view = app.session.color.proof(document.id);
  std::uint64_t h = base::kFnv64Offset;
  h = mix(h, view.proof_colors);
  h = mix(h, view.gamut_warning);
  h = mix(h, std::bit_cast<std::uint32_t>(view.gamut_threshold));
  h = mix(h, reinterpret_cast<std::uintptr_t>(view.setup.profile.get()));
  h = mix(h, static_cast<std::uint64_t>(view.setup.kind.variant) << 8 | view.setup.kind.plate);
  h = mix(h, view.setup.bpc);
  h = mix(h, view.setup.simulate_paper);
  h = mix(h, static_cast<std::uint64_t>(view.setup.intent));
  h = mix(h, display.value_or(0));
  if (auto canvas = app.session.color.canvas_display_for(document, display); canvas && *canvas) {
    h = mix(h, reinterpret_cast<std::uintptr_t>((*canvas)->source.get()));
    h = mix(h, reinterpret_cast<std::uintptr_t>((*canvas)->transform.get()));
  }
  return h;
}

}  // namespace

gpu_canvas::CanvasStyle canvas_style(const engine::prefs::TransparencyAndGamut& prefs) {
  using engine::prefs::CheckerSize;
  auto unit = [](Color32 c) {
    return std::array<float, 3>{static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                                static_cast<float>(c.b) / 255.0f};
  };
  const std::array<Color32, 2> checker = checker_colors(prefs);
  gpu_canvas::CanvasStyle s;
  s.checker_size = prefs.grid_size == CheckerSize::None    ? 0.0f
                   : prefs.grid_size == CheckerSize::Small ? 4.0f
                   : prefs.grid_size == CheckerSize::Medium ? 8.0f
                                                            : 16.0f;
  s.checker_light = unit(checker[0]);
  s.checker_dark = unit(checker[1]);
  s.gamut_color = unit(parse_rgb(prefs.gamut_warning_color).value_or(Color32::from_rgb(128, 128, 128)));
  s.gamut_opacity = std::clamp(static_cast<float>(prefs.gamut_warning_opacity) / 100.0f, 0.0f, 1.0f);
  return s;
}

geom::Rect visible_rect(const ViewXform& xform) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (Vec2 c : {xform.rect.left_top(), xform.rect.right_top(), xform.rect.right_bottom(), xform.rect.left_bottom()}) {
    const auto d = xform.to_doc(c);
    x0 = std::min(x0, d[0]), y0 = std::min(y0, d[1]), x1 = std::max(x1, d[0]), y1 = std::max(y1, d[1]);
  }
  auto to_i = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -1e9, 1e9)); };
  return {to_i(std::floor(x0)) - 2, to_i(std::floor(y0)) - 2, to_i(std::ceil(x1)) + 2, to_i(std::ceil(y1)) + 2};
}

std::uint8_t sync_display_lut(QuorvantisApp& app, const doc::Document& document, std::optional<std::uint32_t> display) {
  const gpu_canvas::GpuCanvas& canvas = *app.gpu_canvas;
  const std::uint32_t number = display.value_or(0);
  const std::uint64_t signature = display_signature(app, document, display);
  const gpu_canvas::LutKey key{document.id, number};
  {
    const auto& renderer = *canvas.render_state().renderer;
    std::shared_lock lock(renderer.lock);
    if (!renderer.resources) return 0;
    auto it = renderer.resources->lut_signatures.find(key);
    if (it != renderer.resources->lut_signatures.end() && it->second.first == signature) return it->second.second;
  }
  // The 32-bit preview is the shader's: the table leaves it out.
  auto table = app.session.color.canvas_lut_with(document, kLutSide, false, display);
  const bool installed = table && *table;
  if (installed) canvas.set_display_lut(document.id, number, kLutSide, std::span<const std::uint8_t>(**table));
  else canvas.set_display_lut(document.id, number, kLutSide, std::nullopt);
  if (!table) base::log::warn(kTarget, "display table: " + table.error().message());
  const std::uint8_t mode = static_cast<std::uint8_t>((app.session.color.proof(document.id).gamut_warning ? 1 : 0) +
                                                      (installed ? 1 : 0));
  auto& renderer = *canvas.render_state().renderer;
  std::unique_lock lock(renderer.lock);
  if (renderer.resources) renderer.resources->lut_signatures[key] = {signature, mode};
  return mode;
}

bool paint_gpu(QuorvantisApp& app, Context& ctx, const Painter& painter, const ViewXform& xform, std::size_t index,
               std::optional<std::uint32_t> display) {
  if (!app.gpu_canvas || xform.mirror || index >= app.session.docs.size()) return false;
  const gpu_canvas::GpuCanvas& gc = *app.gpu_canvas;
  const engine::DocState& state = app.session.docs[index];
  const geom::Rect visible = visible_rect(xform);
  const std::optional<geom::Rect> damage = last_damage(state);
  const DisplayDoc shown = display_doc(app, index);
  const doc::Document& document = *shown.document;
  const auto shown_display = canvas_display(app, document, display);
  const engine::display_color::CanvasDisplayPtr transform = shown_display ? *shown_display : nullptr;
  const std::uint64_t stamp = (transform ? transform->signature : 0) ^ shown.key;
  const std::array<std::uint32_t, 2> size{document.size.width, document.size.height};
  const std::pair<doc::DocId, std::uint32_t> cache_key{document.id, kGpuViewKey};

  std::optional<geom::Rect> changed;
  if (auto it = app.canvas_caches.find(cache_key); it != app.canvas_caches.end())
    changed = damage_since(app, index, it->second.revision, it->second.stamp, state.revision, shown.key,
                           transform ? transform->signature : 0, damage);
  CanvasCache& entry = app.canvas_caches[cache_key];
  const bool full = !entry.on_gpu || !gc.has(document.id, size);
  if (full) changed.reset();
  if (full || entry.revision != state.revision || entry.stamp != stamp) {
    gc.set_focus(visible);
    const std::uint64_t preference = std::uint64_t{app.session.prefs.performance.memory_usage_mb} * 1'048'576ull;
    if (full || app.perf.budget_pref_bytes != preference || !gc.memory_budget()) {
      const std::uint64_t budget =
          gpu_canvas::budget_for(preference, state.history.pixel_bytes(*state.document()), gpu_canvas::physical_memory());
      gc.set_memory_budget(budget);
      app.perf.gpu_budget_mb = static_cast<double>(budget / 1'048'576ull);
      app.perf.budget_pref_bytes = preference;
    }
    const gpu_canvas::RefreshStats stats =
        gc.refresh(document.id, document, changed,
                   gpu_canvas::DisplayTransform{.linear_composite = transform && transform->encode_srgb});
    if (stats.label == "lost") return false;
    if (stats.note && stats.note != app.gpu_refresh_reason)
      base::log::write(base::log::Level::Info, kTarget, *stats.note + "; using the CPU compositor");
    app.perf.last_refresh = std::string(stats.label);
    app.perf.last_refresh_px = static_cast<double>(stats.pixels);
    app.perf.composite_ms = stats.compose_ms;
    app.perf.upload_ms = stats.upload_ms;
    if (stats.label.starts_with("gpu")) {
      app.gpu_refresh_reason.reset();
      app.perf.gpu_uploads = stats.gpu_uploads;
      app.perf.gpu_fallback.clear();
    } else {
      app.perf.gpu_uploads = 0;
      app.gpu_refresh_reason = stats.note;
      app.perf.gpu_fallback = stats.note.value_or("");
    }
    if (stats.label == "full")
      notices::slow_cpu_refresh(app, document.id, stats.note ? std::optional<std::string_view>(*stats.note) : std::nullopt,
                                stats.compose_ms + stats.upload_ms);
    if (!gc.has(document.id, size)) {
      // The render failed and its textures are gone: not drawn; the next
      // frame tries again and the user hears of it once.
      entry.on_gpu = false;
      std::string text = fmt::format("Couldn't draw {}: {}", document.name, stats.note.value_or("no pixels"));
      if (entry.failure != text) {
        entry.failure = text;
        notices::error(app, std::move(text));
      }
    } else {
      entry.failure.reset();
      entry.revision = state.revision;
      entry.stamp = stamp;
      entry.on_gpu = true;
      entry.texture = TextureHandle();
    }
    app.perf.gpu_drawn = true;
  }
  const gpu_canvas::CanvasStyle style = canvas_style(app.session.prefs.transparency_and_gamut);
  bool restyle = false;
  {
    const auto& renderer = *gc.render_state().renderer;
    std::shared_lock lock(renderer.lock);
    restyle = renderer.resources && !(renderer.resources->style == style);
  }
  if (restyle) gc.set_style(style);
  const bool shadow = drop_shadow(app, ctx, true);
  const std::uint8_t mode = sync_display_lut(app, document, display);
  std::optional<std::pair<float, float>> preview;
  if (auto hdr = app.session.color.hdr_preview(document)) preview = std::pair{hdr->exposure, hdr->gamma};
  const view_cmds::ViewOptions& options = app.state.view_options;
  gpu_canvas::CanvasCallback cb;
  cb.key = document.id;
  cb.doc_size = size;
  cb.center = xform.center;
  cb.view_key = Id::make("qv-canvas").with(static_cast<std::uint64_t>(index)).value;
  cb.zoom = xform.zoom;
  cb.angle = std::isfinite(xform.rotation) ? xform.rotation * 0.017453292f : 0.0f;
  cb.display = display.value_or(0);
  cb.preview = preview;
  cb.display_mode = mode;
  cb.shadow = shadow;
  cb.grid = options.extras && options.show.pixel_grid;
  gc.paint(painter, xform.rect, cb);
  app.perf.gpu_drawn = true;
  return true;
}

}  // namespace quorvantis::ui::canvas
