#pragma once
// Opening files: what to open (a path or bytes already in memory), and the
// native bundle folders that are loaded where they lie. Every file's bytes
// become a document through io::import_with; Session::start_open runs the
// whole of it as a background job.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quorvantis/io/error.h"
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

// A path naming a folder with a native bundle's extension: such a bundle is
// loaded where it lies instead of being read as one file.
bool is_bundle_folder(const std::string& path);
std::expected<io::ImportResult, io::IoError> import_bundle_folder(const std::string& path,
                                                                 const raster::interrupt::Hooks& hooks);

}  // namespace quorvantis::engine
