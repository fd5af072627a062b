#include "quorvantis/ui/input.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quorvantis::ui {

namespace {

struct KeyAlias {
  std::string_view name;
  Key key;
};

// Other spellings in use: DOM key and code names, short forms, symbols.
constexpr KeyAlias kKeyAliases[] = {
    {"ArrowDown", Key::Down},
    {"ArrowLeft", Key::Left},
    {"ArrowRight", Key::Right},
    {"ArrowUp", Key::Up},
    {"Esc", Key::Escape},
    {"Return", Key::Enter},
    {"NumpadEnter", Key::Enter},
    {"Back", Key::Backspace},
    {"Ins", Key::Insert},
    {"Del", Key::Delete},
    {"PgUp", Key::PageUp},
    {"PgDn", Key::PageDown},
    {"Spacebar", Key::Space},
    {" ", Key::Space},
    {":", Key::Colon},
    {",", Key::Comma},
    {"\\", Key::Backslash},
    {"/", Key::Slash},
    {"NumpadDivide", Key::Slash},
    {"|", Key::Pipe},
    {"?", Key::Questionmark},
    {"!", Key::Exclamationmark},
    {"[", Key::OpenBracket},
    {"BracketLeft", Key::OpenBracket},
    {"]", Key::CloseBracket},
    {"BracketRight", Key::CloseBracket},
    {"{", Key::OpenCurlyBracket},
    {"}", Key::CloseCurlyBracket},
    {"`", Key::Backtick},
    {"Backquote", Key::Backtick},
    {"-", Key::Minus},
    {"NumpadSubtract", Key::Minus},
    {".", Key::Period},
    {"NumpadDecimal", Key::Period},
    {"+", Key::Plus},
    {"NumpadAdd", Key::Plus},
    {"=", Key::Equals},
    {"Equal", Key::Equals},
    {";", Key::Semicolon},
    {"'", Key::Quote},
    {"ShiftL", Key::ShiftLeft},
    {"ShiftR", Key::ShiftRight},
    {"CtrlLeft", Key::ControlLeft},
    {"CtrlRight", Key::ControlRight},
    {"MetaLeft", Key::SuperLeft},
    {"MetaRight", Key::SuperRight},
};

const std::unordered_map<std::string_view, Key>& key_lookup() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, Key>();
    for (std::size_t i = 0; i < kKeyCount; ++i) m->emplace(kKeyNames[i], static_cast<Key>(i));
    for (const auto& a : kKeyAliases) m->emplace(a.name, a.key);
    return m;
  }();
  return *map;
}

bool is_digit_name(std::string_view s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9'; }

}  // namespace

std::optional<Key> key_from_name(std::string_view name) {
  const auto& map = key_lookup();
  if (auto it = map.find(name); it != map.end()) return it->second;
  // "KeyA", "Digit1", "Num1", "Numpad1" and single lower-case letters.
  auto strip = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
    return std::nullopt;
  };
  if (auto rest = strip("Key"); rest && rest->size() == 1 && (*rest)[0] >= 'A' && (*rest)[0] <= 'Z')
    return static_cast<Key>(static_cast<std::size_t>(Key::A) + ((*rest)[0] - 'A'));
  for (std::string_view prefix : {"Digit", "Numpad", "Num"})
    if (auto rest = strip(prefix); rest && is_digit_name(*rest))
      return static_cast<Key>(static_cast<std::size_t>(Key::Num0) + ((*rest)[0] - '0'));
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
    return static_cast<Key>(static_cast<std::size_t>(Key::A) + (name[0] - 'a'));
  return std::nullopt;
}

std::optional<char> key_symbol(Key k) {
  auto i = static_cast<std::size_t>(k);
  if (k >= Key::A && k <= Key::Z) return static_cast<char>('a' + (i - static_cast<std::size_t>(Key::A)));
  if (k >= Key::Num0 && k <= Key::Num9) return static_cast<char>('0' + (i - static_cast<std::size_t>(Key::Num0)));
  switch (k) {
    case Key::Space: return ' ';
    case Key::Colon: return ':';
    case Key::Comma: return ',';
    case Key::Backslash: return '\\';
    case Key::Slash: return '/';
    case Key::Pipe: return '|';
    case Key::Questionmark: return '?';
    case Key::Exclamationmark: return '!';
    case Key::OpenBracket: return '[';
    case Key::CloseBracket: return ']';
    case Key::OpenCurlyBracket: return '{';
    case Key::CloseCurlyBracket: return '}';
    case Key::Backtick: return '`';
    case Key::Minus: return '-';
    case Key::Period: return '.';
    case Key::Plus: return '+';
    case Key::Equals: return '=';
    case Key::Semicolon: return ';';
    case Key::Quote: return '\'';
    default: return std::nullopt;
  }
}

