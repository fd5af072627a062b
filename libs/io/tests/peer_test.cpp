// Our files checked by other programs: qpdf, poppler and MuPDF read our
// PDFs, Little CMS's tificc converts CMYK as we do, ImageMagick reads every
// flat format we write, pngcheck accepts our palette PNGs. Each test skips
// when its tool is missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "io_fixtures.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/codecs/encode.h"
#include "quorvantis/color/convert.h"
#include "quorvantis/io/export.h"
#include "quorvantis/io/flat.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
namespace flat = quorvantis::io::flat;

// The standard output of a command, or none when it fails.
std::optional<std::string> capture(const std::string& command) {
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

// The samples of a binary PPM (P6, maxval 255).
Bytes ppm_samples(const Bytes& file, std::uint32_t& width, std::uint32_t& height) {
  std::istringstream in(std::string(file.begin(), file.end()));
  std::string magic;
  int maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  const auto at = static_cast<std::size_t>(in.tellg());
  EXPECT_EQ(magic, "P6");
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
}

class IoPeer : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void need(const std::string& tool) {
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  std::string path(const std::string& name) {
    if (dir_.empty()) dir_ = temp_dir();
    return dir_ + "/" + name;
  }
  std::string save(const doc::Document& d, const std::string& name, const io::ExportOptions& options = {}) {
    auto r = io::export_(d, name, options);
    EXPECT_TRUE(r) << name << ": " << r.error().text();
    const std::string p = path(name);
    if (r) write_file(p, r->bytes);
    return p;
  }

 private:
  std::string dir_;
};

// 64 x 32 colour ramps at 144 dpi: a 32 x 16 point page.
doc::Document ramp_document() {
  doc::Document d = doc::Document::create("ramp", 64, 32, color::ColorMode::Rgb, color::SampleType::U8);
  raster::Surface s = raster::Surface::create(d.layer_format());
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      const float px[] = {x / 63.0f, y / 31.0f, static_cast<float>((x * 5 + y * 3) % 7) / 6.0f, 1.0f};
      s.write_pixel(x, y, px);
    }
  d.layers.push_back(doc::Layer::create("ramp", std::move(s)));
  d.resolution_dpi = 144.0f;
  return d;
}

TEST_F(IoPeer, QpdfChecksOurPdf) {
  need("qpdf");
  const std::string pdf = save(ramp_document(), "ramp.pdf");
  EXPECT_EQ(run("qpdf --check " + pdf), 0);
}

TEST_F(IoPeer, PdfinfoReadsVersionPageAndProducer) {
  need("pdfinfo");
  const auto info = capture("pdfinfo " + save(ramp_document(), "ramp.pdf"));
  ASSERT_TRUE(info);
  // "Key:   value" lines.
  auto field = [&](const std::string& key) {
    std::istringstream lines(*info);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with(key + ":")) return line.substr(line.find_first_not_of(' ', key.size() + 1));
    return std::string();
  };
  EXPECT_EQ(field("PDF version"), "1.4") << *info;
  EXPECT_EQ(field("Page size"), "32 x 16 pts") << *info;
  EXPECT_EQ(field("Producer"), "Ambrelune") << *info;
}

// Rendered at four times the page image's resolution, the centre of each
// 4 x 4 block shows one of our pixels (rendering at 1:1 lets a renderer
// resample the image).
TEST_F(IoPeer, RenderersGiveBackOurPixels) {
  const doc::Document d = ramp_document();
  const std::string pdf = save(d, "ramp.pdf");
  const Bytes ours = std::get<raster::Surface>(d.layers[0].content).to_interleaved({0, 0, 64, 32}).value();
  constexpr std::uint32_t kScale = 4;
  struct Renderer {
    std::string tool, command, output;
  };
  const Renderer renderers[] = {
      {"pdftoppm", "pdftoppm -r 576 -singlefile " + pdf + " " + path("poppler"), path("poppler.ppm")},
      {"mutool", "mutool draw -q -c rgb -r 576 -o " + path("mupdf.ppm") + " " + pdf, path("mupdf.ppm")},
  };
  bool any = false;
  for (const Renderer& r : renderers) {
    if (!have_tool(r.tool)) continue;
    any = true;
    ASSERT_EQ(run(r.command), 0) << r.command;
    std::uint32_t w = 0, h = 0;
    const Bytes rendered = ppm_samples(read_file(r.output), w, h);
    ASSERT_EQ(w, 64 * kScale) << r.tool;
    ASSERT_EQ(h, 32 * kScale) << r.tool;
    ASSERT_EQ(rendered.size(), std::size_t{w} * h * 3) << r.tool;
    int worst = 0;
    for (std::size_t y = 0; y < 32; ++y)
      for (std::size_t x = 0; x < 64; ++x) {
        const std::size_t at = ((y * kScale + kScale / 2) * w + x * kScale + kScale / 2) * 3;
        for (std::size_t k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(int(rendered[at + k]) - int(ours[(y * 64 + x) * 4 + k])));
      }
    EXPECT_LE(worst, 2) << r.tool;
  }
  if (!any) GTEST_SKIP() << "neither pdftoppm nor mutool is installed";
}

