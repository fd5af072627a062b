// io_convert IN OUT: opens IN as the editor would (import), then saves it
// as the format OUT's extension names (export). Warnings go to stderr.
//
//   io_convert photo.tif copy.png
//   io_convert --tiff-layers layered.tif copy.tif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quorvantis/format/atomic.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/io/export.h"
#include "quorvantis/io/import.h"

namespace io = quorvantis::io;
namespace format = quorvantis::format;

int main(int argc, char** argv) {
  io::ExportOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tiff-layers") == 0)
      options.tiff_layers = true;
    else if (std::strcmp(argv[i], "--drop-metadata") == 0)
      options.drop_metadata = true;
    else
      paths.emplace_back(argv[i]);
  }
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: io_convert [--tiff-layers] [--drop-metadata] IN OUT\n");
    return 2;
  }
  auto bytes = format::read_file_with(paths[0], format::kReadChunk);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", paths[0].c_str(), bytes.error().text.c_str());
    return 1;
  }
  auto imported = io::import_with(paths[0], *bytes, quorvantis::raster::interrupt::default_hooks());
  if (!imported) {
    std::fprintf(stderr, "%s: %s\n", paths[0].c_str(), imported.error().text().c_str());
    return 1;
  }
  for (const std::string& w : imported->warnings) std::fprintf(stderr, "import: %s\n", w.c_str());
  auto exported = io::export_(imported->document, paths[1], options);
  if (!exported) {
    std::fprintf(stderr, "%s: %s\n", paths[1].c_str(), exported.error().text().c_str());
    return 1;
  }
  for (const std::string& w : exported->warnings) std::fprintf(stderr, "export: %s\n", w.c_str());
  if (auto written = format::atomic_write(paths[1], exported->bytes); !written) {
    std::fprintf(stderr, "%s: %s\n", paths[1].c_str(), written.error().text.c_str());
    return 1;
  }
  return 0;
}
