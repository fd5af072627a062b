#include "app_harness.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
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

void ScriptedFiles::answer_held(std::optional<FileDialogAnswer> answer) {
  if (!held) return;
  std::move(*held).send(std::move(answer));
  held.reset();
}

Services scripted_files(const std::shared_ptr<ScriptedFiles>& script) {
  Services s;
  s.file_dialog = [script](FileDialogRequest request, FileDialogReply reply) {
    script->asked.push_back(request);
    if (script->answers.empty()) {
      script->held.emplace(std::move(reply));
      return;
    }
    std::optional<FileDialogAnswer> answer = std::move(script->answers.front());
    script->answers.pop_front();
    std::move(reply).send(std::move(answer));
  };
  s.export_document = [](const doc::Document& d, std::string_view, const ExportSettings&)
      -> std::expected<ExportResult, std::string> { return ExportResult{Bytes(d.name.begin(), d.name.end()), {}}; };
  s.write_file = [script](std::string_view path, std::span<const std::uint8_t>) -> TextResult {
    script->written.emplace_back(path);
    return {};
  };
  s.save_native_file = [script](const doc::Document&, std::string_view path) -> TextResult {
    script->streamed.emplace_back(path);
    return {};
  };
  s.automation_write = [script](std::string_view path, std::span<const std::uint8_t>) -> TextResult {
    if (path.starts_with("/")) return std::unexpected(std::string("outside the write folder"));
    script->automation_written.emplace_back(path);
    return {};
  };
  s.automation_save_native = [script](const doc::Document&, std::string_view path) -> TextResult {
    if (path.starts_with("/")) return std::unexpected(std::string("outside the write folder"));
    script->automation_streamed.emplace_back(path);
    return {};
  };
  s.recovery_discard = [script](doc::DocId id) { script->discarded.push_back(id.value); };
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

void AppHarness::finish_jobs() {
  for (int i = 0; i < 20000; ++i) {
    const auto& running = app_->session.job_table.running;
    if (std::all_of(running.begin(), running.end(),
                    [](const engine::Running& r) { return !r.handle || r.handle->ended(); }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  frame();
}

void AppHarness::settle() {
  while (!app_->first_frame_done) frame();
  frame();
}

}  // namespace quorvantis::ui::test_support
