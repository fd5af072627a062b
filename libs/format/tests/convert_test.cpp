// Between the model and the manifest records: the save-side conversion and
// the rebuilding of documents, with their identifier rules and refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "quorvantis/format/convert.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
using namespace quorvantis::format::convert;
namespace m = quorvantis::format::manifest;
using qv_store::kGrey8;
using qv_store::kRgba8;
using qv_store::MapSource;

// ---- saving ----

TEST(Convert, DefaultPixelAsHex) {
  struct Case {
    color::PixelFormat format;
    std::vector<float> value;
    std::string hex;
  } cases[] = {
      {{color::ColorMode::Rgb, color::SampleType::U8, false}, {1, 1, 1}, "ffffff"},
      {kRgba8, {0, 0, 0, 0}, "00000000"},
      {{color::ColorMode::Grayscale, color::SampleType::U16, false}, {1}, "ffff"},
      {{color::ColorMode::Grayscale, color::SampleType::F32, false}, {1}, "0000803f"},
  };
  for (const auto& c : cases) {
    store::Collect sink;
    m::SurfaceM s = surface_m(raster::Surface::with_default(c.format, c.value), sink);
    EXPECT_EQ(s.default_, c.hex);
    EXPECT_EQ(s.format, c.format);
    EXPECT_TRUE(s.tiles.empty());
  }
}

TEST(Convert, TilesInColumnThenRowOrder) {
  raster::Surface s = qv_store::painted(kGrey8, {{0, 1}, {1, 0}, {-1, 5}}, 1);
  store::Collect sink;
  m::SurfaceM out = surface_m(s, sink);
  ASSERT_EQ(out.tiles.size(), 3u);
  EXPECT_EQ((std::pair{out.tiles[0].tx, out.tiles[0].ty}), (std::pair{-1, 5}));
  EXPECT_EQ((std::pair{out.tiles[1].tx, out.tiles[1].ty}), (std::pair{0, 1}));
  EXPECT_EQ((std::pair{out.tiles[2].tx, out.tiles[2].ty}), (std::pair{1, 0}));
  EXPECT_EQ(out.tiles[0].hash, hash_bytes(s.find_tile({-1, 5})->data()));
}

TEST(Convert, LayerRecord) {
  doc::Layer plain = doc::Layer::raster("Plain", kRgba8);
  plain.psd_blocks = {doc::PsdBlock{{'l', 's', 'c', 't'}, qv_store::bytes_of("a")},
                      doc::PsdBlock{{'l', 'f', 'x', '2'}, qv_store::bytes_of("b")}};
  store::Collect sink;
  m::LayerM r = layer_m(plain, sink);
  EXPECT_EQ(r.id, plain.id.value);
  ASSERT_EQ(r.psd_blocks.size(), 2u);
  EXPECT_EQ(r.psd_blocks[0], (std::pair<std::string, std::string>{"6c736374", hash_bytes(qv_store::as_bytes("a"))}));
  EXPECT_EQ(r.psd_blocks[1].first, "6c667832");
  EXPECT_FALSE(r.mask || r.vector_mask || r.fill_cache || r.video || r.effects.psd_raw);
  EXPECT_EQ(sink.blobs.size(), 2u);

  doc::comps::LayerComp comp{1, "c", "", true, false, false,
                             {doc::comps::CompLayerState{plain.id, true, std::nullopt, std::nullopt},
                              doc::comps::CompLayerState{plain.id, std::nullopt, std::nullopt,
                                                         doc::comps::CompAppearance{}}}};
  m::LayerCompM c = comp_m(comp, sink);
  EXPECT_FALSE(c.states[0].appearance);
  ASSERT_TRUE(c.states[1].appearance);
  EXPECT_FALSE(c.states[1].appearance->effects.psd_raw);
}

TEST(Convert, Hex) {
  EXPECT_EQ(*unhex("3842494d"), (Bytes{'8', 'B', 'I', 'M'}));
  EXPECT_EQ(*unhex("FFff"), (Bytes{0xFF, 0xFF}));
  EXPECT_TRUE(unhex("")->empty());
  EXPECT_EQ(unhex("fff").error().text(), "corrupt .qorvix bundle: bad hex `fff`");
  EXPECT_EQ(unhex("0g").error().text(), "corrupt .qorvix bundle: bad hex `0g`");
  EXPECT_EQ(*key4("3842494d"), (std::array<std::uint8_t, 4>{'8', 'B', 'I', 'M'}));
  EXPECT_EQ(key4("38424").error().text(), "corrupt .qorvix bundle: bad hex `38424`");
  EXPECT_EQ(key4("384249").error().text(), "corrupt .qorvix bundle: bad 4-byte key `384249`");
}

// ---- rebuilding ----

