// Layer styles, feathered masks and thumbnails through the whole compositor:
//
// - a 4096 x 4096 text-like layer (lines of glyph strokes) with a 40 px drop
//   shadow, a 20 px outer glow and a 3 px stroke, flattened with the effect
//   cache cold (purged before every render: the maps are built) and warm
//   (the maps come from the cache);
// - a layer with a 50 px feathered pixel mask on a 7680 x 4320 canvas, the
//   mask cache cold and warm;
// - a 256 px thumbnail of a 20,000 x 20,000 document, through a proxy and
//   by reducing the full document band by band.
//
// The counter MPx/s is canvas megapixels per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "quorvantis/base/par.h"
#include "quorvantis/compose/fx_cache.h"
#include "quorvantis/compose/masks.h"
#include "quorvantis/compose/reduced.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/doc/document.h"

namespace fx_style_bench {

using namespace quorvantis;
using color::BlendMode;
using color::ColorMode;
using color::SampleType;
using geom::Rect;
namespace de = doc::effects;

constexpr color::PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

color::Color rgb(float r, float g, float b) { return color::Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// Glyph cells of 40 x 64 pixels on lines 96 pixels apart, a few 4 px
// strokes per cell with anti-aliased edges (the coverage of fx_bench).
float glyph(std::int64_t x, std::int64_t y) {
  const std::int64_t line = y / 96, cy = y % 96;
  const std::int64_t cell = x / 40, cx = x % 40;
  if (cy < 16 || cy >= 80 || cx < 4 || cx >= 36) return 0.0f;
  const auto h = static_cast<std::uint32_t>(line * 7919 + cell * 104729) * 2654435761u;
  if ((h >> 28) == 0) return 0.0f;
  const float px = float(cx) + 0.5f, py = float(cy) + 0.5f;
  float d = 1e9f;
  if (h & 1u) d = std::min(d, std::fabs(px - 8.0f));
  if (h & 2u) d = std::min(d, std::fabs(px - 32.0f));
  if (h & 4u) d = std::min(d, std::fabs(py - 48.0f));
  if (h & 8u) d = std::min(d, std::fabs(std::hypot(px - 20.0f, py - 56.0f) - 11.0f));
  if (h & 16u) d = std::min(d, std::fabs(py - 18.0f));
  return std::clamp(2.5f - d, 0.0f, 1.0f);
}

raster::Surface painted(const Rect& r, auto f) {
  raster::Surface s = raster::Surface::create(kRgba8);
  const auto w = static_cast<std::size_t>(r.width());
  std::vector<float> row(w * 4);
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    for (std::size_t i = 0; i < w; ++i) {
      const auto px = f(r.x0 + static_cast<std::int32_t>(i), y);
      std::copy(px.begin(), px.end(), row.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    s.write_region(Rect{r.x0, y, r.x1, y + 1}, row);
  }
  s.prune();
  return s;
}

const doc::Document& styled_text_doc() {
  static const doc::Document d = [] {
    doc::Document doc = doc::Document::create("fx", 4096, 4096, ColorMode::Rgb, SampleType::U8);
    doc::Layer text = doc::Layer::create("text", painted(Rect{0, 0, 4096, 4096}, [](std::int32_t x, std::int32_t y) {
                                           return std::array<float, 4>{0.1f, 0.1f, 0.1f, glyph(x, y)};
                                         }));
    de::Shadow shadow;
    shadow.common = {true, BlendMode::Multiply, 0.75f};
    shadow.color = rgb(0, 0, 0);
    shadow.angle = 120.0f;
    shadow.distance = 10.0f;
    shadow.size = 40.0f;
    de::Glow glow;
    glow.common = {true, BlendMode::Screen, 0.75f};
    glow.paint = rgb(1, 1, 0.7f);
    glow.size = 20.0f;
    glow.range = 0.5f;
    de::StrokeFx stroke{{true, BlendMode::Normal, 1.0f}, 3.0f, de::StrokePosition::Outside, rgb(0.9f, 0.2f, 0.1f)};
    text.effects.items = {de::Effect{std::in_place_index<de::kDropShadow>, shadow},
                          de::Effect{std::in_place_index<de::kOuterGlow>, glow},
                          de::Effect{std::in_place_index<de::kStroke>, stroke}};
    doc.layers.push_back(std::move(text));
    return doc;
  }();
  return d;
}

void report(benchmark::State& state, double pixels) {
  state.counters["MPx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(base::par::thread_count());
}

// Arg: 1 cold (maps built every time), 0 warm.
void BM_StyledTextLayer(benchmark::State& state) {
  const doc::Document& d = styled_text_doc();
  const bool cold = state.range(0) != 0;
  state.SetLabel(cold ? "cold" : "warm");
  compose::fx_cache::purge_effect_cache();
  if (!cold) benchmark::DoNotOptimize(compose::flatten(d));
  for (auto _ : state) {
    if (cold) compose::fx_cache::purge_effect_cache();
    auto b = compose::flatten(d);
    benchmark::DoNotOptimize(b);
  }
  report(state, 4096.0 * 4096.0);
}
BENCHMARK(BM_StyledTextLayer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The map build alone (the part of a cold render the cache saves).
void BM_StyledTextMaps(benchmark::State& state) {
  const doc::Document& d = styled_text_doc();
  const compose::pattern::PreparedPatterns patterns(d.patterns);
  const compose::Ctx ctx = compose::Ctx::for_doc(d, patterns);
  for (auto _ : state) {
    auto maps = compose::build_effect_maps(d.layers[0], ctx);
    benchmark::DoNotOptimize(maps);
  }
  report(state, 4096.0 * 4096.0);
}
BENCHMARK(BM_StyledTextMaps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

const doc::Document& feathered_doc() {
  static const doc::Document d = [] {
    doc::Document doc = doc::Document::create("mask", 7680, 4320, ColorMode::Rgb, SampleType::U8);
    const Rect canvas{0, 0, 7680, 4320};
    doc.layers.push_back(doc::Layer::create("back", painted(canvas, [](std::int32_t x, std::int32_t y) {
                                              return std::array<float, 4>{float(x % 256) / 255.0f, float(y % 256) / 255.0f, 0.5f, 1.0f};
                                            })));
    doc::Layer top = doc::Layer::create("top", painted(canvas, [](std::int32_t, std::int32_t) {
                                          return std::array<float, 4>{0.9f, 0.3f, 0.2f, 1.0f};
                                        }));
    top.mask = doc::LayerMask::hide_all();
    top.mask->surface.fill_rect(Rect{1000, 800, 6000, 3500}, std::vector<float>{1.0f});
    top.mask->feather = 50.0f;
    doc.layers.push_back(std::move(top));
    return doc;
  }();
  return d;
}

// Arg: 1 cold (the combined mask is blurred every time), 0 warm.
void BM_FeatheredMask(benchmark::State& state) {
  const doc::Document& d = feathered_doc();
  const bool cold = state.range(0) != 0;
  state.SetLabel(cold ? "cold" : "warm");
  compose::masks::purge_cache();
  for (auto _ : state) {
    if (cold) compose::masks::purge_cache();
    auto b = compose::flatten(d);
    benchmark::DoNotOptimize(b);
  }
  report(state, 7680.0 * 4320.0);
}
BENCHMARK(BM_FeatheredMask)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

const doc::Document& huge_doc() {
  static const doc::Document d = [] {
    doc::Document doc = doc::Document::create("huge", 20000, 20000, ColorMode::Rgb, SampleType::U8);
    // Opaque content over the whole canvas in one layer, a second layer of
    // scattered shapes.
    doc.layers.push_back(doc::Layer::create("back", painted(Rect{0, 0, 20000, 20000}, [](std::int32_t x, std::int32_t y) {
                                              return std::array<float, 4>{float(x & 255) / 255.0f, float(y & 255) / 255.0f, 0.4f, 1.0f};
                                            })));
    doc.layers.push_back(doc::Layer::create("shapes", painted(Rect{2000, 2000, 18000, 18000}, [](std::int32_t x, std::int32_t y) {
                                              const bool on = ((x / 500) + (y / 500)) % 3 == 0;
                                              return std::array<float, 4>{0.1f, 0.7f, 0.2f, on ? 0.8f : 0.0f};
                                            })));
    return doc;
  }();
  return d;
}

// Arg: 1 through a proxy (thumbnail_buffer), 0 the full document reduced.
void BM_Thumbnail20k(benchmark::State& state) {
  const doc::Document& d = huge_doc();
  const bool proxy = state.range(0) != 0;
  state.SetLabel(proxy ? "proxy" : "no proxy");
  for (auto _ : state) {
    auto b = proxy ? compose::thumbnail_buffer(d, 256)
                   : compose::render_reduced_in_bands(d, Rect{0, 0, 20000, 20000}, 256, 256, std::nullopt);
    benchmark::DoNotOptimize(b);
  }
  report(state, 20000.0 * 20000.0);
}
BENCHMARK(BM_Thumbnail20k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace fx_style_bench
