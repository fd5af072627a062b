#pragma once
// Saving: a document to the bytes of the file format a name or bare
// extension names, with warning texts for what the format cannot keep. The
// caller writes the bytes. Runs on the caller's thread and keeps no state.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/codecs/options.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/io/error.h"
#include "quorvantis/io/psd.h"

namespace quorvantis::io {

struct ExportOptions {
  codecs::EncodeOptions encode;  // handed to the codec writers unchanged
  bool psb = false;              // PSB even for ".psd"; PSB layer data in a layered TIFF
  bool tiff_layers = false;      // TIFF files keep their layers
  bool drop_metadata = false;    // no text metadata and no XMP; EXIF still follows encode.write_metadata

  bool operator==(const ExportOptions&) const = default;
};

struct ExportResult {
  std::vector<std::uint8_t> bytes;    // the complete file
  std::vector<std::string> warnings;  // in the order the steps found them
};

// The lower-cased text after the last '.', '/' or '\' of `name` (all of it
// when it holds none): "dir.old/file" gives "file", "PNG" gives "png".
std::string export_extension(std::string_view name);

// Native bundle, PSD/PSB, one-page PDF, layered or flat TIFF, or any flat
// format of the codecs. Hooks are asked between bands of pixel work.
std::expected<ExportResult, IoError> export_(const doc::Document& document, std::string_view name,
                                             const ExportOptions& options,
                                             const InterruptHooks& hooks = raster::interrupt::default_hooks(),
                                             const psd::Library& psd = psd::built());

// The native bundle written straight to its file, replaced atomically, with
// the same previews as export_: no copy of the whole archive in memory.
std::expected<void, IoError> save_native_file(const doc::Document& document, const std::filesystem::path& path,
                                              const InterruptHooks& hooks = raster::interrupt::default_hooks());

// The same bundle handed to `write` as the pieces of the archive in file
// order (borrowed for the call), for a writer of the caller's own. The
// failure is the writer's text or the error's text.
using PiecesWriter =
    std::function<std::expected<void, std::string>(std::span<const std::span<const std::uint8_t>> pieces)>;
std::expected<void, std::string> save_native_pieces(const doc::Document& document, const PiecesWriter& write,
                                                const InterruptHooks& hooks = raster::interrupt::default_hooks());

}  // namespace quorvantis::io
