// The SVG and PDF imports beside the renderers they are measured against
// (bench/peers/io_svg_pdf_peers.sh times the peers on the same files):
//
// - `svg::rasterize` of a drawing of 400 shapes, strokes and a blurred
//   group at scale 4, against `rsvg-convert -z 4`. Aim: within 1.2x.
// - Importing a 30-page Letter PDF at 300 ppi (30 raster layers of
//   2550 x 3300), against `pdftoppm -r 300`. Aim: within 1.3x.
//
// QV_SVG_BENCH_FILE and QV_PDF_BENCH_FILE name files to use instead of the
// generated ones; QV_SVG_PDF_BENCH_SAVE names a folder where the files used
// are written as bench.svg and bench.pdf, for the peer script.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvantis/io/import.h"
#include "quorvantis/io/svg.h"

namespace {

using namespace quorvantis;

std::vector<std::uint8_t> bench_file(const char* env) {
  const char* path = std::getenv(env);
  if (!path || !*path) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& saved(const std::vector<std::uint8_t>& bytes, const char* name) {
  if (const char* dir = std::getenv("QV_SVG_PDF_BENCH_SAVE"); dir && *dir) {
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return bytes;
}

std::vector<std::uint8_t> generated_drawing() {
  if (auto file = bench_file("QV_SVG_BENCH_FILE"); !file.empty()) return file;
  std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600">)"
                  R"(<defs><filter id="b"><feGaussianBlur stdDeviation="4"/></filter></defs>)";
  for (int i = 0; i < 400; ++i) {
    const int x = (i * 37) % 760, y = (i * 53) % 560;
    s += i % 3 == 0 ? fmt::format(R"(<circle cx="{}" cy="{}" r="{}" fill="#{:06x}" fill-opacity="0.7"/>)", x + 20, y + 20,
                                  8 + i % 20, (i * 2654435761u) & 0xFFFFFF)
         : i % 3 == 1 ? fmt::format(R"(<path d="M{} {}q40 -30 80 0t80 0" fill="none" stroke="#{:06x}" stroke-width="3"/>)",
                                    x, y + 20, (i * 40503u) & 0xFFFFFF)
                      : fmt::format(R"(<rect x="{}" y="{}" width="40" height="24" rx="4" fill="#{:06x}"/>)", x, y,
                                    (i * 69069u) & 0xFFFFFF);
  }
  s += R"svg(<g filter="url(#b)"><rect x="300" y="200" width="200" height="150" fill="#204080"/></g></svg>)svg";
  return {s.begin(), s.end()};
}

// Thirty Letter pages of vector content: filled and stroked paths and a
// line of text.
std::vector<std::uint8_t> generated_pdf() {
  if (auto file = bench_file("QV_PDF_BENCH_FILE"); !file.empty()) return file;
  constexpr int kPages = 30;
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 0; p < kPages; ++p) {
    std::string content;
    for (int i = 0; i < 60; ++i)
      content += fmt::format("{:.2f} {:.2f} {:.2f} rg {} {} 90 40 re f 0 0 0 RG 2 w {} {} m {} {} l S ", (i % 7) / 7.0,
                             (i % 5) / 5.0, (p % 3) / 3.0, 30 + (i * 47) % 480, 40 + (i * 31) % 700, 20 + i * 9, 30,
                             600 - i * 9, 760);
    content += fmt::format("BT /F1 24 Tf 72 720 Td (Page {}) Tj ET", p + 1);
    const std::size_t content_id = objects.size() + 2;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                                  "/Resources << /Font << /F1 3 0 R >> >> >>",
                                  content_id));
    kids += fmt::format("{} 0 R ", objects.size());
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages);
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (std::size_t off : offsets) pdf += fmt::format("{:010} 00000 n \n", off);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return {pdf.begin(), pdf.end()};
}

std::vector<std::uint8_t> bench_drawing() { return saved(generated_drawing(), "bench.svg"); }
std::vector<std::uint8_t> bench_pdf() { return saved(generated_pdf(), "bench.pdf"); }

void BM_SvgRasterize(benchmark::State& state) {
  const auto bytes = bench_drawing();
  std::size_t pixels = 0;
  for (auto _ : state) {
    auto buffer = io::svg::rasterize(bytes, 4.0f);
    if (!buffer) {
      state.SkipWithError(buffer.error().text().c_str());
      return;
    }
    pixels = buffer->pixels.size();
    benchmark::DoNotOptimize(buffer->pixels.data());
  }
  state.counters["megapixels"] = static_cast<double>(pixels) / 1e6;
}
BENCHMARK(BM_SvgRasterize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvgImport(benchmark::State& state) {
  const auto bytes = bench_drawing();
  for (auto _ : state) {
    auto r = io::svg::import_svg("bench.svg", bytes);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->document.layers.data());
  }
}
BENCHMARK(BM_SvgImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfImport30Pages(benchmark::State& state) {
  const auto bytes = bench_pdf();
  for (auto _ : state) {
    auto r = io::import_with("bench.pdf", bytes, raster::interrupt::default_hooks());
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->document.layers.data());
  }
}
BENCHMARK(BM_PdfImport30Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
