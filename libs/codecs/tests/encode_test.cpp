#include "quorvantis/codecs/encode.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "fixtures.h"
#include "quorvantis/base/par.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/gif_bmp_tga_ico_qoi_hdr.h"
#include "quorvantis/codecs/jpeg.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/png.h"
#include "quorvantis/codecs/pnm.h"

// While set, every thread start of this process fails as when the system
// has no threads left to give (this definition takes the place of the C
// library's for the whole test executable).
std::atomic<bool> g_refuse_threads{false};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_refuse_threads.load()) return EAGAIN;
  return real(thread, attr, start, arg);
}

namespace qc = quorvantis::codecs;
using qc::ChannelLayout;
using qc::Format;
using qc::SampleType;
using qvtest::Bytes;

namespace {

qc::Image make(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s = SampleType::U8,
               std::uint32_t seed = 3) {
  Bytes data = qvtest::pattern(w, h, qc::channels(l) * qc::bytes(s), seed);
  if (s == SampleType::F32) {
    std::vector<float> v(std::size_t{w} * h * qc::channels(l));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(data[i]) / 255.0f;
    return *qc::Image::from_f32(w, h, l, v);
  }
  return *qc::Image::from_raw(w, h, l, s, std::move(data));
}

qc::Image decoded(const Bytes& file) {
  auto img = qc::decode(file);
  EXPECT_TRUE(img) << img.error().text();
  return img ? *img : qc::Image{};
}

int worst_difference(const Bytes& a, const Bytes& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Chunks of a PNG file: (type, data).
std::vector<std::pair<std::string, Bytes>> png_chunks(const Bytes& f) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (std::size_t p = 8; p + 12 <= f.size();) {
    std::uint32_t n = std::uint32_t(f[p]) << 24 | f[p + 1] << 16 | f[p + 2] << 8 | f[p + 3];
    out.emplace_back(std::string(f.begin() + long(p) + 4, f.begin() + long(p) + 8),
                     Bytes(f.begin() + long(p) + 8, f.begin() + long(p) + 8 + n));
    p += 12 + n;
  }
  return out;
}

Bytes inflate_all(const Bytes& z) {
  Bytes out(1 << 20);
  uLongf n = 0;
  for (;;) {
    n = out.size();
    int rc = uncompress(out.data(), &n, z.data(), z.size());
    if (rc != Z_BUF_ERROR) break;
    out.resize(out.size() * 4);
  }
  out.resize(n);
  return out;
}

// JPEG marker segments before the first scan: (marker, payload).
std::vector<std::pair<int, Bytes>> jpeg_segments(const Bytes& f) {
  std::vector<std::pair<int, Bytes>> out;
  for (std::size_t p = 2; p + 4 <= f.size() && f[p] == 0xFF && f[p + 1] != 0xDA;) {
    std::size_t n = std::size_t(f[p + 2]) << 8 | f[p + 3];
    out.emplace_back(f[p + 1], Bytes(f.begin() + long(p) + 4, f.begin() + long(p) + 2 + long(n)));
    p += 2 + n;
  }
  return out;
}

}  // namespace

TEST(Encode, RefusesWhatCannotBeWritten) {
  auto img = make(4, 4, ChannelLayout::Rgb);
  for (Format f : {Format::Avif, Format::Heif}) {
    auto r = qc::encode(img, f, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), std::string(qc::variant_name(f)) + ": encoding is not available in this build");
  }
  auto empty = *qc::Image::from_raw(0, 10, ChannelLayout::Rgb, SampleType::U8, {});
  for (Format f : {Format::Png, Format::Jpeg, Format::Gif, Format::Pnm}) {
    auto r = qc::encode(empty, f, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid image: cannot encode an empty image");
  }
  auto wide = make(65536, 1, ChannelLayout::Rgb);
  EXPECT_EQ(qc::encode(wide, Format::Jpeg, {}).error().text(), "Jpeg: encode failed: dimensions exceed 65535x65535");
  EXPECT_TRUE(qc::encode(wide, Format::Png, {}));
  EXPECT_EQ(qc::encode(wide, Format::Tga, {}).error().text(),
            "Tga: encode failed: TGA dimensions are limited to 65535");
  EXPECT_FALSE(qc::encode(make(257, 16, ChannelLayout::Rgba), Format::Ico, {}));
}

