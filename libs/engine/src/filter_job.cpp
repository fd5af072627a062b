// The filter job: the handler behind every filter row reads the parameters
// and picks the target on the dispatching thread, filters a private copy of
// the document on the job's thread (with progress and cancellation), and
// installs the copy as one history step on the session's thread. Also the
// filtering of loose surfaces for smart filters.

#include <cstring>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/algo/apply.h"
#include "quorvantis/algo/kernel.h"
#include "quorvantis/base/par.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/adjust_cmds.h"
#include "quorvantis/engine/adjust_params.h"
#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/job_run.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/pixels.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

using json = base::json::Value;
using geom::Rect;

namespace filters {

namespace {

// What the worker hands back to the completion.
struct Filtered {
  std::shared_ptr<doc::Document> document;
  algo::FilterParams applied;
};

struct Job {
  std::string label;
  std::string id;
  json params;        // the working parameters
  json smart_params;  // without "__kind"
  algo::FilterParams filter;
  doc::LayerId target;
};

// The union of the canvas and the content; either alone when the other is
// empty.
Rect limit_of(const Rect& canvas, const Rect& content) {
  if (canvas.is_empty()) return content;
  if (content.is_empty()) return canvas;
  return canvas.union_(content);
}

EngineError engine_error(const algo::FilterError& e, const JobCtx& ctx) {
  // Only the job's own cancel flag reports a cancellation; every other
  // absent result is a failure the user must see.
  if (e.is_cancelled() && ctx.cancelled()) return EngineError::Cancelled{};
  return failed(e.is_cancelled() ? std::string("the filter stopped before it finished") : e.message);
}

struct Frame {
  Rect frame;
  std::optional<raster::Surface> selection;
  std::optional<Rect> selection_bounds;
};

Frame frame_of(const doc::Document& d) {
  Frame f;
  const Rect canvas{0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)};
  f.frame = canvas;
  if (d.selection) {
    f.selection = *d.selection;
    f.selection_bounds = compose::bounds::content_bounds(*f.selection);
    if (!f.selection_bounds->is_empty()) f.frame = *f.selection_bounds;
  }
  return f;
}

std::expected<raster::Surface, EngineError> filter_surface(const raster::Surface& src, const Job& job,
                                                           const algo::FilterParams& params, const Frame& fr,
                                                           const Rect& canvas, const JobCtx& ctx) {
  const Rect content = compose::bounds::content_bounds(src);
  const Rect area = algo::output_area(params, content, fr.frame, fr.selection_bounds);
  const Rect limit = limit_of(canvas, content);
  ctx.progress(0.0f, job.label);
  const JobStage stage(ctx, 0.0f, 1.0f);
  auto out = algo::apply_in_with(src, params, area, fr.frame, fr.selection ? &*fr.selection : nullptr, limit,
                                 stage.hooks());
  if (!out) return std::unexpected(engine_error(out.error(), ctx));
  return std::move(*out);
}

std::expected<Filtered, EngineError> work(const ops::SharedDocument& snapshot, const Job& job, const JobCtx& ctx) {
  auto copy = std::make_shared<doc::Document>(*snapshot);
  doc::Document& d = *copy;
  const Frame fr = frame_of(d);
  const Rect canvas{0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)};
  algo::FilterParams params = job.filter.clone();

  // The layer mask, the quick mask or an alpha channel: no lock applies.
  raster::Surface* channel = nullptr;
  if (commands::is_mask_target(job.params)) {
    doc::Layer* layer = d.layer_mut(job.target);
    if (!layer) return std::unexpected(EngineError::NoSuchLayer{job.target});
    if (!layer->mask) return std::unexpected(failed("layer has no mask"));
    channel = &layer->mask->surface;
  } else {
    auto s = channel_cmds::channel_surface_for_filter(d, job.params);
    if (!s) return std::unexpected(std::move(s.error()));
    channel = *s;
  }
  if (channel) {
    auto out = filter_surface(*channel, job, params, fr, canvas, ctx);
    if (!out) return std::unexpected(std::move(out.error()));
    *channel = std::move(*out);
    return Filtered{std::move(copy), std::move(params)};
  }

