#include "quorvantis/ui/app/app.h"

#include <algorithm>
#include <bit>

#include <nlohmann/json.hpp>

#include "quorvantis/engine/jobs.h"
#include "quorvantis/ui/app/menus.h"
#include "quorvantis/ui/app/native_menu.h"
#include "quorvantis/ui/app/panels.h"
#include "quorvantis/ui/app/transform_tool.h"
#include "quorvantis/ui/app/vector_ui.h"
#include "quorvantis/ui/cjk_fonts.h"
#include "quorvantis/ui/theme.h"
#include "quorvantis/ui/theme_fonts.h"

namespace quorvantis::ui {

using Json = base::json::Value;

namespace {

// Calls the application's raw-input hook before the toolkit reads a frame.
class RawInputHook final : public Plugin {
 public:
  explicit RawInputHook(QuorvantisApp& app) : app_(&app) {}
  std::string_view debug_name() const override { return "QuorvantisApp::raw_input_hook"; }
  void setup(Context& ctx) override { ctx_ = &ctx; }
  void on_input(RawInput& raw) override {
    if (ctx_) app_->raw_input_hook(*ctx_, raw);
  }

 private:
  QuorvantisApp* app_;
  Context* ctx_ = nullptr;
};

// Script events are off while automation drives the interface, and back on
// however the command entry is left.
class ScriptEventsSuspended {
 public:
  explicit ScriptEventsSuspended(engine::Session& session) : session_(&session) {
    ++session.prefs_revision;
    session.prefs.script_events.enabled = false;
    session.apply_prefs();
  }
  ScriptEventsSuspended(const ScriptEventsSuspended&) = delete;
  ScriptEventsSuspended& operator=(const ScriptEventsSuspended&) = delete;
  ~ScriptEventsSuspended() {
    ++session_->prefs_revision;
    session_->prefs.script_events.enabled = true;
    session_->apply_prefs();
  }

