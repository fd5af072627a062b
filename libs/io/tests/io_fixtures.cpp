#include "io_fixtures.h"

#include <unistd.h>

#include <algorithm>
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

namespace qv_io_test {

TiffTag tiff_block(std::uint16_t tag, std::span<const std::uint8_t> bytes) {
  return TiffTag{tag, 7, std::vector<std::uint32_t>(bytes.begin(), bytes.end())};
}

Bytes make_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t colors, bool alpha, std::uint16_t bits,
                std::uint16_t format, std::span<const std::uint8_t> samples, std::vector<TiffTag> extra) {
  const std::uint32_t spp = colors + (alpha ? 1 : 0);
  const std::uint32_t photometric = colors == 1 ? 1 : colors == 3 ? 2 : 5;
  std::vector<TiffTag> tags{{256, 4, {width}},
                            {257, 4, {height}},
                            {258, 3, std::vector<std::uint32_t>(spp, bits)},
                            {259, 3, {1}},
                            {262, 3, {photometric}},
                            {273, 4, {0}},
                            {277, 3, {spp}},
                            {278, 4, {height}},
                            {279, 4, {static_cast<std::uint32_t>(samples.size())}},
                            {284, 3, {1}},
                            {339, 3, std::vector<std::uint32_t>(spp, format)}};
  if (alpha) tags.push_back({338, 3, {2}});
  for (TiffTag& t : extra) tags.push_back(std::move(t));
  std::sort(tags.begin(), tags.end(), [](const TiffTag& a, const TiffTag& b) { return a.tag < b.tag; });

  auto size_of = [](std::uint16_t type) -> std::uint32_t { return type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 4 : 1; };
  Bytes out{'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [](Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t ifd_size = 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
  std::uint32_t data_at = 8 + ifd_size;
  Bytes data;
  Bytes ifd;
  put(ifd, static_cast<std::uint32_t>(tags.size()), 2);
  std::size_t strip_entry = 0;
  for (const TiffTag& t : tags) {
    const std::uint32_t count = static_cast<std::uint32_t>(t.type == 5 ? t.values.size() / 2 : t.values.size());
    Bytes payload;
    for (std::uint32_t v : t.values) put(payload, v, static_cast<int>(size_of(t.type)));
    put(ifd, t.tag, 2);
    put(ifd, t.type, 2);
    put(ifd, count, 4);
    if (t.tag == 273) strip_entry = ifd.size();
    if (payload.size() <= 4) {
      payload.resize(4, 0);
      ifd.insert(ifd.end(), payload.begin(), payload.end());
    } else {
      put(ifd, data_at + static_cast<std::uint32_t>(data.size()), 4);
      data.insert(data.end(), payload.begin(), payload.end());
      if (data.size() % 2) data.push_back(0);
    }
  }
  put(ifd, 0, 4);
  const std::uint32_t strip_at = data_at + static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) ifd[strip_entry + i] = static_cast<std::uint8_t>(strip_at >> (8 * i));
  out.insert(out.end(), ifd.begin(), ifd.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

}  // namespace qv_io_test