TEST(Encode, BmpSizeFieldsAreChecked) {
  EXPECT_EQ(qc::gif_bmp_tga_ico_qoi_hdr::bmp_file_size(2, 2, ChannelLayout::Rgb), 14u + 40u + 2u * 8u);
  EXPECT_FALSE(qc::gif_bmp_tga_ico_qoi_hdr::bmp_file_size(40000, 40000, ChannelLayout::Rgb));
  EXPECT_FALSE(qc::gif_bmp_tga_ico_qoi_hdr::bmp_file_size(1, 0x80000000u, ChannelLayout::Rgb));
}

TEST(Encode, EveryWritableFormatRoundTrips) {
  struct Case {
    Format format;
    ChannelLayout layout;
    SampleType sample;
    ChannelLayout read_as;
    int tolerance;
    bool lossless_webp = true;
  };
  const Case cases[] = {
      {Format::Png, ChannelLayout::Rgba, SampleType::U8, ChannelLayout::Rgba, 0},
      {Format::Png, ChannelLayout::GrayA, SampleType::U16, ChannelLayout::GrayA, 0},
      {Format::Jpeg, ChannelLayout::Gray, SampleType::U8, ChannelLayout::Gray, 12},
      {Format::Tiff, ChannelLayout::Rgb, SampleType::U16, ChannelLayout::Rgb, 0},
      {Format::WebP, ChannelLayout::Rgba, SampleType::U8, ChannelLayout::Rgba, 0},
      {Format::WebP, ChannelLayout::Rgb, SampleType::U8, ChannelLayout::Rgb, 6, false},
      {Format::OpenExr, ChannelLayout::Rgba, SampleType::F32, ChannelLayout::Rgba, 0},
      {Format::Pnm, ChannelLayout::CmykA, SampleType::U16, ChannelLayout::CmykA, 0},
      {Format::Pnm, ChannelLayout::Rgb, SampleType::F32, ChannelLayout::Rgb, 0},
      {Format::Bmp, ChannelLayout::Rgb, SampleType::U8, ChannelLayout::Rgb, 0},
      {Format::Bmp, ChannelLayout::Rgba, SampleType::U8, ChannelLayout::Rgba, 0},
      {Format::Tga, ChannelLayout::GrayA, SampleType::U8, ChannelLayout::GrayA, 0},
      {Format::Tga, ChannelLayout::Rgb, SampleType::U8, ChannelLayout::Rgb, 0},
      {Format::Ico, ChannelLayout::Rgba, SampleType::U8, ChannelLayout::Rgba, 0},
      {Format::Qoi, ChannelLayout::Rgba, SampleType::U8, ChannelLayout::Rgba, 0},
      {Format::Hdr, ChannelLayout::Rgb, SampleType::F32, ChannelLayout::Rgb, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(qc::variant_name(c.format)) + " " + std::string(qc::variant_name(c.layout)));
    auto src = make(19, 13, c.layout, c.sample);
    if (!c.lossless_webp) {
      // Lossy VP8 subsamples chroma: give it a picture rather than noise.
      for (std::size_t i = 0; i < src.data.size(); ++i)
        src.data[i] = std::uint8_t((i / 3 % 19) * 6 + (i / 57) * 4 + (i % 3) * 30);
    }
    qc::EncodeOptions o;
    o.webp_lossless = c.lossless_webp;
    auto file = qc::encode(src, c.format, o);
    ASSERT_TRUE(file) << file.error().text();
    auto back = decoded(*file);
    EXPECT_EQ(back.width, 19u);
    EXPECT_EQ(back.layout, c.read_as);
    if (c.format == Format::Hdr) {
      // RGBE keeps 8 bits of mantissa per channel.
      auto a = src.to_normalized(), b = back.to_normalized();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1.0 / 128);
      continue;
    }
    auto expect = src.convert(c.read_as, back.sample);
    if (c.format == Format::Jpeg || !c.lossless_webp) {
      // Lossy: the mean error of a noise pattern stays moderate.
      ASSERT_EQ(expect.data.size(), back.data.size());
      double sum = 0;
      for (std::size_t i = 0; i < back.data.size(); ++i) sum += std::abs(expect.data[i] - back.data[i]);
      EXPECT_LE(sum / double(back.data.size()), c.tolerance);
    } else {
      EXPECT_EQ(expect.data, back.data);
    }
  }
}

