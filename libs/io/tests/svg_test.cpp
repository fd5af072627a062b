// SVG drawings: sniffing, the canvas fit, element counts, rasterising,
// the layers made from paths, groups, text and effects, and hostile input
// (compression bombs, entity tricks, references to files outside the
// drawing, many large pixel layers).

#include "quorvantis/io/svg.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <fmt/format.h>

#include "io_fixtures.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/io/import.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
namespace svg = quorvantis::io::svg;
namespace dv = quorvantis::doc::vector;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string drawing(std::string_view body, int w = 100, int h = 100) {
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="{}" height="{}">{}</svg>)", w, h, body);
}

io::ImportResult open(std::string_view text) {
  auto r = svg::import_svg("d.svg", bytes_of(text));
  EXPECT_TRUE(r) << r.error().text();
  return r ? std::move(*r) : io::ImportResult{};
}

// The layer tree as text: "name:kind" with a group's opacity and blend
// when not the defaults and its children in braces, siblings by "; ".
std::string outline(const std::vector<doc::Layer>& layers) {
  std::string out;
  for (const doc::Layer& l : layers) {
    if (!out.empty()) out += "; ";
    out += l.name + ":";
    if (const auto* g = l.group()) {
      out += "group";
      if (l.opacity != 1.0f) out += fmt::format(" {}", l.opacity);
      if (l.blend != color::blend::BlendMode::Normal) out += fmt::format(" blend{}", static_cast<int>(l.blend));
      out += "{" + outline(g->children) + "}";
    } else if (std::holds_alternative<dv::ShapeLayer>(l.content)) {
      out += "shape";
    } else if (std::holds_alternative<raster::Surface>(l.content)) {
      out += "pixels";
    } else {
      out += "other";
    }
  }
  return out;
}

