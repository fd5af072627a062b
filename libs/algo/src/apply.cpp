#include "quorvantis/algo/apply.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "quorvantis/algo/blur.h"
#include "quorvantis/algo/blur2.h"
#include "quorvantis/algo/kernel.h"
#include "quorvantis/algo/motion_fft.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/par.h"

namespace quorvantis::algo {

namespace {

using raster::Surface;
namespace f = filters;

constexpr float kWorking = 0.98f;  // progress while the result is not complete
constexpr std::uint64_t kFftMinPixels = 4096;

Rect grown(const Rect& r, std::int32_t d) {
  return {base::sat_sub(r.x0, d), base::sat_sub(r.y0, d), base::sat_add(r.x1, d), base::sat_add(r.y1, d)};
}

// Progress that only rises, whichever worker reports first.
class Progress {
 public:
  explicit Progress(const FilterHooks& hooks) : hooks_(hooks) {}
  void report(float p) {
    if (!std::isfinite(p)) return;
    p = std::min(p, 1.0f);
    std::lock_guard lock(mutex_);
    if (p <= last_) return;
    last_ = p;
    hooks_.progress(p);
  }
  void done() { report(1.0f); }

 private:
  const FilterHooks& hooks_;
  std::mutex mutex_;
  float last_ = -1.0f;
};

void trace_route(const RunTrace* trace, Route r) {
  if (trace && trace->route) trace->route(r);
}

std::string tile_text(const Rect& t) {
  return fmt::format("the {} x {} tile at ({}, {})", t.width(), t.height(), t.x0, t.y0);
}

FilterError shortage(const FilterParams& params, const base::MemoryShortage& s) {
  return FilterError::failed(fmt::format("{} {}", params.label(), s.message()));
}

FilterError wrong_length(const FilterParams& params, const Rect& tile, std::size_t got, std::uint64_t want) {
  if (got == 0)
    return FilterError::failed(fmt::format("{} produced no pixels for {}", params.label(), tile_text(tile)));
  return FilterError::failed(
      fmt::format("{} produced {} samples for {}; {} were expected", params.label(), got, tile_text(tile), want));
}

// The bytes one tile holds while it is computed: its source image (unless
// the whole source is shared), the kernel's working tables and its result.
std::uint64_t tile_bytes(const FilterParams& params, std::int32_t edge, const Reach& reach, std::size_t channels) {
  using base::mul_sat;
  const Rect tile{0, 0, edge, edge};
  const Rect source = reach.whole ? tile : grown(tile, reach.halo);
  const std::uint64_t c = channels;
  const std::uint64_t src_px = source.area(), out_px = tile.area();
  const std::uint64_t image = reach.whole ? 0 : mul_sat(mul_sat(src_px, c), 4);
  const std::uint64_t result = mul_sat(mul_sat(out_px, c), 4);
  const std::uint64_t window = mul_sat(mul_sat(src_px, c), 4);
  std::uint64_t work = 0;
  switch (params.index()) {
    case 48:  // Shape Blur: prefix table, row sums and result
      return image + shape_blur::Prepared::working_bytes(source, tile, channels);
    case 47:  // Lens Blur: premultiplied window and prefix table
      work = window + mul_sat(mul_sat(mul_sat(source.width() + 1, source.height()), c), 8);
      break;
    case 45:  // Reduce Noise: about eleven planes of floats
      work = mul_sat(src_px, 44);
      break;
    case 49:
    case 50:
    case 51:  // the blur gallery's levels: window, one blurred copy, sums
      work = mul_sat(window, 2) + mul_sat(out_px, 4 * c + 12);
      break;
    case 3:  // Radial Blur reads the shared source only
      work = 0;
      break;
    default:  // a copy of the window and a pass buffer
      work = mul_sat(window, 2);
      break;
  }
  return image + work + result;
}

struct Run {
  const Surface& src;
  const FilterParams& params;
  const Rect& region;
  const Rect& bounds;
  const Surface* selection;
  std::int32_t edge;
  const std::optional<Rect>& clip;
  const FilterHooks& hooks;
  const RunTrace* trace;
  std::size_t channels;
  KernelContext ctx;
  // Shared by the routes, so that a fallback never reports less.
  Progress& progress;
};

std::expected<image::Image, base::MemoryShortage> read_source(const Run& run, const Rect& want) {
  if (run.clip) return image::Image::read_clamped(run.src, want, *run.clip);
  return image::Image::read(run.src, want);
}

// ---- general route ----

FilterResult general_route(const Run& run) {
  trace_route(run.trace, Route::General);
  const auto* shape = std::get_if<f::ShapeBlur>(&run.params.filter);
  const std::int32_t edge = shape ? std::clamp(run.edge, 1, 2048) : std::max(run.edge, 1);
  const Reach reach = run_reach(run.params, run.bounds);
  const std::size_t n = run.channels;

  std::optional<image::Image> whole;
  if (reach.whole) {
    const Rect r = run.bounds.is_empty() ? run.region : run.region.union_(run.bounds);
    auto img = image::Image::read(run.src, r);
    if (!img) return std::unexpected(shortage(run.params, img.error()));
    whole = std::move(*img);
  }
  std::optional<shape_blur::Prepared> prepared;
  if (shape) {
    if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
    prepared = shape_blur::Prepared::create(shape->shape, shape->radius);
  }

  const std::vector<Rect> tiles = tiles_of(run.region, edge);
  const std::uint64_t per_tile = std::max<std::uint64_t>(tile_bytes(run.params, edge, reach, n), 1);
  const std::size_t batch = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(kBatchBudget / per_tile, 1, std::max<std::size_t>(base::par::thread_count(), 1)));

