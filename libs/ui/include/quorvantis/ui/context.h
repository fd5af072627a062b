#pragma once
// The GUI context: one per window. It owns the toolkit back end's state
// (a Dear ImGui context), the input of the current frame, per-id memory,
// the font set, the texture registry, plug-ins and the frame's output. A
// frame is begin_frame, the interface code, end_frame. The context belongs to
// the UI thread; only request_repaint, request_repaint_after,
// request_screenshot and the synthetic input queue may be used from other
// threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "quorvantis/ui/access.h"
#include "quorvantis/ui/fonts.h"
#include "quorvantis/ui/input.h"
#include "quorvantis/ui/memory.h"
#include "quorvantis/ui/painter.h"
#include "quorvantis/ui/plugin.h"
#include "quorvantis/ui/response.h"
#include "quorvantis/ui/style.h"
#include "quorvantis/ui/texture.h"

struct ImGuiContext;
struct ImDrawData;
struct ImFont;

namespace quorvantis::ui {

enum class OperatingSystem : std::uint8_t { Unknown = 0, Linux = 1, Mac = 2, Windows = 3 };

enum class CursorIcon : std::uint8_t {
  Default = 0,
  PointingHand = 1,
  Text = 2,
  Grab = 3,
  Grabbing = 4,
  ResizeHorizontal = 5,
  ResizeVertical = 6,
  Crosshair = 7,
  NotAllowed = 8,
  None = 9,
  ResizeNwSe = 10,
  ResizeNeSw = 11,
  Wait = 12,
};

// The edge or corner of the window an interactive resize starts from.
enum class ResizeDirection : std::uint8_t {
  North = 0, South = 1, West = 2, East = 3, NorthWest = 4, NorthEast = 5, SouthWest = 6, SouthEast = 7,
};

struct OpenUrl {
  std::string url;
  bool new_tab = false;
};

inline constexpr double kNoRepaint = std::numeric_limits<double>::infinity();

// What a frame produced, for the shell and the after-frame plug-ins.
struct FrameOutput {
  std::uint64_t frame_nr = 0;
  // Seconds until the next frame is wanted: 0 at once, kNoRepaint never.
  double repaint_delay = kNoRepaint;
  // The text shapes painted this frame, in painting order.
  std::vector<Shape> shapes;
  // The paint callbacks of this frame's draw data, alive until it is drawn.
  std::vector<std::shared_ptr<PaintCallback>> callbacks;
  std::vector<AccessNode> access;
  std::vector<OpenUrl> open_urls;
  std::optional<std::string> copied_text;
  CursorIcon cursor = CursorIcon::Default;
  bool screenshot_requested = false;
  // One entry per screenshot asked for, with its number, if any: each
  // comes back as an event of its own.
  std::vector<std::optional<std::uint64_t>> screenshots;
  // The interface asked the window to close (the shell then asks whether
  // it may, as for the user's close), to come to the front, or to start an
  // interactive resize of a frameless window.
  bool close_requested = false;
  bool focus_requested = false;
  std::optional<ResizeDirection> begin_resize;
  // The part of the window (points) whose drag moves the window; asked to
  // become maximised (true) or to leave that state (false).
  std::optional<Rect> drag_area;
  std::optional<bool> maximize;
  // Show the window and bring it back from the minimised state; give its
  // content area this size (points).
  bool show_requested = false;
  // Minimise the window (the native menu's Minimize entry).
  bool minimize_requested = false;
  std::optional<Vec2> inner_size;
  // The back end's draw lists of this frame; valid until the next frame
  // begins.
  ImDrawData* draw_data = nullptr;
};

struct ContextOptions {
  // The texture registry (GL in the window, in-memory in the null shell).
  std::shared_ptr<TextureRegistry> textures;
  OperatingSystem os = OperatingSystem::Linux;
  InputOptions input;
};

class Context {
 public:
  explicit Context(ContextOptions options = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- frames
  void begin_frame(RawInput raw);
  FrameOutput end_frame();
  FrameOutput run(RawInput raw, const std::function<void(Context&)>& ui);
  bool in_frame() const { return in_frame_; }
  // Frames begun so far; grows by one per frame and never goes back.
  std::uint64_t frame_nr() const { return frame_nr_; }

  // --- input and time
  const InputState& input() const { return input_; }
  InputState& input_mut() { return input_; }
  double time() const { return input_.time(); }
  Rect screen_rect() const { return input_.screen_rect(); }
  float pixels_per_point() const { return input_.pixels_per_point(); }
  OperatingSystem os() const { return options_.os; }
  SyntheticQueue& synthetic() { return synthetic_; }

  // --- memory and style
  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  const Style& style() const { return style_; }
  Style& style_mut() { return style_; }
  void set_style(Style style) { style_ = std::move(style); }
  // The context's reader-writer lock, for values other threads may read.
  std::shared_mutex& rw_lock() const { return rw_lock_; }

  // --- repaint; callable from any thread
  void request_repaint();
  void request_repaint_after(double seconds);
  // The shell's wake-up, called (from any thread) when a repaint is asked.
  void set_repaint_callback(std::function<void()> wake);
  // request_repaint for another thread to keep: it may outlive the context
  // (it then does nothing more than the shell's wake-up).
  std::function<void()> repaint_waker() const;
  // Delivers a ScreenshotEvent with the rendered frame in a following frame,
  // carrying `user_data`.
  void request_screenshot(std::optional<std::uint64_t> user_data = std::nullopt);
  // Window requests for the shell, carried by this frame's output.
  void request_close() { output_.close_requested = true; }
  void request_focus() { output_.focus_requested = true; }
  void request_show() { output_.show_requested = true; }
  void request_minimize() { output_.minimize_requested = true; }
  void request_inner_size(Vec2 size) { output_.inner_size = size; }
  void begin_window_resize(ResizeDirection direction) { output_.begin_resize = direction; }
  void set_window_drag_area(Rect area) { output_.drag_area = area; }
  void request_maximized(bool maximized) { output_.maximize = maximized; }

  // --- fonts
  // Installed at the start of the next frame.
  void set_fonts(FontDefinitions defs);
  // Adds a font to the definitions (to the pending ones when set_fonts was
  // called this frame).
  void add_font(FontInsert insert);
  // The newest definitions: pending ones when set this frame, else those in
  // force.
  const FontDefinitions& font_definitions() const;
  // Whether the family has a glyph for the character in any of its fonts.
  bool has_glyph(const FontFamily& family, char32_t c) const;
  std::shared_ptr<const Galley> layout(std::string text, const FontId& font, Color32 color, float wrap_width = 0.0f);
  float row_height(const FontId& font);
  // The back end's font for a font id and the size (points) to draw it at,
  // for widgets built from the back end's own controls.
  std::pair<ImFont*, float> backend_font(const FontId& font);
  // Times the glyph atlas has been built.
  std::uint64_t atlas_builds() const { return atlas_builds_; }
  // Builds the atlas now with the fonts and sizes asked for so far (the
  // frame start does this by itself when something changed).
  void rebuild_fonts();

  // --- textures and pictures
  const std::shared_ptr<TextureRegistry>& textures() const { return options_.textures; }
  TextureHandle load_texture(const std::string& name, const ColorImage& image, const TextureOptions& options);
  ImageCache& images() { return *images_; }
  TextureId font_texture() const { return font_texture_; }

  // --- plug-ins
  void add_plugin(std::shared_ptr<Plugin> plugin);
  // The first plug-in of that type, if any.
  template <class T>
  std::shared_ptr<T> plugin() const {
    for (const auto& slot : plugins_)
      if (auto p = std::dynamic_pointer_cast<T>(slot.plugin)) return p;
    return nullptr;
  }
  // Runs fn on the plug-in of that type under its mutex; false when absent.
  template <class T, class F>
  bool with_plugin(F&& fn) {
    for (auto& slot : plugins_)
      if (auto p = std::dynamic_pointer_cast<T>(slot.plugin)) {
        std::lock_guard lock(*slot.mutex);
        fn(*p);
        return true;
      }
    return false;
  }
  std::size_t plugin_count() const { return plugins_.size(); }

  // --- output of the frame
  void access_node(AccessNode node);
  void open_url(std::string url, bool new_tab);
  void copy_text(std::string text);
  void set_cursor_icon(CursorIcon icon);
  void record_shape(const Shape& shape);
  // Keeps a paint callback alive until this frame's draw data is drawn.
  void keep_callback(std::shared_ptr<PaintCallback> callback);

  // --- interaction, for regions and areas
  Response interact(Rect rect, Rect clip, Id id, Sense sense, bool enabled, LayerId layer);
  // Whether a widget on `layer` may take the pointer at `pos` (no area above
  // it covers the point).
  bool layer_takes_pointer(LayerId layer, Vec2 pos) const;
  // 0..1 moving toward value over the style's animation time.
  float animate_bool(Id id, bool value);
  // The back end's draw list for a layer; the current window's for Middle.
  void* draw_list(LayerId layer) const;
  // Consumes Enter or Space for the focused widget `id`: its keyboard click.
  bool take_activation(Id id);
  // Areas (panels, popups, tooltips) shown this frame, in drawing order; a
  // widget below an interactable area does not get the pointer there.
  void register_area(LayerId layer, Rect rect, bool interactable);
  // The back-end draw list a layer paints into during this frame.
  void set_layer_draw_list(LayerId layer, void* draw_list);

  // --- back end access (Dear ImGui), for widgets built from its controls
  ImGuiContext* imgui() const { return imgui_; }
  // Makes this context's back end current on the calling thread.
  void make_current() const;

 private:
  struct AreaRecord {
    LayerId layer;
    Rect rect;
    bool interactable = true;
  };
  struct PluginSlot {
    std::shared_ptr<Plugin> plugin;
    std::unique_ptr<std::mutex> mutex;
  };
  struct Pending;
  struct FontState;

  void apply_pending_fonts();
  void feed_backend(const RawInput& raw);
  void finish_focus();
  void mask_key(Key key);

  ContextOptions options_;
  ImGuiContext* imgui_ = nullptr;
  InputState input_;
  Memory memory_;
  Style style_;
  SyntheticQueue synthetic_;
  mutable std::shared_mutex rw_lock_;
  std::vector<PluginSlot> plugins_;
  std::shared_ptr<Pending> pending_;
  std::unique_ptr<FontState> fonts_;
  std::unique_ptr<ImageCache> images_;
  FrameOutput output_;
  TextureId font_texture_;
  std::uint64_t frame_nr_ = 0;
  std::uint64_t atlas_builds_ = 0;
  bool in_frame_ = false;
  std::vector<Key> masked_keys_;
  std::vector<AreaRecord> area_order_;
  std::vector<AreaRecord> area_order_previous_;
  std::unordered_map<Id, void*> layer_lists_;
};

}  // namespace quorvantis::ui