std::string base64(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::uint32_t v = (data[i] << 16) | (i + 1 < data.size() ? data[i + 1] << 8 : 0) | (i + 2 < data.size() ? data[i + 2] : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

const dv::ShapeLayer& shape(const doc::Layer& l) { return std::get<dv::ShapeLayer>(l.content); }

TEST(Svg, Sniffing) {
  const std::string far = "<?xml version=\"1.0\"?>" + std::string(4100, ' ') + "<svg/>";
  const std::string near = "<?xml version=\"1.0\"?>" + std::string(4000, ' ') + "<svg/>";
  struct Case {
    std::string what, data;
    bool svg;
  } cases[] = {
      {"bom, line breaks, tag", "\xEF\xBB\xBF\n\r\n<svg width='1'>", true},
      {"upper-case tag", "\xEF\xBB\xBF\n<SVG width='1'>", false},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF<svg>", true},
      {"mark after white space", " \xEF\xBB\xBF<svg>", false},
      {"no-break space first", "\xC2\xA0<svg>", true},
      {"xml declaration then svg", near, true},
      {"svg beyond byte 4096", far, false},
      {"xml of other elements", "<?xml version=\"1.0\"?><html><body/></html>", false},
      {"html holding svg", "<html><body><svg></svg></body></html>", false},
      {"doctype", "<!DOCTYPE svg><svg/>", true},
      {"comment first", "<!-- drawn --><svg/>", true},
      {"three bytes", "<sv", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(svg::is_svg(bytes_of(c.data)), c.svg) << c.what;
  EXPECT_EQ(io::route_of("x.bin", bytes_of(near)), io::Route::Svg);
  EXPECT_EQ(io::route_of("x.svgz", Bytes{0x1F, 0x8B}), io::Route::Svg);
}

TEST(Svg, CanvasFit) {
  const std::string scaled = "SVG: the 20000 \u00d7 5000 px drawing was scaled down to fit 16384 px";
  struct Case {
    float w, h;
    std::uint32_t pw, ph;
    float scale;
    std::vector<std::string> warnings;
  } cases[] = {
      {20000, 5000, 16384, 4096, 16384.0f / 20000.0f, {scaled}},
      {0.2f, 0.2f, 1, 1, 1.0f, {}},
      {1000.5f, 10, 1001, 10, 1.0f, {}},
      {NAN, 30, 1, 30, 1.0f, {}},
      {16384, 16384, 16384, 16384, 1.0f, {}},
      {40000, 10, 16384, 4, 16384.0f / 40000.0f, {"SVG: the 40000 \u00d7 10 px drawing was scaled down to fit 16384 px"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const svg::CanvasFit fit = svg::canvas(c.w, c.h, warnings);
    EXPECT_EQ(fit.width, c.pw) << c.w << " x " << c.h;
    EXPECT_EQ(fit.height, c.ph) << c.w << " x " << c.h;
    EXPECT_FLOAT_EQ(fit.scale, c.scale) << c.w << " x " << c.h;
    EXPECT_EQ(warnings, c.warnings) << c.w << " x " << c.h;
  }
  // The import sizes its document by the same fit, units converted at 96/in.
  auto r = open(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="5000"><rect width="10" height="10"/></svg>)");
  EXPECT_EQ(r.document.size, (geom::Size{16384, 4096}));
  EXPECT_EQ(r.warnings.front(), scaled);
  r = open(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="72pt" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>)");
  EXPECT_EQ(r.document.size, (geom::Size{96, 96}));
  EXPECT_EQ(shape(r.document.layers[0]).path.control_bounds(), (dv::Box{0, 0, 96, 96}));
}

TEST(Svg, ElementLimit) {
  auto rects = [](int n) {
    std::string body;
    for (int i = 0; i < n; ++i) body += "<rect x='1' y='1' width='5' height='5' fill='red'/>";
    return drawing(body);
  };
  auto at = open(rects(2000));
  EXPECT_EQ(at.document.layers.size(), 2000u);
  EXPECT_TRUE(at.warnings.empty());
  auto over = open(rects(2001));
  EXPECT_EQ(outline(over.document.layers), "Background:pixels");
  EXPECT_EQ(over.warnings, std::vector<std::string>{"SVG: more than 2000 elements; opened as one pixel layer instead of shapes"});
  EXPECT_EQ(std::get<raster::Surface>(over.document.layers[0].content).rgba(3, 3), (raster::Rgba{1, 0, 0, 1}));

  auto empty = open(drawing(""));
  EXPECT_TRUE(empty.document.layers.empty());
  EXPECT_EQ(empty.warnings, std::vector<std::string>{"SVG: nothing to draw (an empty drawing)"});
}

TEST(Svg, Rasterize) {
  const Bytes small = bytes_of(drawing("<rect width='100' height='50' fill='#00f'/>", 100, 50));
  struct Case {
    float scale;
    std::int32_t w, h;
  } cases[] = {{2.0f, 200, 100}, {0.001f, 2, 1}, {1.0f, 100, 50}};
  for (const Case& c : cases) {
    auto b = svg::rasterize(small, c.scale);
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_EQ(b->rect, (geom::Rect{0, 0, c.w, c.h})) << c.scale;
    EXPECT_EQ(b->pixels[0][2], 1.0f) << c.scale;
  }
  auto big = svg::rasterize(bytes_of(drawing("<rect width='10' height='5'/>", 10, 5)), 1000.0f);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->rect, (geom::Rect{0, 0, 640, 320}));
  auto refused = svg::rasterize(bytes_of(drawing("", 10000, 10000)), 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "SVG: 10000 \u00d7 10000 px is too large to rasterise");
  // Colours come back straight, not premultiplied.
  auto half = svg::rasterize(bytes_of(drawing("<rect width='4' height='4' fill='#f00' fill-opacity='0.5'/>", 4, 4)), 1.0f);
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->pixels[5][0], 1.0f, 1e-6);
  EXPECT_NEAR(half->pixels[5][3], 0.5f, 0.003f);
}

TEST(Svg, SurfaceUnpremultiplies) {
  const color::PixelFormat rgba8{color::ColorMode::Rgb, color::SampleType::U8, true};
  struct Case {
    std::array<std::uint8_t, 4> in;
    raster::Rgba out;
  } cases[] = {
      {{128, 0, 0, 128}, {1, 0, 0, 128 / 255.0f}},
      {{10, 20, 30, 255}, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1}},
      {{50, 60, 70, 0}, {0, 0, 0, 0}},
      {{64, 32, 200, 100}, {163 / 255.0f, 82 / 255.0f, 1, 100 / 255.0f}},
  };
  for (const Case& c : cases) {
    const raster::Surface s = svg::surface(c.in, {7, 3, 8, 4}, rgba8);
    const raster::Rgba got = s.rgba(7, 3);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.out[k], 1e-6) << int(c.in[0]) << "," << int(c.in[3]) << " channel " << k;
  }
  const raster::Surface empty = svg::surface({}, {0, 0, 0, 0}, rgba8);
  EXPECT_TRUE(empty.tiles().empty());
}

TEST(Svg, LayersFromTheDrawing) {
  const std::string blur = "<filter id='b'><feGaussianBlur stdDeviation='2'/></filter><clipPath id='c'><rect width='50' height='50'/></clipPath>";
  const std::string png = "data:image/png;base64," +
                          base64(codecs::encode(counting_image(4, 4, codecs::ChannelLayout::Rgba, codecs::SampleType::U8),
                                                codecs::Format::Png, {})
                                     .value());
  struct Case {
    std::string what, body, layers;
    std::vector<std::string> warnings;
  } cases[] = {
      {"unnamed rect", "<rect x='10' y='10' width='20' height='20' fill='red' fill-opacity='0.5'/>", "Shape 1:shape", {}},
      {"ids name layers and keep the counter", "<path id='logo' d='M0 0H10V10Z'/><rect width='5' height='5'/>",
       "logo:shape; Shape 1:shape", {}},
      {"plain group passes through", "<g><rect width='5' height='5'/><rect width='6' height='6'/></g>",
       "Shape 1:shape; Shape 2:shape", {}},
      {"named group of one", "<g id='badge'><rect width='5' height='5'/></g>", "badge:shape", {}},
      {"named group at half opacity", "<g id='badge' opacity='0.5'><rect width='5' height='5'/></g>",
       "badge:group 0.5{Shape 1:shape}", {}},
      {"blend mode", "<g style='mix-blend-mode:multiply'><rect width='5' height='5'/></g>",
       "Group 1:group blend4{Shape 1:shape}", {}},
      {"filter and clip, then another filter",
       "<defs>" + blur + "</defs><g filter='url(#b)' clip-path='url(#c)'><rect x='10' y='10' width='30' height='30'/></g>"
       "<g filter='url(#b)'><rect x='10' y='10' width='30' height='30'/></g>",
       "Group 1:pixels; Group 2:pixels",
       {"SVG: a group with a filter was rasterised, so it is not editable as shapes",
        "SVG: a group with a clip-path was rasterised, so it is not editable as shapes"}},
      {"two embedded images", "<image width='10' height='10' href='" + png + "'/><image x='20' width='10' height='10' href='" + png + "'/>",
       "Image 1:pixels; Image 2:pixels", {"SVG: embedded images are pixel layers"}},
      {"pixels outside the canvas", "<g filter='url(#b)'><rect x='300' width='5' height='5'/></g><defs>" + blur + "</defs>", "",
       {"SVG: a group with a filter was rasterised, so it is not editable as shapes", "SVG: nothing to draw (an empty drawing)"}},
      {"pattern stroke", "<defs><pattern id='p' width='4' height='4' patternUnits='userSpaceOnUse'><rect width='2' height='2'/></pattern></defs>"
       "<rect x='10' y='10' width='30' height='30' fill='red' stroke='url(#p)' stroke-width='4'/>",
       "Shape 1:pixels", {"SVG: pattern paints were rasterised, so those shapes are not editable"}},
      {"hidden and display none", "<rect width='5' height='5' visibility='hidden'/><rect width='5' height='5' display='none'/>", "",
       {"SVG: nothing to draw (an empty drawing)"}},
      {"use of a symbol", "<defs><symbol id='s'><rect width='5' height='5'/></symbol></defs><use href='#s' x='10'/><use xlink:href='#s' x='20'/>",
       "Shape 1:shape; Shape 2:shape", {}},
      {"style sheet", "<style>.a { fill: #0f0 } #z { opacity: 0.5 }</style><rect id='z' class='a' width='5' height='5'/>",
       "z:group 0.5{Shape 1:shape}", {}},
      {"text without a usable font", "<text font-family='No Such Face' x='10' y='20'>Hi</text>", "",
       {"SVG: text needs a font the drawing can use; none matched, so it was dropped", "SVG: nothing to draw (an empty drawing)"}},
  };
  for (const Case& c : cases) {
    auto r = open(drawing(c.body));
    EXPECT_EQ(outline(r.document.layers), c.layers) << c.what;
    EXPECT_EQ(r.warnings, c.warnings) << c.what;
  }
}

TEST(Svg, ShapeGeometryAndPaint) {
  auto r = open(drawing("<rect x='10' y='10' width='20' height='20' fill='red' fill-opacity='0.5'/>"
                        "<path d='M0 0L10 0L10 10L0 0Z' fill='#00f'/>"));
  ASSERT_EQ(r.document.layers.size(), 2u);
  const dv::ShapeLayer& rect = shape(r.document.layers[0]);
  ASSERT_EQ(rect.path.subpaths.size(), 1u);
  EXPECT_TRUE(rect.path.subpaths[0].closed);
  EXPECT_EQ(rect.path.subpaths[0].knots.size(), 4u);
  EXPECT_EQ(rect.fill, (doc::Fill{color::Color{color::ColorMode::Rgb, {1, 0, 0, 0}, 0.5f}}));
  ASSERT_TRUE(rect.cache);
  EXPECT_NEAR(rect.cache->rgba(15, 15)[3], 0.5f, 0.003f);
  EXPECT_EQ(shape(r.document.layers[1]).path.subpaths[0].knots.size(), 3u);

  // Coordinates in x, y order; a quadratic raised to a cubic; relative and
  // compact numbers.
  r = open(drawing("<path d='M10 20Q30 40 50 60l-5.5.5z'/>"));
  const auto& knots = shape(r.document.layers[0]).path.subpaths.at(0).knots;
  ASSERT_EQ(knots.size(), 3u);
  EXPECT_EQ(knots[0].anchor, (geom::Point{10, 20}));
  EXPECT_NEAR(knots[0].out_ctrl.x, 10 + 2.0 / 3.0 * 20, 1e-9);
  EXPECT_NEAR(knots[0].out_ctrl.y, 20 + 2.0 / 3.0 * 20, 1e-9);
  EXPECT_EQ(knots[1].anchor, (geom::Point{50, 60}));
  EXPECT_NEAR(knots[1].in_ctrl.y, 60 + 2.0 / 3.0 * (40 - 60), 1e-9);
  EXPECT_EQ(knots[2].anchor, (geom::Point{44.5, 60.5}));

  // A blurred element's pixel layer holds the blur beyond its outline.
  r = open(drawing("<filter id='b'><feGaussianBlur stdDeviation='3'/></filter>"
                   "<rect x='30' y='30' width='40' height='40' filter='url(#b)'/>"));
  const geom::Rect spread = std::get<raster::Surface>(r.document.layers.at(0).content).content_bounds();
  EXPECT_LT(spread.x0, 28);
  EXPECT_GT(spread.x1, 72);

  // Strokes: the width and dashes under a uniform scale, the averaged width
  // under a non-uniform one.
  r = open(drawing("<g transform='scale(3)'><path d='M1 1H20' stroke='#000' fill='none' stroke-width='2' stroke-dasharray='6 3'/></g>"));
  const auto& stroke = *shape(r.document.layers[0]).stroke;
  EXPECT_FLOAT_EQ(stroke.width, 6.0f);
  EXPECT_EQ(stroke.dashes, (std::vector<float>{3.0f, 1.5f}));
  EXPECT_FALSE(shape(r.document.layers[0]).fill);
  EXPECT_TRUE(r.warnings.empty());
  r = open(drawing("<path transform='scale(2,1)' d='M1 1H20' stroke='#000' stroke-width='2'/>"));
  EXPECT_FLOAT_EQ(shape(r.document.layers[0]).stroke->width, static_cast<float>(2 * std::sqrt(2.0)));
  EXPECT_EQ(r.warnings, std::vector<std::string>{"SVG: strokes under a non-uniform scale keep one averaged width"});

  // Gradients: direction as an angle, radial as its own style, one warning.
  const std::string defs =
      "<defs><linearGradient id='lr'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
      "<linearGradient id='bt' href='#lr' x1='0' y1='1' x2='0' y2='0'/>"
      "<radialGradient id='rg' xlink:href='#lr'/></defs>";
  r = open(drawing(defs + "<rect width='10' height='10' fill='url(#lr)'/><rect width='10' height='10' fill='url(#bt)'/>"
                          "<rect width='10' height='10' fill='url(#rg)'/>"));
  ASSERT_EQ(r.document.layers.size(), 3u);
  const auto& lr = std::get<doc::GradientFill>(*shape(r.document.layers[0]).fill);
  EXPECT_FLOAT_EQ(lr.angle, 0.0f);
  EXPECT_EQ(lr.stops.size(), 2u);
  EXPECT_EQ(lr.stops[1].second.c[2], 1.0f);
  EXPECT_FLOAT_EQ(std::get<doc::GradientFill>(*shape(r.document.layers[1]).fill).angle, 90.0f);
  const auto& rg = std::get<doc::GradientFill>(*shape(r.document.layers[2]).fill);
  EXPECT_EQ(rg.style, doc::GradientStyle::Radial);
  EXPECT_EQ(rg.angle, 0.0f);
  EXPECT_EQ(r.warnings, std::vector<std::string>{"SVG: gradient paints keep their stops and direction, not their exact geometry"});
}

TEST(Svg, TextBecomesOutlines) {
  auto r = open(drawing("<text x='5' y='40' font-family='DejaVu Sans' font-size='20'>  Hello world  </text>"
                        "<text x='5' y='80' font-family='sans-serif'>abcdefghijklmnopqrstuvwxyz0123456789ABCD</text>"
                        "<text id='t' x='5' y='90'>x</text><text x='5' y='95'> </text>",
                        400, 100));
  EXPECT_EQ(outline(r.document.layers), "Hello world:group{Shape 1:shape}; abcdefghijklmnopqrstuvwxyz01234:group{Shape 2:shape}; t:group{Shape 3:shape}");
  ASSERT_FALSE(r.document.layers.empty());
  const auto& glyphs = shape(r.document.layers[0].group()->children[0]);
  const auto box = glyphs.path.control_bounds();
  ASSERT_TRUE(box);
  EXPECT_GE((*box)[0], 5.0);
  EXPECT_LE((*box)[3], 41.0);  // sits on the baseline
  EXPECT_GT((*box)[2] - (*box)[0], 80.0);
}

TEST(Svg, DeepNesting) {
  auto nested = [](bool ids) {
    std::string open_tags, close_tags;
    for (int i = 0; i < 250; ++i) {
      open_tags += ids ? fmt::format("<g id='g{}'>", i + 1) : "<g>";
      close_tags += "</g>";
    }
    return drawing(open_tags + "<rect width='5' height='5'/>" + close_tags);
  };
  auto r = open(nested(false));
  EXPECT_EQ(outline(r.document.layers), "Group 1:pixels");
  EXPECT_EQ(r.warnings, std::vector<std::string>{"SVG: groups nested too deeply were rasterised"});
  r = open(nested(true));
  // 100 group layers deep; the 101st group is rendered to pixels.
  const doc::Layer* l = &r.document.layers.at(0);
  int depth = 0;
  while (l->group()) {
    ++depth;
    l = &l->group()->children.at(0);
  }
  EXPECT_EQ(depth, 0);  // every named group of one passes its single layer up
  EXPECT_EQ(l->name, "g1");
  EXPECT_TRUE(std::holds_alternative<raster::Surface>(l->content));
}

TEST(Svg, ParseErrors) {
  struct Case {
    std::string what;
    Bytes data;
    std::string text;
  } cases[] = {
      {"not utf-8", bytes_of("<svg>\xff\xfe</svg>"), "SVG: provided data has not an UTF-8 encoding"},
      {"broken gzip", Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3}, "SVG: provided data has a malformed GZip content"},
      {"zero width", bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>"), "SVG: SVG has an invalid size"},
      {"bad view box", bytes_of("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 -1 5'/>"), "SVG: SVG has an invalid size"},
      {"unclosed", bytes_of("<svg><g></svg>"), "SVG: SVG data parsing failed cause mismatched tag at 1:11"},
  };
  for (const Case& c : cases) {
    auto r = svg::import_svg("x.svg", c.data);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), io::IoErrorKind::Svg) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
}

Bytes gzip(std::string_view text, std::uint64_t zeros = 0) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_RLE);
  Bytes out(1 << 20);
  std::size_t used = 0;
  auto feed = [&](const void* data, std::size_t n, int flush) {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(n);
    do {
      if (out.size() - used < (1 << 16)) out.resize(out.size() * 2);
      z.next_out = out.data() + used;
      z.avail_out = static_cast<uInt>(out.size() - used);
      deflate(&z, flush);
      used = out.size() - z.avail_out;
    } while (z.avail_in > 0 || (flush == Z_FINISH && z.avail_out == 0));
  };
  feed(text.data(), text.size(), Z_NO_FLUSH);
  const std::string block(1 << 20, ' ');
  for (std::uint64_t left = zeros; left > 0; left -= std::min<std::uint64_t>(left, block.size()))
    feed(block.data(), std::min<std::uint64_t>(left, block.size()), Z_NO_FLUSH);
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  out.resize(used);
  return out;
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(Svg, CompressedDrawings) {
  const std::string text = drawing("<rect width='5' height='5' fill='red'/>");
  auto plain = open(text);
  auto packed = svg::import_svg("d.svgz", gzip(text));
  ASSERT_TRUE(packed) << packed.error().text();
  EXPECT_EQ(outline(packed->document.layers), outline(plain.document.layers));

  // About a gigabyte of spaces in a megabyte: refused after 256 MiB without
  // holding more than that.
  const Bytes bomb = gzip("<svg xmlns='http://www.w3.org/2000/svg'>", 1ull << 30);
  EXPECT_LT(bomb.size(), 1'100'000u);
  const long before = peak_rss_kb();
  auto r = io::import_with("bomb.svgz", bomb, raster::interrupt::default_hooks());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "SVG: the decompressed drawing is larger than 256 MiB");
  EXPECT_LT(peak_rss_kb() - before, 300 * 1024);
}