bool Modifiers::matches_logically(Modifiers pattern) const {
  if (pattern.alt && !alt) return false;
  if (pattern.shift && !shift) return false;
  bool cmd_held = command || ctrl || mac_cmd;
  bool cmd_wanted = pattern.command || pattern.ctrl || pattern.mac_cmd;
  return cmd_held == cmd_wanted;
}

bool Modifiers::matches_exact(Modifiers pattern) const {
  if (alt != pattern.alt || shift != pattern.shift) return false;
  bool cmd_held = command || ctrl || mac_cmd;
  bool cmd_wanted = pattern.command || pattern.ctrl || pattern.mac_cmd;
  return cmd_held == cmd_wanted;
}

// --- pointer

bool PointerState::any_down() const { return std::any_of(down.begin(), down.end(), [](bool d) { return d; }); }

bool PointerState::any_pressed() const {
  return std::any_of(events.begin(), events.end(), [](const PointerEvent& e) { return e.kind == PointerEvent::Kind::Pressed; });
}

bool PointerState::any_released() const {
  return std::any_of(events.begin(), events.end(), [](const PointerEvent& e) { return e.kind == PointerEvent::Kind::Released; });
}

bool PointerState::button_pressed(PointerButton b) const {
  return std::any_of(events.begin(), events.end(),
                     [b](const PointerEvent& e) { return e.kind == PointerEvent::Kind::Pressed && e.button == b; });
}

bool PointerState::button_released(PointerButton b) const {
  return std::any_of(events.begin(), events.end(),
                     [b](const PointerEvent& e) { return e.kind == PointerEvent::Kind::Released && e.button == b; });
}

std::optional<Click> PointerState::button_clicked(PointerButton b) const {
  for (const auto& e : events)
    if (e.kind == PointerEvent::Kind::Released && e.button == b && e.click) return e.click;
  return std::nullopt;
}

bool PointerState::could_be_click(double now, const InputOptions& opts) const {
  if (!any_down()) return false;
  if (has_moved_too_much_for_a_click) return false;
  return !press_start_time || now - *press_start_time <= opts.max_click_duration;
}

bool PointerState::is_decidedly_dragging(double now, const InputOptions& opts) const {
  return any_down() && !could_be_click(now, opts) && !any_pressed() && press_origin.has_value();
}

// --- frame input

