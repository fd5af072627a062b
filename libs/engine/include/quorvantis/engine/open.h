#pragma once
// Opening files: what to open (a path or bytes already in memory), and the
// import that turns a file's bytes into a document. Session::start_open runs
// the whole of it as a background job.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/raster/interrupt.h"

namespace quorvantis::engine {

// A file path, or a dropped or pasted buffer shared read-only with the job.
struct OpenSource {
  struct Path {
    std::string path;
  };
  struct Bytes {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  };
  std::variant<Path, Bytes> value;

  static OpenSource file(std::string path) { return OpenSource{Path{std::move(path)}}; }
  static OpenSource buffer(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    return OpenSource{Bytes{std::move(bytes)}};
  }
};

// An imported document, what the import could not carry over, and whether
// the opener must not bind the document to its source file.
struct ImportResult {
  doc::Document document;
  std::vector<std::string> warnings;
  bool detached = false;
};

// Why an import gave no document; `text` is shown to the user as it stands.
struct ImportError {
  std::string text;
  bool cancelled = false;
};

// Native bundles (by the ".qorvix"/".ambl" extension or their content) and
// every flat image format the codecs decode; `name` serves format
// detection and names documents the import creates. Asks the cancel test
// before and after decoding; reports progress 1 when done.
std::expected<ImportResult, ImportError> import_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const raster::interrupt::Hooks& hooks);

// A path naming a folder with a native bundle's extension: such a bundle is
// loaded where it lies instead of being read as one file.
bool is_bundle_folder(const std::string& path);
std::expected<ImportResult, ImportError> import_bundle_folder(const std::string& path,
                                                              const raster::interrupt::Hooks& hooks);

}  // namespace quorvantis::engine
