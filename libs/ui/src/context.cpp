#include "quorvantis/ui/context.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "quorvantis/base/hash.h"

#include "font_atlas.h"

namespace quorvantis::ui {

struct Context::Pending {
  std::mutex mutex;
  bool now = false;
  // Absolute times on the context's clock.
  std::optional<double> at;
  std::vector<std::optional<std::uint64_t>> screenshots;
  std::function<void()> wake;
  std::atomic<double> clock{0.0};
};

// Laid-out texts of the last frames, so that a label drawn every frame is
// laid out once; dropped when unused for a frame or when the atlas changes.
struct Context::FontState : detail::FontAtlasState {
  struct CachedGalley {
    std::shared_ptr<const Galley> galley;
    std::uint64_t used = 0;
  };
  std::unordered_map<std::uint64_t, CachedGalley> galleys;
};

namespace {

std::uint64_t galley_key(std::string_view text, const FontId& font, Color32 color, float wrap) {
  std::uint64_t h = base::fnv1a64(text);
  auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; h ^= h >> 29; };
  std::uint32_t size_bits = 0;
  std::memcpy(&size_bits, &font.size, 4);
  std::uint32_t wrap_bits = 0;
  std::memcpy(&wrap_bits, &wrap, 4);
  mix(size_bits);
  mix(wrap_bits);
  mix(static_cast<std::uint64_t>(font.family.kind));
  mix(base::fnv1a64(font.family.name));
  mix((std::uint64_t{color.r} << 24) | (std::uint64_t{color.g} << 16) | (std::uint64_t{color.b} << 8) | color.a);
  return h;
}

}  // namespace

