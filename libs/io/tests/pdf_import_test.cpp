// PDF import: pages to layers, page sizes and resolutions, the page limit
// and the memory each page needs, empty and encrypted files, cancellation,
// and the same outcome whatever the number of threads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "io_fixtures.h"
#include "quorvantis/base/par.h"
#include "quorvantis/io/import.h"
#include "quorvantis/io/routes.h"

namespace qv_io_test {
namespace {

namespace io = quorvantis::io;

const io::InterruptHooks& hooks() { return quorvantis::raster::interrupt::default_hooks(); }

PdfPage page(double w, double h, std::string content = {}) { return PdfPage{{0, 0, w, h}, std::nullopt, 0, std::move(content)}; }

// `copies` pages joined by pdfunite from one generated page; empty when the
// tool is missing.
Bytes united(const PdfPage& one, int copies) {
  if (!have_tool("pdfunite")) return {};
  const std::string dir = temp_dir();
  write_file(dir + "/p.pdf", make_pdf({one}));
  std::string command = "pdfunite";
  for (int i = 0; i < copies; ++i) command += " " + dir + "/p.pdf";
  if (run(command + " " + dir + "/all.pdf") != 0) return {};
  return read_file(dir + "/all.pdf");
}

std::vector<std::string> names(const doc::Document& d) {
  std::vector<std::string> out;
  for (const auto& l : d.layers) out.push_back(l.name);
  return out;
}

geom::Rect bounds(const doc::Layer& layer) { return std::get<raster::Surface>(layer.content).content_bounds(); }

TEST(PdfImport, PageSizesAndResolution) {
  struct Case {
    std::string what;
    PdfPage page;
    geom::Rect rect;
    std::vector<std::string> warnings;
  };
  const PdfPage rotated{{0, 0, 612, 792}, std::nullopt, 90, ""};
  const PdfPage cropped{{0, 0, 612, 792}, std::array<double, 4>{100, 100, 172, 136}, 0, ""};
  const PdfPage crop_outside{{0, 0, 612, 792}, std::array<double, 4>{700, 900, 800, 1000}, 0, ""};
  const std::vector<Case> cases{
      {"letter", page(612, 792), {0, 0, 2550, 3300}, {}},
      {"rotated letter", rotated, {0, 0, 3300, 2550}, {}},
      {"crop box", cropped, {0, 0, 300, 150}, {}},
      {"crop box outside the media box", crop_outside, {0, 0, 2480, 3508}, {}},
      {"3000 pt square", page(3000, 3000), {0, 0, 10000, 10000}, {"PDF: page 1 is very large; rendered at 240 ppi"}},
      {"2000 x 4000 pt", page(2000, 4000), {0, 0, 6000, 12000}, {"PDF: page 1 is very large; rendered at 216 ppi"}},
  };
  for (const Case& c : cases) {
    auto r = io::import_with("doc.pdf", make_pdf({c.page}), hooks());
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    ASSERT_EQ(r->document.layers.size(), 1u) << c.what;
    EXPECT_EQ(r->document.size, (geom::Size{std::uint32_t(c.rect.x1), std::uint32_t(c.rect.y1)})) << c.what;
    EXPECT_EQ(bounds(r->document.layers[0]), c.rect) << c.what;
    EXPECT_EQ(r->document.layers[0].name, "Page 1");
    EXPECT_TRUE(r->document.layers[0].visible);
  }
  auto letter = io::import_with("doc.pdf", make_pdf({page(612, 792)}), hooks());
  EXPECT_EQ(letter->document.resolution_dpi, 300.0f);
  EXPECT_EQ(letter->document.name, "doc.pdf");
}

TEST(PdfImport, PagesBecomeLayers) {
  // Page 1 on top and visible, later pages below and hidden, each at its
  // own size from the top-left corner.
  const std::string red = "1 0 0 rg 0 0 36 36 re f";
  auto r = io::import_with("two.pdf", make_pdf({page(72, 36, red), page(144, 72)}), hooks());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(names(r->document), (std::vector<std::string>{"Page 2", "Page 1"}));
  EXPECT_EQ(r->document.size, (geom::Size{300, 150}));
  EXPECT_FALSE(r->document.layers[0].visible);
  EXPECT_TRUE(r->document.layers[1].visible);
  EXPECT_EQ(bounds(r->document.layers[0]), (geom::Rect{0, 0, 600, 300}));
  const auto& first = std::get<raster::Surface>(r->document.layers[1].content);
  EXPECT_EQ(first.rgba(10, 140), (raster::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(first.rgba(200, 10), (raster::Rgba{1, 1, 1, 1}));

  const Bytes many = united(page(36, 36), 45);
  if (many.empty()) GTEST_SKIP() << "pdfunite is missing";
  std::vector<float> progress;
  auto record = [&](float f) { progress.push_back(f); };
  auto never = [] { return false; };
  r = io::import_with("many.pdf", many, io::InterruptHooks{never, record});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->warnings, std::vector<std::string>{"PDF: 45 pages; only the first 30 were imported"});
  ASSERT_EQ(r->document.layers.size(), 30u);
  EXPECT_EQ(r->document.layers.front().name, "Page 30");
  EXPECT_EQ(r->document.layers.back().name, "Page 1");
  ASSERT_EQ(progress.size(), 31u);
  EXPECT_FLOAT_EQ(progress[0], 0.95f / 30.0f);
  EXPECT_FLOAT_EQ(progress[29], 0.95f);
  EXPECT_EQ(progress[30], 1.0f);
}

TEST(PdfImport, RefusalsAndCancel) {
  struct Case {
    std::string what;
    Bytes bytes;
    std::string text;
  };
  std::vector<Case> cases{
      {"junk", Bytes(64, 'x'),
       "unsupported: PDF: this file can't be read (damaged, or not a PDF); password-protected PDFs are not supported"},
      {"no pages", make_pdf({}), "unsupported: PDF: the file has no pages"},
  };
  if (have_tool("qpdf")) {
    const std::string dir = temp_dir();
    write_file(dir + "/open.pdf", make_pdf({page(72, 72)}));
    ASSERT_EQ(run("qpdf --encrypt secret owner 256 -- " + dir + "/open.pdf " + dir + "/locked.pdf"), 0);
    cases.push_back({"encrypted", read_file(dir + "/locked.pdf"),
                     "unsupported: PDF: this file can't be read (encrypted); password-protected PDFs are not supported"});
  }
  for (const Case& c : cases) {
    auto r = io::import_with("x.pdf", c.bytes, hooks());
    ASSERT_FALSE(r) << c.what << " gave " << r->document.layers.size() << " layers";
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }

  int asked = 0;
  auto second = [&] { return ++asked > 1; };
  auto r = io::pdf_import::import_pdf("x.pdf", make_pdf({page(72, 72), page(72, 72)}),
                                      io::InterruptHooks{second, [](float) {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), io::IoErrorKind::Cancelled);
  EXPECT_EQ(asked, 2);
}

TEST(PdfImport, PagesStopWhenMemoryRunsOut) {
  // A0 pages of about 100 megapixels at 254 ppi: about 800 MB each while
  // rendering, 400 MB kept as a layer.
  const Bytes a0 = united(page(2383.94, 3370.39), 30);
  if (a0.empty()) GTEST_SKIP() << "pdfunite is missing";
  RamLimit limit("1000");
  auto r = io::import_with("a0.pdf", a0, hooks());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"PDF: page 1 is very large; rendered at 254 ppi",
                                                   "PDF: 30 pages; only the first 1 were imported"}));
  ASSERT_EQ(names(r->document), std::vector<std::string>{"Page 1"});
  EXPECT_EQ(r->document.size, (geom::Size{8410, 11890}));
}

TEST(PdfImport, ThreadsChangeNothing) {
  // Pages finish in any order on several threads; the document, the
  // warnings, the progress and the page where memory runs out must be those
  // of one thread. A 144 pt square page renders to 600 x 600 pixels: about
  // 3.8 MB while rendering, 2.4 MB kept as a layer.
  const std::string red = "1 0 0 rg 0 0 36 36 re f";
  const std::string lines = "0 0 1 RG 3 w 0 0 m 144 144 l S 0 1 0 rg 40 10 60 100 re f";
  const PdfPage blank{{0, 0, 612, 792}, std::array<double, 4>{700, 900, 800, 1000}, 0, ""};
  const PdfPage turned{{0, 0, 144, 72}, std::nullopt, 90, lines};
  struct Case {
    std::string what;
    std::vector<PdfPage> pages;
    const char* ram_mb;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {"plenty of memory",
       {page(72, 36, red), page(144, 144, lines), blank, turned, page(2900, 36), page(36, 36), page(144, 144, red)},
       "100000",
       {"PDF: page 5 is very large; rendered at 298 ppi"}},
      // Pages 1 to 3 fit one after another; page 4 finds 3.4 MB left.
      {"memory runs out", std::vector<PdfPage>(10, page(144, 144, lines)), "10",
       {"PDF: 10 pages; only the first 3 were imported"}},
      // Page 3 does not fit; the small pages after it would, but the import
      // stops at the first page that does not.
      {"a large page stops the import",
       {page(144, 144), page(144, 144, red), page(612, 792), page(36, 36), page(36, 36), page(36, 36)},
       "10",
       {"PDF: 6 pages; only the first 2 were imported"}},
  };
  struct Outcome {
    std::vector<std::string> warnings;
    std::vector<float> progress;
    std::optional<doc::Document> document;
  };
  auto import = [](const Case& c, std::size_t threads) {
    quorvantis::base::par::ThreadLimit limit(threads);
    RamLimit ram(c.ram_mb);
    Outcome out;
    auto record = [&](float f) { out.progress.push_back(f); };
    auto never = [] { return false; };
    auto r = io::pdf_import::import_pdf("p.pdf", make_pdf(c.pages), io::InterruptHooks{never, record});
    if (!r) {
      ADD_FAILURE() << c.what << ": " << r.error().text();
      return out;
    }
    out.warnings = r->warnings;
    out.document = std::move(r->document);
    return out;
  };
  for (const Case& c : cases) {
    const Outcome one = import(c, 1);
    EXPECT_EQ(one.warnings, c.warnings) << c.what;
    for (int round = 0; round < 3; ++round) {
      const Outcome many = import(c, 4);
      ASSERT_TRUE(one.document && many.document) << c.what;
      EXPECT_EQ(many.warnings, one.warnings) << c.what;
      EXPECT_EQ(many.progress, one.progress) << c.what;
      EXPECT_TRUE(std::is_sorted(many.progress.begin(), many.progress.end())) << c.what;
      const doc::Document& a = *one.document;
      const doc::Document& b = *many.document;
      EXPECT_EQ(b.size, a.size) << c.what;
      EXPECT_EQ(b.resolution_dpi, a.resolution_dpi) << c.what;
      ASSERT_EQ(names(b), names(a)) << c.what;
      for (std::size_t i = 0; i < a.layers.size(); ++i) {
        EXPECT_EQ(b.layers[i].visible, a.layers[i].visible) << c.what << ", " << a.layers[i].name;
        EXPECT_TRUE(std::get<raster::Surface>(b.layers[i].content) == std::get<raster::Surface>(a.layers[i].content))
            << c.what << ", " << a.layers[i].name;
      }
    }
  }
}

}  // namespace
}  // namespace qv_io_test