  Surface result = run.src;
  Progress& progress = run.progress;
  std::atomic<std::size_t> finished{0};
  struct TileOut {
    std::vector<float> samples;
    std::optional<base::MemoryShortage> shortage;
    bool stopped = false;
  };
  std::vector<TileOut> outs;
  for (std::size_t first = 0; first < tiles.size(); first += batch) {
    if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
    const std::size_t count = std::min(batch, tiles.size() - first);
    if (run.trace && run.trace->batch) run.trace->batch(BatchInfo{count, base::mul_sat(per_tile, count)});
    outs.assign(count, TileOut{});
    base::par::for_each_index(count, [&](std::size_t k) {
      TileOut& out = outs[k];
      const Rect& tile = tiles[first + k];
      if (run.hooks.cancelled()) {
        out.stopped = true;
        return;
      }
      std::optional<image::Image> own;
      const image::Image* img = whole ? &*whole : nullptr;
      if (!img) {
        auto read = read_source(run, grown(tile, reach.halo));
        if (!read) {
          out.shortage = read.error();
          return;
        }
        own = std::move(*read);
        img = &*own;
      }
      if (prepared) {
        auto s = prepared->checked_run(*img, tile, run.ctx.alpha);
        if (s) out.samples = std::move(*s);
      } else {
        out.samples = kernel(run.params, *img, tile, run.ctx);
      }
      if (run.selection && out.samples.size() == tile.area() * n)
        mix_selection(out.samples, tile, *run.selection, *img);
      const std::size_t done = finished.fetch_add(1) + 1;
      progress.report(static_cast<float>(done) * kWorking / static_cast<float>(std::max<std::size_t>(tiles.size(), 1)));
    });
    const bool stopped = std::any_of(outs.begin(), outs.end(), [](const TileOut& o) { return o.stopped; });
    if (stopped || run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
    for (std::size_t k = 0; k < count; ++k) {
      const Rect& tile = tiles[first + k];
      if (outs[k].shortage) return std::unexpected(shortage(run.params, *outs[k].shortage));
      const std::uint64_t want = tile.area() * n;
      if (outs[k].samples.size() != want)
        return std::unexpected(wrong_length(run.params, tile, outs[k].samples.size(), want));
    }
    for (std::size_t k = 0; k < count; ++k) result.write_region(tiles[first + k], outs[k].samples);
  }
  result.prune();
  progress.done();
  return result;
}

// ---- box route ----

FilterResult box_route(const Run& run, const std::vector<std::uint64_t>& widths) {
  trace_route(run.trace, Route::Box);
  const std::size_t n = run.channels;
  std::uint64_t r = 0;
  for (std::uint64_t w : widths) r = std::min<std::uint64_t>(r + (w >> 1), INT32_MAX);
  Rect source = grown(run.region, static_cast<std::int32_t>(r));
  if (run.clip) {
    const Rect cut = source.intersect(*run.clip);
    if (!cut.is_empty()) source = cut;
  }
  const std::uint64_t per_column =
      std::max<std::uint64_t>(base::mul_sat(base::mul_sat(run.region.height() + source.height(), n), 4), 1);
  const std::uint64_t band = std::max<std::uint64_t>(64, kBatchBudget / per_column) / 64 * 64;
  const std::int64_t band_width = static_cast<std::int64_t>(std::min<std::uint64_t>(band, INT32_MAX / 2));
  const std::int64_t bands = (run.region.width() + band_width - 1) / band_width;

  const auto row_source = [&](const Rect& row, std::vector<float>& into) {
    return run.src.read_region_into(row, into);
  };
  std::vector<float> default_pixel = run.src.default_pixel();
  Surface result = run.src;
  Progress& progress = run.progress;
  for (std::int64_t b = 0; b < bands; ++b) {
    const auto x0 = static_cast<std::int32_t>(run.region.x0 + b * band_width);
    const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x0} + band_width, run.region.x1));
    const Rect target{x0, run.region.y0, x1, run.region.y1};
    auto strips = blur::box_blur(source, row_source, target, n, run.ctx.alpha, widths, run.hooks);
    if (!strips) return std::unexpected(strips.error());

