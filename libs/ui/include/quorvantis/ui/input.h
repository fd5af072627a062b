#pragma once
// Input of one frame: the logical keys and modifier flags, the event log fed
// by the window shell or by the synthetic queue, and the per-frame input
// state that widgets read. Consuming a key press removes it from the log and
// hides it from the toolkit back end for the rest of the frame, so a
// shortcut handled by one widget never also reaches another.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantis/ui/geometry.h"
#include "quorvantis/ui/image.h"

namespace quorvantis::ui {

// Logical keys (what the key means with the current layout), in the order of
// their canonical names.
enum class Key : std::uint8_t {
  Down = 0, Left = 1, Right = 2, Up = 3, Escape = 4, Tab = 5, Backspace = 6, Enter = 7, Space = 8,
  Insert = 9, Delete = 10, Home = 11, End = 12, PageUp = 13, PageDown = 14, Copy = 15, Cut = 16,
  Paste = 17, Colon = 18, Comma = 19, Backslash = 20, Slash = 21, Pipe = 22, Questionmark = 23,
  Exclamationmark = 24, OpenBracket = 25, CloseBracket = 26, OpenCurlyBracket = 27,
  CloseCurlyBracket = 28, Backtick = 29, Minus = 30, Period = 31, Plus = 32, Equals = 33,
  Semicolon = 34, Quote = 35, Num0 = 36, Num1 = 37, Num2 = 38, Num3 = 39, Num4 = 40, Num5 = 41,
  Num6 = 42, Num7 = 43, Num8 = 44, Num9 = 45, A = 46, B = 47, C = 48, D = 49, E = 50, F = 51, G = 52,
  H = 53, I = 54, J = 55, K = 56, L = 57, M = 58, N = 59, O = 60, P = 61, Q = 62, R = 63, S = 64,
  T = 65, U = 66, V = 67, W = 68, X = 69, Y = 70, Z = 71, F1 = 72, F2 = 73, F3 = 74, F4 = 75,
  F5 = 76, F6 = 77, F7 = 78, F8 = 79, F9 = 80, F10 = 81, F11 = 82, F12 = 83, F13 = 84, F14 = 85,
  F15 = 86, F16 = 87, F17 = 88, F18 = 89, F19 = 90, F20 = 91, F21 = 92, F22 = 93, F23 = 94, F24 = 95,
  F25 = 96, F26 = 97, F27 = 98, F28 = 99, F29 = 100, F30 = 101, F31 = 102, F32 = 103, F33 = 104,
  F34 = 105, F35 = 106, BrowserBack = 107, ShiftLeft = 108, ShiftRight = 109, ControlLeft = 110,
  ControlRight = 111, AltLeft = 112, AltRight = 113, SuperLeft = 114, SuperRight = 115,
  IntlBackslash = 116,
};
inline constexpr std::size_t kKeyCount = 117;

inline constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete",
    "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma", "Backslash",
    "Slash", "Pipe", "Questionmark", "Exclamationmark", "OpenBracket", "CloseBracket",
    "OpenCurlyBracket", "CloseCurlyBracket", "Backtick", "Minus", "Period", "Plus", "Equals",
    "Semicolon", "Quote", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E",
    "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y",
    "Z", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14",
    "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27", "F28",
    "F29", "F30", "F31", "F32", "F33", "F34", "F35", "BrowserBack", "ShiftLeft", "ShiftRight",
    "ControlLeft", "ControlRight", "AltLeft", "AltRight", "SuperLeft", "SuperRight", "IntlBackslash",
};

constexpr std::string_view key_name(Key k) { return kKeyNames[static_cast<std::size_t>(k)]; }
// The canonical names and the other usual spellings ("ArrowLeft", "KeyA",
// "Digit1", "Esc", "Return", "PgUp", "-", ...); case matters for canonical
// names only as written above, other spellings are matched as listed.
std::optional<Key> key_from_name(std::string_view name);
// The printable character a key stands for without Shift, if any.
std::optional<char> key_symbol(Key k);

