// OpenEXR flat reading and writing: channel choice, sample types, header
// faults and limits, and bit-exact round trips.

#include "quorvantis/codecs/exr.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "exr_fixtures.h"
#include "quorvantis/codecs/decode.h"

namespace qc = quorvantis::codecs;
namespace qx = qvtest::exr;
using qvtest::Bytes;

namespace {

std::vector<float> values_of(const qc::Image& img) {
  std::vector<float> out;
  for (std::size_t i = 0; i < img.sample_count(); ++i) out.push_back(img.sample_normalized(i));
  return out;
}

std::string error_of(const Bytes& b, qc::Limits limits = {}) {
  auto r = qc::exr::decode(b, limits);
  return r ? std::string("ok") : r.error().text();
}

qx::FlatChannel ch(std::string name, std::vector<float> v, Imf::PixelType t = Imf::HALF, int sampling = 1) {
  return {std::move(name), t, sampling, std::move(v)};
}

}  // namespace

TEST(ExrTest, WritesAndReadsBackBitExact) {
  const qc::ChannelLayout layouts[] = {qc::ChannelLayout::Gray, qc::ChannelLayout::GrayA, qc::ChannelLayout::Rgb,
                                       qc::ChannelLayout::Rgba};
  for (auto layout : layouts)
    for (auto sample : {qc::SampleType::F16, qc::SampleType::F32})
      for (std::uint8_t compression : {0, 1, 2, 3, 4}) {
        // Arbitrary bit patterns, including infinities and NaNs.
        Bytes data = qvtest::pattern(7, 5, qc::channels(layout) * qc::bytes(sample), compression + 1);
        auto img = *qc::Image::from_raw(7, 5, layout, sample, data);
        auto file = qc::exr::encode(img, sample, layout, compression);
        ASSERT_TRUE(file) << file.error().text();
        auto back = qc::decode(*file);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(back->layout, layout);
        EXPECT_EQ(back->sample, sample);
        EXPECT_EQ(back->data, data) << int(layout) << " " << int(sample) << " " << int(compression);
      }
  // What the header says.
  auto img = *qc::Image::from_raw(2, 2, qc::ChannelLayout::Rgba, qc::SampleType::F16, Bytes(32, 0x3C));
  auto file = qc::exr::encode(img, qc::SampleType::F16, qc::ChannelLayout::Rgba, 3);
  auto h = qc::exr::read_headers(*file);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->parts.size(), 1u);
  const auto& part = h->parts[0];
  std::vector<std::string> names;
  for (const auto& c : part.channels) {
    names.push_back(c.name);
    EXPECT_EQ(c.type, qc::exr::ChannelType::Half);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
  EXPECT_EQ(part.compression, 3);
  EXPECT_EQ(part.x_min, 0);
  EXPECT_EQ(part.y_max, 1);
  // U8 grey is converted when planned as F32; Cmyk and U8 targets are refused.
  auto grey = *qc::Image::from_raw(1, 1, qc::ChannelLayout::Gray, qc::SampleType::U8, Bytes{255});
  auto f32 = qc::exr::encode(grey, qc::SampleType::F32, qc::ChannelLayout::Gray, 3);
  ASSERT_TRUE(f32);
  EXPECT_EQ(qc::exr::read_headers(*f32)->parts[0].channels.at(0).name, "Y");
  EXPECT_EQ(qc::exr::encode(img, qc::SampleType::F32, qc::ChannelLayout::Cmyk, 3).error().text(),
            "OpenExr: encode failed: unsupported layout Cmyk");
  EXPECT_EQ(qc::exr::encode(img, qc::SampleType::U8, qc::ChannelLayout::Rgb, 3).error().text(),
            "OpenExr: encode failed: unsupported sample U8");
}

