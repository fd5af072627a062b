#include "quorvantis/ui/app/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "quorvantis/compose/reduced.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/monitor_status.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"

namespace quorvantis::ui::canvas {

namespace {

// Cells of the transparency checkerboard, in points, and their colours.
constexpr float kCheckerCell = 8.0f;
constexpr Color32 kCheckerLight = Color32::from_rgb(204, 204, 204);
constexpr Color32 kCheckerDark = Color32::from_rgb(153, 153, 153);
// Large documents are first shown from a point-sampled copy at least this
// many times smaller (in pixels) than the document, which is that much
// cheaper to render; the full render follows on a thread of its own.
constexpr std::uint64_t kQuickRenderRatio = 4;

constexpr std::array<float, 22> kZoomLadder{0.01f, 0.02f, 0.03f,   0.05f, 0.0667f, 0.1f, 0.125f, 0.1667f,
                                            0.25f, 0.333f, 0.5f,   0.6667f, 1.0f,  2.0f, 3.0f,   4.0f,
                                            5.0f,  6.0f,   8.0f,   12.0f,  16.0f,  32.0f};

// The document shrunk to width x height as a picture; none when the render
// failed or was cancelled.
std::optional<ColorImage> render_picture(const doc::Document& document, std::uint32_t width, std::uint32_t height,
                                         const raster::interrupt::Hooks& hooks) {
  compose::Rect region{0, 0, static_cast<std::int32_t>(document.size.width),
                       static_cast<std::int32_t>(document.size.height)};
  auto buffer = compose::render_reduced_in_bands(document, region, width, height, std::nullopt, hooks);
  if (!buffer || buffer->pixels.empty()) return std::nullopt;
  compose::Rgba8Image rgba = buffer->to_rgba8();
  ColorImage img;
  img.width = rgba.width;
  img.height = rgba.height;
  img.rgba = std::move(rgba.bytes);
  img.premultiplied = false;
  return img;
}

TextureOptions picture_options() {
  TextureOptions opts;
  opts.magnification = TextureFilter::Nearest;
  opts.minification = TextureFilter::Linear;
  return opts;
}

// The rectangle an image of `image` pixels takes when fitted and centred.
Rect fit_rect(Vec2 image, Rect area) {
  if (!(image.x > 0.0f) || !(image.y > 0.0f) || !(area.width() > 0.0f) || !(area.height() > 0.0f))
    return Rect::from_min_size(area.center(), {});
  const float scale = std::min(area.width() / image.x, area.height() / image.y);
  return Rect::from_center_size(area.center(), image * scale);
}

void take_refined(Context& ctx, CanvasCache& cache) {
  if (!cache.refining) return;
  CanvasCache::Refining& r = *cache.refining;
  if (r.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ctx.request_repaint_after(0.02);
    return;
  }
  std::optional<ColorImage> img = r.result.get();
  if (img && cache.serial == r.serial && cache.width == r.width && cache.height == r.height) {
    cache.texture = ctx.load_texture("document", *img, picture_options());
    cache.full_quality = true;
  }
  cache.refining.reset();
}

void paint_checker(QuorvantisApp& app, Context& ctx, const Painter& painter, Rect rect) {
  if (!app.checkerboard) {
    ColorImage img;
    img.width = 2;
    img.height = 2;
    img.premultiplied = true;
    for (int i = 0; i < 4; ++i) {
      const Color32 c = (i == 0 || i == 3) ? kCheckerLight : kCheckerDark;
      img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
    }
    TextureOptions opts;
    opts.magnification = TextureFilter::Nearest;
    opts.minification = TextureFilter::Nearest;
    opts.wrap = TextureWrap::Repeat;
    app.checkerboard = ctx.load_texture("checkerboard", img, opts);
  }
  // One texel per cell, repeated from the rectangle's corner.
  const Vec2 cells = rect.size() / kCheckerCell / 2.0f;
  painter.image(app.checkerboard->id(), rect, Rect{{0, 0}, cells}, kWhite);
}

// Brings the cache's picture to the document's version and the size shown.
void refresh_picture(Context& ctx, CanvasCache& cache, const engine::DocState& state, std::uint32_t w,
                     std::uint32_t h) {
  take_refined(ctx, cache);
  if (cache.texture.valid() && cache.serial == state.serial() && cache.width == w && cache.height == h) return;
  if (cache.refining) {
    cache.refining->cancel->store(true);
    cache.refining.reset();
  }
  const doc::Document& document = *state.document();
  const std::uint64_t doc_pixels = std::uint64_t{document.size.width} * document.size.height;
  const bool quick = doc_pixels >= kQuickRenderRatio * w * h && compose::proxy::proxy_faithful(document);
  std::optional<ColorImage> img;
  if (quick) {
    const std::uint32_t factor = std::max(2u, std::min(document.size.width / w, document.size.height / h));
    const doc::Document proxy = compose::proxy::proxy_document(document, factor);
    img = render_picture(proxy, w, h, raster::interrupt::default_hooks());
  } else {
    img = render_picture(document, w, h, raster::interrupt::default_hooks());
  }
  if (!img) {
    cache.texture = TextureHandle();
    return;
  }
  cache.serial = state.serial();
  cache.width = w;
  cache.height = h;
  cache.texture = ctx.load_texture("document", *img, picture_options());
  cache.full_quality = !quick;
  if (!quick) return;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  engine::SharedDocument shared = state.document();
  auto work = [shared, w, h, cancel]() -> std::optional<ColorImage> {
    auto cancelled = [&] { return cancel->load(); };
    auto ignore = [](float) {};
    return render_picture(*shared, w, h, raster::interrupt::Hooks{cancelled, ignore});
  };
  cache.refining = CanvasCache::Refining{state.serial(), w, h, cancel, std::async(std::launch::async, std::move(work))};
  ctx.request_repaint_after(0.02);
}

}  // namespace

CanvasCache::~CanvasCache() {
  if (!refining) return;
  refining->cancel->store(true);
  if (refining->result.valid()) refining->result.wait();
}

float zoom_step(float zoom, int direction) {
  const float moved = zoom * (direction > 0 ? 1.001f : 0.999f);
  if (direction > 0) {
    for (float step : kZoomLadder)
      if (step > moved) return step;
    return kZoomLadder.back();
  }
  for (auto it = kZoomLadder.rbegin(); it != kZoomLadder.rend(); ++it)
    if (*it < moved) return *it;
  return kZoomLadder.front();
}

void document_area(QuorvantisApp& app, Region& region) {
  Context& ctx = region.ctx();
  const Rect area = region.max_rect();
  app.document_area = area;
  app.drop_areas.tab_strip.reset();
  app.drop_areas.tabs.clear();
  app.drop_areas.canvas.reset();
  const engine::DocState* state = app.session.active_state();
  if (!state) {
    if (app.opening.empty())
      region.painter().text(area.center(), Align2::center_center(),
                            i18n::t("Open an image: ambrelune FILE, or drop it here"),
                            ctx.style().font(TextStyle::body()), Tokens::get(ctx).text_secondary);
    return;
  }
  app.drop_areas.canvas = area;
  monitor_status::check_window(app, ctx);
  const doc::Document& document = *state->document();
  const Rect rect = fit_rect({static_cast<float>(document.size.width), static_cast<float>(document.size.height)}, area);
  if (!rect.is_positive()) return;
  // The compositor never enlarges: small documents are drawn scaled up.
  const float ppp = ctx.pixels_per_point();
  auto px = [&](float v, std::uint32_t limit) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(v * ppp)), 1u, std::max(limit, 1u));
  };
  CanvasCache& cache = app.canvas_caches[{document.id, 0}];
  refresh_picture(ctx, cache, *state, px(rect.width(), document.size.width), px(rect.height(), document.size.height));
  if (!cache.texture.valid()) return;
  const Painter painter = region.painter();
  paint_checker(app, ctx, painter, rect);
  painter.image(cache.texture.id(), rect, Rect{{0, 0}, {1, 1}}, kWhite);
}

void extra_windows(QuorvantisApp&, Context&) {}

void retain_gpu_documents(QuorvantisApp&) {}

}  // namespace quorvantis::ui::canvas

namespace quorvantis::ui::work_area {
void fit_window(Context&) {}
}  // namespace quorvantis::ui::work_area
