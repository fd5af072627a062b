#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <GL/gl.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quorvantis/ui/gl_textures.h"
#include "quorvantis/ui/shell.h"

namespace quorvantis::ui {

namespace {

std::optional<Key> sdl_key(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return static_cast<Key>(static_cast<int>(Key::Num1) + (k - SDLK_KP_1));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  if (k >= SDLK_F13 && k <= SDLK_F24) return static_cast<Key>(static_cast<int>(Key::F13) + (k - SDLK_F13));
  switch (k) {
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_COPY: return Key::Copy;
    case SDLK_CUT: return Key::Cut;
    case SDLK_PASTE: return Key::Paste;
    case SDLK_COLON: return Key::Colon;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_SLASH:
    case SDLK_KP_DIVIDE: return Key::Slash;
    case SDLK_QUESTION: return Key::Questionmark;
    case SDLK_EXCLAIM: return Key::Exclamationmark;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD: return Key::Period;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_KP_0: return Key::Num0;
    case SDLK_AC_BACK: return Key::BrowserBack;
    case SDLK_LSHIFT: return Key::ShiftLeft;
    case SDLK_RSHIFT: return Key::ShiftRight;
    case SDLK_LCTRL: return Key::ControlLeft;
    case SDLK_RCTRL: return Key::ControlRight;
    case SDLK_LALT: return Key::AltLeft;
    case SDLK_RALT: return Key::AltRight;
    case SDLK_LGUI: return Key::SuperLeft;
    case SDLK_RGUI: return Key::SuperRight;
    default: return std::nullopt;
  }
}

Modifiers sdl_modifiers(Uint16 m) {
  Modifiers out;
  out.alt = (m & KMOD_ALT) != 0;
  out.ctrl = (m & KMOD_CTRL) != 0;
  out.shift = (m & KMOD_SHIFT) != 0;
  out.mac_cmd = false;
  out.command = out.ctrl;
  return out;
}

std::optional<PointerButton> sdl_button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    case SDL_BUTTON_X1: return PointerButton::Extra1;
    case SDL_BUTTON_X2: return PointerButton::Extra2;
    default: return std::nullopt;
  }
}