TEST(ExrTest, ChannelChoice) {
  struct Case {
    const char* what;
    std::vector<qx::FlatChannel> channels;
    qc::ChannelLayout layout;
    qc::SampleType sample;
    std::vector<float> expected;  // first pixel
  };
  const std::vector<float> one{0.5f, 0.5f, 0.5f, 0.5f};
  const Case cases[] = {
      {"half ABGR interleaves as RGBA",
       {ch("A", {1, 1, 1, 1}), ch("B", {0.25f, 0, 0, 0}), ch("G", {0.5f, 0, 0, 0}), ch("R", {2, 0, 0, 0})},
       qc::ChannelLayout::Rgba,
       qc::SampleType::F16,
       {2, 0.5f, 0.25f, 1}},
      {"a float alpha widens everything",
       {ch("A", {0.75f, 1, 1, 1}, Imf::FLOAT), ch("B", one), ch("G", one), ch("R", {0.1f, 0, 0, 0})},
       qc::ChannelLayout::Rgba,
       qc::SampleType::F32,
       {float(half(0.1f)), 0.5f, 0.5f, 0.75f}},
      {"layers: the first match per letter",
       {ch("diffuse.B", {0.25f, 0, 0, 0}), ch("diffuse.G", one), ch("diffuse.R", {1, 0, 0, 0}), ch("specular.B", one),
        ch("specular.G", one), ch("specular.R", one)},
       qc::ChannelLayout::Rgb,
       qc::SampleType::F16,
       {1, 0.5f, 0.25f}},
      {"luminance with subsampled chroma",
       {ch("BY", {0}, Imf::HALF, 2), ch("RY", {0}, Imf::HALF, 2), ch("Y", one)},
       qc::ChannelLayout::Gray,
       qc::SampleType::F16,
       {0.5f}},
      {"a lone Z is grey", {ch("Z", {7, 0, 0, 0}, Imf::FLOAT)}, qc::ChannelLayout::Gray, qc::SampleType::F32, {7}},
      {"a lone A is grey and alpha", {ch("A", one)}, qc::ChannelLayout::GrayA, qc::SampleType::F16, {0.5f, 0.5f}},
      {"unsigned ints are not scaled",
       {ch("Y", {3, 0, 0, 0}, Imf::UINT)},
       qc::ChannelLayout::Gray,
       qc::SampleType::F32,
       {3}},
      {"a Latin-1 layer name",
       {ch("caf\xE9.Y", {0.75f, 0, 0, 0}), ch("Z", one)},
       qc::ChannelLayout::Gray,
       qc::SampleType::F16,
       {0.75f}},
  };
  for (const Case& c : cases) {
    auto img = qc::exr::decode(qx::write_flat({.channels = c.channels}), {});
    ASSERT_TRUE(img) << c.what << ": " << img.error().text();
    EXPECT_EQ(img->layout, c.layout) << c.what;
    EXPECT_EQ(img->sample, c.sample) << c.what;
    auto v = values_of(*img);
    v.resize(c.expected.size());
    EXPECT_EQ(v, c.expected) << c.what;
    EXPECT_TRUE(img->warnings.empty());
  }
  EXPECT_EQ(error_of(qx::write_flat({.channels = {ch("Z", one), ch("depth", one)}})),
            "OpenExr: no R/G/B or Y channels");
  EXPECT_EQ(error_of(qx::write_flat({.channels = {ch("B", one), ch("G", {0}, Imf::HALF, 2), ch("R", one)}})),
            "OpenExr: malformed data: channel sample count mismatch (subsampled channels are unsupported)");
}