// A document record built by hand, with its objects in memory.
struct Records {
  MapSource source;
  m::DocM doc;

  Records() {
    doc.id = 5;
    doc.size = {100, 100};
  }

  // A grey surface record whose tiles exist as objects.
  m::SurfaceM grey(std::vector<std::pair<std::int32_t, std::int32_t>> coords, std::string def = "00") {
    m::SurfaceM s{kGrey8, std::move(def), {}};
    for (auto [x, y] : coords) {
      Bytes tile(65'536);
      qv_store::paint_tile(tile, static_cast<std::uint32_t>(x * 3 + y));
      s.tiles.push_back({x, y, source.put_tile(tile)});
    }
    return s;
  }

  m::LayerM raster(std::uint64_t id) {
    m::LayerM l;
    l.id = id;
    l.name = "L" + std::to_string(id);
    l.content.kind = m::ContentM::Raster{grey({})};
    return l;
  }

  m::LayerM group(std::uint64_t id, std::vector<m::LayerM> children) {
    m::LayerM l = raster(id);
    l.content.kind = m::ContentM::Group{std::move(children), false, std::nullopt};
    return l;
  }

  std::expected<doc::Document, FormatError> load(bool keep_ids = true) {
    store::LoadFetch fetch(source, LoadOptions{});
    Loader loader(fetch, keep_ids);
    return loader.document(doc);
  }
};

TEST(Rebuild, DefaultPixelAndTileChecks) {
  Records r;
  store::LoadFetch fetch(r.source, LoadOptions{});
  Loader loader(fetch, true);
  const color::PixelFormat rgb{color::ColorMode::Rgb, color::SampleType::U8, false};
  for (const char* white : {"ffffff", "FFFFFF"}) {
    auto s = loader.surface({rgb, white, {}});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->default_pixel(), (std::vector<float>{1, 1, 1}));
  }
  struct Case {
    std::string def;
    std::string text;
  } bad_defaults[] = {
      {"fffff", "corrupt .qorvix bundle: bad hex `fffff`"},
      {"ffff", "corrupt .qorvix bundle: default pixel has wrong size for its format"},
      {"", "corrupt .qorvix bundle: default pixel has wrong size for its format"},
  };
  for (const auto& c : bad_defaults) EXPECT_EQ(loader.surface({rgb, c.def, {}}).error().text(), c.text);

  struct Coord {
    std::int32_t x, y;
    bool ok;
  } coords[] = {{8'388'606, 0, true}, {8'388'607, 0, false}, {-8'388'608, -8'388'608, true}, {-8'388'609, 0, false}};
  for (const auto& c : coords) {
    m::SurfaceM s = r.grey({{c.x, c.y}});
    auto got = loader.surface(s);
    EXPECT_EQ(bool(got), c.ok) << c.x;
    if (!c.ok) {
      EXPECT_EQ(got.error().text(), "corrupt .qorvix bundle: tile (" + std::to_string(c.x) + ", " +
                                        std::to_string(c.y) + ") is outside the coordinate range");
    }
  }
  m::SurfaceM twice = r.grey({{1, 2}});
  twice.tiles.push_back(twice.tiles[0]);
  EXPECT_EQ(loader.surface(twice).error().text(), "corrupt .qorvix bundle: duplicate tile (1, 2)");

