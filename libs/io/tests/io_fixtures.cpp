#include "io_fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qv_io_test {

doc::Document filled_document(std::uint32_t width, std::uint32_t height, color::ColorMode mode,
                              color::SampleType depth, std::span<const float> values) {
  doc::Document d = doc::Document::create("test", width, height, mode, depth);
  raster::Surface surface = raster::Surface::create(d.layer_format());
  surface.fill_rect(geom::Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}, values);
  d.layers.push_back(doc::Layer::create("Layer 1", std::move(surface)));
  return d;
}

void set_pixel(doc::Document& document, std::int32_t x, std::int32_t y, std::span<const float> values) {
  std::get<raster::Surface>(document.layers.front().content).write_pixel(x, y, values);
}

codecs::Image counting_image(std::uint32_t width, std::uint32_t height, codecs::ChannelLayout layout,
                             codecs::SampleType sample, std::uint32_t seed) {
  const std::size_t n = std::size_t{width} * height * codecs::channels(layout);
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>((i * 7 + seed) % 256) / 255.0f;
  auto image = codecs::Image::from_raw(width, height, layout, sample, codecs::quantize(values, sample));
  return std::move(*image);
}

bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, std::span<const std::uint8_t> data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string temp_dir() {
  static int n = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qv_io_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace qv_io_test
