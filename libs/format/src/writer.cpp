#include "quorvantis/format/writer.h"

#include <algorithm>
#include <unordered_set>

#include "quorvantis/base/log.h"
#include "quorvantis/base/par.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/format/blake3.h"
#include "quorvantis/format/convert.h"
#include "quorvantis/format/manifest.h"
#include "quorvantis/format/zip.h"

namespace quorvantis::format::store {
namespace {

constexpr std::string_view kLogTarget = "quorvantis_format::writer";

// The error's text is fixed; what went wrong goes to the log.
FormatError compression_panicked() {
  return FormatError::io(IoError::with_text(std::errc::io_error, "compression worker panicked"));
}

// Drops what the writer remembers of tiles that are gone or were written to.
void purge(TileNames& names) {
  std::erase_if(names, [](const auto& entry) {
    auto live = entry.second.tile.lock();
    return !live || live->serial() != entry.first;
  });
}

// Names every tile of the document that the writer has not named before, in
// parallel, so that the conversion only looks names up.
void name_new_tiles(const doc::Document& doc, TileNames& names) {
  std::vector<std::shared_ptr<raster::Tile>> fresh;
  std::unordered_set<const raster::Tile*> seen;
  convert::for_each_surface(doc, [&](const raster::Surface& s) {
    for (const auto& [coord, tile] : s.tiles())
      if (remembered_name(names, *tile).empty() && seen.insert(tile.get()).second) fresh.push_back(tile);
  });
  if (fresh.empty()) return;
  auto hashes = base::par::map_ordered(fresh.size(), [&](std::size_t i) { return hash_bytes(fresh[i]->data()); });
  for (std::size_t i = 0; i < fresh.size(); ++i)
    names[fresh[i]->serial()] = TileName{fresh[i], std::move(hashes[i])};
}

}  // namespace

std::expected<Bytes, FormatError> png(const Rgba8Image& image) {
  auto img = codecs::Image::from_raw(image.width, image.height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                     image.pixels);
  if (!img) return std::unexpected(FormatError::unsupported("preview: " + img.error().text()));
  auto bytes = codecs::encode(*img, codecs::Format::Png, codecs::EncodeOptions{});
  if (!bytes) return std::unexpected(FormatError::unsupported("preview: " + bytes.error().text()));
  return std::move(*bytes);
}

std::expected<Prepared, FormatError> QorvixWriter::prepare(const doc::Document& doc, const SaveOptions& options) {
  purge(tile_names_);
  if (auto ok = convert::check_nesting(doc); !ok) return std::unexpected(std::move(ok.error()));

  name_new_tiles(doc, tile_names_);
  Collect sink(&tile_names_);
  manifest::Manifest top;
  top.document = convert::document_m(doc, sink);

  Prepared out;
  if (options.thumbnail) {
    auto bytes = png(*options.thumbnail);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    out.extras.emplace_back(std::string(manifest::kThumbnailEntry), std::move(*bytes));
    top.thumbnail = std::string(manifest::kThumbnailEntry);
  }
  if (options.composite) {
    auto bytes = png(*options.composite);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    out.extras.emplace_back(std::string(manifest::kCompositeEntry), std::move(*bytes));
    top.composite = std::string(manifest::kCompositeEntry);
  }

  auto text = manifest::write_manifest(top);
  if (!text) return std::unexpected(std::move(text.error()));
  out.manifest = std::move(*text);

  for (auto& [name, tile] : sink.tiles) out.objects.emplace(tile_entry(name), Object{std::move(tile)});
  for (auto& [name, bytes] : sink.blobs) out.objects.emplace(blob_entry(name), Object{Object::Blob{std::move(bytes)}});
  out.stats.tiles = sink.tiles.size();
  out.stats.blobs = sink.blobs.size();
  out.stats.manifest_bytes = out.manifest.size();
  return out;
}

std::expected<ZipSave, FormatError> QorvixWriter::save_zip(const doc::Document& doc, const SaveOptions& options) {
  auto pieces = save_zip_pieces(doc, options);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  return ZipSave{pieces->archive.concat(), std::move(pieces->stats)};
}

std::expected<SaveStats, FormatError> QorvixWriter::save_zip_file(const doc::Document& doc,
                                                                 const std::filesystem::path& path,
                                                                 const SaveOptions& options) {
  auto pieces = save_zip_pieces(doc, options);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  if (auto ok = atomic_write_pieces(path, pieces->archive.pieces()); !ok)
    return std::unexpected(FormatError::io(std::move(ok.error())));
  return std::move(pieces->stats);
}

std::expected<ZipPieces, FormatError> QorvixWriter::save_zip_pieces(const doc::Document& doc,
                                                                   const SaveOptions& options) {
  auto prepared = prepare(doc, options);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  Prepared& p = *prepared;
  SaveStats stats = p.stats;

  zip::ZipWriter zw;
  auto as_span = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  if (auto ok = zw.add("manifest.json", as_span(p.manifest)); !ok) return std::unexpected(std::move(ok.error()));
  for (const auto& [name, bytes] : p.extras)
    if (auto ok = zw.add(name, bytes); !ok) return std::unexpected(std::move(ok.error()));

  // Only objects new since the last ZIP save are compressed, in parallel,
  // each with its CRC while its frame is still in cache.
  std::vector<std::pair<const std::string*, const Object*>> chosen;
  for (const auto& [name, object] : p.objects)
    if (!compressed_.contains(name)) chosen.emplace_back(&name, &object);
  std::vector<StoredObject> fresh(chosen.size());
  try {
    base::par::for_each_index(chosen.size(), [&](std::size_t i) {
      auto frame = std::make_shared<const Bytes>(compress(chosen[i].second->bytes()));
      fresh[i] = StoredObject{frame, zip::crc32(*frame)};
    });
  } catch (const std::exception& e) {
    base::log::error(kLogTarget, std::string("a compression worker failed: ") + e.what());
    return std::unexpected(compression_panicked());
  } catch (...) {
    base::log::error(kLogTarget, "a compression worker failed with an unknown exception");
    return std::unexpected(compression_panicked());
  }
  std::unordered_map<std::string_view, StoredObject> fresh_by_name;
  fresh_by_name.reserve(chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) fresh_by_name.emplace(*chosen[i].first, std::move(fresh[i]));

  std::unordered_map<std::string, StoredObject> cache;
  cache.reserve(p.objects.size());
  ZipPieces out;
  out.frames.reserve(p.objects.size());
  zw.reserve(p.objects.size(), 0);
  for (const auto& [name, object] : p.objects) {
    StoredObject stored;
    if (auto it = compressed_.find(name); it != compressed_.end()) {
      stored = it->second;
      if (object.is_tile()) ++stats.tiles_reused;
    } else {
      ++(object.is_tile() ? stats.tiles_written : stats.blobs_written);
      stored = std::move(fresh_by_name[name]);
    }
    if (auto ok = zw.add_borrowed(name, *stored.frame, stored.crc); !ok) return std::unexpected(std::move(ok.error()));
    out.frames.push_back(stored.frame);
    cache.emplace(name, std::move(stored));
  }
  compressed_ = std::move(cache);

  auto archive = std::move(zw).finish_pieces();
  if (!archive) return std::unexpected(std::move(archive.error()));
  out.archive = std::move(*archive);
  out.stats = std::move(stats);
  return out;
}

}  // namespace quorvantis::format::store
