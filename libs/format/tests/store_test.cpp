// Whole bundles: round trips, the writer's output and caches, loading
// limits and identifiers, the entry points.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "damage.h"
#include "quorvantis/base/log.h"
#include "quorvantis/base/par.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/format/bundle.h"
#include "quorvantis/format/load.h"
#include "quorvantis/format/writer.h"
#include "quorvantis/format/zip.h"
#include "store_fixture.h"

namespace {

using namespace quorvantis;
using namespace quorvantis::format;
namespace fs = std::filesystem;
using qv_store::bundle_of;

fs::path temp_folder(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("qv_store_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  return p;
}

std::vector<std::string> entry_names(const Bytes& archive) {
  std::vector<std::string> out;
  auto reader = zip::ZipReader::open(archive);
  for (const auto& e : reader->entries()) out.push_back(e.name);
  return out;
}

std::string manifest_of(const Bytes& archive) {
  Bytes m = *zip::ZipReader::open(archive)->read_by_name("manifest.json", UINT64_MAX);
  return std::string(m.begin(), m.end());
}

TEST(Store, RoundTripIsExactAndKeepsIdentifiers) {
  const doc::Document original = qv_store::rich_document();
  const Bytes bundle = bundle_of(original);
  auto loaded = load_from_bytes_with(bundle, LoadOptions{});
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(loaded->id, original.id);
  EXPECT_EQ(loaded->layers[2].group()->children[1].group()->children[0].id,
            original.layers[2].group()->children[1].group()->children[0].id);
  // Everything a bundle holds, pixels included, comes back: the same bytes again.
  EXPECT_EQ(bundle_of(*loaded), bundle);
  // Spot checks against the model itself.
  EXPECT_TRUE(std::get<raster::Surface>(loaded->layers[0].content) == std::get<raster::Surface>(original.layers[0].content));
  EXPECT_EQ(*loaded->layers[2].group()->children[0].mask->surface.find_tile({0, 0}) ->data().data(),
            *original.layers[2].group()->children[0].mask->surface.find_tile({0, 0})->data().data());
  EXPECT_EQ(loaded->metadata, original.metadata);
  EXPECT_EQ(loaded->slices, original.slices);
  EXPECT_EQ(loaded->layer_comps, original.layer_comps);
  // One blob, one shared byte string, wherever it is named.
  EXPECT_EQ(loaded->layers[0].psd_blocks[0].data, loaded->layers[1].psd_blocks[0].data);
}

TEST(Store, NamesThatAreNotUtf8StillLoad) {
  doc::Document d = qv_store::plain_document(1, 1, 1);
  d.name = "caf\xe9";
  d.layers[0].name = "\xff layer";
  auto loaded = load_from_bytes_with(bundle_of(d), LoadOptions{});
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(loaded->name, "caf\xef\xbf\xbd");
  EXPECT_EQ(loaded->layers[0].name, "\xef\xbf\xbd layer");
}

TEST(Store, ZipLayoutAndManifestTop) {
  const doc::Document d = qv_store::rich_document();
  const Bytes bundle = bundle_of(d);
  auto names = entry_names(bundle);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "manifest.json");
  EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end()));
  EXPECT_TRUE(names[1].starts_with("blobs/"));
  EXPECT_TRUE(names.back().starts_with("tiles/"));
  const std::string manifest = manifest_of(bundle);
  EXPECT_NE(manifest.find("\"thumbnail\": null"), std::string::npos);
  EXPECT_NE(manifest.find("\"composite\": null"), std::string::npos);
  EXPECT_NE(manifest.find("\"generator\": \"quorvantis-format 0.4.2\""), std::string::npos);

  SaveOptions previews;
  previews.thumbnail = Rgba8Image{Bytes(2 * 2 * 4, 0x80), 2, 2};
  previews.composite = Rgba8Image{Bytes(3 * 1 * 4, 0x40), 3, 1};
  auto with = save_to_bytes(d, previews);
  ASSERT_TRUE(with);
  auto names2 = entry_names(*with);
  EXPECT_EQ(names2[1], "thumb.png");
  EXPECT_EQ(names2[2], "composite/preview.png");
  Bytes png = *zip::ZipReader::open(*with)->read_by_name("thumb.png", UINT64_MAX);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
}