    // Strips of one 256-pixel tile column form a group, written into a
    // private surface that starts from the result's tiles there.
    struct Group {
      std::int32_t column;      // tile column
      std::size_t first, last;  // strips [first, last)
      Rect box;
      Surface surface;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < strips->size(); ++i) {
      const Rect& s = (*strips)[i].rect;
      if (groups.empty() || groups.back().column != (s.x0 >> 8))
        groups.push_back({s.x0 >> 8, i, i, Rect{}, Surface::with_default(run.src.format(), default_pixel)});
      Group& g = groups.back();
      g.last = i + 1;
      if (!s.is_empty()) g.box = g.box.union_(s);
    }
    for (Group& g : groups)
      for (const geom::TileCoord c : g.box.tiles()) {
        const auto it = result.tiles().find(c);
        if (it != result.tiles().end()) g.surface.insert_tile(c, it->second);
      }
    std::atomic<bool> failed{false};
    base::MemoryShortage lack;
    base::par::for_each_index(groups.size(), [&](std::size_t gi) {
      Group& g = groups[gi];
      for (std::size_t i = g.first; i < g.last; ++i) {
        blur::Strip& s = (*strips)[i];
        if (s.rect.is_empty()) continue;
        if (run.selection) {
          auto unfiltered = image::Image::read(run.src, s.rect);
          if (!unfiltered) {
            if (!failed.exchange(true)) lack = unfiltered.error();
            return;
          }
          mix_selection(s.samples, s.rect, *run.selection, *unfiltered);
        }
        g.surface.write_region(s.rect, s.samples);
      }
    });
    if (failed) return std::unexpected(shortage(run.params, lack));
    for (Group& g : groups) {
      if (g.box.is_empty()) continue;
      for (auto& [c, tile] : g.surface.take_tiles(g.box)) result.insert_tile(c, std::move(tile));
    }
    progress.report(static_cast<float>(b + 1) * kWorking / static_cast<float>(bands));
  }
  result.prune();
  progress.done();
  return result;
}

// ---- transform route ----