TEST(Svg, HostileXml) {
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a 'haha'>";
  for (char e = 'b'; e <= 'j'; ++e) {
    std::string value;
    for (int k = 0; k < 10; ++k) value += fmt::format("&{};", char(e - 1));
    laughs += fmt::format("<!ENTITY {} '{}'>", e, value);
  }
  laughs += "]><svg xmlns='http://www.w3.org/2000/svg'><text>&j;</text></svg>";
  const std::string dir = temp_dir();
  write_file(dir + "/secret.txt", bytes_of("secret"));
  const std::string external = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x SYSTEM 'file://" + dir +
                               "/secret.txt'>]><svg xmlns='http://www.w3.org/2000/svg'><text>&x;</text></svg>";
  const std::string parameter = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY % p SYSTEM 'file://" + dir +
                                "/secret.txt'> %p;]><svg xmlns='http://www.w3.org/2000/svg'/>";
  for (const std::string& text : {laughs, external, parameter}) {
    auto r = svg::import_svg("x.svg", bytes_of(text));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("SVG: SVG data parsing failed cause entity declarations are not allowed"))
        << r.error().text();
  }
  // Predefined entities and character references still work.
  auto r = svg::import_svg("x.svg", bytes_of("<svg xmlns='http://www.w3.org/2000/svg'><g id='a&amp;b&#65;'><rect width='5' height='5'/></g></svg>"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->document.layers.at(0).name, "a&bA");
}