TEST(ExrTest, WindowsTilesAndLimits) {
  std::vector<float> ramp{1, 2, 3, 4, 5, 6};
  auto shifted =
      qc::exr::decode(qx::write_flat({.width = 3, .height = 2, .x0 = -10, .y0 = 5, .channels = {ch("Y", ramp)}}), {});
  ASSERT_TRUE(shifted) << shifted.error().text();
  EXPECT_EQ(shifted->width, 3u);
  EXPECT_EQ(values_of(*shifted), ramp);

  std::vector<float> big(25);
  for (int i = 0; i < 25; ++i) big[i] = float(i);
  auto mip = qc::exr::decode(
      qx::write_flat(
          {.width = 5, .height = 5, .channels = {ch("Y", big)}, .tiled = true, .levels = Imf::MIPMAP_LEVELS}),
      {});
  ASSERT_TRUE(mip) << mip.error().text();
  EXPECT_EQ(values_of(*mip), big);

  qc::Limits limits;
  limits.max_width = 4;
  EXPECT_EQ(error_of(qx::write_flat({.width = 5, .height = 1, .channels = {ch("Y", {0, 0, 0, 0, 0})}}), limits),
            "limit exceeded: dimensions 5x1 exceed max 4x262144");
  limits = {};
  limits.max_alloc = 39;  // 5 pixels x 2 channels x 4 bytes = 40
  EXPECT_EQ(error_of(qx::write_flat({.width = 5,
                                     .height = 1,
                                     .channels = {ch("A", std::vector<float>(5)), ch("Y", std::vector<float>(5))}}),
                     limits),
            "limit exceeded: 40 bytes exceed max_alloc 39");
}

