#include "first_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "quorvantis/base/json.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/ui/region.h"

namespace quorvantis::app {

namespace {

// Cells of the transparency checkerboard, in points.
constexpr float kCheckerCell = 8.0f;
constexpr ui::Color32 kCheckerLight = ui::Color32::from_rgb(204, 204, 204);
constexpr ui::Color32 kCheckerDark = ui::Color32::from_rgb(153, 153, 153);
constexpr ui::Color32 kBackdrop = ui::Color32::from_rgb(40, 40, 40);
// Space kept around the image.
constexpr float kMargin = 0.0f;

}  // namespace

ui::Id last_folder_id() { return ui::Id::make("ambrelune.last-open-folder"); }

ui::Rect fit_rect(ui::Vec2 image, ui::Rect area) {
  if (!(image.x > 0.0f) || !(image.y > 0.0f) || !(area.width() > 0.0f) || !(area.height() > 0.0f))
    return ui::Rect::from_min_size(area.center(), {});
  float scale = std::min(area.width() / image.x, area.height() / image.y);
  return ui::Rect::from_center_size(area.center(), image * scale);
}

namespace {

// The document shrunk to width x height, as a picture for a texture; none
// when the render failed or was cancelled.
std::optional<ui::ColorImage> render_picture(const doc::Document& document, std::uint32_t width, std::uint32_t height,
                                             const raster::interrupt::Hooks& hooks) {
  compose::Rect region{0, 0, static_cast<std::int32_t>(document.size.width),
                       static_cast<std::int32_t>(document.size.height)};
  auto buffer = compose::render_reduced_in_bands(document, region, width, height, std::nullopt, hooks);
  if (!buffer || buffer->pixels.empty()) return std::nullopt;
  compose::Rgba8Image rgba = buffer->to_rgba8();
  ui::ColorImage img;
  img.width = rgba.width;
  img.height = rgba.height;
  img.rgba = std::move(rgba.bytes);
  img.premultiplied = false;
  return img;
}

// Large documents are first shown from a point-sampled proxy, which is
// several times cheaper; the full render follows.
constexpr std::uint64_t kQuickRenderRatio = 4;

ui::TextureOptions picture_options() {
  ui::TextureOptions opts;
  opts.magnification = ui::TextureFilter::Nearest;
  opts.minification = ui::TextureFilter::Linear;
  return opts;
}

}  // namespace

FirstWindow::FirstWindow(FirstWindowOptions options) : options_(std::move(options)) {}

FirstWindow::~FirstWindow() {
  stop_refining();
  for (auto& f : retired_) f.wait();
}

void FirstWindow::stop_refining() {
  if (!refining_) return;
  refining_->cancel->store(true);
  retired_.push_back(std::move(refining_->result));
  refining_.reset();
}

void FirstWindow::take_refined(ui::Context& ctx) {
  std::erase_if(retired_, [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  if (!refining_) return;
  if (refining_->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ctx.request_repaint_after(0.02);
    return;
  }
  std::optional<ui::ColorImage> img = refining_->result.get();
  if (img && shown_ && shown_->serial == refining_->serial && shown_->width == refining_->width &&
      shown_->height == refining_->height) {
    shown_->texture = ctx.load_texture("document", *img, picture_options());
    shown_->full_quality = true;
  }
  refining_.reset();
}

void FirstWindow::report(const std::string& path, const std::string& reason) {
  std::string line = "Couldn't open " + path + ": " + reason;
  std::fprintf(stderr, "%s\n", line.c_str());
  reports_.push_back(std::move(line));
}

void FirstWindow::open(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    std::string name = std::filesystem::path(path).filename().string();
    auto started = session_.start_open(name, engine::OpenSource::file(path));
    if (!started) {
      report(path, started.error().message());
      continue;
    }
    if (auto job = started->job()) pending_[*job] = Opening{path, next_order_++};
  }
}

void FirstWindow::poll(ui::Context& ctx) {
  if (pending_.empty()) return;
  for (auto& ev : session_.poll_jobs()) {
    auto it = pending_.find(ev.id);
    if (it == pending_.end()) continue;
    if (const auto* failed = std::get_if<engine::JobOutcome::Failed>(&ev.outcome.value)) {
      report(it->second.path, failed->message);
    } else if (const auto* done = std::get_if<engine::JobOutcome::Done>(&ev.outcome.value)) {
      // The reply names the document by its place when it was added.
      const base::json::Value& reply = done->reply.get();
      auto at = reply.find("document");
      if (at != reply.end() && at->is_number_unsigned() && at->get<std::size_t>() < session_.docs.size())
        if (const auto& document = session_.docs[at->get<std::size_t>()].document())
          opened_[it->second.order] = Opened{document->id, it->second.path};
    }
    pending_.erase(it);
  }
  if (pending_.empty()) activate_last_opened(ctx);
  // Jobs answer on their own threads; look again shortly.
  if (!pending_.empty()) ctx.request_repaint_after(0.01);
}

void FirstWindow::activate_last_opened(ui::Context& ctx) {
  if (opened_.empty()) return;
  Opened last_opened = opened_.rbegin()->second;
  doc::DocId last = last_opened.id;
  opened_.clear();
  // The next session's open dialog starts where this file was.
  std::filesystem::path folder = std::filesystem::absolute(last_opened.path).parent_path();
  ctx.memory().saved.insert(last_folder_id(), folder.string());
  for (std::size_t i = 0; i < session_.docs.size(); ++i) {
    const auto& document = session_.docs[i].document();
    if (!document || !(document->id == last) || session_.active == i) continue;
    base::json::Value params = base::json::Value::object();
    params["document"] = i;
    session_.dispatch("document.activate", params, true);
  }
}

void FirstWindow::paint_checker(ui::Context& ctx, const ui::Painter& painter, ui::Rect rect) {
  if (!checker_.valid()) {
    ui::ColorImage img;
    img.width = 2;
    img.height = 2;
    img.premultiplied = true;
    for (int i = 0; i < 4; ++i) {
      ui::Color32 c = (i == 0 || i == 3) ? kCheckerLight : kCheckerDark;
      img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
    }
    ui::TextureOptions opts;
    opts.magnification = ui::TextureFilter::Nearest;
    opts.minification = ui::TextureFilter::Nearest;
    opts.wrap = ui::TextureWrap::Repeat;
    checker_ = ctx.load_texture("checkerboard", img, opts);
  }
  // One texel per cell, repeated from the rectangle's corner.
  ui::Vec2 cells = rect.size() / kCheckerCell / 2.0f;
  painter.image(checker_.id(), rect, ui::Rect{{0, 0}, cells}, ui::kWhite);
}

void FirstWindow::show_document(ui::Context& ctx, const ui::Painter& painter, ui::Rect area) {
  const engine::DocState* state = session_.active_state();
  image_rect_.reset();
  if (!state || !state->document()) return;
  const doc::Document& document = *state->document();
  ui::Vec2 size{static_cast<float>(document.size.width), static_cast<float>(document.size.height)};
  ui::Rect rect = fit_rect(size, area);
  if (!rect.is_positive()) return;
  float ppp = ctx.pixels_per_point();
  // The compositor never enlarges: small images are drawn scaled up.
  auto px = [&](float v, std::uint32_t limit) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(v * ppp)), 1u, std::max(limit, 1u));
  };
  std::uint32_t w = px(rect.width(), document.size.width);
  std::uint32_t h = px(rect.height(), document.size.height);
  take_refined(ctx);
  if (!shown_ || shown_->serial != state->serial() || shown_->width != w || shown_->height != h) {
    stop_refining();
    std::uint64_t doc_pixels = std::uint64_t{document.size.width} * document.size.height;
    bool quick = doc_pixels >= kQuickRenderRatio * w * h && compose::proxy::proxy_faithful(document);
    std::optional<ui::ColorImage> img;
    if (quick) {
      std::uint32_t factor = std::max(2u, std::min(document.size.width / w, document.size.height / h));
      doc::Document proxy = compose::proxy::proxy_document(document, factor);
      img = render_picture(proxy, w, h, raster::interrupt::default_hooks());
    } else {
      img = render_picture(document, w, h, raster::interrupt::default_hooks());
    }
    if (!img) {
      shown_.reset();
      return;
    }
    shown_ = Shown{state->serial(), w, h, ctx.load_texture("document", *img, picture_options()), !quick};
    if (quick) {
      auto cancel = std::make_shared<std::atomic<bool>>(false);
      engine::SharedDocument shared = state->document();
      auto work = [shared, w, h, cancel]() -> std::optional<ui::ColorImage> {
        auto cancelled = [&] { return cancel->load(); };
        auto ignore = [](float) {};
        raster::interrupt::Hooks hooks{cancelled, ignore};
        return render_picture(*shared, w, h, hooks);
      };
      refining_ = Refining{state->serial(), w, h, cancel, std::async(std::launch::async, std::move(work))};
      ctx.request_repaint_after(0.02);
    }
  }
  paint_checker(ctx, painter, rect);
  painter.image(shown_->texture.id(), rect, ui::Rect{{0, 0}, {1, 1}}, ui::kWhite);
  image_rect_ = rect;
}

