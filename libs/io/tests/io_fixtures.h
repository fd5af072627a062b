#pragma once
// Documents, images and tool runners shared by the front end's tests.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorvantis/codecs/image.h"
#include "quorvantis/doc/document.h"

namespace qv_io_test {

namespace codecs = quorvantis::codecs;
namespace color = quorvantis::color;
namespace doc = quorvantis::doc;
namespace geom = quorvantis::geom;
namespace raster = quorvantis::raster;

using Bytes = std::vector<std::uint8_t>;

// A document of one raster layer in the document's layer format, every
// pixel `values` (colour channels then alpha, 0..1).
doc::Document filled_document(std::uint32_t width, std::uint32_t height, color::ColorMode mode,
                              color::SampleType depth, std::span<const float> values);
// The same layer with (x, y) of the canvas set to `values`.
void set_pixel(doc::Document& document, std::int32_t x, std::int32_t y, std::span<const float> values);

// An image whose samples count up from `seed` (wrapping at the sample range).
codecs::Image counting_image(std::uint32_t width, std::uint32_t height, codecs::ChannelLayout layout,
                             codecs::SampleType sample, std::uint32_t seed = 0);

// Tools for the peer tests.
bool have_tool(const std::string& name);
int run(const std::string& command);
Bytes read_file(const std::string& path);
void write_file(const std::string& path, std::span<const std::uint8_t> data);
std::string temp_dir();

}  // namespace qv_io_test

namespace qv_io_test {

// One TIFF entry: BYTE (1), ASCII (2), SHORT (3), LONG (4), RATIONAL (5,
// two values each) or UNDEFINED (7).
struct TiffTag {
  std::uint16_t tag = 0;
  std::uint16_t type = 3;
  std::vector<std::uint32_t> values;
};

// A little-endian, uncompressed, one-strip TIFF of interleaved samples
// (`bits` per sample, `format` 1 unsigned or 3 float) with the extra
// entries given; photometric 1, 2 or 5 follows the colour channels.
Bytes make_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t colors, bool alpha, std::uint16_t bits,
                std::uint16_t format, std::span<const std::uint8_t> samples, std::vector<TiffTag> extra = {});
// An UNDEFINED entry holding `bytes`.
TiffTag tiff_block(std::uint16_t tag, std::span<const std::uint8_t> bytes);

}  // namespace qv_io_test
