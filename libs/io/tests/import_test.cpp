// The import dispatcher: which route a file takes, the routes' errors,
// cancellation, and the PSD, Affinity and native routes.

#include "quorvantis/io/import.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_psd.h"
#include "io_fixtures.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/format/bundle.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
namespace affinity = quorvantis::io::affinity;
using io::Route;

Bytes png_bytes(std::uint32_t width, std::uint32_t height, codecs::ChannelLayout layout) {
  return codecs::encode(counting_image(width, height, layout, codecs::SampleType::U8), codecs::Format::Png, {})
      .value();
}

// `size` bytes of spaces with `marker` at `at`.
Bytes with_marker(std::size_t size, std::size_t at, std::string_view marker) {
  Bytes b(size, ' ');
  std::memcpy(b.data() + at, marker.data(), marker.size());
  return b;
}

TEST(Import, HasExtension) {
  struct Case {
    std::string_view name, ext;
    bool expected;
  };
  const Case cases[] = {
      {"Photo.PDF", "pdf", true},       {"a/b.Pdf", "pdf", true},     {"c:\\scans\\page.pdf", "pdf", true},
      {".pdf", "pdf", false},           {"dir/.pdf", "pdf", false},   {"dir.pdf/file", "pdf", false},
      {"x.tar.svgz", "svgz", true},     {"x.svgz", "svg", false},     {"", "pdf", false},
      {"x.", "pdf", false},             {"..pdf", "pdf", true},
  };
  for (const Case& c : cases) EXPECT_EQ(io::has_extension(c.name, c.ext), c.expected) << c.name << " / " << c.ext;
}

TEST(Import, RouteFromBytesAndName) {
  const Bytes png = png_bytes(2, 2, codecs::ChannelLayout::Rgb);
  struct Case {
    std::string_view name;
    Bytes bytes;
    Route route;
  };
  const Case cases[] = {
      {"Photo.PDF", png, Route::Pdf},
      {"a/b.Pdf", png, Route::Pdf},
      {"c:\\scans\\page.pdf", png, Route::Pdf},
      {".pdf", png, Route::Flat},
      {"scan", with_marker(2000, 1019, "%PDF-"), Route::Pdf},
      {"scan", with_marker(2000, 1020, "%PDF-"), Route::Flat},
      {"scan", with_marker(5, 0, "%PDF-"), Route::Pdf},
      {"old.AMBL", png, Route::Native},
      {"x.qorvix", {}, Route::Native},
      {"x.afphoto", {1, 2, 3}, Route::Affinity},
      {"x.bin", {0x00, 0xFF, 0x4B, 0x41, 0}, Route::Affinity},
      {"x.psd", png, Route::Flat},
      {"x.png", {'8', 'B', 'P', 'S', 0, 1}, Route::Psd},
      {"drawing.SVG", png, Route::Svg},
      {"drawing.svgz", png, Route::Svg},
      {"", png, Route::Flat},
  };
  for (const Case& c : cases)
    EXPECT_EQ(io::kRouteNames[std::size_t(io::route_of(c.name, c.bytes))], io::kRouteNames[std::size_t(c.route)])
        << "'" << c.name << "' of " << c.bytes.size() << " bytes";
}

TEST(Import, RouteFailuresKeepTheirPrefix) {
  struct Case {
    std::string_view name;
    Bytes bytes;
    std::string_view text;
  };
  const std::string_view affinity = "Affinity documents can't be read in this build";
  const Case cases[] = {
      {"junk.png", Bytes(16, 7), "codec: unrecognized image format"},
      {"Photo.PDF", Bytes(16, 7), "unsupported: PDF import is not built yet"},
      {"x.svg", Bytes(16, 7), "unsupported: SVG import is not built yet"},
      {"x.psd", {'8', 'B', 'P', 'S', 0, 1}, "PSD: PSD support is not built yet"},
  };
  for (const Case& c : cases) {
    auto r = io::import_with(c.name, c.bytes, quorvantis::raster::interrupt::default_hooks());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text);
  }
  auto native = io::import_with("old.AMBL", png_bytes(2, 2, codecs::ChannelLayout::Rgb),
                                quorvantis::raster::interrupt::default_hooks());
  ASSERT_FALSE(native);
  EXPECT_EQ(native.error().kind(), io::IoErrorKind::Native);
  EXPECT_TRUE(native.error().text().starts_with("qorvix: ")) << native.error().text();
  auto short_affinity = io::import_with("x.afphoto", Bytes{1, 2, 3}, quorvantis::raster::interrupt::default_hooks());
  ASSERT_FALSE(short_affinity);
  EXPECT_EQ(short_affinity.error().text(), "unsupported: " + std::string(affinity) + "; its embedded preview can't be read either (" + std::string(affinity) + ")");
}