  const bool to_alpha = std::holds_alternative<algo::filters::ColorToAlpha>(params.filter);
  if (to_alpha) commands::background_to_layer_for_mask(d.layers, job.target);
  const auto path = d.path_of(job.target);
  if (!path) return std::unexpected(EngineError::NoSuchLayer{job.target});
  doc::Layer* layer = d.layer_mut(job.target);
  const doc::Locks locks = d.locks_at(*path);
  if (locks.pixels || locks.all)
    return std::unexpected(
        failed(fmt::format("Could not complete your request because the layer \"{}\" is locked", layer->name)));
  if (locks.transparency && to_alpha && layer->kind() == doc::ContentKind::Raster)
    return std::unexpected(failed(fmt::format(
        "Could not complete your request because the transparency of layer \"{}\" is locked", layer->name)));
  if (auto* lens = std::get_if<algo::filters::LensBlur>(&params.filter);
      lens && lens->depth == algo::params_ext::DepthSource::LayerMask && !lens->depthMap && layer->mask) {
    auto depth = algo::image::Image::read(layer->mask->surface, fr.frame);
    if (!depth) return std::unexpected(failed("not enough memory for the depth map"));
    lens->depthMap = std::make_shared<const algo::image::Image>(std::move(*depth));
  }

  if (auto* pixels = std::get_if<raster::Surface>(&layer->content)) {
    std::optional<raster::Surface> before;
    if (locks.transparency) before = *pixels;
    auto out = filter_surface(*pixels, job, params, fr, canvas, ctx);
    if (!out) return std::unexpected(std::move(out.error()));
    *pixels = std::move(*out);
    if (before) keep_alpha(*before, *pixels);
    return Filtered{std::move(copy), std::move(params)};
  }
  if (layer->kind() == doc::ContentKind::Smart) {
    const doc::SmartFilter sf{job.id, base::JsonValue(job.smart_params), color::blend::BlendMode::Normal, 1.0f, true};
    if (auto r = smart_cmds::add_smart_filter(d, job.target, sf, fr.selection ? &*fr.selection : nullptr); !r)
      return std::unexpected(std::move(r.error()));
    return Filtered{std::move(copy), std::move(params)};
  }
  return std::unexpected(failed("not a pixel layer"));
}