TEST(Encode, GifKeepsFewColoursExactlyAndAlphaOnOff) {
  auto src = make(16, 8, ChannelLayout::Rgba);
  for (std::size_t i = 0; i < 128; ++i) {
    std::uint8_t v = std::uint8_t((i % 5) * 60);
    src.data[i * 4] = v, src.data[i * 4 + 1] = 255 - v, src.data[i * 4 + 2] = 7, src.data[i * 4 + 3] = i % 3 ? 255 : 10;
  }
  auto back = decoded(*qc::encode(src, Format::Gif, {}));
  ASSERT_EQ(back.layout, ChannelLayout::Rgba);
  for (std::size_t i = 0; i < 128; ++i) {
    EXPECT_EQ(back.data[i * 4 + 3], i % 3 ? 255 : 0);
    if (i % 3) {
      EXPECT_EQ(back.data[i * 4], src.data[i * 4]);
    }
  }
  // Many colours still give a close picture.
  auto photo = make(64, 64, ChannelLayout::Rgb);
  for (std::size_t i = 0; i < photo.data.size(); ++i) photo.data[i] = std::uint8_t((i * 7 / 3) % 256);
  auto many = decoded(*qc::encode(photo, Format::Gif, {}));
  EXPECT_LE(worst_difference(photo.convert(ChannelLayout::Rgba, SampleType::U8).data, many.data), 40);
}

TEST(JpegWrite, SettingsAndSegments) {
  auto img = make(32, 16, ChannelLayout::Rgb);
  img.metadata.exif = qvtest::exif_with_orientation(6);
  std::string xmp = R"(<x:xmpmeta><rdf:Description tiff:Orientation="6"/></x:xmpmeta>)";
  img.metadata.xmp = Bytes(xmp.begin(), xmp.end());
  img.metadata.dpi = std::pair{299.5f, 72.0f};
  img.icc = Bytes(200, 7);
  auto file = *qc::encode(img, Format::Jpeg, {});
  auto segs = jpeg_segments(file);
  std::vector<int> markers;
  for (auto& [m, p] : segs)
    if (m >= 0xE0 && m <= 0xEF) markers.push_back(m);
  EXPECT_EQ(markers, (std::vector<int>{0xE0, 0xE1, 0xE1, 0xE2}));  // JFIF, EXIF, XMP, ICC
  auto meta = qc::jpeg::scan_metadata(file);
  ASSERT_TRUE(meta.dpi);
  EXPECT_EQ(*meta.dpi, (std::pair{300.0f, 72.0f}));
  EXPECT_EQ(qc::orientation::exif_orientation(*meta.exif), 1);
  EXPECT_NE(std::string(meta.xmp->begin(), meta.xmp->end()).find("tiff:Orientation=\"1\""), std::string::npos);
  EXPECT_EQ(qc::orientation::exif_orientation(*img.metadata.exif), 6);  // the image is untouched
  EXPECT_EQ(qc::jpeg::assemble_icc(meta.icc_chunks), img.icc);
  // 4:2:0 by default for RGB: the luma component is sampled 2 x 2.
  for (auto& [m, p] : segs)
    if (m == 0xC0) {
      EXPECT_EQ(p[7], 0x22);
    }

  qc::EncodeOptions o;
  o.write_metadata = false;
  o.embed_icc = false;
  o.jpeg_subsampling = false;
  auto bare = *qc::encode(img, Format::Jpeg, o);
  auto bare_meta = qc::jpeg::scan_metadata(bare);
  EXPECT_FALSE(bare_meta.exif);
  EXPECT_TRUE(bare_meta.icc_chunks.empty());
  for (auto& [m, p] : jpeg_segments(bare))
    if (m == 0xC0) {
      EXPECT_EQ(p[7], 0x11);
    }

  o.jpeg_quality = 0;
  auto q0 = *qc::encode(img, Format::Jpeg, o);
  o.jpeg_quality = 1;
  EXPECT_EQ(q0, *qc::encode(img, Format::Jpeg, o));
  o.jpeg_quality = 255;
  auto q255 = *qc::encode(img, Format::Jpeg, o);
  o.jpeg_quality = 100;
  EXPECT_EQ(q255, *qc::encode(img, Format::Jpeg, o));
}