SDL_SystemCursor sdl_cursor(CursorIcon c) {
  switch (c) {
    case CursorIcon::PointingHand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::Grab:
    case CursorIcon::Grabbing: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIcon::ResizeNwSe: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorIcon::ResizeNeSw: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIcon::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorIcon::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorIcon::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

std::optional<WindowState> read_state(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > (64u << 20)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto st = parse_window_state(ss.str());
  if (!st) return std::nullopt;
  return *st;
}

void write_state(const std::filesystem::path& path, Context& ctx) {
  ctx.make_current();
  WindowState st;
  std::size_t n = 0;
  const char* ini = ImGui::SaveIniSettingsToMemory(&n);
  st.layout.assign(ini, n);
  st.memory = ctx.memory().saved.entries();
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // Written beside and renamed, so a crash never leaves half a file.
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << window_state_json(st);
    if (!out) return;
  }
  std::filesystem::rename(tmp, path, ec);
}

ColorImage read_back_buffer(int w, int h) {
  ColorImage img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.premultiplied = true;
  img.rgba.resize(std::size_t(w) * h * 4);
  std::vector<std::uint8_t> rows(img.rgba.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  std::size_t stride = std::size_t(w) * 4;
  for (int y = 0; y < h; ++y)
    std::memcpy(&img.rgba[std::size_t(y) * stride], &rows[std::size_t(h - 1 - y) * stride], stride);
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

struct SdlSession {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  // The interface's window-drag area (points), as of the last frame.
  std::optional<Rect> drag_area;
  ~SdlSession() {
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
};

SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* p, void* data) {
  const auto* area = static_cast<const std::optional<Rect>*>(data);
  if (*area && (*area)->contains({static_cast<float>(p->x), static_cast<float>(p->y)})) return SDL_HITTEST_DRAGGABLE;
  return SDL_HITTEST_NORMAL;
}

}  // namespace

std::expected<void, ShellError> run_window(const ShellOptions& options, App app) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(ShellError{false, SDL_GetError()});
  auto graphics_error = [](std::string text) { return std::unexpected(ShellError{true, std::move(text)}); };
  SdlSession sdl;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  sdl.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdl.window) return graphics_error(SDL_GetError());
  SDL_SetWindowMinimumSize(sdl.window, options.min_width, options.min_height);
  SDL_SetWindowHitTest(sdl.window, &hit_test, &sdl.drag_area);
  sdl.gl = SDL_GL_CreateContext(sdl.window);
  if (!sdl.gl) return graphics_error(SDL_GetError());
  SDL_GL_MakeCurrent(sdl.window, sdl.gl);
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);

  auto textures = gl_textures(&SDL_GL_GetProcAddress);
  ContextOptions co;
  co.textures = textures;
  auto ctx = std::make_unique<Context>(co);
  ctx->make_current();
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return graphics_error("OpenGL 3.3 is not available");

  Uint32 wake_event = SDL_RegisterEvents(1);
  ctx->set_repaint_callback([wake_event] {
    SDL_Event e{};
    e.type = wake_event;
    SDL_PushEvent(&e);
  });

  if (options.state_file)
    if (auto st = read_state(*options.state_file)) {
      ImGui::LoadIniSettingsFromMemory(st->layout.data(), st->layout.size());
      ctx->memory().saved.set_entries(std::move(st->memory));
    }

  if (app.setup) app.setup(*ctx);

  auto start = std::chrono::steady_clock::now();
  auto now_seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  double last_save = now_seconds();
  double repaint_delay = 0.0;
  std::shared_ptr<const ColorImage> screenshot;
  std::vector<std::optional<std::uint64_t>> screenshot_requests;
  SDL_Cursor* cursor = nullptr;
  CursorIcon cursor_icon = CursorIcon::Default;
  bool running = true;
  Modifiers mods;

  while (running) {
    RawInput raw;
    auto handle = [&](const SDL_Event& e) {
      switch (e.type) {
        case SDL_QUIT:
          if (!app.on_close_requested || app.on_close_requested(*ctx)) running = false;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (!app.on_close_requested || app.on_close_requested(*ctx)) running = false;
          } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            raw.events.push_back(WindowFocusEvent{true});
          } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            raw.events.push_back(WindowFocusEvent{false});
          } else if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
            raw.events.push_back(PointerGoneEvent{});
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          mods = sdl_modifiers(e.key.keysym.mod);
          if (auto k = sdl_key(e.key.keysym.sym))
            raw.events.push_back(KeyEvent{*k, std::nullopt, e.type == SDL_KEYDOWN, e.key.repeat != 0, mods});
          if (e.type == SDL_KEYDOWN && mods.command && !mods.shift && !mods.alt) {
            if (e.key.keysym.sym == SDLK_c) raw.events.push_back(CopyEvent{});
            if (e.key.keysym.sym == SDLK_x) raw.events.push_back(CutEvent{});
            if (e.key.keysym.sym == SDLK_v)
              if (char* clip = SDL_GetClipboardText()) {
                raw.events.push_back(PasteEvent{clip});
                SDL_free(clip);
              }
          }
          break;
        }
        case SDL_TEXTINPUT: raw.events.push_back(TextEvent{e.text.text}); break;
        case SDL_MOUSEMOTION:
          raw.events.push_back(PointerMovedEvent{{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (auto b = sdl_button(e.button.button))
            raw.events.push_back(PointerButtonEvent{{static_cast<float>(e.button.x), static_cast<float>(e.button.y)},
                                                    *b, mods, e.type == SDL_MOUSEBUTTONDOWN});
          break;
        case SDL_MOUSEWHEEL:
          raw.events.push_back(WheelEvent{WheelUnit::Line, {e.wheel.preciseX, e.wheel.preciseY}, mods});
          break;
        case SDL_DROPFILE:
          if (e.drop.file) {
            raw.dropped_files.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
          }
          break;
        default: break;
      }
    };

    SDL_Event e;
    double until_save = std::max(0.0, options.save_interval - (now_seconds() - last_save));
    double wait = ctx->synthetic().empty() ? std::min(repaint_delay, until_save) : 0.0;
    if (wait > 0.0) {
      int ms = wait >= 1e6 ? -1 : static_cast<int>(std::ceil(wait * 1000.0));
      if (SDL_WaitEventTimeout(&e, ms)) handle(e);
    }
    while (SDL_PollEvent(&e)) handle(e);
    if (!running) break;

    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(sdl.window, &w, &h);
    SDL_GL_GetDrawableSize(sdl.window, &dw, &dh);
    raw.screen_rect = Rect::from_min_size({0, 0}, {static_cast<float>(w), static_cast<float>(h)});
    raw.pixels_per_point = w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
    raw.time = now_seconds();
    raw.focused = (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    raw.maximized = (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_MAXIMIZED) != 0;
    if (screenshot) {
      std::vector<Event> shots;
      for (const auto& user_data : screenshot_requests) shots.push_back(ScreenshotEvent{screenshot, user_data});
      raw.events.insert(raw.events.begin(), std::make_move_iterator(shots.begin()),
                        std::make_move_iterator(shots.end()));
      screenshot.reset();
      screenshot_requests.clear();
    }
    auto synthetic = ctx->synthetic().take_step();
    raw.events.insert(raw.events.end(), std::make_move_iterator(synthetic.begin()),
                      std::make_move_iterator(synthetic.end()));
    raw.modifiers = mods;

    ImGui_ImplOpenGL3_NewFrame();
    ctx->begin_frame(std::move(raw));
    if (app.update) app.update(*ctx);
    FrameOutput out = ctx->end_frame();

    glViewport(0, 0, dw, dh);
    glClearColor(options.clear_color[0], options.clear_color[1], options.clear_color[2], options.clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    if (out.draw_data) ImGui_ImplOpenGL3_RenderDrawData(out.draw_data);
    if (out.screenshot_requested) {
      screenshot = std::make_shared<const ColorImage>(read_back_buffer(dw, dh));
      screenshot_requests = std::move(out.screenshots);
      out.repaint_delay = 0.0;
    }
    SDL_GL_SwapWindow(sdl.window);

    for (const auto& u : out.open_urls) SDL_OpenURL(u.url.c_str());
    if (out.copied_text) SDL_SetClipboardText(out.copied_text->c_str());
    if (out.cursor != cursor_icon || !cursor) {
      cursor_icon = out.cursor;
      if (cursor) SDL_FreeCursor(cursor);
      cursor = SDL_CreateSystemCursor(sdl_cursor(cursor_icon));
      SDL_SetCursor(cursor);
      SDL_ShowCursor(cursor_icon == CursorIcon::None ? SDL_DISABLE : SDL_ENABLE);
    }
    repaint_delay = out.repaint_delay;
    if (out.show_requested) {
      SDL_ShowWindow(sdl.window);
      SDL_RestoreWindow(sdl.window);
    }
    if (out.minimize_requested) SDL_MinimizeWindow(sdl.window);
    if (out.inner_size)
      SDL_SetWindowSize(sdl.window, static_cast<int>(out.inner_size->x), static_cast<int>(out.inner_size->y));
    if (out.focus_requested) SDL_RaiseWindow(sdl.window);
    sdl.drag_area = out.drag_area;
    if (out.maximize) {
      if (*out.maximize) SDL_MaximizeWindow(sdl.window);
      else SDL_RestoreWindow(sdl.window);
    }
    // The window always has the system's frame here, so a request to start
    // a resize of a frameless window has nothing to act on.
    if (out.close_requested && (!app.on_close_requested || app.on_close_requested(*ctx))) running = false;
    if (app.should_close && app.should_close(*ctx)) running = false;
    if (options.state_file && now_seconds() - last_save >= options.save_interval) {
      write_state(*options.state_file, *ctx);
      last_save = now_seconds();
    }
  }

  if (app.on_exit) app.on_exit(*ctx);
  if (options.state_file) write_state(*options.state_file, *ctx);
  ctx->make_current();
  ImGui_ImplOpenGL3_Shutdown();
  ctx.reset();
  textures.reset();
  if (cursor) SDL_FreeCursor(cursor);
  return {};
}

void show_error_box(const std::string& title, const std::string& text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

}  // namespace quorvantis::ui