// Five modifier flags. `command` is the platform's shortcut modifier (Ctrl
// on Linux); `mac_cmd` is the Apple command key and stays false here.
struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;

  static constexpr Modifiers none() { return {}; }
  static constexpr Modifiers ALT() { return {true, false, false, false, false}; }
  static constexpr Modifiers CTRL() { return {false, true, false, false, false}; }
  static constexpr Modifiers SHIFT() { return {false, false, true, false, false}; }
  static constexpr Modifiers COMMAND() { return {false, true, false, false, true}; }
  constexpr Modifiers operator|(Modifiers o) const {
    return {alt || o.alt, ctrl || o.ctrl, shift || o.shift, mac_cmd || o.mac_cmd, command || o.command};
  }
  constexpr bool is_none() const { return !alt && !ctrl && !shift && !mac_cmd && !command; }
  // Alt and Shift must be held when the pattern has them and may be held
  // when it does not; Command/Ctrl must match the pattern exactly.
  bool matches_logically(Modifiers pattern) const;
  // Every flag as in the pattern (command and ctrl counted as one on Linux).
  bool matches_exact(Modifiers pattern) const;
  constexpr bool operator==(const Modifiers&) const = default;
};

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Extra1 = 3, Extra2 = 4 };
inline constexpr std::size_t kPointerButtons = 5;

// What a wheel delta is measured in.
enum class WheelUnit : std::uint8_t { Point = 0, Line = 1, Page = 2 };

struct KeyEvent {
  Key key = Key::Escape;
  std::optional<Key> physical_key;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
};
struct TextEvent {
  std::string text;
};
struct PointerMovedEvent {
  Vec2 pos;
};
struct PointerButtonEvent {
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  Modifiers modifiers;
  bool pressed = false;
};
struct PointerGoneEvent {};
struct WheelEvent {
  WheelUnit unit = WheelUnit::Line;
  Vec2 delta;
  Modifiers modifiers;
};
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent {
  std::string text;
};
// A screenshot asked for in an earlier frame (Context::request_screenshot),
// with the number the asker gave, if any.
struct ScreenshotEvent {
  std::shared_ptr<const ColorImage> image;
  std::optional<std::uint64_t> user_data;
};
struct WindowFocusEvent {
  bool focused = false;
};

using Event = std::variant<KeyEvent, TextEvent, PointerMovedEvent, PointerButtonEvent, PointerGoneEvent, WheelEvent,
                           CopyEvent, CutEvent, PasteEvent, ScreenshotEvent, WindowFocusEvent>;

// What the shell hands the context at the start of a frame.
struct RawInput {
  // The drawable area in points; none keeps the previous one.
  std::optional<Rect> screen_rect;
  float pixels_per_point = 1.0f;
  // Seconds on the shell's clock (the injected clock in the null shell).
  double time = 0.0;
  Modifiers modifiers;
  std::vector<Event> events;
  bool focused = true;
  // Whether the window is maximised; none when the shell does not know.
  std::optional<bool> maximized;
  std::vector<std::string> dropped_files;
};

// Timing and distance rules of clicks and drags.
struct InputOptions {
  // A press turns into a drag once it moved this far (points) ...
  float max_click_dist = 6.0f;
  // ... or was held this long (seconds).
  double max_click_duration = 0.8;
  // Clicks closer together than this count as double and triple clicks.
  double max_double_click_delay = 0.3;
  // A press held still this long is a long touch.
  double long_touch_duration = 0.6;
  // Pointer scroll per wheel line, in points.
  float line_scroll_speed = 40.0f;
};

struct Click {
  Vec2 pos;
  std::uint32_t count = 1;  // 1 single, 2 double, 3 triple
  Modifiers modifiers;
};

// Pointer happenings of this frame in order, derived from the event log.
struct PointerEvent {
  enum class Kind : std::uint8_t { Moved = 0, Pressed = 1, Released = 2 };
  Kind kind = Kind::Moved;
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  Modifiers modifiers;
  // Released only: set when the press/release pair was a click.
  std::optional<Click> click;
};