  // Tiles come back byte for byte; unlisted ones read as the default.
  m::SurfaceM two = r.grey({{0, 0}, {3, -1}}, "7f");
  auto s = loader.surface(two);
  ASSERT_TRUE(s);
  Bytes expected(65'536);
  qv_store::paint_tile(expected, 3 * 3 - 1);
  EXPECT_TRUE(std::ranges::equal(s->find_tile({3, -1})->data(), expected));
  EXPECT_EQ(s->tiles().size(), 2u);
  EXPECT_EQ(s->default_bytes()[0], 0x7F);
}

TEST(Rebuild, FirstFailingTileInListOrderIsReported) {
  Records r;
  m::SurfaceM s = r.grey({{0, 0}, {1, 0}, {2, 0}});
  r.source.entries.erase(store::tile_entry(s.tiles[1].hash));
  s.tiles[2].tx = 9'000'000;  // a later, different failure
  store::LoadFetch fetch(r.source, LoadOptions{});
  Loader loader(fetch, true);
  EXPECT_EQ(loader.surface(s).error().text(),
            "corrupt .qorvix bundle: missing `" + store::tile_entry(s.tiles[1].hash) + "`");
}

TEST(Rebuild, GroupNestingLimit) {
  auto nested = [](Records& r, std::size_t groups, bool empty_inner) {
    m::LayerM inner = empty_inner ? r.group(1000, {}) : r.raster(1000);
    for (std::size_t i = 0; i < groups; ++i) inner = r.group(i + 1, {std::move(inner)});
    return inner;
  };
  struct Case {
    std::size_t groups;
    bool empty_inner;
    bool ok;
  } cases[] = {{100, false, true}, {101, false, false}, {100, true, true}, {101, true, false}};
  for (const auto& c : cases) {
    Records r;
    r.doc.layers = {nested(r, c.groups, c.empty_inner)};
    auto d = r.load();
    EXPECT_EQ(bool(d), c.ok) << c.groups;
    if (!d) {
      EXPECT_EQ(d.error().text(), "limit exceeded: layer groups nested deeper than 100");
    }
  }

  // The writer's check agrees: an empty group inside 100 groups saves.
  auto model = [](std::size_t groups, bool empty_inner) {
    doc::Document d = doc::Document::create("n", 1, 1, color::ColorMode::Rgb, color::SampleType::U8);
    doc::Layer inner = empty_inner ? doc::Layer::create("g", doc::GroupContent{}) : doc::Layer::raster("r", kRgba8);
    for (std::size_t i = 0; i < groups; ++i) inner = doc::Layer::create("g", doc::GroupContent{{std::move(inner)}});
    d.layers.push_back(std::move(inner));
    return d;
  };
  EXPECT_TRUE(check_nesting(model(100, false)));
  EXPECT_TRUE(check_nesting(model(100, true)));
  EXPECT_EQ(check_nesting(model(101, true)).error().text(), "limit exceeded: layer groups nested deeper than 100");
}

TEST(Rebuild, FreshIdentifiersAndReferencesFollowLayers) {
  Records r;
  r.doc.layers = {r.group(10, {r.raster(11), r.raster(12)}), r.raster(13)};
  m::LayerCompM comp;
  comp.states = {m::CompStateM{10}, m::CompStateM{13}, m::CompStateM{77}};
  r.doc.layer_comps = {comp};
  doc::slices::Slice by_layer, by_auto, plain;
  by_layer.origin = doc::slices::SliceOrigin::Layer;
  by_layer.layer = doc::LayerId{77};
  by_auto.origin = doc::slices::SliceOrigin::Auto;
  by_auto.layer = doc::LayerId{77};
  plain.origin = doc::slices::SliceOrigin::Layer;
  plain.layer = doc::LayerId{13};
  r.doc.slices.list = {by_layer, by_auto, plain};

  auto d = r.load(false);
  ASSERT_TRUE(d) << d.error().text();
  const auto& group = d->layers[0];
  const auto& kids = group.group()->children;
  EXPECT_GT(group.id, kids[0].id);
  EXPECT_GT(group.id, kids[1].id);
  EXPECT_GT(d->layers[1].id, group.id);
  EXPECT_GT(d->id.value, d->layers[1].id.value);
  const auto& states = d->layer_comps[0].states;
  EXPECT_EQ(states[0].layer, group.id);
  EXPECT_EQ(states[1].layer, d->layers[1].id);
  EXPECT_EQ(states[2].layer.value, ~std::uint64_t{77});
  EXPECT_FALSE(d->slices.list[0].layer);
  EXPECT_EQ(d->slices.list[0].origin, doc::slices::SliceOrigin::User);
  EXPECT_EQ(d->slices.list[1].origin, doc::slices::SliceOrigin::Auto);
  EXPECT_EQ(d->slices.list[2].layer, d->layers[1].id);
}

TEST(Rebuild, MissingReferencesBecomeComplements) {
  Records r;
  m::LayerCompM comp;
  comp.states = {m::CompStateM{3}, m::CompStateM{std::numeric_limits<std::uint64_t>::max()}};
  r.doc.layer_comps = {comp};
  auto d = r.load();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->layer_comps[0].states[0].layer.value, ~std::uint64_t{3});
  EXPECT_EQ(d->layer_comps[0].states[1].layer.value, ~std::uint64_t{std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(d->id.value, 5u);
}

TEST(Rebuild, RepeatedIdentifierGetsAFreshOne) {
  Records r;
  r.doc.layers = {r.raster(40), r.group(41, {r.raster(40)}), r.raster(41)};
  m::LayerCompM comp;
  comp.states = {m::CompStateM{40}, m::CompStateM{41}};
  r.doc.layer_comps = {comp};
  auto d = r.load();
  ASSERT_TRUE(d) << d.error().text();
  // The first layer rebuilt keeps the identifier (children before their
  // group); every later one gets its own.
  const doc::Layer& first = d->layers[0];
  const doc::Layer& group = d->layers[1];
  const doc::Layer& child = group.group()->children[0];
  const doc::Layer& last = d->layers[2];
  EXPECT_EQ(first.id.value, 40u);
  EXPECT_EQ(group.id.value, 41u);
  EXPECT_NE(child.id.value, 40u);
  EXPECT_NE(last.id.value, 41u);
  std::set<std::uint64_t> all{first.id.value, group.id.value, child.id.value, last.id.value};
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(d->layer_comps[0].states[0].layer, first.id);
  EXPECT_EQ(d->layer_comps[0].states[1].layer, group.id);

  // Without kept identifiers every layer is fresh and references follow the last.
  auto fresh = r.load(false);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->layer_comps[0].states[1].layer, fresh->layers[2].id);
}

TEST(Rebuild, SmartObjectWarpAndPerspectiveChecks) {
  auto mesh = [](std::vector<double> us, std::vector<double> vs, std::size_t points) {
    geom::warp::BezierMesh out{std::move(us), std::move(vs), {}};
    out.points.assign(points, geom::Point{1, 2});
    return out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string what;
    std::optional<geom::warp::BezierMesh> mesh;
    bool kept;
  } cases[] = {
      {"usable", mesh({0, 0.5, 1}, {0, 1}, 28), true},
      {"27 points", mesh({0, 0.5, 1}, {0, 1}, 27), false},
      {"repeated knot", mesh({0, 1, 1}, {0, 1}, 28), false},
      {"starts at 0.1", mesh({0.1, 0.5, 1}, {0, 1}, 28), false},
      {"infinite point", [&] {
         auto m2 = mesh({0, 0.5, 1}, {0, 1}, 28);
         m2.points[3].y = inf;
         return m2;
       }(),
       false},
      {"no mesh", std::nullopt, true},
  };
  for (const auto& c : cases) {
    Records r;
    m::ContentM::Smart smart;
    smart.source.kind = m::SmartSourceM::Linked{"x"};
    smart.warp = geom::warp::Warp{};
    smart.warp->mesh = c.mesh;
    smart.perspective = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, inf, 1};
    m::LayerM l = r.raster(1);
    l.content.kind = std::move(smart);
    r.doc.layers = {l};
    auto d = r.load();
    ASSERT_TRUE(d) << c.what;
    const auto& so = std::get<doc::SmartObject>(d->layers[0].content);
    EXPECT_EQ(so.warp.has_value(), c.kept) << c.what;
    EXPECT_FALSE(so.perspective);
  }
}