void InputState::begin_frame(RawInput raw, const InputOptions& opts) {
  options_ = opts;
  dt_ = first_frame_ ? 0.0f : static_cast<float>(std::max(0.0, raw.time - time_));
  first_frame_ = false;
  time_ = raw.time;
  if (raw.screen_rect) screen_rect_ = *raw.screen_rect;
  pixels_per_point_ = raw.pixels_per_point > 0.0f ? raw.pixels_per_point : 1.0f;
  focused_ = raw.focused;
  maximized_ = raw.maximized;
  modifiers_ = raw.modifiers;
  dropped_files_ = std::move(raw.dropped_files);
  events_ = std::move(raw.events);

  auto& p = pointer_;
  p.events.clear();
  std::optional<Vec2> prev = p.latest_pos;
  for (const auto& ev : events_) {
    if (const auto* k = std::get_if<KeyEvent>(&ev)) {
      keys_down_[static_cast<std::size_t>(k->key)] = k->pressed;
      modifiers_ = k->modifiers;
    } else if (const auto* m = std::get_if<PointerMovedEvent>(&ev)) {
      if (p.latest_pos != m->pos) p.last_move_time = time_;
      p.latest_pos = m->pos;
      if (p.press_origin && (m->pos - *p.press_origin).length() > opts.max_click_dist)
        p.has_moved_too_much_for_a_click = true;
      p.events.push_back({PointerEvent::Kind::Moved, m->pos, PointerButton::Primary, modifiers_, std::nullopt});
    } else if (const auto* b = std::get_if<PointerButtonEvent>(&ev)) {
      auto bi = static_cast<std::size_t>(b->button);
      if (p.latest_pos != b->pos) p.last_move_time = time_;
      p.latest_pos = b->pos;
      modifiers_ = b->modifiers;
      if (b->pressed) {
        p.down[bi] = true;
        p.press_origin = b->pos;
        p.press_start_time = time_;
        p.has_moved_too_much_for_a_click = false;
        p.started_decidedly_dragging = false;
        p.long_touch_fired = false;
        p.events.push_back({PointerEvent::Kind::Pressed, b->pos, b->button, b->modifiers, std::nullopt});
      } else {
        std::optional<Click> click;
        if (p.down[bi] && !p.has_moved_too_much_for_a_click &&
            (!p.press_start_time || time_ - *p.press_start_time <= opts.max_click_duration)) {
          std::uint32_t count = 1;
          if (p.last_click_time && time_ - *p.last_click_time <= opts.max_double_click_delay && p.last_click_pos &&
              (b->pos - *p.last_click_pos).length() <= opts.max_click_dist)
            count = p.last_click_count >= 3 ? 1 : p.last_click_count + 1;
          click = Click{b->pos, count, b->modifiers};
          p.last_click_time = time_;
          p.last_click_pos = b->pos;
          p.last_click_count = count;
        }
        p.down[bi] = false;
        p.events.push_back({PointerEvent::Kind::Released, b->pos, b->button, b->modifiers, click});
        if (!p.any_down()) {
          p.press_origin.reset();
          p.press_start_time.reset();
        }
      }
    } else if (std::holds_alternative<PointerGoneEvent>(ev)) {
      p.latest_pos.reset();
    } else if (const auto* f = std::get_if<WindowFocusEvent>(&ev)) {
      focused_ = f->focused;
      if (!f->focused) keys_down_.fill(false);
    }
  }
  p.delta = (prev && p.latest_pos) ? *p.latest_pos - *prev : Vec2{};
}

bool InputState::key_down(Key k) const { return keys_down_[static_cast<std::size_t>(k)]; }

std::size_t InputState::num_presses(Key k) const {
  std::size_t n = 0;
  for (const auto& ev : events_)
    if (const auto* e = std::get_if<KeyEvent>(&ev); e && e->key == k && e->pressed) ++n;
  return n;
}

bool InputState::key_pressed(Key k) const { return num_presses(k) > 0; }

bool InputState::key_released(Key k) const {
  for (const auto& ev : events_)
    if (const auto* e = std::get_if<KeyEvent>(&ev); e && e->key == k && !e->pressed) return true;
  return false;
}

std::size_t InputState::count_and_consume_key(Modifiers mods, Key key) {
  std::size_t n = 0;
  std::erase_if(events_, [&](const Event& ev) {
    const auto* e = std::get_if<KeyEvent>(&ev);
    if (!e || e->key != key || !e->pressed || !e->modifiers.matches_logically(mods)) return false;
    ++n;
    return true;
  });
  if (n > 0 && mask_hook_) mask_hook_(key);
  return n;
}

std::size_t InputState::consume_events(const std::function<bool(const Event&)>& pred) {
  return std::erase_if(events_, pred);
}

std::string InputState::text_typed() const {
  std::string out;
  for (const auto& ev : events_)
    if (const auto* t = std::get_if<TextEvent>(&ev)) out += t->text;
  return out;
}

std::vector<WheelEvent> InputState::wheel_events() const {
  std::vector<WheelEvent> out;
  for (const auto& ev : events_)
    if (const auto* w = std::get_if<WheelEvent>(&ev)) out.push_back(*w);
  return out;
}

// --- synthetic queue

void SyntheticQueue::push(Event e) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(e));
}

void SyntheticQueue::push_all(std::vector<Event> events) {
  std::lock_guard lock(mutex_);
  for (auto& e : events) queue_.push_back(std::move(e));
}

std::vector<Event> SyntheticQueue::take_step() {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  while (!queue_.empty()) {
    Event e = std::move(queue_.front());
    queue_.pop_front();
    bool release = false;
    if (const auto* k = std::get_if<KeyEvent>(&e)) release = !k->pressed;
    if (const auto* b = std::get_if<PointerButtonEvent>(&e)) release = !b->pressed;
    out.push_back(std::move(e));
    if (release) break;
  }
  return out;
}

std::vector<Event> SyntheticQueue::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<Event> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

bool SyntheticQueue::empty() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

}  // namespace quorvantis::ui