TEST(JpegWrite, CmykRoundTripsAsInkAmounts) {
  auto img = make(24, 24, ChannelLayout::Cmyk);
  for (std::size_t i = 0; i < 16; ++i) img.data[i] = i < 8 ? 0 : 255;
  qc::EncodeOptions o;
  o.jpeg_quality = 100;
  auto back = decoded(*qc::encode(img, Format::Jpeg, o));
  ASSERT_EQ(back.layout, ChannelLayout::Cmyk);
  EXPECT_LE(worst_difference(img.data, back.data), 12);
}

TEST(JpegWrite, MetadataSegments) {
  EXPECT_EQ(qc::jpeg::exif_segment(Bytes(65527, 0))->size(), 65533u);
  EXPECT_FALSE(qc::jpeg::exif_segment(Bytes(65528, 0)));
  auto pad = [](std::string s, std::size_t n) {
    s += std::string(n - s.size() - 9, ' ') + "</x:meta>";
    return Bytes(s.begin(), s.end());
  };
  std::string body =
      "<x:meta><a:DocumentAncestors><r>1</r></a:DocumentAncestors><b:TextLayers/>"
      "<c:X a:DocumentAncestors=\"q\"/></c:DocumentAncestors>";
  EXPECT_EQ(qc::jpeg::xmp_segment(pad(body, 65504))->size(), 65533u);
  auto trimmed = qc::jpeg::xmp_segment(pad(body, 65505));
  ASSERT_TRUE(trimmed);
  std::string t(trimmed->begin() + 29, trimmed->end());
  EXPECT_EQ(t.find("<a:DocumentAncestors>"), std::string::npos);
  EXPECT_EQ(t.find("<b:TextLayers/>"), std::string::npos);
  EXPECT_NE(t.find("a:DocumentAncestors=\"q\""), std::string::npos);
  EXPECT_NE(t.find("</c:DocumentAncestors>"), std::string::npos);
  EXPECT_FALSE(qc::jpeg::xmp_segment(Bytes(70000, ' ')));
  // A start tag without its end leaves the rest as it was.
  std::string open = "<a:TextLayers>" + std::string(65600, ' ');
  EXPECT_FALSE(qc::jpeg::xmp_segment(Bytes(open.begin(), open.end())));
}

TEST(PngWrite, HeaderMetadataAndTextChunks) {
  auto img = make(5, 3, ChannelLayout::Rgba, SampleType::U16);
  img.metadata.dpi = std::pair{72.0f, 72.0f};
  img.metadata.text = {{"Title", "caf\xC3\xA9"}, {"Bad\x01", "x"}, {"Note", "\xE2\x82\xAC"}};
  img.metadata.exif = qvtest::exif_with_orientation(6);
  auto file = *qc::encode(img, Format::Png, {});
  auto chunks = png_chunks(file);
  EXPECT_EQ(chunks[0].first, "IHDR");
  EXPECT_EQ(chunks[0].second[8], 16);
  EXPECT_EQ(chunks[0].second[9], 6);
  std::vector<std::string> types;
  for (auto& [t, d] : chunks) {
    types.push_back(t);
    if (t == "pHYs") {
      EXPECT_EQ(d, (Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}));
    }
  }
  EXPECT_EQ(std::count(types.begin(), types.end(), "tEXt"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "iTXt"), 1);
  auto back = decoded(file);
  EXPECT_EQ(back.data, img.data);
  EXPECT_EQ(back.metadata.text,
            (std::vector<std::pair<std::string, std::string>>{{"Title", "caf\xC3\xA9"}, {"Note", "\xE2\x82\xAC"}}));
  EXPECT_EQ(qc::orientation::exif_orientation(*back.metadata.exif), 1);

  qc::EncodeOptions o;
  o.png_interlace = true;
  auto one = make(1, 1, ChannelLayout::Gray);
  auto interlaced = *qc::encode(one, Format::Png, o);
  EXPECT_EQ(png_chunks(interlaced)[0].second[12], 1);
  EXPECT_EQ(decoded(interlaced).data, one.data);
  auto big = decoded(*qc::encode(make(37, 29, ChannelLayout::Rgb), Format::Png, o));
  EXPECT_EQ(big.data, make(37, 29, ChannelLayout::Rgb).data);

  auto f32 = qc::png::encode(make(2, 2, ChannelLayout::Rgb), SampleType::F32, ChannelLayout::Rgb, {});
  EXPECT_EQ(f32.error().text(), "Png: encode failed: unsupported sample F32");
}

