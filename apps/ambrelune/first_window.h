#pragma once
// The program's first window: the documents named on the command line (or
// dropped on the window) are opened through the engine's open job, and the
// active one is shown fitted to the window over a checkerboard, rendered by
// the compositor at the size it is shown. Failed opens are reported on
// standard error as "Couldn't open {path}: {reason}". This is the window
// until the canvas, panels and menus take its place.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/engine/session.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/texture.h"

namespace quorvantis::app {

// The rectangle an image of `image` pixels takes when fitted, centred and
// with its aspect ratio kept, into `area`.
ui::Rect fit_rect(ui::Vec2 image, ui::Rect area);

// Where the folder of the last file opened is kept in the saved memory.
ui::Id last_folder_id();

struct FirstWindowOptions {
  // Once the active document is on screen: save a screenshot there as PNG
  // and close the window (end-to-end tests).
  std::optional<std::filesystem::path> screenshot_path;
};

class FirstWindow {
 public:
  explicit FirstWindow(FirstWindowOptions options = {});
  ~FirstWindow();
  FirstWindow(const FirstWindow&) = delete;
  FirstWindow& operator=(const FirstWindow&) = delete;

  // Starts opening each path; failures to start are reported at once. When
  // all have finished, the last one that opened is the active document.
  void open(const std::vector<std::string>& paths);
  void update(ui::Context& ctx);
  // Whether the active document is on screen, and in full quality.
  bool showing() const { return image_rect_.has_value(); }
  bool full_quality() const { return shown_ && shown_->full_quality; }
  // The texture on screen, if any.
  std::optional<ui::TextureId> shown_texture() const {
    if (!shown_) return std::nullopt;
    return shown_->texture.id();
  }
  // Set when the window should close by itself (after the screenshot).
  bool wants_close() const { return wants_close_; }
  engine::Session& session() { return session_; }
  // Lines written to standard error so far.
  const std::vector<std::string>& reports() const { return reports_; }

 private:
  // What is on screen: the document version, the pixel size, and whether
  // it is the full-quality render or the quick one from a proxy.
  struct Shown {
    std::uint64_t serial = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ui::TextureHandle texture;
    bool full_quality = true;
  };
  // A full-quality render running on a thread of its own.
  struct Refining {
    std::uint64_t serial = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::future<std::optional<ui::ColorImage>> result;
  };
  void take_refined(ui::Context& ctx);
  void stop_refining();
  void report(const std::string& path, const std::string& reason);
  void poll(ui::Context& ctx);
  void activate_last_opened(ui::Context& ctx);
  void show_document(ui::Context& ctx, const ui::Painter& painter, ui::Rect area);
  void paint_checker(ui::Context& ctx, const ui::Painter& painter, ui::Rect rect);
  void take_screenshot(ui::Context& ctx);

  FirstWindowOptions options_;
  engine::Session session_;
  // Open jobs running: the path and the argument's place.
  struct Opening {
    std::string path;
    std::size_t order = 0;
  };
  std::map<engine::JobId, Opening> pending_;
  // Documents opened by the current batch, by the argument's place.
  struct Opened {
    doc::DocId id;
    std::string path;
  };
  std::map<std::size_t, Opened> opened_;
  std::size_t next_order_ = 0;
  std::vector<std::string> reports_;
  std::optional<Shown> shown_;
  std::optional<Refining> refining_;
  // Cancelled renders still finishing; dropped once they have.
  std::vector<std::future<std::optional<ui::ColorImage>>> retired_;
  ui::TextureHandle checker_;
  std::optional<ui::Rect> image_rect_;
  bool screenshot_requested_ = false;
  bool wants_close_ = false;
};

}  // namespace quorvantis::app