Reply complete(Session& s, const Job& job, std::optional<doc::LayerId> active, Filtered done) {
  if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto r = s.edit(job.label, [&](doc::Document& d, std::optional<doc::LayerId>& a) -> std::expected<void, EngineError> {
    d = std::move(*done.document);
    a = active;
    return {};
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json{{"layer", job.target.value}, {"filter", done.applied.serialize()}};
}

bool uses_colours(std::string_view id) {
  return id == "filter.pixelate.pointillize" || id == "filter.render.fibers" || id == "filter.stylize.tiles" ||
         id == "filter.filterGallery";
}

json colour_json(const std::array<float, 4>& c) { return json::array({c[0], c[1], c[2], c[3]}); }

}  // namespace

bool kernel_built(const algo::FilterParams& params) {
  algo::image::Image probe;
  probe.rect = Rect{0, 0, 1, 1};
  probe.channels = 4;
  probe.data = {0.5f, 0.5f, 0.5f, 1.0f};
  const algo::KernelContext ctx{probe.rect, color::ColorMode::Rgb, true};
  return !algo::kernel(params, probe, probe.rect, ctx).empty();
}

Reply run_filter(Session& session, std::string_view id, const json& params) {
  Job job;
  job.id = std::string(id);
  job.params = params.is_object() ? params : json::object();
  if (uses_colours(id)) {
    if (!job.params.contains("foreground")) job.params["foreground"] = colour_json(session.tools.foreground);
    if (!job.params.contains("background")) job.params["background"] = colour_json(session.tools.background);
  }
  auto filter = params_for(id, job.params);
  if (!filter) return std::unexpected(failed(fmt::format("unknown filter {}", id)));
  if (auto* dis = std::get_if<algo::filters::Displace>(&filter->filter); dis && !dis->map) {
    auto map = filters_ext::resolve(session, job.params);
    if (!map) return std::unexpected(std::move(map.error()));
    dis->map = std::move(*map);
  }
  auto target = commands::layer_param(session, job.params);
  if (!target) return std::unexpected(std::move(target.error()));
  job.target = *target;
  if (auto pr = preset(id)) {
    job.label = std::string(pr->first);
  } else {
    job.label = std::string(filter->label());
  }
  job.smart_params = job.params;
  job.smart_params.erase("__kind");
  job.filter = std::move(*filter);

  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  ops::SharedDocument snapshot = st->document();
  const std::optional<doc::LayerId> active = st->active;
  auto shared = std::make_shared<const Job>(std::move(job));
  const std::string label = shared->label;
  return jobs::run(
      session, label, true,
      [snapshot = std::move(snapshot), shared](JobCtx& ctx) { return work(snapshot, *shared, ctx); },
      [shared, active](Session& s, Filtered done) { return complete(s, *shared, active, std::move(done)); });
}

void keep_alpha(const raster::Surface& before, raster::Surface& after) {
  const color::PixelFormat& format = after.format();
  if (!(before.format() == format) || !format.alpha) return;
  std::vector<geom::TileCoord> coords;
  for (const auto& [c, tile] : after.tiles()) {
    auto it = before.tiles().find(c);
    if (it == before.tiles().end() || it->second != tile) coords.push_back(c);
  }
  for (const auto& [c, tile] : before.tiles())
    if (!after.tiles().contains(c)) coords.push_back(c);
  // The alpha sample is copied byte for byte: exact in every sample type.
  // Tiles are made writable here, then patched in parallel.
  const std::size_t pixel = format.pixel_bytes();
  const std::size_t sample = color::bytes(format.sample);
  const std::size_t alpha_at = pixel - sample;
  std::vector<std::span<std::uint8_t>> dst;
  std::vector<std::span<const std::uint8_t>> src;
  dst.reserve(coords.size());
  src.reserve(coords.size());
  for (const geom::TileCoord& c : coords) {
    const raster::Tile* old = before.find_tile(c);
    src.push_back(old ? old->data() : std::span<const std::uint8_t>());
    dst.push_back(after.tile_mut(c));
  }
  const std::span<const std::uint8_t> fallback = before.default_bytes();
  base::par::for_each_index(coords.size(), [&](std::size_t i) {
    const std::span<std::uint8_t> d = dst[i];
    const std::span<const std::uint8_t> s = src[i];
    for (std::size_t p = 0; p + pixel <= d.size(); p += pixel) {
      const std::uint8_t* from = s.size() >= p + pixel ? s.data() + p + alpha_at : fallback.data() + alpha_at;
      std::memcpy(d.data() + p + alpha_at, from, sample);
    }
  });
  after.prune();
}

std::optional<raster::Surface> apply_filter_to_surface(std::string_view id, const json& params,
                                                       const raster::Surface& surface, const Rect& frame,
                                                       const raster::Surface* selection, const Rect& canvas) {
  // The distortion, lens and plug-in families come first once they exist;
  // none of them answers today.
  constexpr std::string_view kAdjust = "image.adjustments.";
  if (id.size() >= kAdjust.size() && id.starts_with(kAdjust)) {
    const std::string_view kind = id.substr(kAdjust.size());
    raster::Surface copy = surface;
    const color::ColorMode mode = surface.format().mode;
    if (kind == "shadowsHighlights") {
      adjust_cmds::process_surface(copy, nullptr,
                                   adjust_cmds::shadows_highlights_op(adjust_cmds::shadows_highlights_params(params)));
    } else {
      auto adjustment = adjust_params::from_params(kind, params, nullptr, mode);
      if (!adjustment) return std::nullopt;
      pixels::adjust_surface(copy, *adjustment, nullptr, mode);
    }
    copy.prune();
    return copy;
  }
  auto filter = params_for(id, params);
  if (!filter) return std::nullopt;
  std::optional<Rect> selection_bounds;
  if (selection) selection_bounds = compose::bounds::content_bounds(*selection);
  const Rect content = compose::bounds::content_bounds(surface);
  const Rect area = algo::output_area(*filter, content, frame, selection_bounds);
  auto out = algo::apply_in(surface, *filter, area, frame, selection, limit_of(canvas, content));
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace filters

namespace smart_cmds {

std::expected<void, EngineError> add_smart_filter(doc::Document&, doc::LayerId, const doc::SmartFilter&,
                                                  const raster::Surface*) {
  return std::unexpected(
      failed("the smart object's contents are unavailable (missing linked file?), so it can't be re-rendered"));
}

}  // namespace smart_cmds
}  // namespace quorvantis::engine