struct PointerState {
  std::optional<Vec2> latest_pos;
  // Where the pointer was when the current press started.
  std::optional<Vec2> press_origin;
  std::optional<double> press_start_time;
  bool has_moved_too_much_for_a_click = false;
  bool started_decidedly_dragging = false;
  bool long_touch_fired = false;
  std::optional<double> last_click_time;
  std::optional<Vec2> last_click_pos;
  std::uint32_t last_click_count = 0;
  // Time of the last pointer motion, for the tooltip timer.
  double last_move_time = 0.0;
  Vec2 delta;
  std::array<bool, kPointerButtons> down{};
  std::vector<PointerEvent> events;

  bool any_down() const;
  bool button_down(PointerButton b) const { return down[static_cast<std::size_t>(b)]; }
  bool any_pressed() const;
  bool any_released() const;
  bool button_pressed(PointerButton b) const;
  bool button_released(PointerButton b) const;
  // A click (press and release close in time and place) of this frame.
  std::optional<Click> button_clicked(PointerButton b) const;
  bool could_be_click(double now, const InputOptions& opts) const;
  bool is_decidedly_dragging(double now, const InputOptions& opts) const;
};

class InputState {
 public:
  // Starts a frame from the shell's input: folds the events into the
  // pointer and key state and keeps them as this frame's log.
  void begin_frame(RawInput raw, const InputOptions& opts);

  double time() const { return time_; }
  // Seconds since the previous frame (0 in the first one).
  float dt() const { return dt_; }
  Rect screen_rect() const { return screen_rect_; }
  float pixels_per_point() const { return pixels_per_point_; }
  Modifiers modifiers() const { return modifiers_; }
  bool focused() const { return focused_; }
  std::optional<bool> maximized() const { return maximized_; }
  const std::vector<Event>& events() const { return events_; }
  const std::vector<std::string>& dropped_files() const { return dropped_files_; }
  const PointerState& pointer() const { return pointer_; }
  const InputOptions& options() const { return options_; }

  bool key_down(Key k) const;
  // Presses (repeats included) of the key left in this frame's log.
  bool key_pressed(Key k) const;
  std::size_t num_presses(Key k) const;
  bool key_released(Key k) const;
  // Removes every press of `key` whose modifiers match `mods` logically and
  // returns how many there were; each removed key is also masked in the
  // toolkit back end until the frame ends.
  std::size_t count_and_consume_key(Modifiers mods, Key key);
  bool consume_key(Modifiers mods, Key key) { return count_and_consume_key(mods, key) > 0; }
  // Removes the events the predicate accepts (without masking).
  std::size_t consume_events(const std::function<bool(const Event&)>& pred);
  // Hides a key from the toolkit back end until the frame ends.
  void mask_key(Key key) {
    if (mask_hook_) mask_hook_(key);
  }
  // The text typed this frame (text events joined).
  std::string text_typed() const;
  // Wheel events of this frame, in order.
  std::vector<WheelEvent> wheel_events() const;

  // Called by the context: how a consumed key is masked in the back end.
  void set_key_mask_hook(std::function<void(Key)> hook) { mask_hook_ = std::move(hook); }

 private:
  std::vector<Event> events_;
  std::vector<std::string> dropped_files_;
  std::array<bool, kKeyCount> keys_down_{};
  PointerState pointer_;
  InputOptions options_;
  Modifiers modifiers_;
  Rect screen_rect_ = Rect::from_min_size({0, 0}, {1280, 800});
  double time_ = 0.0;
  float dt_ = 0.0f;
  float pixels_per_point_ = 1.0f;
  bool focused_ = true;
  std::optional<bool> maximized_;
  bool first_frame_ = true;
  std::function<void(Key)> mask_hook_;
};

// Events queued from outside the window system (tests, the control server),
// fed to the following frames as if the system had sent them. Safe to push
// from any thread.
class SyntheticQueue {
 public:
  void push(Event e);
  void push_all(std::vector<Event> events);
  // The events of one step: everything up to and including the first key
  // or pointer-button release, so that every press/release pair reaches
  // the widgets in a frame of its own.
  std::vector<Event> take_step();
  std::vector<Event> take_all();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Event> queue_;
};

}  // namespace quorvantis::ui