TEST(Import, CancelBeforeAndAfterTheRoute) {
  const Bytes png = png_bytes(3, 2, codecs::ChannelLayout::Rgba);
  int asked = 0;
  std::vector<float> progress;
  auto record = [&](float f) { progress.push_back(f); };

  // Asked first: nothing is read.
  auto stop = [&] { return ++asked > 0; };
  auto r = io::import_with("a.png", Bytes(16, 7), io::InterruptHooks{stop, record});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "cancelled");
  EXPECT_EQ(asked, 1);

  // Raised while the route runs: the finished document is dropped.
  asked = 0;
  auto later = [&] { return ++asked > 1; };
  r = io::import_with("a.png", png, io::InterruptHooks{later, record});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), io::IoErrorKind::Cancelled);
  EXPECT_TRUE(progress.empty());

  auto never = [] { return false; };
  r = io::import_with("a.png", png, io::InterruptHooks{never, record});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_FALSE(r->source_read_only || r->preview_only);
}

TEST(Import, PsdRouteLimitsNestingAndRenames) {
  FakePsd fake;
  const Bytes file{'8', 'B', 'P', 'S', 0, 1, 2};
  std::vector<float> progress;
  auto record = [&](float f) { progress.push_back(f); };
  auto never = [] { return false; };

  fake.depth = 101;
  auto deep = io::import_with("deep.psd", file, io::InterruptHooks{never, record}, io::Services{&fake});
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "unsupported: layer groups nested deeper than 100");
  EXPECT_TRUE(fake.received.empty());

  fake.depth = 100;
  auto r = io::import_with("dir/art.psd", file, io::InterruptHooks{never, record}, io::Services{&fake});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->document.name, "dir/art.psd");
  EXPECT_EQ(r->warnings, std::vector<std::string>{"converted"});
  EXPECT_EQ(progress, (std::vector<float>{0.05f, 1.0f}));
  EXPECT_FALSE(r->source_read_only || r->preview_only);
}

// An Affinity reader that serves a prepared model or preview.
class FakeAffinity final : public affinity::Reader {
 public:
  std::optional<affinity::Model> model;
  std::optional<affinity::Preview> preview_image;
  mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> limits;

  std::expected<affinity::Model, affinity::AffinityError> read(std::span<const std::uint8_t>, std::uint64_t max_stream,
                                                               std::uint64_t max_total) const override {
    limits.emplace_back(max_stream, max_total);
    if (!model) return std::unexpected(affinity::AffinityError{"unknown tag 9"});
    return *model;
  }
  std::expected<affinity::Preview, affinity::AffinityError> preview(std::span<const std::uint8_t>) const override {
    if (!preview_image) return std::unexpected(affinity::AffinityError{"no preview"});
    return *preview_image;
  }
};

