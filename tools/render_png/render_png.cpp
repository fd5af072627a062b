// Renders a document built in code to a PNG so a person can look at the
// compositor's output:
//
//   quorvantis_render_png OUT.png [WIDTH HEIGHT]
//
// The scene: a gradient background, overlapping discs in several blend
// modes, a layer with a soft (feathered) pixel mask, a layer clipped to a
// disc, a group at half opacity with a vector mask, a Dissolve layer and a
// Hue/Saturation adjustment layer masked to the right half.

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quorvantis/compose/render.h"
#include "quorvantis/doc/document.h"

namespace {

using namespace quorvantis;
using color::BlendMode;
using geom::Rect;

constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};

raster::Surface paint(std::int32_t w, std::int32_t h, auto f) {
  raster::Surface s = raster::Surface::create(kRgba8);
  std::vector<float> values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const auto px = f(static_cast<float>(x), static_cast<float>(y));
      std::copy(px.begin(), px.end(), values.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4);
    }
  s.write_region(Rect{0, 0, w, h}, values);
  s.prune();
  return s;
}

// A disc with a one-pixel soft edge.
raster::Surface disc(std::int32_t w, std::int32_t h, float cx, float cy, float r, std::array<float, 3> rgb) {
  return paint(w, h, [=](float x, float y) {
    const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
    const float a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
    return std::array<float, 4>{rgb[0], rgb[1], rgb[2], a};
  });
}

doc::Layer layer(std::string name, raster::Surface s, BlendMode mode = BlendMode::Normal, float opacity = 1.0f) {
  doc::Layer l = doc::Layer::create(std::move(name), std::move(s));
  l.blend = mode;
  l.opacity = opacity;
  return l;
}

doc::vector::Path star(float cx, float cy, float outer, float inner) {
  doc::vector::Subpath sp;
  sp.closed = true;
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double r = i % 2 ? inner : outer;
    const geom::Point p{cx + r * std::cos(a), cy + r * std::sin(a)};
    sp.knots.push_back(doc::vector::Knot{p, p, p});
  }
  return doc::vector::Path{{sp}};
}

doc::Document scene(std::int32_t w, std::int32_t h) {
  doc::Document d = doc::Document::create("render_png", static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                          color::ColorMode::Rgb, color::SampleType::U8);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  doc::Layer bg = layer("Background", paint(w, h, [=](float x, float y) {
                          return std::array<float, 4>{0.15f + 0.7f * x / fw, 0.3f, 0.85f - 0.6f * y / fh, 1.0f};
                        }));
  bg.locks.transparency = true;
  d.layers.push_back(std::move(bg));
  d.layers.push_back(layer("red multiply", disc(w, h, fw * 0.35f, fh * 0.4f, fh * 0.28f, {1.0f, 0.2f, 0.2f}),
                           BlendMode::Multiply));
  d.layers.push_back(layer("green screen", disc(w, h, fw * 0.5f, fh * 0.6f, fh * 0.28f, {0.1f, 0.9f, 0.3f}),
                           BlendMode::Screen));
  // Stripes clipped to the green disc.
  doc::Layer stripes = layer("stripes", paint(w, h, [](float x, float y) {
                               const bool on = static_cast<int>((x + y) / 12.0f) % 2 == 0;
                               return std::array<float, 4>{1.0f, 1.0f, 0.2f, on ? 1.0f : 0.0f};
                             }),
                             BlendMode::Overlay);
  stripes.clipped = true;
  d.layers.push_back(std::move(stripes));
  // A soft-edged band: a pixel mask with feather.
  doc::Layer band = layer("band", paint(w, h, [](float, float) { return std::array<float, 4>{1, 1, 1, 1}; }),
                          BlendMode::SoftLight, 0.8f);
  band.mask = doc::LayerMask::hide_all();
  band.mask->surface.fill_rect(Rect{0, h * 3 / 4, w, h * 3 / 4 + h / 10}, std::vector<float>{1.0f});
  band.mask->feather = 6.0f;
  d.layers.push_back(std::move(band));
  // A group at half opacity, cut by a star-shaped vector mask.
  doc::GroupContent g;
  g.children.push_back(layer("blue", disc(w, h, fw * 0.72f, fh * 0.35f, fh * 0.3f, {0.2f, 0.3f, 1.0f})));
  g.children.push_back(layer("difference", disc(w, h, fw * 0.78f, fh * 0.45f, fh * 0.2f, {0.9f, 0.9f, 0.9f}),
                             BlendMode::Difference));
  doc::Layer group = doc::Layer::create("group", std::move(g));
  group.blend = BlendMode::Normal;
  group.opacity = 0.85f;
  group.vector_mask = doc::vector::VectorMask{star(fw * 0.74f, fh * 0.4f, fh * 0.33f, fh * 0.15f)};
  d.layers.push_back(std::move(group));
  d.layers.push_back(layer("dissolve", disc(w, h, fw * 0.15f, fh * 0.8f, fh * 0.15f, {1.0f, 1.0f, 1.0f}),
                           BlendMode::Dissolve, 0.5f));
  // Hue/Saturation on the right half only.
  doc::adjust::HueSaturation hs;
  hs.hue = 120.0f;
  hs.saturation = 30.0f;
  doc::Layer adj = doc::Layer::create("hue", doc::adjust::Adjustment{hs});
  adj.mask = doc::LayerMask::hide_all();
  adj.mask->surface.fill_rect(Rect{w / 2, 0, w, h / 2}, std::vector<float>{1.0f});
  d.layers.push_back(std::move(adj));
  return d;
}

bool write_png(const std::string& path, const compose::Rgba8Image& img) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < img.height; ++y)
    png_write_row(png, img.bytes.data() + static_cast<std::size_t>(y) * img.width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s OUT.png [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const std::int32_t w = argc == 4 ? std::atoi(argv[2]) : 640, h = argc == 4 ? std::atoi(argv[3]) : 400;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    std::fprintf(stderr, "size must be 1..16384 pixels on each side\n");
    return 2;
  }
  const doc::Document d = scene(w, h);
  auto buffer = compose::flatten(d);
  if (!buffer) {
    std::fprintf(stderr, "render failed: %s\n", buffer.error().message().c_str());
    return 1;
  }
  if (!write_png(argv[1], buffer->to_rgba8())) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
