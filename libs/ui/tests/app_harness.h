#pragma once
// The application object in the null shell with an injected clock: each
// frame advances the clock by a sixtieth of a second and runs the logic and
// drawing steps. Documents are small and built in code; files are written
// to a temporary folder of the test's own.

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/engine/open.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui::test_support {

inline constexpr color::PixelFormat kRgba8{color::ColorMode::Rgb, color::SampleType::U8, true};

// A w x h RGB document named `name` with `layers` empty raster layers.
inline doc::Document small_document(std::string name, std::size_t layers = 1, std::uint32_t w = 64,
                                    std::uint32_t h = 48) {
  doc::Document d = doc::Document::create(std::move(name), w, h, color::ColorMode::Rgb, color::SampleType::U8);
  for (std::size_t i = 0; i < layers; ++i) d.layers.push_back(doc::Layer::raster("L" + std::to_string(i), kRgba8));
  return d;
}

// Services that import bytes with the engine's importer.
Services importing_services();

// A platform stand-in for saving: a file dialog answering from a script
// (holding the reply when the script is empty), an encoder writing the
// document's name, writers and the autosave discard that record their calls.
struct ScriptedFiles {
  std::vector<FileDialogRequest> asked;
  std::deque<std::optional<FileDialogAnswer>> answers;
  std::optional<FileDialogReply> held;
  std::vector<std::string> written;
  std::vector<std::string> streamed;  // native bundles written straight to their file
  std::vector<std::string> automation_written;
  std::vector<std::string> automation_streamed;  // native bundles written straight to their file
  std::vector<std::uint64_t> discarded;
  // Sends the held reply's answer.
  void answer_held(std::optional<FileDialogAnswer> answer);
};
Services scripted_files(const std::shared_ptr<ScriptedFiles>& script);

// A PNG file of w x h pixels of one colour.
std::vector<std::uint8_t> png_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file there and returns its path.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

class AppHarness {
 public:
  // The interface in English; background jobs as asked.
  explicit AppHarness(Services services = {}, bool background_jobs = true, engine::Session session = {});

  NullShell& shell() { return shell_; }
  Context& ctx() { return shell_.ctx(); }
  QuorvantisApp& app() { return *app_; }
  engine::Session& session() { return app_->session; }

  // One frame of the logic and drawing steps.
  FrameOutput frame();
  // Frames until the first full frame has been drawn.
  void settle();
  // Waits until every engine job has ended, then runs one frame, which
  // takes their ends in start order (background opens complete there).
  void finish_jobs();

 private:
  NullShell shell_;
  std::unique_ptr<QuorvantisApp> app_;
};

}  // namespace quorvantis::ui::test_support
