#include "app_harness.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "quorvantis/codecs/png.h"
#include "quorvantis/io/import.h"

namespace quorvantis::ui::test_support {

Services importing_services() {
  Services s;
  s.import_bytes = [](std::string_view name,
                      std::span<const std::uint8_t> bytes) -> std::expected<io::ImportResult, std::string> {
    auto r = io::import_with(name, bytes, raster::interrupt::default_hooks());
    if (!r) return std::unexpected(r.error().text());
    return std::move(*r);
  };
  return s;
}

std::vector<std::uint8_t> png_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
  return codecs::png::encode(*image, codecs::SampleType::U8, codecs::ChannelLayout::Rgb, {}).value();
}

TempDir::TempDir() {
  static std::atomic<int> serial{0};
  path_ = std::filesystem::temp_directory_path() /
          ("quorvantis-app-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const std::filesystem::path p = path_ / name;
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

AppHarness::AppHarness(Services services, bool background_jobs, engine::Session session) {
  session.prefs.interface.language = "en";
  app_ = QuorvantisApp::create(shell_.ctx(), std::move(session), std::move(services));
  app_->background_jobs = background_jobs;
  app_->attach(shell_.ctx());
}

FrameOutput AppHarness::frame() {
  shell_.advance(1.0 / 60.0);
  return shell_.frame([&](Context& ctx) { app_->frame(ctx); });
}

void AppHarness::settle() {
  while (!app_->first_frame_done) frame();
  frame();
}

}  // namespace quorvantis::ui::test_support