TEST(Store, SharedContentIsStoredOnce) {
  doc::Document d = qv_store::plain_document(1, 3);
  d.layers.push_back(d.layers[0]);  // shares every tile
  d.layers.back().id = doc::LayerId::draw();
  store::QorvixWriter w;
  auto saved = w.save_zip(d, {});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->stats.tiles, 3u);
  EXPECT_EQ(saved->stats.tiles_written, 3u);
}

TEST(Store, OutputDoesNotDependOnWorkersOrCaches) {
  const doc::Document d = qv_store::plain_document(4, 6);
  Bytes serial;
  {
    base::par::ThreadLimit one(1);
    serial = bundle_of(d);
  }
  EXPECT_EQ(bundle_of(d), serial);

  store::QorvixWriter w;
  auto first = w.save_zip(d, {});
  auto second = w.save_zip(d, {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bytes, serial);
  EXPECT_EQ(second->bytes, serial);
  EXPECT_EQ(second->stats.tiles_reused, second->stats.tiles);
  EXPECT_EQ(second->stats.tiles_written, 0u);
  EXPECT_EQ(second->stats.blobs_written, 0u);

  // One tile changed: only that tile is hashed and compressed again.
  doc::Document edited = d;
  raster::Surface& s = std::get<raster::Surface>(edited.layers[1].content);
  s.tile_mut({0, 0})[7] ^= 0xFF;
  auto third = w.save_zip(edited, {});
  ASSERT_TRUE(third);
  EXPECT_EQ(third->stats.tiles_written, 1u);
  EXPECT_EQ(third->stats.tiles_reused, third->stats.tiles - 1);
  EXPECT_EQ(third->bytes, bundle_of(edited));

  // Written straight to a file, by the same writer and by a new one: the
  // same bytes.
  const auto folder = qv_store::fresh_test_folder("qv_store_file");
  auto fourth = w.save_zip_file(d, folder / "a.ambl", {});
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->tiles_written, 1u);
  EXPECT_EQ(*read_file_with(folder / "a.ambl", 1 << 20), serial);
  ASSERT_TRUE(save_to_path(edited, folder / "b.ambl", {}));
  EXPECT_EQ(*read_file_with(folder / "b.ambl", 1 << 20), bundle_of(edited));
  std::filesystem::remove_all(folder);
}

TEST(Store, SaveRefusals) {
  struct Case {
    std::string what;
    std::function<void(doc::Document&, SaveOptions&)> change;
    std::string text;
  } cases[] = {
      {"NaN opacity", [](doc::Document& d, SaveOptions&) { d.layers[0].opacity = std::nanf(""); },
       "`document.layers[0].opacity` is NaN or infinite, which a .qorvix manifest cannot hold; reset that value and "
       "save again"},
      {"short thumbnail", [](doc::Document&, SaveOptions& o) { o.thumbnail = Rgba8Image{Bytes(15), 2, 2}; },
       "unsupported .qorvix feature: preview: "},
      {"bad composite", [](doc::Document&, SaveOptions& o) {
         o.thumbnail = Rgba8Image{Bytes(16), 2, 2};
         o.composite = Rgba8Image{Bytes(3), 1, 1};
       },
       "unsupported .qorvix feature: preview: "},
      {"101 groups", [](doc::Document& d, SaveOptions&) {
         doc::Layer inner = doc::Layer::raster("r", qv_store::kRgba8);
         for (int i = 0; i < 101; ++i) inner = doc::Layer::create("g", doc::GroupContent{{std::move(inner)}});
         d.layers.push_back(std::move(inner));
       },
       "limit exceeded: layer groups nested deeper than 100"},
  };
  for (const auto& c : cases) {
    doc::Document d = qv_store::plain_document(1, 1);
    SaveOptions o;
    c.change(d, o);
    auto r = save_to_bytes(d, o);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().text().starts_with(c.text)) << r.error().text();
  }
}