// The transform route's result; none asks for the general route.
std::optional<FilterResult> fft_route(const Run& run, const f::MotionBlur& p) {
  using namespace blur::motion_fft;
  namespace apply_m = blur::motion_apply;
  if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
  if (!apply_m::valid_rect(run.region) || !apply_m::valid_rect(run.bounds)) return std::nullopt;
  if (run.clip && (!apply_m::valid_rect(*run.clip) || !run.clip->contains_rect(run.region))) return std::nullopt;
  if (run.edge < 0 || run.region.area() < kFftMinPixels) return std::nullopt;
  const std::size_t n = run.channels;
  const std::size_t threads = base::par::thread_count();

  std::int64_t side = std::clamp<std::int64_t>(run.edge, 64, 512);
  const std::int64_t shorter = std::min(run.region.width(), run.region.height());
  while (side > shorter && side > 64) side = std::max<std::int64_t>(side / 2, 64);
  const auto b = static_cast<std::size_t>(side);
  if (worthwhile(b, run.region, run.edge, n, threads, p.angle, p.distance) != Answer::Yes) return std::nullopt;

  auto plan = Plan::new_with(b, run.hooks.cancelled, p.angle, p.distance);
  if (!plan) {
    if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
    return std::nullopt;
  }
  if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());

  const TapReach& reach = plan->reach();
  std::vector<BlockPair> pairs;
  std::uint64_t largest_input = 0;
  for (std::int64_t y = run.region.y0; y < run.region.y1; y += side)
    for (std::int64_t x = run.region.x0; x < run.region.x1; x += side) {
      const Rect out{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                     static_cast<std::int32_t>(std::min<std::int64_t>(x + side, run.region.x1)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(y + side, run.region.y1))};
      const std::int64_t rx0 = std::int64_t{out.x0} + reach.min_dx, ry0 = std::int64_t{out.y0} + reach.min_dy;
      const std::int64_t rx1 = std::int64_t{out.x1} + reach.max_dx, ry1 = std::int64_t{out.y1} + reach.max_dy;
      if (rx0 < INT32_MIN || ry0 < INT32_MIN || rx1 > INT32_MAX || ry1 > INT32_MAX) return std::nullopt;
      const Rect read{static_cast<std::int32_t>(rx0), static_cast<std::int32_t>(ry0), static_cast<std::int32_t>(rx1),
                      static_cast<std::int32_t>(ry1)};
      if (!apply_m::valid_rect(read)) return std::nullopt;
      largest_input = std::max(largest_input, read.area() * n * 4);
      pairs.push_back({out, read});
    }
  if (run.clip) largest_input *= 2;
  const auto worker = plan->worker_bytes(n, b);
  if (!worker) return std::nullopt;
  const std::uint64_t per_worker = std::max(largest_input, *worker);
  const std::uint64_t per_block = std::uint64_t{b} * b * n * 4;
  const auto group =
      apply_m::group_size(plan->shared_bytes(), pairs.size() * 32, per_worker, per_block, pairs.size(), threads);
  if (!group) return std::nullopt;

  Surface result = run.src;
  Progress& progress = run.progress;
  std::atomic<std::size_t> finished{0};
  std::vector<std::optional<std::vector<float>>> outs;
  for (std::size_t first = 0; first < pairs.size(); first += *group) {
    if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
    const std::size_t count = std::min(*group, pairs.size() - first);
    outs.assign(count, std::nullopt);
    std::atomic<bool> failed{false};
    base::par::for_each_index(count, [&](std::size_t k) {
      if (failed.load(std::memory_order_relaxed)) return;
      const BlockPair& pair = pairs[first + k];
      const auto give_up = [&] { failed = true; };
      if (run.hooks.cancelled()) return give_up();
      auto input = read_source(run, pair.read);
      if (!input) return give_up();
      if (run.hooks.cancelled()) return give_up();
      auto samples = plan->filter(pair, *input, n, run.ctx.alpha, run.hooks.cancelled);
      if (!samples || samples->size() != pair.out.area() * n) return give_up();
      if (run.selection) mix_selection(*samples, pair.out, *run.selection, *input);
      if (run.hooks.cancelled()) return give_up();
      outs[k] = std::move(*samples);
      const std::size_t done = finished.fetch_add(1) + 1;
      progress.report(static_cast<float>(done) * kWorking / static_cast<float>(pairs.size()));
    });
    if (failed) {
      if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
      return std::nullopt;
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
      result.write_region(pairs[first + k].out, *outs[k]);
    }
  }
  if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
  result.prune();
  if (run.hooks.cancelled()) return std::unexpected(FilterError::cancelled());
  trace_route(run.trace, Route::Fft);
  progress.done();
  return result;
}

std::optional<std::vector<std::uint64_t>> box_widths_of(const FilterParams& params) {
  if (const auto* g = std::get_if<f::GaussianBlur>(&params.filter)) return blur::box_widths(0, g->radius);
  if (const auto* b = std::get_if<f::BoxBlur>(&params.filter)) return blur::box_widths(1, b->radius);
  return std::nullopt;
}

Rect clipped_area(const Rect& area, const Rect& clip) { return area.intersect(clip); }

}  // namespace

Reach run_reach(const FilterParams& params, const Rect& bounds) {
  const auto* relight = std::get_if<f::Relight>(&params.filter);
  if (!relight || relight->intensity == 0.0f) return params.halo();
  if (bounds.is_empty()) return Reach{false, 321};
  const float s = static_cast<float>(std::max<std::int64_t>(std::min(bounds.width(), bounds.height()), 1));
  const float t = std::clamp(s * ((std::clamp(relight->softness, 1.0f, 100.0f) / 100.0f) * 0.08f), 2.0f, 96.0f);
  const std::int32_t a = base::sat_cast<std::int32_t>(std::ceil(3.0f * t)) + 1;
  const std::int32_t b = std::clamp(base::sat_cast<std::int32_t>(std::round(t)), 1, 32);
  return Reach{false, a + b};
}

std::int32_t tile_edge_for(const Reach& reach) {
  if (reach.whole) return 256;
  const std::int64_t edge = (2 * std::int64_t{reach.halo} + 63) / 64 * 64;
  if (edge < 257) return 256;
  if (edge > 2048) return 2048;
  return static_cast<std::int32_t>(edge);
}

Route first_route(const FilterParams& params) {
  if (box_widths_of(params)) return Route::Box;
  if (std::holds_alternative<f::MotionBlur>(params.filter)) return Route::Fft;
  return Route::General;
}