TEST(Rebuild, RefusesWhatTheModelCannotHold) {
  struct Case {
    std::string what;
    std::function<void(Records&)> change;
    std::string text;
  } cases[] = {
      {"zero width", [](Records& r) { r.doc.size = {0, 10}; },
       "corrupt .qorvix bundle: document size 0 x 10 is outside 1..300000"},
      {"too tall", [](Records& r) { r.doc.size = {10, 300'001}; },
       "corrupt .qorvix bundle: document size 10 x 300001 is outside 1..300000"},
      {"selection with alpha",
       [](Records& r) {
         r.doc.selection = m::SurfaceM{{color::ColorMode::Grayscale, color::SampleType::U8, true}, "0000", {}};
       },
       "corrupt .qorvix bundle: selection must be 8-bit Grayscale without alpha, not PixelFormat { mode: Grayscale, "
       "sample: U8, alpha: true }"},
      {"16-bit selection",
       [](Records& r) { r.doc.selection = m::SurfaceM{{color::ColorMode::Grayscale, color::SampleType::U16, false}, "0000", {}}; },
       "corrupt .qorvix bundle: selection must be 8-bit Grayscale without alpha, not PixelFormat { mode: Grayscale, "
       "sample: U16, alpha: false }"},
      {"rgb mask",
       [](Records& r) {
         m::LayerM l = r.raster(1);
         l.mask = m::MaskM{m::SurfaceM{kRgba8, "00000000", {}}};
         r.doc.layers = {l};
       },
       "corrupt .qorvix bundle: layer mask must be Grayscale without alpha, not PixelFormat { mode: Rgb, sample: U8, "
       "alpha: true }"},
      {"rgb channel",
       [](Records& r) { r.doc.channels = {m::ChannelM{"A", m::SurfaceM{kRgba8, "00000000", {}}}}; },
       "corrupt .qorvix bundle: channel `A` must be Grayscale without alpha, not PixelFormat { mode: Rgb, sample: U8, "
       "alpha: true }"},
  };
  for (const auto& c : cases) {
    Records r;
    c.change(r);
    auto d = r.load();
    ASSERT_FALSE(d) << c.what;
    EXPECT_EQ(d.error().text(), c.text) << c.what;
  }
  Records ok;
  ok.doc.size = {300'000, 1};
  ok.doc.selection = ok.grey({{0, 0}});
  EXPECT_TRUE(ok.load());
}

}  // namespace