TEST_F(IoPeer, CmykToSrgbAgreesWithTificc) {
  need("tificc");
  // Every combination of ink levels 0, 1/3, 2/3 and 1.
  codecs::Image cmyk;
  cmyk.width = 16;
  cmyk.height = 16;
  cmyk.layout = codecs::ChannelLayout::Cmyk;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) cmyk.data.push_back(static_cast<std::uint8_t>((i >> (2 * k) & 3) * 85));
  cmyk.icc = flat::builtin_icc("coated-cmyk");
  codecs::EncodeOptions plain;
  plain.tiff_compression = 0;
  write_file(path("cmyk.tif"), codecs::encode(cmyk, codecs::Format::Tiff, plain).value());
  ASSERT_EQ(run("tificc -t1 -b -w16 " + path("cmyk.tif") + " " + path("srgb.tif")), 0);
  const codecs::Image theirs = codecs::decode(read_file(path("srgb.tif"))).value();
  const codecs::Image ours = flat::cmyk_image_to_srgb(cmyk).value();
  ASSERT_EQ(theirs.width * theirs.height, 256u);
  // Both convert relative colorimetric with black-point compensation. The
  // colour engine finds the black point of table CMYK profiles in a way of
  // its own (its peer tests leave such pairs out), and every colour moves
  // with it, the shadows most; without compensation the two agree within
  // delta E 1. The bound here is what that difference allows.
  double worst = 0.0;
  for (std::size_t i = 0; i < 256; ++i) {
    std::array<float, 3> a{}, b{};
    for (std::size_t k = 0; k < 3; ++k) {
      a[k] = ours.sample_normalized(i * 3 + k);
      b[k] = theirs.sample_normalized(i * codecs::channels(theirs.layout) + k);
    }
    const auto la = quorvantis::color::convert::srgb_to_lab(a);
    const auto lb = quorvantis::color::convert::srgb_to_lab(b);
    worst = std::max(worst, std::hypot(double(la[0] - lb[0]), double(la[1] - lb[1]), double(la[2] - lb[2])));
  }
  EXPECT_LE(worst, 4.5);
}

TEST_F(IoPeer, ImageMagickReadsEveryFlatExport) {
  std::string identify;
  for (const char* name : {"identify-im6.q16", "identify"})
    if (have_tool(name)) {
      identify = name;
      break;
    }
  if (identify.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string formats = capture(identify + " -list format").value_or("");
  auto readable = [&](const std::string& tag) { return formats.find(" " + tag + "* ") != std::string::npos; };
  const doc::Document d = ramp_document();
  int checked = 0;
  for (const std::string ext : {"png", "jpg", "tif", "webp", "gif", "bmp", "tga", "ico", "ppm", "qoi", "exr", "hdr"}) {
    std::string tag = ext == "jpg" ? "JPEG" : ext == "tif" ? "TIFF" : ext;
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!readable(tag)) continue;
    const auto out = capture(identify + " -format '%w %h' " + save(d, "ramp." + ext));
    ASSERT_TRUE(out) << ext;
    EXPECT_EQ(*out, "64 32") << ext;
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

TEST_F(IoPeer, PngcheckAcceptsPalettePngs) {
  need("pngcheck");
  for (std::uint8_t transparent : {1, 7}) {
    doc::Document d = doc::Document::create("p", 4, 2, color::ColorMode::Indexed, color::SampleType::U8);
    raster::Surface s = raster::Surface::create(d.layer_format());
    const float faint[] = {0.0f, 1.0f, 0.0f, 0.2f};
    const float red[] = {1.0f, 0.0f, 0.0f, 1.0f};
    s.fill_rect({0, 0, 4, 2}, red);
    s.write_pixel(1, 1, faint);
    d.layers.push_back(doc::Layer::create("p", std::move(s)));
    d.color_table = doc::mode::ColorTable{{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, transparent};
    const std::string png = save(d, "palette" + std::to_string(transparent) + ".png");
    EXPECT_EQ(run("pngcheck -q " + png), 0) << "transparent index " << int(transparent);
  }
}

TEST_F(IoPeer, ConvertToolRoundTrip) {
  need("convert");
  ASSERT_EQ(run("convert -size 40x20 gradient:red-blue " + path("src.png")), 0);
  ASSERT_EQ(run(std::string(QV_IO_CONVERT) + " " + path("src.png") + " " + path("copy.tif")), 0);
  ASSERT_EQ(run(std::string(QV_IO_CONVERT) + " " + path("copy.tif") + " " + path("copy.png")), 0);
  const auto diff = capture("compare -metric AE " + path("src.png") + " " + path("copy.png") + " null: 2>&1; true");
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->substr(0, 1), "0") << *diff;
}

}  // namespace
}  // namespace qv_io_test
