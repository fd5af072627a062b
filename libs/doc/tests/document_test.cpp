#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "quorvantis/base/debug.h"
#include "quorvantis/doc/document.h"

namespace quorvantis::doc {
namespace {

using color::Color;
using color::ColorMode;
using color::PixelFormat;
using color::SampleType;

SharedBytes bytes(std::initializer_list<std::uint8_t> b) { return std::make_shared<const std::vector<std::uint8_t>>(b); }

std::vector<float> pixel(const raster::Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> v(s.format().channels());
  s.read_pixel(x, y, v);
  return v;
}

TEST(Document, CreateSetsEveryField) {
  Document d = Document::create("Untitled-1", 640, 480, ColorMode::Cmyk, SampleType::U16);
  EXPECT_EQ(d.name, "Untitled-1");
  EXPECT_EQ(d.size, (geom::Size{640, 480}));
  EXPECT_EQ(d.resolution_dpi, 72.0f);
  EXPECT_EQ(d.mode, ColorMode::Cmyk);
  EXPECT_EQ(d.depth, SampleType::U16);
  EXPECT_FALSE(d.icc_profile || d.selection || d.work_path || d.clipping_path || d.quick_mask || d.color_table ||
               d.duotone || d.last_applied_comp || d.last_document_state || d.timeline);
  EXPECT_TRUE(d.layers.empty() && d.channels.empty() && d.paths.empty() && d.patterns.empty() &&
              d.layer_comps.empty() && d.notes.empty());
  EXPECT_EQ(d.guides, Guides{});
  EXPECT_EQ(d.metadata, Metadata{});
  EXPECT_EQ(d.global_light, (effects::GlobalLight{120.0f, 30.0f}));
  EXPECT_TRUE(d.text_styles.paragraph.empty() && d.text_styles.character.empty());
  EXPECT_EQ(d.text_styles.basic.name, "Basic Paragraph");
  EXPECT_EQ(d.slices, slices::Slices{});
  EXPECT_EQ(d.variables, variables::Variables{});
  EXPECT_TRUE(d.measurement.scale.is_default());
  EXPECT_EQ(d.measurement.scale.units, "pixels");
  EXPECT_TRUE(d.measurement.count_groups.empty());
  EXPECT_EQ(d.measurement.active_count_group, 0u);
  EXPECT_FALSE(d.measurement.ruler);

  Document empty = Document::create("", 0, 0, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(empty.size, (geom::Size{0, 0}));
  EXPECT_EQ(empty.name, "");
}

TEST(Document, IdentifiersComeFromOneSequence) {
  DocId a = Document::create("a", 1, 1, ColorMode::Rgb, SampleType::U8).id;
  LayerId l = Layer::raster("l", {}).id;
  DocId b = Document::create("b", 1, 1, ColorMode::Rgb, SampleType::U8).id;
  EXPECT_EQ(l.value, a.value + 1);
  EXPECT_EQ(b.value, a.value + 2);
  Document c = Document::with_background("c", 1, 1, ColorMode::Rgb, SampleType::U8, Color{});
  EXPECT_EQ(c.id.value, b.value + 1);
  EXPECT_EQ(c.layers[0].id.value, c.id.value + 1);
  EXPECT_EQ(base::debug_text(LayerId{12}), "LayerId(12)");
  EXPECT_EQ(base::debug_text(DocId{7}), "DocId(7)");
}

TEST(Document, WithBackgroundPicksTheLayerFormatByMode) {
  struct Case {
    ColorMode doc;
    ColorMode layer;
  };
  const Case cases[] = {
      {ColorMode::Bitmap, ColorMode::Grayscale}, {ColorMode::Grayscale, ColorMode::Grayscale},
      {ColorMode::Indexed, ColorMode::Rgb},      {ColorMode::Rgb, ColorMode::Rgb},
      {ColorMode::Cmyk, ColorMode::Cmyk},        {ColorMode::Lab, ColorMode::Lab},
      {ColorMode::Multichannel, ColorMode::Rgb}, {ColorMode::Duotone, ColorMode::Grayscale},
  };
  for (const Case& c : cases)
    for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
      Document d = Document::with_background("bg", 3, 2, c.doc, depth, Color{});
      ASSERT_EQ(d.layers.size(), 1u);
      const Layer& bg = d.layers[0];
      EXPECT_EQ(bg.name, "Background");
      EXPECT_EQ(bg.surface()->format(), (PixelFormat{c.layer, depth, true}));
      EXPECT_EQ(d.layer_format(), bg.surface()->format());
      EXPECT_EQ(bg.locks, (Locks{true, false, true, false, false}));
      EXPECT_EQ(d.effective_locks(bg.id), bg.locks);
      EXPECT_TRUE(bg.visible);
      EXPECT_FALSE(bg.mask);
    }
}

TEST(Document, WithBackgroundFillsTheCanvas) {
  Document red = Document::with_background("r", 600, 300, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 0, 0, 0}, 1});
  const raster::Surface& s = *red.layers[0].surface();
  EXPECT_EQ(s.tiles().size(), 6u);
  EXPECT_EQ(pixel(s, 599, 299), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(pixel(s, 600, 0)[3], 0.0f);
  EXPECT_EQ(s.content_bounds(), (geom::Rect{0, 0, 600, 300}));

  Document half = Document::with_background("h", 2, 2, ColorMode::Grayscale, SampleType::U8,
                                            Color{ColorMode::Grayscale, {1, 0, 0, 0}, 0.5f});
  EXPECT_EQ(pixel(*half.layers[0].surface(), 1, 1), (std::vector<float>{1.0f, 128.0f / 255.0f}));

  Document clear = Document::with_background("c", 2, 2, ColorMode::Rgb, SampleType::U16,
                                             Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 0.0f});
  const raster::Surface& cs = *clear.layers[0].surface();
  EXPECT_EQ(cs.tiles().size(), 1u);  // not pruned
  EXPECT_EQ(pixel(cs, 0, 0)[3], 0.0f);

