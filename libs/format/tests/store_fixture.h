#pragma once
// Documents for the store's tests, built in code: one that touches every
// record a bundle holds (all seven content kinds, nested groups, masks,
// styles with kept PSD data, fill caches, video frames, channels, selection,
// metadata, paths, patterns, comps and slices), and plain ones of a chosen
// number of raster layers. Pixels are patterns derived from a seed, so the
// same arguments always give the same document bytes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "manifest_fixture.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/format/blake3.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/objects.h"
#include "quorvantis/raster/surface.h"

namespace qv_store {

using namespace quorvantis;
using color::ColorMode;
using color::PixelFormat;
using color::SampleType;

inline constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
inline constexpr PixelFormat kGrey8{ColorMode::Grayscale, SampleType::U8, false};

inline doc::SharedBytes bytes_of(std::string_view s) {
  return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end());
}

// A tile of bytes that vary with position and seed, compressible but not trivially.
inline void paint_tile(std::span<std::uint8_t> bytes, std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 64 == 0) state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>((i / 4 % 256) ^ (state >> 24) ^ (i % 7 == 0 ? state >> 16 : 0));
  }
}

// A surface with tiles at `coords`, each painted from `seed` and its position.
inline raster::Surface painted(const PixelFormat& format, std::vector<geom::TileCoord> coords, std::uint32_t seed,
                               std::vector<float> def = {}) {
  if (def.empty()) def.assign(format.channels(), 0.0f);
  raster::Surface s = raster::Surface::with_default(format, def);
  for (const auto& c : coords)
    paint_tile(s.tile_mut(c), seed ^ static_cast<std::uint32_t>(c.tx * 131 + c.ty * 7919));
  return s;
}

inline doc::Layer raster_layer(std::string name, raster::Surface s) {
  return doc::Layer::create(std::move(name), std::move(s));
}

inline doc::Effects style_with_psd() {
  doc::Effects e;
  qv_manifest::EffectsM m = qv_manifest::drop_shadow();
  e.items = m.items;
  e.reference = m.reference;
  e.psd_raw = bytes_of("lfx2 data");
  return e;
}

// Raster layers of `layers` x `tiles` painted tiles each, 8-bit RGBA.
inline doc::Document plain_document(std::size_t layers, std::size_t tiles, std::uint32_t seed = 1) {
  doc::Document d = doc::Document::create("Plain", 1024, 1024, ColorMode::Rgb, SampleType::U8);
  for (std::size_t i = 0; i < layers; ++i) {
    std::vector<geom::TileCoord> coords;
    for (std::size_t t = 0; t < tiles; ++t) coords.push_back({static_cast<std::int32_t>(t % 4), static_cast<std::int32_t>(t / 4)});
    d.layers.push_back(raster_layer("Layer " + std::to_string(i), painted(kRgba8, coords, seed + static_cast<std::uint32_t>(i))));
  }
  return d;
}

