#pragma once
// A manifest touching every record: groups with nested layers, all seven
// content kinds, masks, styles, fill cache and video, channels with a spot
// channel and the quick mask, guides, selection, metadata with PSD data,
// saved and work paths, patterns, comps and every document annex.

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/base/json.h"
#include "quorvantis/format/blake3.h"
#include "quorvantis/format/manifest.h"

namespace qv_manifest {

namespace json = quorvantis::base::json;
using namespace quorvantis;
using namespace quorvantis::format::manifest;

// The blob name of a short text, as the store would make it.
inline std::string blob(std::string_view content) {
  return format::hash_bytes(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

// Reads a model record from its JSON text; a broken fixture stops the test.
template <class T>
T from_json(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) throw std::runtime_error("fixture JSON: " + tree.error().message);
  auto r = json::read<T>(*tree, json::Context::Direct);
  if (!r) throw std::runtime_error("fixture " + std::string(text) + ": " + r.error().message);
  return std::move(*r);
}

inline SurfaceM grey_surface(std::string def, std::vector<TileRef> tiles = {}) {
  return SurfaceM{{color::ColorMode::Grayscale, color::SampleType::U8, false}, std::move(def), std::move(tiles)};
}

inline SurfaceM rgba_surface() {
  return SurfaceM{{color::ColorMode::Rgb, color::SampleType::U8, true},
                  "00000000",
                  {TileRef{0, 0, blob("tile 0 0")}, TileRef{0, 1, blob("tile 0 1")}, TileRef{-1, 2, blob("tile 0 0")}}};
}

inline color::Color rgb(float r, float g, float b, float a = 1.0f) {
  return color::Color{color::ColorMode::Rgb, {r, g, b, 0.0f}, a};
}

inline doc::vector::Path triangle() {
  using doc::vector::Knot;
  doc::vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{10.0, 10.0}, {90.5, 10.0}, {50.0, 80.25}})
    sp.knots.push_back(Knot{{x, y}, {x, y}, {x, y}, false});
  doc::vector::Path p;
  p.subpaths.push_back(sp);
  p.fill_rule = doc::vector::FillRule::EvenOdd;
  return p;
}

// A path of one knot, where the content of the path does not matter.
inline doc::vector::Path dot() {
  doc::vector::Subpath sp;
  sp.knots.push_back(doc::vector::Knot{{1, 2}, {1, 2}, {1, 2}, true});
  doc::vector::Path p;
  p.subpaths.push_back(sp);
  return p;
}

inline EffectsM drop_shadow() {
  EffectsM e;
  e.items.push_back(from_json<doc::effects::Effect>(R"({"DropShadow": {
      "common": {"enabled": true, "blend": "Multiply", "opacity": 0.75},
      "color": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1},
      "angle": 120, "use_global_light": true, "distance": 5, "spread": 0.1, "size": 7,
      "contour": "Linear", "anti_alias": false, "noise": 0, "knocks_out": true}})"));
  e.psd_raw = blob("lfx2");
  e.reference = std::pair{1.5, -2.0};
  return e;
}

inline LayerM layer(std::uint64_t id, std::string name, ContentM content) {
  LayerM l;
  l.id = id;
  l.name = std::move(name);
  l.content = std::move(content);
  return l;
}