// A compressor that throws fails the save as a value, in both bundle forms;
// the ZIP form's fixed text leaves the compressor's own words to the log.
TEST(Store, CompressionThatThrowsFailsTheSave) {
  const doc::Document d = qv_store::plain_document(2, 4);
  const fs::path folder = qv_store::fresh_test_folder("qv_store_");
  struct Case {
    const char* form;
    std::function<std::expected<void, FormatError>()> save;
    std::string text;
    bool logged;
  } cases[] = {
      {"zip",
       [&]() -> std::expected<void, FormatError> {
         if (auto r = save_to_bytes(d, {}); !r) return std::unexpected(r.error());
         return {};
       },
       "I/O: compression worker panicked", true},
      {"folder",
       [&]() -> std::expected<void, FormatError> {
         if (auto r = store::QorvixWriter{}.save_dir(d, folder, {}); !r) return std::unexpected(r.error());
         return {};
       },
       "I/O: cannot compress " + (folder / "tiles").string(), false},
  };
  for (const auto& c : cases) {
    base::log::testing::Capture log;
    store::testing::FailCompression fail("compressor failed");
    auto r = c.save();
    ASSERT_FALSE(r) << c.form;
    EXPECT_TRUE(r.error().text().starts_with(c.text)) << r.error().text();
    EXPECT_EQ(log.contains(base::log::Level::Error, "quorvantis_format::writer", "compressor failed"), c.logged)
        << c.form;
  }
  fs::remove_all(folder);
}

TEST(Store, EmptyDocumentHasNoObjects) {
  doc::Document d = doc::Document::create("Empty", 10, 10, color::ColorMode::Rgb, color::SampleType::U8);
  Bytes b = bundle_of(d);
  EXPECT_EQ(entry_names(b), std::vector<std::string>{"manifest.json"});
  EXPECT_NE(manifest_of(b).find("\"layers\": []"), std::string::npos);
  EXPECT_EQ(manifest_of(b).find("\"slices\""), std::string::npos);
}

TEST(Store, IdentifierCounter) {
  // Kept identifiers move the counter past them.
  doc::Document near = qv_store::plain_document(1, 1);
  const std::uint64_t ahead = doc::draw_id() + 1000;
  near.layers[0].id = doc::LayerId{ahead};
  auto loaded = load_from_bytes_with(bundle_of(near), LoadOptions{});
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->layers[0].id.value, ahead);
  EXPECT_EQ(doc::draw_id(), ahead + 1);

  // Identifiers far ahead are all replaced.
  doc::Document far = qv_store::plain_document(2, 1);
  const std::uint64_t way = doc::draw_id() + 20'000'000;
  far.id = doc::DocId{way};
  far.layers[0].id = doc::LayerId{way + 1};
  auto fresh = load_from_bytes_with(bundle_of(far), LoadOptions{});
  ASSERT_TRUE(fresh);
  EXPECT_LT(fresh->id.value, way);
  EXPECT_LT(fresh->layers[0].id.value, way);
  EXPECT_LT(doc::draw_id(), way);
}

TEST(Store, LoadLimits) {
  const Bytes bundle = bundle_of(qv_store::plain_document(2, 2));
  LoadOptions small_manifest;
  small_manifest.max_manifest_bytes = 100;
  auto a = load_from_bytes_with(bundle, small_manifest);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().text().starts_with("limit exceeded: zip entry `manifest.json` is ")) << a.error().text();

  LoadOptions small_total;
  small_total.max_total_bytes = 3 * 262'144;
  auto b = load_from_bytes_with(bundle, small_total);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(), "limit exceeded: bundle expands beyond 786432 bytes");
  small_total.max_total_bytes = 4 * 262'144;
  EXPECT_TRUE(load_from_bytes_with(bundle, small_total));
}