TEST(PngWrite, ParallelIdatMatchesTheFilteredRows) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
  auto img = make(1024, 1100, ChannelLayout::Rgba);  // 4.3 MiB of samples
  auto file = *qc::encode(img, Format::Png, {});
  Bytes idat;
  for (auto& [t, d] : png_chunks(file))
    if (t == "IDAT") idat.insert(idat.end(), d.begin(), d.end());
  Bytes raw = inflate_all(idat);  // checks the Adler-32 trailer too
  ASSERT_EQ(raw.size(), 1100u * (1 + 4096));
  EXPECT_EQ(decoded(file).data, img.data);
  qc::EncodeOptions stored;
  stored.png_compression = 0;
  EXPECT_EQ(decoded(*qc::encode(img, Format::Png, stored)).data, img.data);
}

// The pieces run on the shared pool: no thread of their own, and the same
// bytes however many threads the pool may use.
TEST(PngWrite, ParallelIdatStartsNoThreadsOfItsOwn) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
  auto img = make(1024, 1100, ChannelLayout::Rgba);
  auto pooled = qc::encode(img, Format::Png, {});
  ASSERT_TRUE(pooled);
  quorvantis::base::par::ThreadLimit one(1);
  g_refuse_threads = true;
  std::expected<Bytes, qc::CodecError> alone = std::unexpected(qc::CodecError::limit("not run"));
  EXPECT_NO_THROW(alone = qc::encode(img, Format::Png, {}));
  g_refuse_threads = false;
  ASSERT_TRUE(alone) << alone.error().text();
  EXPECT_EQ(*alone, *pooled);
}

TEST(PngWrite, Indexed) {
  std::vector<std::array<std::uint8_t, 3>> palette(256, {1, 2, 3});
  EXPECT_TRUE(qc::png::encode_indexed(2, 1, Bytes{255, 0}, palette, false, 0));
  palette.resize(16);
  EXPECT_EQ(qc::png::encode_indexed(2, 1, Bytes{16, 0}, palette, false, 0).error().text(),
            "invalid image: palette must have 1..=256 entries covering every index");
  palette.resize(4);
  auto file = *qc::png::encode_indexed(2, 1, Bytes{3, 0}, palette, true, 3);
  for (auto& [t, d] : png_chunks(file))
    if (t == "tRNS") {
      EXPECT_EQ(d, (Bytes{255, 255, 255, 0}));
    }
  auto back = decoded(file);
  EXPECT_EQ(back.layout, ChannelLayout::Rgba);
  EXPECT_EQ(back.data[3], 0);
}

TEST(PnmWrite, HeadersAndRaster) {
  auto rgba = make(1, 1, ChannelLayout::Rgba, SampleType::U16);
  auto file = *qc::pnm::encode(rgba, SampleType::U16, ChannelLayout::Rgba);
  std::string head = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  ASSERT_EQ(std::string(file.begin(), file.begin() + long(head.size())), head);
  EXPECT_EQ(file[head.size()], rgba.data[1]);  // big-endian
  float rows[2] = {0.25f, 0.75f};
  auto gray = *qc::Image::from_f32(1, 2, ChannelLayout::Gray, rows);
  auto pf = *qc::pnm::encode(gray, SampleType::F32, ChannelLayout::Gray);
  ASSERT_EQ(pf.size(), 12u + 8u);
  EXPECT_EQ(std::string(pf.begin(), pf.begin() + 12), "Pf\n1 2\n-1.0\n");
  float first;
  std::memcpy(&first, &pf[12], 4);
  EXPECT_EQ(first, 0.75f);
  EXPECT_EQ(qc::pnm::encode(make(1, 1, ChannelLayout::Rgba, SampleType::F32), SampleType::F32, ChannelLayout::Rgba)
                .error()
                .text(),
            "Pnm: encode failed: PFM cannot store Rgba");
  EXPECT_EQ(qc::pnm::encode(gray, SampleType::F16, ChannelLayout::Gray).error().text(),
            "Pnm: encode failed: unsupported sample F16");
}