TEST(Svg, ReferencedFilesAreNeverOpened) {
  const std::string dir = temp_dir();
  const std::string png = dir + "/picture.png";
  write_file(png, read_file("/proc/self/cmdline"));
  write_file(dir + "/other.svg", bytes_of(drawing("<rect id='r' width='5' height='5'/>")));
  const int fd = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, dir.c_str(), IN_OPEN | IN_ACCESS), 0);
  const std::string text = drawing(
      "<image width='10' height='10' href='picture.png'/><image width='10' height='10' xlink:href='file://" + png +
      "'/><use href='other.svg#r'/><use href='file://" + dir + "/other.svg#r'/>"
      "<filter id='f'><feImage href='file://" + png + "'/></filter><rect width='9' height='9' filter='url(#f)'/>"
      "<style>@import url(file://" + dir + "/other.css);</style><rect x='20' width='5' height='5'/>");
  auto r = svg::import_svg("refs.svg", bytes_of(text));
  ASSERT_TRUE(r) << r.error().text();
  // The filter whose image is outside the drawing renders without it.
  EXPECT_EQ(outline(r->document.layers), "Group 1:pixels; Shape 1:shape");
  char events[4096];
  EXPECT_LT(read(fd, events, sizeof events), 0) << "a file next to the drawing was opened";
  close(fd);
}

TEST(Svg, ManyLargePixelLayersStayWithinMemory) {
  // 1,000 blurred full-canvas groups (2,000 elements) on a 1,000 px square
  // with 60 MB to spend: the first layers are kept, the rest are dropped
  // with one warning.
  std::string body = "<defs><filter id='b'><feGaussianBlur stdDeviation='3'/></filter></defs>";
  for (int i = 0; i < 999; ++i) body += "<g filter='url(#b)'><rect width='1000' height='1000' fill='#808080'/></g>";
  RamLimit limit("60");
  auto r = open(drawing(body, 1000, 1000));
  EXPECT_GT(r.document.layers.size(), 0u);
  EXPECT_LT(r.document.layers.size(), 20u);
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"SVG: a group with a filter was rasterised, so it is not editable as shapes",
                                                  "SVG: an element too large to rasterise was dropped"}));
}

}  // namespace
}  // namespace qv_io_test
