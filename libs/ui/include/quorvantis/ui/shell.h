#pragma once
// Shells run frames of a context. The null shell has no window and no
// graphics: its clock is set by hand, its input comes from the synthetic
// queue, and its screenshots are rendered in software; tests drive widgets
// frame by frame with it. The real shell opens an SDL2 window with an
// OpenGL 3.3 core context, feeds SDL's events into the frames, renders them,
// and keeps the window-state file (the back end's layout text and the saved
// per-id memory), written at exit and every 30 seconds.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvantis/ui/context.h"
#include "quorvantis/ui/image.h"
#include "quorvantis/ui/input.h"

namespace quorvantis::ui {

struct NullShellOptions {
  Vec2 screen_size{1280.0f, 800.0f};
  float pixels_per_point = 1.0f;
  double start_time = 0.0;
};

class NullShell {
 public:
  explicit NullShell(NullShellOptions options = {});

  Context& ctx() { return *ctx_; }
  NullTextures& textures() { return *textures_; }
  SyntheticQueue& queue() { return ctx_->synthetic(); }

  // The injected clock.
  double time() const { return time_; }
  void set_time(double seconds) { time_ = seconds; }
  void advance(double seconds) { time_ += seconds; }
  void set_screen_size(Vec2 size) { options_.screen_size = size; }

  // Queues events as a user would make them.
  void move_to(Vec2 pos);
  void press(Vec2 pos, PointerButton button = PointerButton::Primary, Modifiers mods = {});
  void release(Vec2 pos, PointerButton button = PointerButton::Primary, Modifiers mods = {});
  void click(Vec2 pos, PointerButton button = PointerButton::Primary, Modifiers mods = {});
  void key(Key key, Modifiers mods = {});  // press and release
  void key_down(Key key, Modifiers mods = {});
  void key_up(Key key, Modifiers mods = {});
  void type(std::string text);
  void wheel(Vec2 delta, WheelUnit unit = WheelUnit::Line, Modifiers mods = {});
  // Files dropped on the window, delivered with the next frame.
  void drop_files(std::vector<std::string> paths);

  // One frame with every queued event.
  FrameOutput frame(const std::function<void(Context&)>& ui);
  // One frame with the queue's next step (up to the first release).
  FrameOutput step(const std::function<void(Context&)>& ui);
  // The last frame rendered in software, screen-sized, opaque.
  ColorImage render_last_frame() const;

 private:
  FrameOutput run(std::vector<Event> events, const std::function<void(Context&)>& ui);

  NullShellOptions options_;
  std::shared_ptr<NullTextures> textures_;
  std::unique_ptr<Context> ctx_;
  double time_ = 0.0;
  Modifiers modifiers_;
  std::vector<std::optional<std::uint64_t>> screenshot_requests_;
  std::vector<std::string> dropped_;
  std::optional<ColorImage> last_render_;
};

// Renders a frame's draw lists in software (nearest texel, alpha blending of
// premultiplied colours) over an opaque background.
ColorImage render_draw_data(const ImDrawData& draw_data, const NullTextures& textures, std::uint32_t width,
                            std::uint32_t height, float pixels_per_point, Color32 background);

struct ShellOptions {
  std::string title = "Ambrelune";
  int width = 1440;
  int height = 900;
  int min_width = 760;
  int min_height = 480;
  // The window-state file; none keeps nothing.
  std::optional<std::filesystem::path> state_file;
  double save_interval = 30.0;
  bool vsync = true;
  // What the window is cleared to before each frame (RGBA, 0..1).
  std::array<float, 4> clear_color{0.0f, 0.0f, 0.0f, 1.0f};
};

struct App {
  // Once, after the window and the context exist.
  std::function<void(Context&)> setup;
  // Every frame.
  std::function<void(Context&)> update;
  // Whether the window may close now (asked when the user closes it).
  std::function<bool(Context&)> on_close_requested;
  // Asked after every frame: true closes the window as if the user had.
  std::function<bool(Context&)> should_close;
  // After the last frame, before the context goes.
  std::function<void(Context&)> on_exit;
};

// Why the window could not open or run: the graphics layer (no window or
// no OpenGL 3.3 context) or the platform itself (SDL could not start).
struct ShellError {
  bool graphics = false;
  std::string text;
};

// Opens the window and runs frames until it is closed.
std::expected<void, ShellError> run_window(const ShellOptions& options, App app);
// A system message box at error level with an OK button; returns when it is
// dismissed, or at once when no display can show it.
void show_error_box(const std::string& title, const std::string& text);

// The window-state file: the back end's layout text and the saved memory.
struct WindowState {
  std::string layout;
  std::map<std::uint64_t, SavedValue> memory;
  bool operator==(const WindowState&) const = default;
};
std::string window_state_json(const WindowState& state);
std::expected<WindowState, std::string> parse_window_state(std::string_view text);

}  // namespace quorvantis::ui
