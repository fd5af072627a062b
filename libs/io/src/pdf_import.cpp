// PDF files opened as one raster layer per page, rendered by poppler on the
// pool, each worker on a poppler document of its own.
//
// A crash inside poppler cannot be caught in-process: only the errors it
// reports are mapped, and nothing recovers from a signal.

#include <fmt/format.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "pixmap_tiles.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/io/routes.h"

namespace quorvantis::io::pdf_import {
namespace {

constexpr std::size_t kMaxPages = 30;
constexpr float kPreferredScale = 300.0f / 72.0f;
constexpr double kMaxSide = 12'000.0;
constexpr double kMaxArea = 100'000'000.0;
constexpr double kA4Width = 595.2756;
constexpr double kA4Height = 841.8898;

const color::PixelFormat kLayerFormat{color::ColorMode::Rgb, color::SampleType::U8, true};

// poppler writes its complaints about damaged files to standard error; the
// import reports its own texts instead.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

IoError unreadable(std::string_view why) {
  return IoError::unsupported(
      fmt::format("PDF: this file can't be read ({}); password-protected PDFs are not supported", why));
}

// One side of the intersection of the two boxes; a NaN coordinate gives way
// to the other box's.
double overlap(double a0, double a1, double b0, double b1) {
  const double lo = std::fmax(std::fmin(a0, a1), std::fmin(b0, b1));
  const double hi = std::fmin(std::fmax(a0, a1), std::fmax(b0, b1));
  return std::max(0.0, hi - lo);
}

struct PageSize {
  double width = 0;
  double height = 0;
  // The boxes leave no area: the page shows nothing but paper, and poppler
  // would draw it as a single pixel.
  bool blank = false;
};

PageSize page_size(const poppler::page& page) {
  const poppler::rectf media = page.page_rect(poppler::media_box);
  const poppler::rectf crop = page.page_rect(poppler::crop_box);
  PageSize s{overlap(media.left(), media.right(), crop.left(), crop.right()),
             overlap(media.top(), media.bottom(), crop.top(), crop.bottom())};
  if (!(s.width > 1.0 / 4096.0) || !(s.height > 1.0 / 4096.0)) s = {kA4Width, kA4Height, true};
  const auto o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(s.width, s.height);
  s.width = std::max(s.width, 1.0);
  s.height = std::max(s.height, 1.0);
  return s;
}

float render_scale(const PageSize& s) {
  const double longer = std::max(s.width, s.height);
  return static_cast<float>(
      std::min({static_cast<double>(kPreferredScale), kMaxSide / longer, std::sqrt(kMaxArea / (s.width * s.height))}));
}

// Straight 8-bit RGBA from a premultiplied pixel: colour / alpha, at most 1.
std::array<std::uint8_t, 4> straighten(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (a == 255) return {r, g, b, 255};
  const float alpha = static_cast<float>(a) / 255.0f;
  auto channel = [&](std::uint8_t c) {
    return alpha > 0.0f ? color::encode_u8(std::min(static_cast<float>(c) / 255.0f / alpha, 1.0f)) : std::uint8_t{0};
  };
  return {channel(r), channel(g), channel(b), a};
}

// What is known of a page before it renders.
struct Plan {
  bool present = false;  // poppler could open the page
  PageSize size;
  float scale = 0;
  std::uint64_t need = 0;  // bytes while rendering: the pixmap and the tiles made from it
};

Plan plan_page(poppler::document& pdf, std::size_t index) {
  std::unique_ptr<poppler::page> page(pdf.create_page(static_cast<int>(index)));
  if (!page) return {};
  Plan p{true, page_size(*page)};
  p.scale = render_scale(p.size);
  const double w = std::ceil(p.size.width * p.scale) + 1, h = std::ceil(p.size.height * p.scale) + 1;
  p.need = base::mul_sat(static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h), 4) +
           pixmap::tile_bytes(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
  return p;
}

// A rendered page; no surface means it rendered empty.
struct Rendered {
  std::optional<raster::Surface> surface;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t kept = 0;  // tile bytes the surface holds
};

struct Worker {
  std::unique_ptr<poppler::document> pdf;
  poppler::page_renderer renderer;