  Document none = Document::with_background("z", 0, 10, ColorMode::Rgb, SampleType::U8, Color{});
  EXPECT_TRUE(none.layers[0].surface()->tiles().empty());
}

Document rich_document() {
  Document d = Document::with_background("rich", 300, 10, ColorMode::Rgb, SampleType::U8, Color{});
  d.icc_profile = bytes({1, 2, 3});
  d.metadata.exif = bytes({4});
  d.metadata.psd_resources.push_back(PsdResource{1036, "thumb", bytes({5})});
  d.metadata.psd_global_blocks.push_back(PsdGlobalBlock{{'8', 'B', 'I', 'M'}, {'l', 'n', 'k', '2'}, bytes({6})});
  d.metadata.text.emplace_back("Author", "Ana");
  d.metadata.xmp = "<x/>";
  d.paths.push_back(vector::NamedPath{"Path 1", {}, bytes({7})});
  d.guides.horizontal = {10.0f};
  raster::Surface grey = raster::Surface::create({ColorMode::Grayscale, SampleType::U8, false});
  grey.write_pixel(0, 0, std::array{1.0f});
  d.selection = grey;
  d.channels.push_back(AlphaChannel{"Alpha 1", grey, std::nullopt, Color{}, 0.5f, ColorIndicates::MaskedAreas});
  d.quick_mask = AlphaChannel{"Quick Mask", grey, std::nullopt, Color{}, 0.5f, ColorIndicates::SelectedAreas};
  d.patterns.push_back(pattern::Pattern::create("p", grey, 1, 1));
  d.notes.push_back(analysis::Note{});
  d.layer_comps.push_back(comps::LayerComp{});
  d.duotone = mode::Duotone{{mode::DuotoneInk::create("Black", {0, 0, 0})}, std::vector<std::uint8_t>{1}};
  return d;
}

