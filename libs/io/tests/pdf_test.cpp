// The one-page PDF: byte-exact files for two page sizes (set
// QV_UPDATE_GOLDEN=1 to rewrite them after a deliberate change), the page
// geometry, the image stream and the page image of the export route.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "io_fixtures.h"
#include "quorvantis/io/export.h"
#include "quorvantis/io/flat.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;
namespace flat = quorvantis::io::flat;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes rgb_ramp(std::uint32_t width, std::uint32_t height) {
  Bytes rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i / 3 % width) * 2 + i % 3 * 40);
  return rgb;
}

void expect_golden(const Bytes& pdf, const std::string& name) {
  const std::string path = std::string(QV_TEST_DATA_DIR) + "/" + name;
  if (std::getenv("QV_UPDATE_GOLDEN")) write_file(path, pdf);
  const Bytes golden = read_file(path);
  ASSERT_FALSE(golden.empty()) << path << " is missing";
  EXPECT_TRUE(pdf == golden) << name << " differs from its golden file";
}

// The uncompressed samples of the image stream (object 5).
Bytes image_samples(const Bytes& pdf) {
  const std::string text = text_of(pdf);
  const std::size_t length_at = text.find("/FlateDecode /Length ") + 21;
  const std::size_t length = std::stoul(text.substr(length_at));
  const std::size_t start = text.find("stream\n", length_at) + 7;
  Bytes out(64 << 20);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, pdf.data() + start, length), Z_OK);
  out.resize(size);
  return out;
}

TEST(Pdf, GoldenFiles) {
  const Bytes small = flat::pdf_from_rgb8(rgb_ramp(100, 50), 100, 50, 72.0f).value();
  expect_golden(small, "page_100x50_72dpi.pdf");
  const std::string text = text_of(small);
  EXPECT_EQ(text.find("1 0 obj"), 15u);
  EXPECT_EQ(text.find("2 0 obj"), 64u);
  EXPECT_EQ(text.find("3 0 obj"), 121u);
  EXPECT_NE(text.find("xref\n0 7\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n0000000121 00000 n \n"),
            std::string::npos);
  EXPECT_NE(text.find("/MediaBox [0 0 100.000 50.000]"), std::string::npos);
  EXPECT_NE(text.find("<< /Length 37 >>\nstream\nq 100.000 0 0 50.000 0 0 cm /Im0 Do Q\nendstream"), std::string::npos);
  EXPECT_NE(text.find("trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n"), std::string::npos);
  EXPECT_TRUE(text.starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_TRUE(text.ends_with("\n%%EOF\n"));
  EXPECT_EQ(image_samples(small), rgb_ramp(100, 50));

  // Large enough for the image stream to be compressed in several pieces.
  const Bytes paper(2480 * 3508 * 3, 230);
  const Bytes a4 = flat::pdf_from_rgb8(paper, 2480, 3508, 300.0f).value();
  expect_golden(a4, "page_2480x3508_300dpi.pdf");
  EXPECT_NE(text_of(a4).find("/MediaBox [0 0 595.200 841.920]"), std::string::npos);
  EXPECT_TRUE(image_samples(a4) == paper);
}

TEST(Pdf, ResolutionSetsThePageSize) {
  struct Case {
    float dpi;
    std::string box;
  };
  const Case cases[] = {
      {72.0f, "[0 0 10.000 4.000]"},
      {144.0f, "[0 0 5.000 2.000]"},
      {0.0f, "[0 0 10.000 4.000]"},
      {-5.0f, "[0 0 10.000 4.000]"},
      {std::nanf(""), "[0 0 10.000 4.000]"},
      {INFINITY, "[0 0 10.000 4.000]"},
      {7.0f, "[0 0 102.857 41.143]"},
  };
  for (const Case& c : cases) {
    const std::string text = text_of(flat::pdf_from_rgb8(rgb_ramp(10, 4), 10, 4, c.dpi).value());
    EXPECT_NE(text.find("/MediaBox " + c.box), std::string::npos) << c.dpi;
  }
}

TEST(Pdf, PageImageOfTheExport) {
  // Grey: three equal channels; transparency over white; CMYK through sRGB.
  const float grey[] = {0.25f, 1.0f};
  const float half_red[] = {1.0f, 0.0f, 0.0f, 0.5f};
  const float cmyk_ink[] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  struct Case {
    std::string what;
    doc::Document document;
    std::vector<std::string> warnings;
    std::array<int, 3> pixel;
  };
  const std::string flattened = "PDF: the image is flattened over white (layers are not kept)";
  const std::vector<Case> cases{
      {"grey", filled_document(3, 2, color::ColorMode::Grayscale, color::SampleType::U16, grey), {flattened}, {64, 64, 64}},
      {"half red", filled_document(3, 2, color::ColorMode::Rgb, color::SampleType::U8, half_red), {flattened}, {255, 128, 128}},
      {"cmyk paper", filled_document(3, 2, color::ColorMode::Cmyk, color::SampleType::U8, cmyk_ink),
       {flattened, "PDF: CMYK converted to sRGB through the document's colour profile"}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    auto r = io::export_(c.document, "page.pdf", {});
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    const Bytes samples = image_samples(r->bytes);
    ASSERT_EQ(samples.size(), 18u) << c.what;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(samples[k], c.pixel[k], 1) << c.what << " channel " << k;
  }
  auto empty = io::export_(doc::Document::create("e", 0, 5, color::ColorMode::Rgb, color::SampleType::U8), "e.pdf", {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "unsupported: PDF export needs a non-empty canvas");
}

}  // namespace
}  // namespace qv_io_test