// Every record a bundle stores. `variant` changes a few pixels and values.
inline doc::Document rich_document(std::uint32_t variant = 0) {
  using color::blend::BlendMode;
  using qv_manifest::rgb;
  doc::Document d = doc::Document::create("Rich \"ünïcode\"", 700, 500, ColorMode::Rgb, SampleType::U8);
  d.resolution_dpi = 300.0f;
  d.icc_profile = bytes_of("icc profile bytes");

  doc::Layer background = raster_layer("Background", painted(kRgba8, {{0, 0}, {1, 0}, {-1, 2}}, 10 + variant));
  background.locks.transparency = true;
  background.psd_blocks = {doc::PsdBlock{{'l', 's', 'c', 't'}, bytes_of("lsct")},
                           doc::PsdBlock{{'l', 'f', 'x', '2'}, bytes_of("lfx2")}};
  background.psd_id = 7;

  // Shares its tiles with the background: one object each.
  doc::Layer copy = background;
  copy.id = doc::LayerId::draw();
  copy.name = "Copy";

  doc::Layer masked = raster_layer("Masked", painted({ColorMode::Rgb, SampleType::U16, true}, {{0, 0}}, 20));
  masked.opacity = 0.5f;
  masked.fill_opacity = 0.25f;
  masked.clipped = true;
  masked.mask = doc::LayerMask{painted(kGrey8, {{0, 0}}, 21, {1.0f}), true, false, 0.8f, 2.5f};
  masked.vector_mask = doc::vector::VectorMask{qv_manifest::triangle(), true, true, 1.0f, 0.5f};
  masked.effects = style_with_psd();
  masked.label = doc::LabelColor::Seafoam;
  masked.link_group = 3;
  masked.excluded_channels = 5;
  masked.advanced.knockout = doc::advanced::Knockout::Deep;

  doc::TextLayer text;
  text.text = "Hello\nworld";
  text.font_family = "Inter";
  text.size_pt = 24.5f;
  text.color = rgb(0.2f, 0.4f, 0.6f);
  text.transform = geom::Affine::translate(10, 20.5);
  text.cache = painted(kRgba8, {{0, 0}}, 30);
  text.psd_raw = bytes_of("TySh");
  text.runs = {doc::text::TextRun{11, {}}};
  text.paragraphs = {doc::text::ParagraphRun{11, {}}};
  text.shape = doc::text::TextBox{5.0f, 6.0f, 200.0f, 50.0f};
  text.warp = doc::text::TextWarp{"arc", 50.0f, 0.0f, -10.0f, true};
  doc::Layer title = doc::Layer::create("Title", std::move(text));

  doc::Layer inner = doc::Layer::create("Inner", doc::GroupContent{{std::move(title)}, false, std::nullopt});
  doc::comps::Artboard board{{0, 0, 320, 240}, rgb(1.0f, 1.0f, 0.9f), "Web 320"};
  doc::Layer group =
      doc::Layer::create("Group", doc::GroupContent{{std::move(masked), std::move(inner)}, true, board});
  group.blend = BlendMode::PassThrough;

  doc::adjust::BrightnessContrast bc;
  bc.brightness = 15.0f + static_cast<float>(variant);
  doc::Layer adjustment = doc::Layer::create("Brightness/Contrast", doc::adjust::Adjustment{bc});
  adjustment.visible = false;

  doc::GradientFill gradient;
  gradient.stops = {{0.0f, rgb(1, 0, 0)}, {1.0f, rgb(0, 0, 1)}};
  gradient.angle = 90.0f;
  doc::Layer fill = doc::Layer::create("Gradient Fill", doc::Fill{gradient});
  fill.fill_cache = doc::FillCache{gradient, painted(kRgba8, {{1, 1}}, 40)};

  doc::vector::ShapeLayer shape;
  shape.fill = doc::Fill{rgb(0.0f, 0.5f, 0.0f)};
  shape.path = qv_manifest::dot();
  shape.stroke = doc::vector::ShapeStroke{};
  shape.live = doc::vector::LiveRect{{10, 10, 90.5, 80.25}, {2, 2, 2, 2}};
  shape.cache = painted(kRgba8, {{0, 1}}, 50);
  shape.psd_raw = bytes_of("vmsk");
  doc::Layer vector_shape = doc::Layer::create("Shape", std::move(shape));

  doc::SmartObject smart;
  smart.source = doc::EmbeddedSource{"photo.psb", bytes_of("photo bytes")};
  smart.transform = geom::Affine::scale(0.5, 0.5);
  smart.smart_filters = {qv_manifest::from_json<doc::SmartFilter>(
      R"({"command": "filter.gaussian_blur", "params": {"radius": 2.5, "edges": "repeat"}, "blend": "Screen",
          "opacity": 0.75, "visible": true})")};
  smart.cache = painted(kRgba8, {{2, 0}}, 60);
  smart.psd_raw = bytes_of("SoLd");
  smart.filters_enabled = false;
  smart.filter_mask = doc::LayerMask{painted(kGrey8, {{0, 0}}, 61, {0.5f}), true, true, 1.0f, 0.0f};
  smart.warp = geom::warp::Warp{};
  smart.warp->style = geom::warp::WarpStyle::Arc;
  smart.warp->bend = 0.25;
  smart.warp->bounds = {0, 0, 100, 50};
  smart.stack_mode = doc::mode::StackMode::Median;
  smart.perspective = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0.001, 0, 1};
  doc::Layer smart_layer = doc::Layer::create("Smart", std::move(smart));

  doc::SmartObject linked;
  linked.source = doc::LinkedSource{"/images/logo.png"};
  doc::Layer linked_layer = doc::Layer::create("Linked", std::move(linked));

  doc::Layer clip = raster_layer("Clip", raster::Surface::create(kRgba8));
  clip.video = doc::video::VideoData{{painted(kRgba8, {{0, 0}}, 70), painted(kRgba8, {{0, 0}}, 71)},
                                     doc::video::FileSource{"clip.mp4"}, 29.97f, true};

  const doc::LayerId background_id = background.id;
  d.layers.push_back(std::move(background));
  d.layers.push_back(std::move(copy));
  d.layers.push_back(std::move(group));
  d.layers.push_back(std::move(adjustment));
  d.layers.push_back(std::move(fill));
  d.layers.push_back(std::move(vector_shape));
  d.layers.push_back(std::move(smart_layer));
  d.layers.push_back(std::move(linked_layer));
  d.layers.push_back(std::move(clip));

  d.channels = {doc::AlphaChannel{"Alpha 1", painted(kGrey8, {{0, 0}}, 80), std::nullopt, rgb(1, 0, 0), 0.5f,
                                  doc::ColorIndicates::MaskedAreas},
                doc::AlphaChannel{"PANTONE 123", painted(kGrey8, {{1, 1}}, 81),
                                  std::pair{color::Color{ColorMode::Cmyk, {0.0f, 0.2f, 0.9f, 0.0f}, 1.0f}, 0.9f},
                                  rgb(1.0f, 0.8f, 0.1f), 1.0f, doc::ColorIndicates::SelectedAreas}};
  d.guides = {{10.5f, 200.0f}, {320.0f}};
  d.selection = painted(kGrey8, {{0, 0}}, 90 + variant);
  d.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  d.metadata.exif = bytes_of("exif");
  d.metadata.text = {{"Author", "Ambrelune"}};
  d.metadata.psd_resources = {doc::PsdResource{1036, "thumbnail", bytes_of("res 1036")}};
  d.metadata.psd_global_blocks = {doc::PsdGlobalBlock{{'8', 'B', 'I', 'M'}, {'P', 'a', 't', 't'}, bytes_of("Patt")}};
  d.global_light = {90.0f, 45.0f};
  d.paths = {doc::vector::NamedPath{"Path 1", qv_manifest::dot(), bytes_of("path psd")}};
  d.work_path = qv_manifest::dot();
  d.clipping_path = doc::vector::ClippingPath{"Path 1", 0.2f};
  d.quick_mask = doc::AlphaChannel{"Quick Mask", raster::Surface::create(kGrey8), std::nullopt, rgb(1, 0, 0), 0.5f,
                                   doc::ColorIndicates::SelectedAreas};
  d.patterns = {doc::pattern::Pattern{"0f8fad5b-d9cb-469f-a165-70867728950e", "Dots",
                                      painted(kRgba8, {{0, 0}}, 100), 8, 8}};

  doc::comps::CompAppearance look{style_with_psd(), BlendMode::Multiply, 0.5f, 1.0f};
  d.layer_comps = {doc::comps::LayerComp{1,
                                         "Comp 1",
                                         "first look",
                                         true,
                                         true,
                                         false,
                                         {doc::comps::CompLayerState{background_id, true, std::pair{0, 0}, look}}}};
  d.last_applied_comp = 0;
  d.last_document_state = doc::comps::LayerComp{0, "Last Document State", "", true, true, true,
                                                {doc::comps::CompLayerState{background_id, true}}};
  d.timeline = doc::video::Timeline{30.0f, 300, 12, 0, 299};
  doc::analysis::Note note;
  note.author = "Ann";
  note.text = "Check the edges";
  d.notes = {note};
  doc::slices::Slice slice;
  slice.id = 1;
  slice.name = "header";
  slice.origin = doc::slices::SliceOrigin::Layer;
  slice.layer = background_id;
  slice.rect = {0, 0, 640, 80};
  d.slices = doc::slices::Slices{"Slices", {slice}};
  return d;
}