  explicit Worker(std::unique_ptr<poppler::document> d) : pdf(std::move(d)) {
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xFFFFFFFFu);
  }
};

Rendered render(Worker& worker, std::size_t index, const Plan& plan) {
  std::unique_ptr<poppler::page> page(worker.pdf->create_page(static_cast<int>(index)));
  if (!page) return {};
  const float s = plan.scale;
  const double dpi = static_cast<double>(s * 72.0f);
  poppler::image image;
  std::uint32_t pw = 0, ph = 0;
  if (plan.size.blank) {
    pw = static_cast<std::uint32_t>(std::round(plan.size.width * s));
    ph = static_cast<std::uint32_t>(std::round(plan.size.height * s));
  } else {
    image = worker.renderer.render_page(page.get(), dpi, dpi);
    if (image.is_valid() && image.width() > 0 && image.height() > 0) {
      pw = static_cast<std::uint32_t>(image.width());
      ph = static_cast<std::uint32_t>(image.height());
    }
  }
  if (pw == 0 || ph == 0) return {};
  raster::Surface surface = raster::Surface::create(kLayerFormat);
  if (plan.size.blank) {
    const float white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    surface.fill_rect(geom::Rect{0, 0, static_cast<std::int32_t>(pw), static_cast<std::int32_t>(ph)}, white);
  } else {
    pixmap::fill(surface,
                 pixmap::Argb{reinterpret_cast<const std::uint8_t*>(image.const_data()),
                              static_cast<std::size_t>(image.bytes_per_row()), pw, ph},
                 0, 0, straighten);
  }
  const std::uint64_t kept = base::mul_sat(surface.tiles().size(), raster::kTilePixels * 4);
  return Rendered{std::move(surface), pw, ph, kept};
}

// poppler documents are not safe to share between threads: each worker
// borrows one of its own, loaded over the caller's bytes, and returns it.
class Workers {
 public:
  Workers(std::unique_ptr<poppler::document> first, std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    idle_.push_back(std::make_unique<Worker>(std::move(first)));
  }

  // poppler reads raw data through an int length; a larger file keeps to
  // the one document it was opened with.
  bool can_grow() const { return bytes_.size() <= static_cast<std::size_t>(INT_MAX); }

  std::unique_ptr<Worker> take() {
    std::unique_lock lock(mutex_);
    if (idle_.empty() && can_grow()) {
      lock.unlock();
      std::unique_ptr<poppler::document> pdf(poppler::document::load_from_raw_data(
          reinterpret_cast<const char*>(bytes_.data()), static_cast<int>(bytes_.size())));
      if (pdf && !pdf->is_locked()) return std::make_unique<Worker>(std::move(pdf));
      lock.lock();
    }
    ready_.wait(lock, [&] { return !idle_.empty(); });
    std::unique_ptr<Worker> w = std::move(idle_.back());
    idle_.pop_back();
    return w;
  }

  void give_back(std::unique_ptr<Worker> w) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(w));
    }
    ready_.notify_one();
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<Worker>> idle_;
};

// Pages finish in any order; their outcomes are settled in page order, so
// that the memory stop, progress and cancellation come out as if the pages
// had rendered one after another. The hooks are called under the lock.
class Ledger {
 public:
  Ledger(const std::vector<Plan>& plans, const InterruptHooks& hooks)
      : plans_(plans), hooks_(hooks), budget_(base::available_memory()), stop_(plans.size()), done_(plans.size()) {}

  // Memory left beside the layers of the settled pages.
  std::uint64_t budget() const { return budget_; }
  std::size_t settled() const { return settled_; }
  std::size_t stop() const { return stop_; }
  bool cancelled() const { return cancelled_; }
  // Nothing more needs rendering: cancelled, or a page did not fit.
  bool halted() const { return halted_.load(std::memory_order_relaxed); }
  std::optional<Rendered>& outcome(std::size_t i) { return done_[i]; }

  bool ask_cancel() {
    std::lock_guard lock(mutex_);
    if (!cancelled_ && hooks_.cancelled()) {
      cancelled_ = true;
      halted_ = true;
    }
    return cancelled_;
  }

  // Page i without room beside the settled layers: none after it is imported.
  void stop_at(std::size_t i) {
    std::lock_guard lock(mutex_);
    stop_at_locked(i);
  }

  void finish(std::size_t i, Rendered r) {
    std::lock_guard lock(mutex_);
    if (i >= stop_) return;
    done_[i] = std::move(r);
    while (settled_ < stop_ && done_[settled_]) {
      const Plan& plan = plans_[settled_];
      if (plan.present && plan.need > budget_) {
        stop_at_locked(settled_);
        break;
      }
      const Rendered& page = *done_[settled_];
      budget_ -= std::min(budget_, page.kept);
      ++settled_;
      if (page.surface) {
        const float f = std::min(static_cast<float>(settled_) / static_cast<float>(plans_.size()) * 0.95f, 1.0f);
        if (std::isfinite(f)) hooks_.progress(f);
      }
    }
  }

 private:
  void stop_at_locked(std::size_t i) {
    stop_ = std::min(stop_, i);
    halted_ = true;
    for (std::size_t k = stop_; k < done_.size(); ++k) done_[k].reset();
  }