TEST(DocumentCopy, SameIdentityWithTilesAndBlocksShared) {
  Document d = rich_document();
  Document c = d;
  EXPECT_EQ(c.id, d.id);
  EXPECT_EQ(c.layers[0].id, d.layers[0].id);
  EXPECT_EQ(c.icc_profile, d.icc_profile);
  EXPECT_EQ(c.metadata, d.metadata);
  EXPECT_EQ(c.metadata.exif, d.metadata.exif);
  EXPECT_EQ(c.metadata.psd_resources[0].data, d.metadata.psd_resources[0].data);
  EXPECT_EQ(c.metadata.psd_global_blocks[0].data, d.metadata.psd_global_blocks[0].data);
  EXPECT_EQ(c.paths[0].psd_raw, d.paths[0].psd_raw);
  const raster::Tile* t = d.selection->find_tile({0, 0});
  for (const raster::Surface* s : {&*c.selection, &c.channels[0].surface, &c.quick_mask->surface, &c.patterns[0].surface})
    EXPECT_EQ(s->find_tile({0, 0}), t);
  EXPECT_EQ(c.layers[0].surface()->find_tile({1, 0}), d.layers[0].surface()->find_tile({1, 0}));
  EXPECT_EQ(c.duotone, d.duotone);
  EXPECT_NE(c.duotone->psd_raw->data(), d.duotone->psd_raw->data());  // owned bytes

  // Writing into the copy leaves the source as it was.
  const float red[4] = {1, 0, 0, 1};
  std::get<raster::Surface>(c.layers[0].content).write_pixel(5, 5, red);
  EXPECT_EQ(pixel(*d.layers[0].surface(), 5, 5), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_NE(c.layers[0].surface()->find_tile({0, 0}), d.layers[0].surface()->find_tile({0, 0}));
  EXPECT_EQ(c.layers[0].surface()->find_tile({1, 0}), d.layers[0].surface()->find_tile({1, 0}));

  c.guides.horizontal.push_back(20.0f);
  c.metadata.text.clear();
  c.notes.clear();
  c.layers[0].name = "renamed";
  c.layers.push_back(Layer::raster("new", {}));
  EXPECT_EQ(d.guides.horizontal.size(), 1u);
  EXPECT_EQ(d.metadata.text.size(), 1u);
  EXPECT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_EQ(d.layers.size(), 1u);
}

// ---- annex functions over a whole document ----

Layer group_of(std::string name, std::vector<Layer> children) {
  return Layer::create(std::move(name), LayerContent{std::in_place_type<GroupContent>, std::move(children), false, std::nullopt});
}

TEST(DocumentAnnexes, CaptureStatesArtboardsAndMissingLayers) {
  Document d = Document::create("annex", 100, 100, ColorMode::Rgb, SampleType::U8);
  Layer pixels = Layer::raster("pixels", d.layer_format());
  std::get<raster::Surface>(pixels.content).write_pixel(7, 9, std::array{1.0f, 1.0f, 1.0f, 1.0f});
  pixels.visible = false;
  pixels.opacity = 0.5f;
  Layer board = group_of("Board", {Layer::raster("inside", d.layer_format())});
  board.group()->artboard = comps::Artboard{{20, 30, 60, 70}, comps::WhiteBackground{}, ""};
  Layer plain = group_of("Plain", {});
  Layer text = Layer::create("text", TextLayer{});
  d.layers = {pixels, board, plain, text};

  std::vector<comps::CompLayerState> states = comps::capture_states(d);
  ASSERT_EQ(states.size(), 5u);
  std::vector<LayerId> order{pixels.id, board.id, board.group()->children[0].id, plain.id, text.id};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].layer, order[i]);
    ASSERT_TRUE(states[i].visible && states[i].appearance);
  }
  EXPECT_EQ(states[0].visible, false);
  EXPECT_EQ(states[0].position, (std::pair{7, 9}));
  EXPECT_EQ(states[0].appearance->opacity, 0.5f);
  EXPECT_EQ(states[1].position, (std::pair{20, 30}));
  for (std::size_t i : {2u, 3u, 4u}) EXPECT_FALSE(states[i].position) << i;

  std::vector<ArtboardEntry> boards = d.artboards();
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].id, board.id);
  EXPECT_EQ(boards[0].name, "Board");
  EXPECT_EQ(boards[0].artboard->rect, (geom::Rect{20, 30, 60, 70}));

  comps::LayerComp comp;
  comp.states = states;
  comp.states.push_back(comps::CompLayerState{LayerId{0}, true, std::nullopt, std::nullopt});
  EXPECT_EQ(comp.missing_layers(d), std::vector<LayerId>{LayerId{0}});
  d.remove(board.id);
  EXPECT_EQ(comp.missing_layers(d), (std::vector<LayerId>{board.id, order[2], LayerId{0}}));

  d.slices.list.push_back(slices::Slice{});
  d.slices.list.back().rect = {20, 20, 60, 60};
  EXPECT_EQ(slices::resolve(d).size(), 5u);
}

}  // namespace
}  // namespace quorvantis::doc
