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