 private:
  engine::Session* session_;
};

bool is_paste(std::string_view id) {
  return id == "edit.paste" || id == "file.newFromClipboard" || id == "edit.pasteSpecial.pasteInPlace";
}

bool is_view_command(std::string_view id) {
  return id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels";
}

// The internal clipboard as RGBA bytes, rows top to bottom; none when it
// holds nothing to show.
std::optional<ClipboardImage> clipboard_rgba(const engine::Session& session) {
  if (!session.clipboard) return std::nullopt;
  const raster::Rect r = session.clipboard->content_bounds();
  if (r.width() <= 0 || r.height() <= 0) return std::nullopt;
  ClipboardImage img;
  img.width = static_cast<std::uint32_t>(r.width());
  img.height = static_cast<std::uint32_t>(r.height());
  std::vector<std::uint32_t> packed(std::size_t{img.width} * img.height);
  session.clipboard->read_rgba8_into(r, packed);
  img.rgba.resize(packed.size() * 4);
  for (std::size_t i = 0; i < packed.size(); ++i)
    for (int c = 0; c < 4; ++c) img.rgba[i * 4 + c] = static_cast<std::uint8_t>(packed[i] >> (8 * c));
  return img;
}

}  // namespace

QuorvantisApp::QuorvantisApp(engine::Session s, Services sv) : session(std::move(s)), services(std::move(sv)) {}

QuorvantisApp::~QuorvantisApp() { dialog_wake->set(nullptr); }

std::unique_ptr<QuorvantisApp> QuorvantisApp::create(Context& ctx, engine::Session session, Services services) {
  (void)ctx;
  std::unique_ptr<QuorvantisApp> app(new QuorvantisApp(std::move(session), std::move(services)));
  prefs_ui::load(*app);
  notices::wayland_file_drop_guidance(*app);
  if (app->session.services.fire_event) app->session.services.fire_event(app->session, "startApplication");
  return app;
}

void QuorvantisApp::attach(Context& ctx) {
  ctx.add_plugin(std::make_shared<RawInputHook>(*this));
  // A finished job (an open, a filter) shows at once, not at the next
  // timed frame of the job strip.
  session.job_table.wake = ctx.repaint_waker();
}

void QuorvantisApp::raw_input_hook(Context& ctx, RawInput& raw) {
  if (services.native_menu) services.native_menu->raw_input(raw);
  shortcuts::clipboard_keys(ctx, state.text_editing.has_value(), services.native_menu != nullptr, raw);
  std::vector<Event> step = take_synthetic_step();
  raw.events.insert(raw.events.end(), std::make_move_iterator(step.begin()), std::make_move_iterator(step.end()));
}

void QuorvantisApp::setup_context(Context& ctx, ThemeKind theme) {
  ctx.add_plugin(std::make_shared<tool_cursor::CursorLifecycle>());
  theme::install_fonts_with(ctx, cjk_fonts::Sources::system());
  theme::apply(ctx, theme);
}

void QuorvantisApp::set_theme(Context& ctx, ThemeKind theme) {
  state.theme = theme;
  theme::apply(ctx, theme);
  checkerboard.reset();
}

std::expected<doc::DocId, std::string> QuorvantisApp::active_doc_id() const {
  const engine::DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document"));
  return st->document()->id;
}

CommandResult QuorvantisApp::run(std::string_view id, Json params) {
  if (session.authorize || !synthetic_frame || !services.desktop_step_hook) return run_command(id, std::move(params));
  session.authorize = services.desktop_step_hook;
  CommandResult r = run_command(id, std::move(params));
  session.authorize = nullptr;
  return r;
}

CommandResult QuorvantisApp::run_command(std::string_view id, Json params) {
  const bool skip_import = std::exchange(skip_clipboard_import, false);
  if (synthetic_frame && services.authorize_command)
    if (auto allowed = services.authorize_command(id, params); !allowed) return std::unexpected(allowed.error());
  if (auto answer = transform_tool::intercept(*this, id, params)) return std::move(*answer);
  std::optional<ScriptEventsSuspended> suspended;
  if (synthetic_frame && session.prefs.script_events.enabled) suspended.emplace(session);
  const double start = engine::jobs::now_ms();

  if (is_paste(id)) {
    if (!skip_import) import_os_clipboard();
    if (!session.clipboard && services.clipboard_get_image) {
      state.status = "Nothing to paste: the clipboard holds no image";
      state.status_error = false;
      return base::JsonValue(Json{{"pasted", false}});
    }
  }

  params = with_mask_target(id, std::move(params));
  params = vector_ui::with_active_path(*this, id, std::move(params));
  const bool path_layer = (id.starts_with("layer.newFillLayer.") || id.starts_with("layer.newAdjustmentLayer.")) &&
                          params.is_object() && params.contains("path") && !params["path"].is_null();

  CommandResult result;
  if (id == "actions.play") {
    result = actions::play(*this, params);
  } else if (id == "view.rotateView") {
    result = rotate_view::command(*this, params);
  } else if (id == "view.resetView") {
    result = rotate_view::reset(*this);
  } else if (id == "view.flipHorizontal") {
    state.view_options.flip_horizontal = !state.view_options.flip_horizontal;
    result = base::JsonValue(base::json::Value{{"flipped", state.view_options.flip_horizontal}});
  } else if (is_view_command(id)) {
    sync_views();
    if (!session.active_state()) {
      result = std::unexpected(std::string("no document"));
    } else if (*session.active >= state.views.size()) {
      result = std::unexpected(std::string("no document view"));
    } else {
      state::View& view = state.views[*session.active];
      view.fill_pending = false;
      if (id == "view.zoomIn") {
        view.fit_pending = false;
        view.zoom = canvas::zoom_step(view.zoom, 1);
      } else if (id == "view.zoomOut") {
        view.fit_pending = false;
        view.zoom = canvas::zoom_step(view.zoom, -1);
      } else if (id == "view.fitOnScreen") {
        view.fit_pending = true;
      } else {
        view.fit_pending = false;
        view.zoom = 1.0f;
      }
      session.journal.push_back(engine::JournalEntry{std::string(id), base::JsonValue(params)});
      result = base::JsonValue();
    }
  } else {
    result = jobs_ui::run(*this, id, params);
  }

  if (result) {
    if (id == "select.toWorkPath") state.active_path = "work";
    if (path_layer) state.active_path = "layer";
    if (id == "edit.cut" || id == "edit.copy" || id == "edit.copyMerged") {
      clipboard_from_system = false;
      clipboard_imported = false;
      if (services.clipboard_set_image)
        if (auto img = clipboard_rgba(session))
          if (services.clipboard_set_image(img->width, img->height, img->rgba))
            clipboard_fingerprint = clipboard_fingerprint_of(img->width, img->height, img->rgba);
    }
  }
  perf.last_command = std::string(id);
  perf.command_ms = engine::jobs::now_ms() - start;
  if (result) {
    sync_views();
    if (state.status_error) {
      state.status.clear();
      state.status_error = false;
    }
  } else {
    state.status = result.error();
    state.status_error = true;
  }
  return result;
}

void QuorvantisApp::import_os_clipboard() {
  if (!services.clipboard_get_image) return;
  std::optional<ClipboardImage> img = services.clipboard_get_image();
  if (!img || img->width == 0 || img->height == 0 ||
      img->rgba.size() != std::size_t{img->width} * img->height * 4)
    return;
  const std::uint64_t fingerprint = clipboard_fingerprint_of(img->width, img->height, img->rgba);
  if (clipboard_fingerprint && session.clipboard && fingerprint == *clipboard_fingerprint) return;
  raster::Surface surface = raster::Surface::create(
      color::PixelFormat{color::ColorMode::Rgb, color::SampleType::U8, true});
  const auto w = static_cast<std::int32_t>(img->width);
  const auto h = static_cast<std::int32_t>(img->height);
  surface.write_interleaved(raster::Rect{0, 0, w, h}, img->rgba);
  surface.prune();
  session.clipboard = std::move(surface);
  clipboard_fingerprint = fingerprint;
  clipboard_imported = true;
}

Json QuorvantisApp::new_document_fields() {
  Json fields = state::UiState::new_document_fields().get();
  import_os_clipboard();
  if (session.clipboard) {
    const raster::Rect r = session.clipboard->content_bounds();
    if (r.width() > 0 && r.height() > 0) {
      fields["width"] = r.width();
      fields["height"] = r.height();
    }
  }
  return fields;
}

std::uint64_t clipboard_fingerprint_of(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> rgba) {
  std::uint64_t v = (std::uint64_t{width} << 32) + height;
  const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t{width} * height * 4, rgba.size());
  for (std::uint64_t i = 0; i < n; i += 997) v = std::rotl(v, 5) ^ rgba[i];
  return v;
}

Color32 canvas_background(engine::prefs::CanvasColor choice, std::string_view custom, Color32 theme_canvas) {
  using engine::prefs::CanvasColor;
  switch (choice) {
    case CanvasColor::Default: return theme_canvas;
    case CanvasColor::Black: return Color32::from_rgb(0, 0, 0);
    case CanvasColor::DarkGray: return Color32::from_rgb(40, 40, 40);
    case CanvasColor::MediumGray: return Color32::from_rgb(83, 83, 83);
    case CanvasColor::LightGray: return Color32::from_rgb(184, 184, 184);
    case CanvasColor::Custom: break;
  }
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (custom.size() == 7 && custom[0] == '#') {
    int v[6];
    bool ok = true;
    for (int i = 0; i < 6; ++i) ok = ok && (v[i] = hex(custom[static_cast<std::size_t>(i) + 1])) >= 0;
    if (ok)
      return Color32::from_rgb(static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                               static_cast<std::uint8_t>(v[4] * 16 + v[5]));
  }
  return Color32::from_rgb(160, 160, 160);
}

}  // namespace quorvantis::ui