// A source over entries held in memory, counting reads.
class MapSource final : public format::store::Source {
 public:
  std::map<std::string, format::Bytes> entries;
  mutable std::atomic<int> gets{0};

  std::expected<format::Bytes, format::FormatError> get(std::string_view entry, std::uint64_t limit) const override {
    ++gets;
    auto it = entries.find(std::string(entry));
    if (it == entries.end()) return std::unexpected(format::FormatError::corrupt("missing `" + std::string(entry) + "`"));
    if (it->second.size() > limit) return std::unexpected(format::FormatError::limit("too big"));
    return it->second;
  }
  std::string put_blob(const format::Bytes& content) {
    std::string name = format::hash_bytes(content);
    entries[format::store::blob_entry(name)] = format::store::compress(content);
    return name;
  }
  std::string put_tile(const format::Bytes& content) {
    std::string name = format::hash_bytes(content);
    entries[format::store::tile_entry(name)] = format::store::compress(content);
    return name;
  }
};

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The bundle bytes of a document: equal bytes mean equal documents in
// everything a bundle stores, identifiers and pixels included.
inline std::vector<std::uint8_t> bundle_of(const doc::Document& d) {
  auto bytes = format::save_to_bytes(d, {});
  if (!bytes) throw std::runtime_error("save failed: " + bytes.error().text());
  return std::move(*bytes);
}

// A folder of the running test's own under the temporary folder, emptied.
inline std::filesystem::path fresh_test_folder(std::string_view prefix) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (std::string(prefix) + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
       std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  return folder;
}

// How many threads of this process have the (system-shortened) name.
// The id of a process that has ended and been reaped.
inline pid_t ended_process() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

inline std::size_t threads_named(std::string_view name) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    n += comm == name;
  }
  return n;
}

// Waits for a condition another thread or process makes true.
template <class F>
bool eventually(F&& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace qv_store