TEST(Import, AffinityPreviewFallback) {
  FakeAffinity reader;
  reader.preview_image = affinity::Preview{png_bytes(4, 3, codecs::ChannelLayout::Rgb), 640, 480};
  auto r = io::import_with("card.afdesign", {}, quorvantis::raster::interrupt::default_hooks(),
                           io::Services{&io::psd::built(), &reader});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(reader.limits, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{268'435'456, 1'073'741'824}}));
  EXPECT_TRUE(r->source_read_only);
  EXPECT_TRUE(r->preview_only);
  ASSERT_FALSE(r->warnings.empty());
  EXPECT_EQ(r->warnings.front(),
            "The native Affinity document could not be read (unknown tag 9). Opened only its embedded 640\u00d7480 PNG "
            "preview, which may be smaller than the document: no layers, vectors, text or pages. Save a new copy; "
            "the Affinity source cannot be saved back. Export PSD or PNG from Affinity for full-resolution artwork.");
  ASSERT_EQ(r->document.layers.size(), 1u);
  EXPECT_EQ(r->document.layers[0].name, "Affinity preview");
  EXPECT_EQ(r->document.layers[0].locks, doc::Locks{});
  EXPECT_EQ(r->document.size, (geom::Size{4, 3}));

  reader.preview_image.reset();
  auto unreadable = io::import_with("card.afdesign", {}, quorvantis::raster::interrupt::default_hooks(),
                                    io::Services{&io::psd::built(), &reader});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text(),
            "unsupported: unknown tag 9; its embedded preview can't be read either (no preview)");
}

TEST(Import, AffinitySpreadsLaidOutSideBySide) {
  using affinity::Box;
  struct Case {
    std::string what;
    std::vector<affinity::Spread> spreads;
    geom::Size size;
    std::vector<std::string> layers;  // bottom to top
    std::vector<geom::Rect> artboards;
    std::vector<std::string> warnings;
  };
  const std::vector<std::string> skipped{"Affinity: not imported or approximated: brush strokes."};
  std::vector<std::string> facing = skipped;
  facing.emplace_back("Affinity: facing pages import as one artboard per spread.");
  const std::vector<Case> cases{
      {"two spreads",
       {{Box{0, 0, 1000, 800}, {Box{0, 0, 1000, 800}}, {}, false},
        {Box{10, 20, 510, 1220}, {Box{10, 20, 510, 1220}}, {}, false}},
       {1564, 1200},
       {"Page 1", "Page 2"},
       {{0, 0, 1000, 800}, {1064, 0, 1564, 1200}},
       skipped},
      {"facing pages",
       {{Box{0, 0, 200, 100}, {Box{0, 0, 100, 100}, Box{100, 0, 200, 100}}, {}, false}},
       {200, 100},
       {"Page 1"},
       {{0, 0, 100, 100}},
       facing},
      {"one page on paper", {{Box{0, 0, 300.5, 0.25}, {}, {}, false}}, {301, 1}, {"Background"}, {}, skipped},
      {"one transparent page", {{Box{0, 0, 300, 200}, {}, {}, true}}, {300, 200}, {}, {}, skipped},
      {"no spreads", {}, {1, 1}, {"Background"}, {}, skipped},
  };
  for (const Case& c : cases) {
    FakeAffinity reader;
    reader.model = affinity::Model{c.spreads, 150.0, {"brush strokes"}};
    auto r = io::import_with("book.afpub", Bytes{0x00, 0xFF, 0x4B, 0x41}, quorvantis::raster::interrupt::default_hooks(),
                             io::Services{&io::psd::built(), &reader});
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_EQ(r->document.size, c.size) << c.what;
    EXPECT_EQ(r->document.resolution_dpi, 150.0f) << c.what;
    EXPECT_TRUE(r->source_read_only && !r->preview_only) << c.what;
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    std::vector<std::string> names;
    std::vector<geom::Rect> artboards;
    for (const doc::Layer& layer : r->document.layers) {
      names.push_back(layer.name);
      if (layer.group() && layer.group()->artboard) {
        artboards.push_back(layer.group()->artboard->rect);
        EXPECT_TRUE(layer.group()->expanded);
      }
    }
    EXPECT_EQ(names, c.layers) << c.what;
    EXPECT_EQ(artboards, c.artboards) << c.what;
  }

  FakeAffinity reader;
  reader.model = affinity::Model{{{Box{0, 0, 300'001, 10}, {}, {}, false}}, 72.0, {}};
  auto wide = io::import_with("wide.af", {}, quorvantis::raster::interrupt::default_hooks(),
                              io::Services{&io::psd::built(), &reader});
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().text(), "unsupported: the Affinity document is larger than 300 000 pixels on a side");
  reader.model = affinity::Model{{{Box{0, 0, 300'000, 10}, {}, {}, false}}, 72.0, {}};
  EXPECT_TRUE(io::import_with("wide.af", {}, quorvantis::raster::interrupt::default_hooks(),
                              io::Services{&io::psd::built(), &reader}));
}

TEST(Import, NativeBundleByContent) {
  doc::Document d = doc::Document::create("stored", 5, 4, color::ColorMode::Rgb, color::SampleType::U8);
  d.layers.push_back(doc::Layer::raster("Layer 1", d.layer_format()));
  const Bytes bundle = quorvantis::format::save_to_bytes(d, {}).value();
  auto r = io::import_with("renamed.bin", bundle, quorvantis::raster::interrupt::default_hooks());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->document.name, "stored");
  EXPECT_EQ(r->document.layers.size(), 1u);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_FALSE(r->source_read_only || r->preview_only);
}

}  // namespace
}  // namespace qv_io_test