TEST(Store, EntryPoints) {
  const doc::Document d = qv_store::plain_document(1, 2);
  const Bytes bundle = bundle_of(d);
  EXPECT_TRUE(is_qorvix(bundle));
  EXPECT_FALSE(is_qorvix({}));
  EXPECT_FALSE(is_qorvix(Bytes{0x50, 0x4B, 0x03}));
  EXPECT_FALSE(is_qorvix(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // First entry elsewhere, the manifest found through the directory.
  zip::ZipWriter w;
  ASSERT_TRUE(w.add("thumb.png", qv_store::as_bytes("png")));
  ASSERT_TRUE(w.add("manifest.json", qv_store::as_bytes("{}")));
  EXPECT_TRUE(is_qorvix(*std::move(w).finish()));
  zip::ZipWriter legacy;
  ASSERT_TRUE(legacy.add("document.json", qv_store::as_bytes("{}")));
  EXPECT_FALSE(is_qorvix(*std::move(legacy).finish()));
  // The quick test trusts the first local header.
  Bytes head(bundle.begin(), bundle.begin() + 60);
  EXPECT_TRUE(is_qorvix(head));

  const fs::path dir = temp_folder("entry");
  fs::create_directories(dir);
  ASSERT_TRUE(atomic_write(dir / "doc.qorvix", bundle));
  auto from_file = load_path_with(dir / "doc.qorvix", LoadOptions{});
  ASSERT_TRUE(from_file) << from_file.error().text();
  EXPECT_EQ(bundle_of(*from_file), bundle);
  auto missing = load_path_with(dir / "nothing.qorvix", LoadOptions{});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("I/O: ")) << missing.error().text();
  store::QorvixWriter writer;
  ASSERT_TRUE(writer.save_dir(d, dir / "folder.qorvix", {}));
  auto from_folder = load_path_with(dir / "folder.qorvix", LoadOptions{});
  ASSERT_TRUE(from_folder) << from_folder.error().text();
  EXPECT_EQ(bundle_of(*from_folder), bundle);
  fs::remove_all(dir);
}

TEST(Store, DirSourceLimits) {
  const fs::path dir = temp_folder("dirsource");
  fs::create_directories(dir / "sub");
  ASSERT_TRUE(atomic_write(dir / "ten", Bytes(10, 1)));
  store::DirSource source(dir);
  EXPECT_EQ(source.get("ten", 10)->size(), 10u);
  EXPECT_EQ(source.get("ten", 9).error().text(), "limit exceeded: `ten` is 10 bytes (max 9)");
  EXPECT_EQ(source.get("none", 9).error().text(), "corrupt .qorvix bundle: missing `none`");
  EXPECT_EQ(source.get("sub", 1 << 20).error().kind(), FormatErrorKind::Io);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // refused, not waited on
  EXPECT_EQ(source.get("pipe", 1 << 20).error().kind(), FormatErrorKind::Io);
  fs::remove_all(dir);
}

TEST(Store, PathSignature) {
  const fs::path dir = temp_folder("signature");
  fs::create_directories(dir);
  EXPECT_FALSE(*store::path_signature(dir / "none"));
  EXPECT_FALSE(*store::path_signature(dir));
  ASSERT_TRUE(atomic_write(dir / "f", Bytes{1}));
  auto before = *store::path_signature(dir / "f");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->len, 1u);
  ASSERT_TRUE(atomic_write(dir / "f", Bytes{2}));
  EXPECT_NE(*store::path_signature(dir / "f"), before);
  fs::remove_all(dir);
}

TEST(Store, DamagedBundlesAreRefusedNotFatal) {
  const Bytes bundle = bundle_of(qv_store::rich_document());
  qv_store::DamageReport r = qv_store::damage_loop(bundle, 150, 150, 7);
  EXPECT_EQ(r.loads, 150u + 64u + 150u);
  // Every truncation is refused; a flipped bit may land where nothing reads it.
  EXPECT_GE(r.refused, 150u + 64u);
  // Damage inside entries, past the CRCs, reaches the decoders.
  qv_store::DamageReport e = qv_store::damage_entries(bundle, 60, 8);
  EXPECT_EQ(e.loads, 60u);
  EXPECT_GT(e.refused, 30u);
}

}  // namespace