  const std::vector<Plan>& plans_;
  const InterruptHooks& hooks_;
  std::mutex mutex_;
  std::uint64_t budget_;
  std::size_t settled_ = 0;
  std::size_t stop_;
  bool cancelled_ = false;
  std::atomic<bool> halted_{false};
  std::vector<std::optional<Rendered>> done_;
};

// Renders the pages the ledger has room for. Pages go to the workers in
// batches whose members all fit together beside the settled layers, so the
// memory in flight stays within the budget; a page that does not fit waits
// until the pages before it are settled, and is then checked exactly.
void render_pages(const std::vector<Plan>& plans, Ledger& ledger, Workers& workers) {
  while (ledger.settled() < ledger.stop() && !ledger.halted()) {
    const std::size_t first = ledger.settled();
    std::uint64_t reserved = 0;
    std::size_t end = first;
    for (; end < plans.size(); ++end) {
      const std::uint64_t need = plans[end].present ? plans[end].need : 0;
      if (need > ledger.budget() - std::min(ledger.budget(), reserved)) break;
      reserved += need;
    }
    if (end == first) {
      // Nothing in flight, so this is the exact check; the page's cancel
      // check comes first.
      if (!ledger.ask_cancel()) ledger.stop_at(first);
      return;
    }
    auto one = [&](std::size_t k) {
      const std::size_t i = first + k;
      if (ledger.halted() || ledger.ask_cancel()) return;
      if (!plans[i].present) return ledger.finish(i, Rendered{});
      std::unique_ptr<Worker> w = workers.take();
      struct Return {
        Workers& to;
        std::unique_ptr<Worker>& w;
        ~Return() { to.give_back(std::move(w)); }
      } back{workers, w};
      ledger.finish(i, render(*w, i, plans[i]));
    };
    if (workers.can_grow())
      base::par::for_each_index(end - first, one);
    else
      for (std::size_t k = 0; k < end - first; ++k) one(k);
  }
}

}  // namespace

std::expected<ImportResult, IoError> import_pdf(std::string_view name, std::span<const std::uint8_t> bytes,
                                                const InterruptHooks& hooks) {
  quiet_poppler();
  poppler::byte_array data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_data(&data));
  if (!pdf) return std::unexpected(unreadable("damaged, or not a PDF"));
  if (pdf->is_locked()) return std::unexpected(unreadable("encrypted"));
  const int count = pdf->pages();
  if (count <= 0) return std::unexpected(IoError::unsupported("PDF: the file has no pages"));

  const std::size_t pages = std::min<std::size_t>(static_cast<std::size_t>(count), kMaxPages);
  std::vector<Plan> plans(pages);
  for (std::size_t i = 0; i < pages; ++i) plans[i] = plan_page(*pdf, i);

  // Rendered pages stay in memory as layers: each page must fit beside them.
  Ledger ledger(plans, hooks);
  Workers workers(std::move(pdf), bytes);
  render_pages(plans, ledger, workers);
  if (ledger.cancelled()) return std::unexpected(IoError::cancelled());

  std::vector<std::string> warnings;
  if (static_cast<std::size_t>(count) > kMaxPages)
    warnings.push_back(fmt::format("PDF: {} pages; only the first {} were imported", count, kMaxPages));
  std::optional<doc::Document> document;
  std::vector<doc::Layer> layers;
  for (std::size_t k = 0; k < ledger.stop(); ++k) {
    const std::size_t i = k + 1;
    const Plan& plan = plans[k];
    if (plan.present && plan.scale < kPreferredScale)
      warnings.push_back(fmt::format("PDF: page {} is very large; rendered at {:.0f} ppi", i, plan.scale * 72.0f));
    Rendered& page = *ledger.outcome(k);
    if (!page.surface) {
      warnings.push_back(fmt::format("PDF: page {} is empty", i));
      continue;
    }
    if (!document) {
      document = doc::Document::create(std::string(name), page.width, page.height, color::ColorMode::Rgb,
                                       color::SampleType::U8);
      document->resolution_dpi = plan.scale * 72.0f;
    }
    doc::Layer layer = doc::Layer::create(fmt::format("Page {}", i), std::move(*page.surface));
    layer.visible = i == 1;
    layers.push_back(std::move(layer));
  }
  if (ledger.stop() < pages) {
    if (static_cast<std::size_t>(count) > kMaxPages) warnings.erase(warnings.begin());
    warnings.push_back(fmt::format("PDF: {} pages; only the first {} were imported", count, ledger.stop()));
  }
  if (!document) return std::unexpected(IoError::unsupported("PDF: no page could be rendered"));
  std::reverse(layers.begin(), layers.end());
  document->layers = std::move(layers);
  return ImportResult{std::move(*document), std::move(warnings), false, false};
}

}  // namespace quorvantis::io::pdf_import