TEST(ExrTest, HeaderFaults) {
  Bytes good = qx::write_flat({.channels = {ch("Y", {0, 0, 0, 0})}});
  auto with_version = [&](std::uint32_t v) {
    Bytes b = good;
    std::memcpy(b.data() + 4, &v, 4);
    return b;
  };
  struct Case {
    Bytes file;
    const char* message;
  };
  const Case cases[] = {
      {Bytes{'P', 'N', 'G', 0, 2, 0, 0, 0}, "OpenExr: malformed data: invalid: file identifier missing"},
      {with_version(0x2002), "OpenExr: malformed data: not supported: too new file feature flags"},
      {with_version(0x3), "OpenExr: malformed data: not supported: file versions other than 2.0 are not supported"},
      {with_version(0x1202), "OpenExr: malformed data: invalid: file feature flags"},
      {Bytes(good.begin(), good.begin() + 40), "OpenExr: malformed data: invalid: reference to missing bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.file), c.message);
}

// A second dataWindow of 17 bytes: we skip its declared size and keep the
// first window, while the library reads 16 bytes of it and takes the wider
// window. The pixels must not be decoded into planes of the narrower one.
TEST(ExrTest, HeadersReadDifferentlyAreRefused) {
  Bytes b;
  auto put = [&](const void* p, std::size_t n) {
    auto* bytes = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), bytes, bytes + n);
  };
  auto i32 = [&](std::int32_t v) { put(&v, 4); };
  auto attr = [&](std::string_view name, std::string_view type, const Bytes& value) {
    put(name.data(), name.size()), b.push_back(0);
    put(type.data(), type.size()), b.push_back(0);
    i32(std::int32_t(value.size())), put(value.data(), value.size());
  };
  auto box = [](std::int32_t x1, std::vector<std::uint8_t> tail = {}) {
    Bytes v(16, 0);
    std::memcpy(v.data() + 8, &x1, 4);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  i32(20000630), i32(2);
  attr("channels", "chlist", {'Y', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0});
  attr("compression", "compression", {0});
  attr("dataWindow", "box2i", box(0));
  attr("displayWindow", "box2i", box(0));
  attr("lineOrder", "lineOrder", {0});
  attr("dataWindow", "box2i", box(99, {0}));
  // The library's header ends a byte earlier: this is its offset table, and
  // its first (zero) byte ends ours.
  std::uint64_t offset = 512;
  put(&offset, 8);
  b.resize(512, 0);
  i32(0), i32(200);
  for (int i = 0; i < 100; ++i) b.push_back(0x00), b.push_back(0x3C);
  EXPECT_EQ(error_of(b), "OpenExr: malformed data: invalid: conflicting data window attributes");
}

// Blocks whose data unpacks to fewer bytes than their lines need: the
// library would fill the missing samples from buffers of its own that were
// never written, so the file is refused.
TEST(ExrTest, BlocksShorterThanTheirPixelsAreRefused) {
  auto rgb = [](int w, int h) {
    std::vector<qx::FlatChannel> out;
    for (const char* name : {"B", "G", "R"}) out.push_back(ch(name, std::vector<float>(std::size_t(w) * h, 0.25f)));
    return out;
  };
  auto i32_at = [](const Bytes& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  // The first block's data replaced by `data` (its size field follows the
  // line number, or the four tile coordinates).
  auto first_block = [&](Bytes file, bool tiled, const Bytes& data) {
    auto h = qc::exr::read_headers(file);
    std::size_t size_at = std::size_t(i32_at(file, h->end)) + (tiled ? 16 : 4);
    Bytes tail(file.begin() + std::ptrdiff_t(size_at + 4 + std::size_t(i32_at(file, size_at))), file.end());
    file.resize(size_at);
    qvtest::put_le32(file, std::uint32_t(data.size()));
    qvtest::append(file, data);
    qvtest::append(file, tail);
    return file;
  };
  // The data window reaching `more` lines past what the blocks store.
  auto taller = [](Bytes file, std::int32_t more) {
    const std::string_view key = "dataWindow";
    auto at = std::search(file.begin(), file.end(), key.begin(), key.end()) - file.begin();
    std::size_t y_max = std::size_t(at) + key.size() + 1 + 6 + 4 + 12;  // name, "box2i", size, x0 y0 x1
    std::int32_t v;
    std::memcpy(&v, &file[y_max], 4);
    v += more;
    std::memcpy(&file[y_max], &v, 4);
    return file;
  };
  // An offset table of zeros, as an interrupted writer leaves it: the
  // library finds the blocks by walking them in file order.
  auto no_table = [](Bytes file) {
    auto h = qc::exr::read_headers(file);
    std::fill_n(file.begin() + std::ptrdiff_t(h->end), 8 * h->parts[0].chunk_count, 0);
    return file;
  };
  const Bytes ten_zeros = qvtest::zlib_compress(Bytes(10, 0));
  const Bytes rle_ten = {9, 0};  // a run of ten zero bytes
  struct Case {
    const char* what;
    Bytes file;
    const char* message = "the block at pixel (0, 0) unpacks to 10 bytes, its pixels need 48";
  };
  const Case cases[] = {
      {"ZIP: 8 stored lines, a data window of 16",
       taller(qx::write_flat({.width = 8, .height = 8, .channels = rgb(8, 8)}), 8),
       "the block at pixel (0, 0) unpacks to 384 bytes, its pixels need 768"},
      {"ZIP: a block of 10 bytes",
       first_block(qx::write_flat({.width = 8, .height = 1, .channels = rgb(8, 1)}), false, ten_zeros)},
      {"ZIPS: a line of 10 bytes",
       first_block(
           qx::write_flat({.width = 8, .height = 1, .channels = rgb(8, 1), .compression = Imf::ZIPS_COMPRESSION}),
           false, ten_zeros)},
      {"ZIPS without an offset table",
       no_table(first_block(
           qx::write_flat({.width = 8, .height = 1, .channels = rgb(8, 1), .compression = Imf::ZIPS_COMPRESSION}),
           false, ten_zeros))},
      {"RLE: a line of 10 bytes",
       first_block(
           qx::write_flat({.width = 8, .height = 1, .channels = rgb(8, 1), .compression = Imf::RLE_COMPRESSION}), false,
           rle_ten)},
      {"NONE: a line of 10 bytes",
       first_block(qx::write_flat({.width = 8, .height = 1, .channels = rgb(8, 1), .compression = Imf::NO_COMPRESSION}),
                   false, Bytes(10, 0))},
      {"tiled ZIP: a tile of 10 bytes",
       first_block(qx::write_flat({.width = 2, .height = 2, .channels = rgb(2, 2), .tiled = true}), true, ten_zeros),
       "the block at pixel (0, 0) unpacks to 10 bytes, its pixels need 24"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.file), std::string("OpenExr: malformed data: invalid: ") + c.message) << c.what;
  }
  // A block stored as is (its data no shorter than its pixels) still reads.
  Bytes raw_block =
      first_block(qx::write_flat({.width = 8, .height = 1, .channels = rgb(8, 1)}), false, Bytes(8 * 3 * 2, 0));
  auto stored = qc::exr::decode(raw_block, {});
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->data, Bytes(8 * 3 * 2, 0));
}