void FirstWindow::take_screenshot(ui::Context& ctx) {
  if (!options_.screenshot_path) return;
  for (const auto& ev : ctx.input().events()) {
    const auto* shot = std::get_if<ui::ScreenshotEvent>(&ev);
    if (!shot || !shot->image) continue;
    const ui::ColorImage& img = *shot->image;
    auto image = codecs::Image::from_raw(img.width, img.height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                         img.rgba);
    if (image) {
      auto png = codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgba, {});
      if (png) {
        std::ofstream out(*options_.screenshot_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      }
    }
    wants_close_ = true;
  }
  // Once the image is on screen and nothing is loading, ask for the picture.
  if (!screenshot_requested_ && image_rect_ && pending_.empty() && shown_ && shown_->full_quality) {
    ctx.request_screenshot();
    screenshot_requested_ = true;
  }
}

void FirstWindow::update(ui::Context& ctx) {
  poll(ctx);
  std::vector<std::string> dropped = ctx.input().dropped_files();
  if (!dropped.empty()) open(dropped);
  ui::central_panel(
      ctx,
      [&](ui::Region& region) {
        ui::Rect area = region.max_rect().shrink(kMargin);
        show_document(ctx, region.painter(), area);
        if (!image_rect_ && pending_.empty() && !session_.active_state())
          region.painter().text(area.center(), ui::Align2::center_center(),
                                "Open an image: ambrelune FILE, or drop it here",
                                ctx.style().font(ui::TextStyle::body()), ctx.style().visuals.text_color());
      },
      kBackdrop);
  take_screenshot(ctx);
}

}  // namespace quorvantis::app