namespace {

// Dear ImGui keys by our key index; its key map points into the same
// indices, so io.KeysDown is indexed by Key.
void map_backend_keys(ImGuiIO& io) {
  auto k = [](Key key) { return static_cast<int>(key); };
  io.KeyMap[ImGuiKey_Tab] = k(Key::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = k(Key::Left);
  io.KeyMap[ImGuiKey_RightArrow] = k(Key::Right);
  io.KeyMap[ImGuiKey_UpArrow] = k(Key::Up);
  io.KeyMap[ImGuiKey_DownArrow] = k(Key::Down);
  io.KeyMap[ImGuiKey_PageUp] = k(Key::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = k(Key::PageDown);
  io.KeyMap[ImGuiKey_Home] = k(Key::Home);
  io.KeyMap[ImGuiKey_End] = k(Key::End);
  io.KeyMap[ImGuiKey_Insert] = k(Key::Insert);
  io.KeyMap[ImGuiKey_Delete] = k(Key::Delete);
  io.KeyMap[ImGuiKey_Backspace] = k(Key::Backspace);
  io.KeyMap[ImGuiKey_Space] = k(Key::Space);
  io.KeyMap[ImGuiKey_Enter] = k(Key::Enter);
  io.KeyMap[ImGuiKey_Escape] = k(Key::Escape);
  io.KeyMap[ImGuiKey_KeyPadEnter] = k(Key::Enter);
  io.KeyMap[ImGuiKey_A] = k(Key::A);
  io.KeyMap[ImGuiKey_C] = k(Key::C);
  io.KeyMap[ImGuiKey_V] = k(Key::V);
  io.KeyMap[ImGuiKey_X] = k(Key::X);
  io.KeyMap[ImGuiKey_Y] = k(Key::Y);
  io.KeyMap[ImGuiKey_Z] = k(Key::Z);
}

ImGuiMouseCursor backend_cursor(CursorIcon c) {
  switch (c) {
    case CursorIcon::PointingHand: return ImGuiMouseCursor_Hand;
    case CursorIcon::Text: return ImGuiMouseCursor_TextInput;
    case CursorIcon::Grab:
    case CursorIcon::Grabbing: return ImGuiMouseCursor_ResizeAll;
    case CursorIcon::ResizeHorizontal: return ImGuiMouseCursor_ResizeEW;
    case CursorIcon::ResizeVertical: return ImGuiMouseCursor_ResizeNS;
    case CursorIcon::ResizeNwSe: return ImGuiMouseCursor_ResizeNWSE;
    case CursorIcon::ResizeNeSw: return ImGuiMouseCursor_ResizeNESW;
    case CursorIcon::NotAllowed: return ImGuiMouseCursor_NotAllowed;
    case CursorIcon::None: return ImGuiMouseCursor_None;
    default: return ImGuiMouseCursor_Arrow;
  }
}

}  // namespace

Context::Context(ContextOptions options)
    : options_(std::move(options)), pending_(std::make_shared<Pending>()), fonts_(std::make_unique<FontState>()) {
  if (!options_.textures) options_.textures = std::make_shared<NullTextures>();
  images_ = std::make_unique<ImageCache>(options_.textures);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the shell keeps the layout in the window-state file
  io.LogFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  map_backend_keys(io);
  style_ = Style::stock();
  input_.set_key_mask_hook([this](Key k) { mask_key(k); });
  if (previous) ImGui::SetCurrentContext(previous);
}

Context::~Context() {
  // Textures held in memory go before the registry may.
  memory_.temp.clear();
  images_.reset();
  if (options_.textures && !font_texture_.is_null()) options_.textures->free(font_texture_);
  ImGui::DestroyContext(imgui_);
}

void Context::make_current() const { ImGui::SetCurrentContext(imgui_); }

// --- repaint

namespace {

template <class P>
void repaint_now(P& pending) {
  std::function<void()> wake;
  {
    std::lock_guard lock(pending.mutex);
    pending.now = true;
    wake = pending.wake;
  }
  if (wake) wake();
}

}  // namespace

void Context::request_repaint() { repaint_now(*pending_); }

std::function<void()> Context::repaint_waker() const {
  return [pending = pending_] { repaint_now(*pending); };
}

void Context::request_repaint_after(double seconds) {
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (std::isinf(seconds)) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(pending_->mutex);
    double at = pending_->clock.load() + seconds;
    if (!pending_->at || at < *pending_->at) pending_->at = at;
    wake = pending_->wake;
  }
  if (wake) wake();
}

void Context::set_repaint_callback(std::function<void()> wake) {
  std::lock_guard lock(pending_->mutex);
  pending_->wake = std::move(wake);
}

void Context::request_screenshot(std::optional<std::uint64_t> user_data) {
  {
    std::lock_guard lock(pending_->mutex);
    pending_->screenshots.push_back(user_data);
  }
  request_repaint();
}

// --- fonts

void Context::set_fonts(FontDefinitions defs) { fonts_->pending = std::move(defs); }

void Context::add_font(FontInsert insert) {
  if (!fonts_->pending) fonts_->pending = fonts_->current;
  FontDefinitions& defs = *fonts_->pending;
  defs.font_data.insert_or_assign(insert.name, insert.data);
  for (const auto& [family, priority] : insert.families) {
    auto& list = defs.families[family];
    std::erase(list, insert.name);
    if (priority == FontPriority::Highest) list.insert(list.begin(), insert.name);
    else list.push_back(insert.name);
  }
}

const FontDefinitions& Context::font_definitions() const { return fonts_->newest(); }

bool Context::has_glyph(const FontFamily& family, char32_t c) const { return fonts_->has_glyph(family, c); }

std::pair<ImFont*, float> Context::backend_font(const FontId& font) {
  float ppp = pixels_per_point();
  ImFont* f = fonts_->font_for(font.family, font.size * ppp);
  if (!f) f = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
  return {f, font.size * fonts_->first_scale(font.family)};
}

float Context::row_height(const FontId& font) { return backend_font(font).second; }

std::shared_ptr<const Galley> Context::layout(std::string text, const FontId& font, Color32 color, float wrap_width) {
  make_current();
  wrap_width = wrap_width > 0.0f ? wrap_width : 0.0f;
  std::uint64_t key = galley_key(text, font, color, wrap_width);
  if (auto it = fonts_->galleys.find(key); it != fonts_->galleys.end()) {
    const Galley& c = *it->second.galley;
    if (c.text == text && c.font == font && c.color == color && c.wrap_width == wrap_width) {
      it->second.used = frame_nr_;
      return it->second.galley;
    }
  }
  auto g = std::make_shared<Galley>();
  g->text = std::move(text);
  g->font = font;
  g->color = color;
  g->wrap_width = wrap_width > 0.0f ? wrap_width : 0.0f;
  auto [f, size] = backend_font(font);
  g->row_height = size;
  const char* base = g->text.data();
  const char* end = base + g->text.size();
  if (f) fonts_->want_glyphs(f, base, end);
  float y = 0.0f;
  float width = 0.0f;
  const char* line = base;
  while (true) {
    const char* nl = std::find(line, end, '\n');
    const char* s = line;
    do {
      const char* row_end = nl;
      if (f && g->wrap_width > 0.0f && s < nl) {
        float scale = size / f->FontSize;
        row_end = f->CalcWordWrapPositionA(scale, s, nl, g->wrap_width);
        if (row_end == s) row_end = s + 1;  // a glyph wider than the wrap width
      }
      float w = f ? f->CalcTextSizeA(size, 1e30f, 0.0f, s, row_end).x : 0.0f;
      g->rows.push_back({static_cast<std::size_t>(s - base), static_cast<std::size_t>(row_end - base), y, w});
      width = std::max(width, w);
      y += size;
      s = row_end;
      while (s < nl && g->wrap_width > 0.0f && *s == ' ') ++s;  // spaces at a wrap are dropped
    } while (s < nl);
    if (nl == end) break;
    line = nl + 1;
  }
  g->size = {width, y};
  fonts_->galleys[key] = FontState::CachedGalley{g, frame_nr_};
  return g;
}

void Context::rebuild_fonts() {
  make_current();
  fonts_->adopt_pending();
  ImGuiIO& io = ImGui::GetIO();
  fonts_->build(*io.Fonts, pixels_per_point());
  fonts_->galleys.clear();
  ++atlas_builds_;
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ColorImage img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.rgba.assign(pixels, pixels + std::size_t(w) * h * 4);
  TextureOptions opts;
  opts.magnification = TextureFilter::Linear;
  opts.minification = TextureFilter::Linear;
  if (!font_texture_.is_null()) options_.textures->free(font_texture_);
  font_texture_ = options_.textures->create("font atlas", img, opts);
  io.Fonts->SetTexID(options_.textures->backend_id(font_texture_));
  io.FontDefault = fonts_->font_for(FontFamily::proportional(), 13.0f * pixels_per_point());
}

// --- textures

TextureHandle Context::load_texture(const std::string& name, const ColorImage& image, const TextureOptions& options) {
  TextureId id = options_.textures->create(name, image, options);
  return TextureHandle(options_.textures, id, {image.width, image.height});
}

// --- plug-ins

void Context::add_plugin(std::shared_ptr<Plugin> plugin) {
  PluginSlot slot{std::move(plugin), std::make_unique<std::mutex>()};
  Plugin& p = *slot.plugin;
  plugins_.push_back(std::move(slot));
  std::lock_guard lock(*plugins_.back().mutex);
  p.setup(*this);
}

// --- output

void Context::access_node(AccessNode node) { output_.access.push_back(std::move(node)); }
void Context::open_url(std::string url, bool new_tab) { output_.open_urls.push_back({std::move(url), new_tab}); }
void Context::copy_text(std::string text) { output_.copied_text = std::move(text); }
void Context::set_cursor_icon(CursorIcon icon) { output_.cursor = icon; }
void Context::record_shape(const Shape& shape) { output_.shapes.push_back(shape); }
void Context::keep_callback(std::shared_ptr<PaintCallback> callback) { output_.callbacks.push_back(std::move(callback)); }

// --- frames

void Context::mask_key(Key key) {
  if (!in_frame_) return;
  ImGuiIO& io = ImGui::GetIO();
  auto i = static_cast<std::size_t>(key);
  io.KeysDown[i] = false;
  io.KeysDownDuration[i] = -1.0f;
  io.KeysDownDurationPrev[i] = -1.0f;
  masked_keys_.push_back(key);
}

void Context::feed_backend(const RawInput& raw) {
  ImGuiIO& io = ImGui::GetIO();
  Rect screen = input_.screen_rect();
  io.DisplaySize = ImVec2(screen.width(), screen.height());
  float ppp = input_.pixels_per_point();
  io.DisplayFramebufferScale = ImVec2(ppp, ppp);
  io.DeltaTime = std::max(input_.dt(), 1e-4f);

  // A key masked in the last frame and still held continues as held, not
  // as a new press.
  for (Key k : masked_keys_) {
    auto i = static_cast<std::size_t>(k);
    if (input_.key_down(k)) io.KeysDownDuration[i] = 0.0f;
  }
  masked_keys_.clear();

  // Presses and releases inside one frame still reach the back end: a
  // button or key pressed at any time during the frame counts as down for
  // it, and is released in the next frame.
  std::array<bool, kPointerButtons> pressed{};
  std::array<bool, kKeyCount> key_pressed{};
  float wheel_x = 0.0f;
  float wheel_y = 0.0f;
  for (const auto& ev : raw.events) {
    if (const auto* b = std::get_if<PointerButtonEvent>(&ev)) {
      if (b->pressed) pressed[static_cast<std::size_t>(b->button)] = true;
    } else if (const auto* k = std::get_if<KeyEvent>(&ev)) {
      if (k->pressed) key_pressed[static_cast<std::size_t>(k->key)] = true;
    } else if (const auto* t = std::get_if<TextEvent>(&ev)) {
      io.AddInputCharactersUTF8(t->text.c_str());
    } else if (const auto* w = std::get_if<WheelEvent>(&ev)) {
      float div = w->unit == WheelUnit::Point ? input_.options().line_scroll_speed : 1.0f;
      float mul = w->unit == WheelUnit::Page ? 10.0f : 1.0f;
      wheel_x += w->delta.x / div * mul;
      wheel_y += w->delta.y / div * mul;
    }
  }
  const auto& ptr = input_.pointer();
  io.MousePos = ptr.latest_pos ? ImVec2(ptr.latest_pos->x, ptr.latest_pos->y) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (std::size_t i = 0; i < kPointerButtons; ++i) io.MouseDown[i] = ptr.down[i] || pressed[i];
  for (std::size_t i = 0; i < kKeyCount; ++i) io.KeysDown[i] = input_.key_down(static_cast<Key>(i)) || key_pressed[i];
  io.MouseWheel = wheel_y;
  io.MouseWheelH = wheel_x;
  Modifiers m = input_.modifiers();
  io.KeyCtrl = m.ctrl || m.command;
  io.KeyShift = m.shift;
  io.KeyAlt = m.alt;
  io.KeySuper = m.mac_cmd;
}

void Context::begin_frame(RawInput raw) {
  make_current();
  for (auto& slot : plugins_) {
    std::lock_guard lock(*slot.mutex);
    slot.plugin->on_input(raw);
  }
  pending_->clock.store(raw.time);
  input_.begin_frame(raw, options_.input);
  float ppp = input_.pixels_per_point();
  ImGuiIO& io = ImGui::GetIO();
  if (fonts_->needs_build() || font_texture_.is_null() || io.DisplayFramebufferScale.x != ppp) rebuild_fonts();
  else io.Fonts->SetTexID(options_.textures->backend_id(font_texture_));
  feed_backend(raw);
  ImGui::NewFrame();
  ++frame_nr_;
  output_ = FrameOutput{};
  output_.frame_nr = frame_nr_;
  auto& it = memory_.interaction;
  it.previous_hits = std::move(it.current_hits);
  it.current_hits.clear();
  it.previous_hit_layers = std::move(it.current_hit_layers);
  it.current_hit_layers.clear();
  memory_.focus.focusable.clear();
  // Tab moves focus among the focusable widgets of the frame.
  if (memory_.focus.focused) {
    std::size_t tabs = input_.count_and_consume_key(Modifiers::none(), Key::Tab);
    std::size_t back = input_.count_and_consume_key(Modifiers::SHIFT(), Key::Tab);
    memory_.focus.move = static_cast<int>(tabs) - static_cast<int>(back);
  }
  area_order_previous_ = std::move(area_order_);
  area_order_.clear();
  layer_lists_.clear();
  in_frame_ = true;
}

void Context::finish_focus() {
  auto& f = memory_.focus;
  f.previous = f.focused;
  if (f.move != 0 && f.focused && !f.focusable.empty()) {
    auto pos = std::find(f.focusable.begin(), f.focusable.end(), *f.focused);
    if (pos != f.focusable.end()) {
      auto n = static_cast<long>(f.focusable.size());
      long i = ((pos - f.focusable.begin()) + f.move) % n;
      if (i < 0) i += n;
      f.focused = f.focusable[static_cast<std::size_t>(i)];
    }
  }
  f.move = 0;
  // A press on no focusable widget (or on another one) takes focus away.
  const auto& ptr = input_.pointer();
  if (ptr.any_pressed() && f.focused && memory_.interaction.press_id != f.focused) f.focused.reset();
  if (f.requested) {
    f.focused = f.requested;
    f.requested.reset();
  }
  if (f.surrender_requested) {
    if (f.focused == f.surrender_id) f.focused.reset();
    f.surrender_requested = false;
    f.surrender_id.reset();
  }
}

FrameOutput Context::end_frame() {
  make_current();
  finish_focus();
  auto& it = memory_.interaction;
  if (!input_.pointer().any_down()) {
    it.press_id.reset();
    it.drag_started_frame.reset();
  }
  for (auto& slot : plugins_) {
    std::lock_guard lock(*slot.mutex);
    slot.plugin->on_end_pass(*this);
  }
  ImGui::SetMouseCursor(backend_cursor(output_.cursor));
  ImGui::Render();
  output_.draw_data = ImGui::GetDrawData();
  in_frame_ = false;
  // Characters and sizes first drawn this frame are baked for the next.
  if (fonts_->needs_build()) request_repaint();
  {
    std::lock_guard lock(pending_->mutex);
    double now = input_.time();
    if (pending_->now) output_.repaint_delay = 0.0;
    else if (pending_->at) output_.repaint_delay = std::max(0.0, *pending_->at - now);
    pending_->now = false;
    if (pending_->at && *pending_->at <= now) pending_->at.reset();
    else if (pending_->at) {
      // Kept until it is due; the delay is reported every frame.
    }
    output_.screenshots = std::move(pending_->screenshots);
    pending_->screenshots.clear();
    output_.screenshot_requested = !output_.screenshots.empty();
  }
  std::erase_if(fonts_->galleys, [this](const auto& kv) { return kv.second.used + 1 < frame_nr_; });
  FrameOutput out = std::move(output_);
  output_ = FrameOutput{};
  for (auto& slot : plugins_) {
    std::lock_guard lock(*slot.mutex);
    slot.plugin->on_output(*this, out);
  }
  // Repaints asked for by the output hooks.
  {
    std::lock_guard lock(pending_->mutex);
    if (pending_->now) {
      out.repaint_delay = 0.0;
      pending_->now = false;
    } else if (pending_->at) {
      out.repaint_delay = std::min(out.repaint_delay, std::max(0.0, *pending_->at - input_.time()));
    }
  }
  return out;
}

FrameOutput Context::run(RawInput raw, const std::function<void(Context&)>& ui) {
  begin_frame(std::move(raw));
  ui(*this);
  return end_frame();
}

// --- interaction

void Context::register_area(LayerId layer, Rect rect, bool interactable) {
  area_order_.push_back({layer, rect, interactable});
  memory_.areas[layer.id] = rect;
}

void Context::set_layer_draw_list(LayerId layer, void* draw_list) { layer_lists_[layer.id] = draw_list; }

bool Context::layer_takes_pointer(LayerId layer, Vec2 pos) const {
  // Areas of the previous frame drawn above this layer cover the point: a
  // higher order always lies above, whenever it was registered (a popup
  // opened while the central panel draws registers before the panel); in
  // the same order the areas registered after the layer's own lie above.
  std::optional<std::size_t> own;
  for (std::size_t i = 0; i < area_order_previous_.size(); ++i)
    if (area_order_previous_[i].layer == layer) own = i;
  for (std::size_t i = 0; i < area_order_previous_.size(); ++i) {
    const auto& a = area_order_previous_[i];
    if (a.layer == layer) continue;
    const bool higher = static_cast<int>(a.layer.order) > static_cast<int>(layer.order) ||
                        (a.layer.order == layer.order && own && i > *own);
    if (higher && a.interactable && a.rect.contains(pos)) return false;
  }
  return true;
}

bool Context::take_activation(Id id) {
  if (!memory_.has_focus(id)) return false;
  std::size_t n = input_.count_and_consume_key(Modifiers::none(), Key::Enter) +
                  input_.count_and_consume_key(Modifiers::none(), Key::Space);
  return n > 0;
}

Response Context::interact(Rect rect, Rect clip, Id id, Sense sense, bool enabled, LayerId layer) {
  Response r = Response::at(this, id, rect, clip, sense, enabled);
  auto& it = memory_.interaction;
  const auto& ptr = input_.pointer();
  const auto& opts = input_.options();
  double now = input_.time();
  if (enabled && sense.interactive()) {
    it.current_hits.push_back({id, r.interact_rect});
    it.current_hit_layers.push_back({static_cast<std::uint8_t>(layer.order), layer.id});
  }
  if (enabled && sense.focusable) memory_.focus.focusable.push_back(id);

  auto pointer_on = [&](Vec2 p) { return r.interact_rect.contains(p) && layer_takes_pointer(layer, p); };
  r.contains_pointer = ptr.latest_pos && pointer_on(*ptr.latest_pos);
  // The last interactive widget of the previous frame under the pointer
  // owns it; widgets drawn below it see no hover.
  bool covered = false;
  if (ptr.latest_pos && sense.interactive()) {
    std::optional<Id> top;
    for (std::size_t i = 0; i < it.previous_hits.size(); ++i) {
      const auto& [hid, hrect] = it.previous_hits[i];
      if (!hrect.contains(*ptr.latest_pos)) continue;
      // A widget under a popup or menu does not cover the popup's own.
      if (i < it.previous_hit_layers.size()) {
        const auto& [order, lid] = it.previous_hit_layers[i];
        if (!layer_takes_pointer(LayerId{static_cast<Order>(order), lid}, *ptr.latest_pos)) continue;
      }
      top = hid;
    }
    covered = top && *top != id;
  }
  bool other_owns = it.press_id && *it.press_id != id;
  r.hovered = enabled && r.contains_pointer && !other_owns && !covered;

  if (enabled && sense.interactive()) {
    for (const auto& ev : ptr.events) {
      if (ev.kind == PointerEvent::Kind::Pressed) {
        bool on = pointer_on(ev.pos) && !covered;
        if (on && !it.press_id) {
          it.press_id = id;
          it.press_senses_click = sense.click;
          it.press_senses_drag = sense.drag;
          it.drag_started_frame.reset();
          it.long_touch_delivered = false;
          ImGui::SetActiveID(id.short_value(), ImGui::GetCurrentWindowRead());
        }
      } else if (ev.kind == PointerEvent::Kind::Released && it.press_id == id) {
        if (ev.click && sense.click && pointer_on(ev.pos)) {
          r.clicked_by[static_cast<std::size_t>(ev.button)] = true;
          r.double_clicked = ev.click->count == 2;
          r.triple_clicked = ev.click->count == 3;
        }
        if (it.drag_started_frame) r.drag_stopped = true;
        r.interact_pointer_pos = ev.pos;
        it.press_id.reset();
        it.drag_started_frame.reset();
        if (ImGui::GetActiveID() == id.short_value()) ImGui::ClearActiveID();
      }
    }
    if (it.press_id == id && ptr.any_down()) {
      r.is_pointer_button_down_on = true;
      r.hovered = r.contains_pointer;
      r.interact_pointer_pos = ptr.latest_pos;
      if (sense.drag && ptr.is_decidedly_dragging(now, opts)) {
        r.dragged = true;
        r.drag_delta = ptr.delta;
        if (!it.drag_started_frame) {
          it.drag_started_frame = frame_nr_;
          r.drag_started = true;
        }
      }
      if (!it.long_touch_delivered && !ptr.has_moved_too_much_for_a_click && ptr.press_start_time) {
        double held = now - *ptr.press_start_time;
        if (held >= opts.long_touch_duration) {
          r.long_touched = true;
          it.long_touch_delivered = true;
        } else {
          request_repaint_after(opts.long_touch_duration - held);
        }
      }
      if (ImGui::GetActiveID() != id.short_value()) ImGui::SetActiveID(id.short_value(), ImGui::GetCurrentWindowRead());
      ImGui::KeepAliveID(id.short_value());
    }
  }
  if (r.hovered && sense.interactive()) ImGui::SetHoveredID(id.short_value());

  auto& f = memory_.focus;
  r.has_focus = enabled && f.focused == id;
  r.gained_focus = r.has_focus && f.previous != id;
  r.lost_focus = f.previous == id && f.focused != id;
  if (enabled && sense.click && r.has_focus && take_activation(id)) r.clicked_by[0] = true;
  return r;
}

float Context::animate_bool(Id id, bool value) {
  struct Anim {
    float value;
    double time;
  };
  float target = value ? 1.0f : 0.0f;
  Id key = id.with("animate_bool");
  auto stored = memory_.temp.get<Anim>(key);
  if (!stored) {
    memory_.temp.insert(key, Anim{target, time()});
    return target;
  }
  double dt = time() - stored->time;
  float step = style_.animation_time > 0.0f ? static_cast<float>(dt) / style_.animation_time : 1.0f;
  float v = stored->value;
  v = target > v ? std::min(target, v + step) : std::max(target, v - step);
  memory_.temp.insert(key, Anim{v, time()});
  if (v != target) request_repaint();
  return v;
}

void* Context::draw_list(LayerId layer) const {
  if (auto it = layer_lists_.find(layer.id); it != layer_lists_.end() && in_frame_) return it->second;
  switch (layer.order) {
    case Order::Background: return ImGui::GetBackgroundDrawList();
    case Order::Middle: return ImGui::GetWindowDrawList();
    default: return ImGui::GetForegroundDrawList();
  }
}

}  // namespace quorvantis::ui