std::vector<Rect> tiles_of(const Rect& region, std::int32_t edge) {
  std::vector<Rect> tiles;
  if (region.is_empty()) return tiles;
  edge = std::max(edge, 1);
  for (std::int32_t y = region.y0; y < region.y1;) {
    const std::int32_t y1 = std::min(base::sat_add(y, edge), region.y1);
    for (std::int32_t x = region.x0; x < region.x1;) {
      const std::int32_t x1 = std::min(base::sat_add(x, edge), region.x1);
      tiles.push_back({x, y, x1, y1});
      x = x1;
    }
    y = y1;
  }
  return tiles;
}

Rect output_area(const FilterParams& params, const Rect& area, const Rect& bounds, const std::optional<Rect>& clip) {
  const Reach reach = run_reach(params, bounds);
  Rect out;
  if (reach.whole)
    out = bounds;
  else if (!area.is_empty())
    out = grown(area, reach.halo);
  if (clip) out = out.intersect(*clip);
  return out.is_empty() ? Rect{} : out;
}

void mix_selection(std::span<float> samples, const Rect& rect, const Surface& selection,
                   const image::Image& unfiltered) {
  const std::size_t n = std::max<std::size_t>(unfiltered.channels, 1);
  const auto w = static_cast<std::size_t>(rect.width());
  if (w == 0) return;
  const std::size_t sel_n = selection.format().channels();
  auto mask = selection.read_region(rect);
  float one[raster::kMaxChannels];
  for (std::size_t i = 0; i * n + n <= samples.size(); ++i) {
    const auto x = static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(i % w));
    const auto y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(i / w));
    float m = 0.0f;
    if (mask && i * sel_n < mask->size()) {
      m = (*mask)[i * sel_n];
    } else {
      selection.read_pixel(x, y, std::span<float>(one, 1));
      m = one[0];
    }
    m = std::isnan(m) ? 0.0f : std::clamp(m, 0.0f, 1.0f);
    if (m >= 1.0f) continue;
    float* s = samples.data() + i * n;
    if (unfiltered.rect.contains(x, y)) {
      const float* u = unfiltered.data.data() + unfiltered.index(x, y);
      for (std::size_t c = 0; c < n && c < unfiltered.channels; ++c) s[c] = u[c] + (s[c] - u[c]) * m;
    } else {
      for (std::size_t c = 0; c < n; ++c) s[c] = s[c] * m;
    }
  }
}

FilterResult apply_tiled_with(const Surface& src, const FilterParams& params, const Rect& region, const Rect& bounds,
                              const Surface* selection, std::int32_t tile_edge, const std::optional<Rect>& clip,
                              const FilterHooks& hooks, const RunTrace* trace) {
  if (region.is_empty()) return src;
  Progress progress(hooks);
  const Run run{src,
                params,
                region,
                bounds,
                selection,
                tile_edge,
                clip,
                hooks,
                trace,
                src.format().channels(),
                KernelContext{bounds, src.format().mode, src.format().alpha},
                progress};
  if (auto widths = box_widths_of(params)) return box_route(run, *widths);
  if (const auto* motion = std::get_if<f::MotionBlur>(&params.filter))
    if (auto done = fft_route(run, *motion)) return std::move(*done);
  return general_route(run);
}

FilterResult apply_tiled(const Surface& src, const FilterParams& params, const Rect& region, const Rect& bounds,
                         const Surface* selection, std::int32_t tile_edge, const std::optional<Rect>& clip) {
  auto r =
      apply_tiled_with(src, params, region, bounds, selection, tile_edge, clip, raster::interrupt::default_hooks());
  if (!r && r.error().is_cancelled()) return src;
  return r;
}

FilterResult apply(const Surface& src, const FilterParams& params, const Rect& region, const Rect& bounds,
                   const Surface* selection) {
  return apply_tiled(src, params, region, bounds, selection, tile_edge_for(run_reach(params, bounds)), std::nullopt);
}

FilterResult apply_in_with(const Surface& src, const FilterParams& params, const Rect& area, const Rect& bounds,
                           const Surface* selection, const Rect& clip, const FilterHooks& hooks) {
  return apply_tiled_with(src, params, clipped_area(area, clip), bounds, selection,
                          tile_edge_for(run_reach(params, bounds)), clip, hooks);
}

FilterResult apply_in(const Surface& src, const FilterParams& params, const Rect& area, const Rect& bounds,
                      const Surface* selection, const Rect& clip) {
  return apply_in_with(src, params, area, bounds, selection, clip, raster::interrupt::default_hooks());
}

}  // namespace quorvantis::algo