inline Manifest fixture() {
  using color::blend::BlendMode;
  Manifest m;
  m.thumbnail = std::string(kThumbnailEntry);
  m.composite = std::string(kCompositeEntry);
  DocM& d = m.document;
  d.id = 41;
  d.name = "Fixture \"ünïcode\"";
  d.size = {640, 480};
  d.resolution_dpi = 300.0f;
  d.mode = color::ColorMode::Rgb;
  d.depth = color::SampleType::U8;
  d.icc_profile = blob("icc");

  // Bottom to top.
  LayerM background = layer(42, "Background", ContentM{ContentM::Raster{rgba_surface()}});
  background.locks.transparency = true;
  background.locks.position = true;
  background.psd_blocks = {{"6c737466", blob("lsct")}};
  background.psd_id = 7;

  LayerM masked = layer(44, "Masked", ContentM{ContentM::Raster{grey_surface("00")}});
  masked.opacity = 0.5f;
  masked.fill_opacity = 0.25f;
  masked.clipped = true;
  masked.mask = MaskM{grey_surface("ff"), true, false, 0.8f, 2.5f};
  masked.vector_mask = doc::vector::VectorMask{triangle(), true, true, 1.0f, 0.5f};
  masked.effects = drop_shadow();
  masked.label = doc::LabelColor::Seafoam;
  masked.link_group = 3;
  masked.excluded_channels = 5;
  masked.blend_if.ranges = {{doc::blend_if::BlendRange{}, doc::blend_if::BlendRange{}},
                            {doc::blend_if::BlendRange{{10, 20}, {200, 255}}, doc::blend_if::BlendRange{}}};
  masked.advanced.knockout = doc::advanced::Knockout::Deep;

  ContentM::Text text;
  text.text = "Hello\nworld";
  text.font_family = "Inter";
  text.size_pt = 24.5f;
  text.color = rgb(0.2f, 0.4f, 0.6f);
  text.transform = geom::Affine::translate(10, 20.5);
  text.cache = grey_surface("00", {TileRef{0, 0, blob("text cache")}});
  text.psd_raw = blob("TySh");
  text.runs = {doc::text::TextRun{11, {}}};
  text.paragraphs = {doc::text::ParagraphRun{11, {}}};
  text.shape = doc::text::TextBox{5.0f, 6.0f, 200.0f, 50.0f};
  text.orientation = doc::text::Orientation::Vertical;
  text.antialias = doc::text::AntiAlias::Crisp;
  text.warp = doc::text::TextWarp{"arc", 50.0f, 0.0f, -10.0f, true};
  LayerM title = layer(45, "Title", ContentM{std::move(text)});

  doc::comps::Artboard board{{0, 0, 320, 240}, rgb(1.0f, 1.0f, 0.9f), "Web 320"};
  LayerM group = layer(43, "Group", ContentM{ContentM::Group{{masked, title}, true, board}});
  group.blend = BlendMode::PassThrough;
  group.label = doc::LabelColor::Blue;

  doc::adjust::BrightnessContrast bc;
  bc.brightness = 15.0f;
  bc.contrast = -5.0f;
  LayerM adjustment = layer(46, "Brightness/Contrast", ContentM{ContentM::Adjustment{bc}});
  adjustment.visible = false;

  doc::GradientFill gradient;
  gradient.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
  gradient.angle = 90.0f;
  LayerM fill = layer(47, "Gradient Fill", ContentM{ContentM::Fill{gradient}});
  fill.fill_cache = FillCacheM{gradient, grey_surface("00")};

  ContentM::Shape shape;
  shape.fill = doc::Fill{rgb(0.0f, 0.5f, 0.0f)};
  shape.path = dot();
  shape.stroke = doc::vector::ShapeStroke{};
  shape.live = doc::vector::LiveRect{{10, 10, 90.5, 80.25}, {2, 2, 2, 2}};
  LayerM vector_shape = layer(48, "Shape", ContentM{std::move(shape)});

  ContentM::Smart smart;
  smart.source = SmartSourceM{SmartSourceM::Embedded{"photo.psb", blob("photo bytes")}};
  smart.transform = geom::Affine::scale(0.5, 0.5);
  smart.smart_filters = {from_json<doc::SmartFilter>(
      R"({"command": "filter.gaussian_blur", "params": {"radius": 2.5, "edges": "repeat"}, "blend": "Screen",
          "opacity": 0.75, "visible": true})")};
  smart.cache = grey_surface("00", {TileRef{0, 0, blob("smart cache")}});
  smart.filters_enabled = false;
  smart.filter_mask = MaskM{grey_surface("80"), true, true, 1.0f, 0.0f};
  smart.warp = geom::warp::Warp{};
  smart.warp->style = geom::warp::WarpStyle::Arc;
  smart.warp->bend = 0.25;
  smart.warp->bounds = {0, 0, 100, 50};
  smart.stack_mode = doc::mode::StackMode::Median;
  smart.perspective = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0.001, 0, 1};
  LayerM smart_layer = layer(49, "Smart", ContentM{std::move(smart)});
  smart_layer.blend = BlendMode::Overlay;

  ContentM::Smart linked;
  linked.source = SmartSourceM{SmartSourceM::Linked{"/images/logo.png"}};
  LayerM linked_layer = layer(50, "Linked", ContentM{std::move(linked)});

  LayerM clip = layer(51, "Clip", ContentM{ContentM::Raster{grey_surface("00")}});
  clip.video = VideoDataM{{grey_surface("00"), grey_surface("ff")}, doc::video::FileSource{"clip.mp4"}, 29.97f, true};

  d.layers = {background, group, adjustment, fill, vector_shape, smart_layer, linked_layer, clip};

  ChannelM alpha{
      "Alpha 1", grey_surface("00"), std::nullopt, ChannelM::default_color(), 0.5f, doc::ColorIndicates::MaskedAreas};
  ChannelM spot{"PANTONE 123",
                grey_surface("00", {TileRef{1, 1, blob("spot")}}),
                std::pair{color::Color{color::ColorMode::Cmyk, {0.0f, 0.2f, 0.9f, 0.0f}, 1.0f}, 0.9f},
                rgb(1.0f, 0.8f, 0.1f),
                1.0f,
                doc::ColorIndicates::SelectedAreas};
  d.channels = {alpha, spot};
  d.guides = {{10.5f, 200.0f}, {320.0f}};
  d.selection = grey_surface("00", {TileRef{0, 0, blob("selection")}});
  d.metadata = MetadataM{"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
                         blob("exif"),
                         {{"Author", "Ambrelune"}},
                         {PsdResourceM{1036, "thumbnail", blob("res 1036")}},
                         {PsdGlobalBlockM{"3842494d", "50617474", blob("Patt")}}};
  d.global_light = {90.0f, 45.0f};
  d.paths = {NamedPathM{"Path 1", dot(), blob("path psd")}};
  d.work_path = dot();
  d.clipping_path = doc::vector::ClippingPath{"Path 1", 0.2f};
  d.quick_mask = ChannelM{"Quick Mask", grey_surface("ff"),
                          std::nullopt, ChannelM::default_color(),
                          0.5f,         doc::ColorIndicates::SelectedAreas};
  d.patterns = {PatternM{"0f8fad5b-d9cb-469f-a165-70867728950e", "Dots", 8, 8, grey_surface("7f")}};
  d.color_table = doc::mode::ColorTable{{{0, 0, 0}, {255, 255, 255}}, 1};
  d.duotone = doc::mode::Duotone{{doc::mode::DuotoneInk::create("Black", {0.0f, 0.0f, 0.0f})}, std::nullopt};

  CompAppearanceM look{BlendMode::Multiply, 0.5f, 1.0f, drop_shadow()};
  LayerCompM comp{1,
                  "Comp 1",
                  "first look",
                  true,
                  true,
                  false,
                  {CompStateM{42, true, std::pair{0, 0}, look}, CompStateM{45, false, std::nullopt, std::nullopt},
                   CompStateM{9999, std::nullopt, std::nullopt, std::nullopt}}};
  d.layer_comps = {comp};
  d.last_applied_comp = 1;
  d.last_document_state = LayerCompM{0, "Last Document State", "", true, true, true, {CompStateM{42, true}}};

  d.variables.defs = {doc::variables::VariableDef{"title", doc::LayerId{45}, doc::variables::TextReplacementVar{}},
                      doc::variables::VariableDef{"photo", doc::LayerId{49}, doc::variables::PixelReplacementVar{}}};
  d.variables.data_sets = {doc::variables::DataSet{
      "Set 1", {doc::variables::DataValue{"title", doc::variables::Value{std::in_place_index<1>, "Hi"}}}}};
  d.variables.active = 0;
  d.timeline = doc::video::Timeline{30.0f, 300, 12, 0, 299};
  d.measurement.scale = {2.0, 1.0, "mm"};
  d.measurement.count_groups = {doc::analysis::CountGroup{}};
  d.measurement.count_groups[0].points = {{1.0, 2.0}, {3.5, 4.0}};
  d.measurement.ruler = doc::analysis::Ruler{{0.0, 0.0}, {10.0, 10.0}, std::pair{5.0, 0.0}};
  doc::analysis::Note note;
  note.author = "Ann";
  note.text = "Check the edges";
  note.position = {12.0, 34.0};
  note.popup = {12.0, 34.0, 212.0, 134.0};
  note.modified = "D:20240101000000Z";
  d.notes = {note};
  d.text_styles.character = {doc::text_styles::CharacterStyleDef{
      1, "Emphasis", doc::text_styles::AttrObject{doc::JsonValue(json::Value::parse(R"({"italic": true})"))}}};
  doc::slices::Slice slice;
  slice.id = 1;
  slice.name = "header";
  slice.rect = {0, 0, 640, 80};
  d.slices = doc::slices::Slices{"Slices", {slice}};
  return m;
}

}  // namespace qv_manifest
