#pragma once
// The application object of the main window. It owns the engine session,
// the interface's state and every per-window cache, and runs twice per
// frame on the UI thread: `logic` takes in everything that happened since
// the last frame (automation requests, finished jobs, shortcuts, files from
// the system or dropped on the window), and `ui` lays out the whole window
// in a fixed order. Every change that a user or an automation client asks
// for reaches documents through `run_command`; user actions call it through
// `run`.
//
// The object is created once per window (`create`), inside the shell's
// window-creation step, and lives until the window closes; everything else
// reaches it through the reference that `logic` and `ui` pass down. Members
// are released in declaration order, the session first. Cross-thread
// members: the control-request receiver, the reply senders, the delivered
// files of the services; everything else is touched on the UI thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/base/json_value.h"
#include "quorvantis/doc/ids.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/canvas.h"
#include "quorvantis/ui/app/control.h"
#include "quorvantis/ui/app/discard_ui.h"
#include "quorvantis/ui/app/file_dialog.h"
#include "quorvantis/ui/app/file_open.h"
#include "quorvantis/ui/app/filter_dialog.h"
#include "quorvantis/ui/app/gpu_canvas.h"
#include "quorvantis/ui/app/jobs_ui.h"
#include "quorvantis/ui/app/monitor_status.h"
#include "quorvantis/ui/app/prefs_ui.h"
#include "quorvantis/ui/app/rasterize_prompt.h"
#include "quorvantis/ui/app/rulers.h"
#include "quorvantis/ui/app/snap_ui.h"
#include "quorvantis/ui/app/services.h"
#include "quorvantis/ui/app/state.h"
#include "quorvantis/ui/app/tool_input.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/input.h"
#include "quorvantis/ui/texture.h"

namespace quorvantis::ui {

class Region;

// A command's answer: its JSON result or an error text.
using CommandResult = std::expected<base::JsonValue, std::string>;
// The outcome of an open: the warnings of what was read, or an error text.
using OpenResult = std::expected<std::vector<std::string>, std::string>;

class QuorvantisApp {
 public:
  // A default UI state, empty caches, the session and services moved in;
  // then the preferences runtime loads (preferences, recovered autosaves,
  // recent files), the file-drop guidance is posted where drops are
  // unavailable, and "startApplication" is fired. All flags are clear.
  static std::unique_ptr<QuorvantisApp> create(Context& ctx, engine::Session session, Services services);

  QuorvantisApp(const QuorvantisApp&) = delete;
  QuorvantisApp& operator=(const QuorvantisApp&) = delete;
  ~QuorvantisApp();

  // ---- the frame ----

  // Before the toolkit reads the frame's raw input: the native menu's
  // chords, clipboard keys, and the next step of synthetic input.
  void raw_input_hook(Context& ctx, RawInput& raw);
  // Registers the plug-in that calls raw_input_hook before every frame.
  void attach(Context& ctx);
  // The logic step and the drawing step.
  void logic(Context& ctx);
  void ui(Context& ctx);
  void frame(Context& ctx) {
    logic(ctx);
    ui(ctx);
  }

  // ---- commands ----

  // The command entry; see the .cpp for its steps.
  CommandResult run_command(std::string_view id, base::json::Value params);
  // The entry for user actions: while the frame carries synthetic input,
  // the services' authorisation hook guards the call.
  CommandResult run(std::string_view id, base::json::Value params);

  // ---- set-up ----

  void setup_context(Context& ctx, ThemeKind theme);
  void set_theme(Context& ctx, ThemeKind theme);
  // The active document's id, or "no document".
  std::expected<doc::DocId, std::string> active_doc_id() const;

  // ---- views ----

  // Brings views, windows and caches in line with the session's documents.
  void sync_views();
  // The next step of queued synthetic input: up to and including the
  // first key or button release.
  std::vector<Event> take_synthetic_step();

  // ---- files ----

  std::size_t open_paths(const std::vector<std::string>& paths);
  OpenResult open_path(const std::string& path);
  OpenResult open_file(const std::string& path, std::vector<std::uint8_t> bytes);
  OpenResult open_bytes(const std::string& name, std::vector<std::uint8_t> bytes);
  // The name a document being opened gets ("psdt" templates: "Untitled-n").
  std::string open_name(std::string_view name) const;
  void opened_from(const std::string& path);
  void push_recent(const std::string& path);
  void sync_recent();
  void clear_recent();
  // Reports a failed open or place: warning log, error status, error notice.
  void failed(std::string message);
  file_open::DropTarget drop_target(Context& ctx, std::optional<Vec2> pointer) const;
  void open_dropped(Context& ctx, std::vector<file_open::DroppedFile> files, std::optional<Vec2> pointer);
  std::expected<void, std::string> place_bytes(const std::string& name, std::vector<std::uint8_t> bytes,
                                               std::optional<std::string> link);
  // Opens bytes read for automation as a new document before returning
  // (presets go to the preset importer): the warnings, or an error text.
  OpenResult open_automation_bytes(const std::string& name, std::vector<std::uint8_t> bytes);
  // Saves the active document for automation: with a path, exported into
  // the automation write folder; without, back to its own PSD, PSB or
  // native file. The path written and the warnings, or an error text.
  std::expected<std::pair<std::string, std::vector<std::string>>, std::string> save_automation(
      const std::optional<std::string>& path);

  // ---- file dialogs (file_dialog.h) ----

  using PickedBytes = std::function<CommandResult(QuorvantisApp&, const std::string& name, Bytes bytes)>;
  using PickedPath = std::function<CommandResult(QuorvantisApp&, const std::string& path)>;
  // An Open dialog whose chosen files open as documents: {"fileDialog": "open"}.
  CommandResult open_dialog_file();
  // An Open dialog whose first file is read and handed over.
  CommandResult pick_file_bytes(PickedBytes continuation);
  // A Save dialog: {"fileDialog": "save"}; the continuation gets the path.
  CommandResult pick_save(const std::string& suggested, PickedPath continuation);
  // Hands a new request to the service, or runs the continuation of the
  // answer that came in.
  void poll_file_dialog(Context& ctx);

  // ---- saving ----

  // Save As: a target path saves at once; else the file dialog opens on a
  // suggested path, with the extension of `format` ("auto" keeps it).
  CommandResult save_as_format(std::optional<std::string> target, std::optional<std::string> format);
  // Saves the active document to the path (a PDF is written as a copy).
  CommandResult save_to(const std::string& path);
  // Encodes and writes the active document; unless a copy, it takes the
  // path and becomes clean. The path and the warnings, or an error text.
  std::expected<std::pair<std::string, std::vector<std::string>>, std::string> write_document(
      const std::string& path, const ExportSettings& settings, bool copy);
  // The status, notice and view updates after a document was written.
  std::pair<std::string, std::vector<std::string>> saved(const std::string& path, std::vector<std::string> warnings);

  // ---- clipboard and new documents ----

  // Brings an image copied in another program into the internal clipboard,
  // unless it is the one last exchanged and the internal clipboard holds
  // something.
  void import_os_clipboard();
  // The New document dialog's fields, on the clipboard preset when the
  // clipboard holds an image.
  base::json::Value new_document_fields();

  // ---- thumbnails and bounds (thumbnails.h) ----

  // Parameters aimed at the layer mask while it is the edit target.
  base::json::Value with_mask_target(std::string_view id, base::json::Value params) const;
  TextureHandle layer_thumb(Context& ctx, const doc::Document& document, const doc::Layer& layer);
  TextureHandle mask_thumb(Context& ctx, const doc::Document& document, doc::LayerId layer,
                           const raster::Surface& mask);
  // Whether `document` is the session's version of it (then pinned).
  bool pin_thumb_version(const doc::Document& document);
  TextureHandle store_thumb(Context& ctx, doc::LayerId layer, std::uint8_t kind, std::uint64_t key,
                            ColorImage image);
  std::optional<raster::Rect> cached_bounds(std::uint64_t key, const raster::Surface& surface);
  // The Channels panel's pictures of the active document: the composite,
  // its colour channels, its extra channels and the quick mask.
  std::vector<TextureHandle> channel_thumbs(Context& ctx);

  // ---- owned state, released in this order ----

  engine::Session session;
  state::UiState state;
  Services services;
  // Per (document, view key): what the canvas drew.
  std::map<std::pair<doc::DocId, std::uint32_t>, canvas::CanvasCache> canvas_caches;
  std::map<doc::DocId, canvas::NavigatorTexture> navigator_textures;
  monitor_status::State monitor;
  std::optional<TextureHandle> checkerboard;
  std::optional<canvas::Drag> gesture;
  canvas::ToolInput tool_input;
  // The guide being pulled from a ruler or moved with the Move tool.
  std::optional<rulers::GuideDrag> guide_drag;
  // The snapping of the pointer gesture in progress, and the marks of its
  // last snap.
  std::optional<snap_ui::ActiveSnap> active_snap;
  std::vector<engine::snap::SnapLine> snap_marks;
  std::optional<snap_ui::GuideSnapCache> guide_snap_cache;
  std::optional<control::RequestReceiver> control_rx;
  struct PendingScreenshot {
    std::uint64_t request = 0;
    std::optional<std::string> path;
    control::ReplySender reply;
  };
  std::vector<PendingScreenshot> pending_screenshots;
  struct ScreenshotDue {
    std::uint64_t request = 0;
    double due_ms = 0.0;
    std::uint32_t frames_seen = 0;
  };
  std::vector<ScreenshotDue> screenshot_schedule;
  std::vector<control::ReplySender> input_waiters;
  // The number of the next "ui.screenshot" request.
  std::uint64_t next_screenshot_id = 0;
  // The tab strip and canvas rectangles of the last frame.
  file_open::DropAreas drop_areas;
  std::deque<file_open::DroppedFile> place_queue;
  std::vector<doc::DocId> known_doc_ids;
  struct LayerThumbnail {
    // The picture key: tile fingerprint and document width.
    std::uint64_t revision = 0;
    TextureHandle texture;
    // The document version the picture was last checked against, while
    // that version is pinned in thumb_versions: an unchanged version needs
    // no walk of the tile table.
    const doc::Document* version = nullptr;
  };
  // Per (layer, kind: 0 layer, 1 mask, 2 vector mask).
  std::map<std::pair<doc::LayerId, std::uint8_t>, LayerThumbnail> layer_thumbnails;
  std::vector<std::pair<doc::DocId, std::weak_ptr<const doc::Document>>> doc_snapshots;
  // The session's version of each document the thumbnails were last asked
  // for, held so that its address names it; dropped by the view
  // synchronisation once the session has moved on.
  std::map<doc::DocId, std::shared_ptr<const doc::Document>> thumb_versions;
  // The active document's channel pictures, for the version they show (held
  // weakly, so that its address is not reused while cached).
  struct ChannelThumbnails {
    doc::DocId document;
    std::weak_ptr<const doc::Document> version;
    std::vector<TextureHandle> textures;
  };
  std::optional<ChannelThumbnails> channel_thumbnails;
  // Per bounds key: the surface's tile fingerprint and its content bounds.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::optional<raster::Rect>>> bounds_cache;
  std::map<doc::DocId, canvas::ChannelViewCache> channel_view_caches;
  filter_preview_worker::Worker filter_worker;
  // The filter preview last published for the canvas.
  std::optional<filter_dialog::FilterPreview> filter_preview;
  std::vector<Event> synthetic_input;
  gpu_canvas::Perf perf;
  // Where the rasterize prompt replays its intercepted press; empty: the
  // canvas's own tool routing.
  std::function<void(QuorvantisApp&, const canvas::ToolEvent&)> tool_router;
  // Run once by the GPU status check from the third frame on.
  std::function<void(QuorvantisApp&)> startup_action;
  // The GPU canvas while the canvas draws on the GPU; empty on the CPU path.
  std::optional<gpu_canvas::GpuCanvas> gpu_canvas;
  // The window's device while the canvas is drawn on the CPU: watched, so
  // its errors and a reset are logged and never end the process.
  std::shared_ptr<gpu::Device> window_device;
  // While set, the GPU fallback window is drawn.
  std::optional<std::string> gpu_fallback_reason;
  // Why the last canvas refresh used the CPU compositor (logged once each).
  std::optional<std::string> gpu_refresh_reason;
  prefs_ui::Runtime prefs_runtime;
  std::optional<discard_ui::Prompt> discard_prompt;
  std::optional<file_dialog::Pending> pending_file_dialog;
  std::shared_ptr<file_dialog::Wake> dialog_wake = std::make_shared<file_dialog::Wake>();
  std::optional<std::string> parked_tiff_save;

  // ---- plain values ----

  // Automation requests waiting for a job, oldest first.
  std::vector<std::pair<engine::JobId, control::ReplySender>> job_waiters;
  // The job last left running by jobs_ui::run.
  std::optional<engine::JobId> started_job;
  // Documents being opened in the background, and the one shown.
  std::vector<jobs_ui::OpenTab> opening;
  std::optional<engine::JobId> focus;
  std::vector<doc::DocId> slow_refresh_noted;
  // Of the last image this program put on the system clipboard.
  std::optional<std::uint64_t> clipboard_fingerprint;
  std::uint64_t frame_counter = 0;
  double last_input_time = 0.0;
  float frame_rate = 0.0f;
  // Written by the document area every frame.
  Rect document_area{{0.0f, 0.0f}, {800.0f, 600.0f}};
  // Where the window's bars and dock went this frame (empty when not drawn).
  struct ChromeRects {
    Rect title_bar, options_bar, status_bar, toolbar, rail, dock;
  } chrome;
  // Answers control requests; the control server's dispatcher unless a
  // test puts its own here.
  control::Dispatch control_dispatch = &control::dispatch;
  // When set, each step of logic and ui appends its name (diagnostics).
  std::vector<std::string_view>* step_log = nullptr;

  bool context_set_up = false;
  bool first_frame_done = false;
  bool synthetic_frame = false;
  bool native_window_buttons = false;
  bool frameless = false;
  bool clipboard_from_system = false;
  // Set when an import replaced the internal clipboard.
  bool clipboard_imported = false;
  // Set by a quick-pick press until the release.
  bool quick_pick = false;
  bool skip_clipboard_import = false;
  // The window was asked to close, and may close now.
  bool close_requested = false;
  bool close_confirmed = false;
  bool background_jobs = false;
  // Set by "app.quit": the window closes without asking about unsaved work.
  bool automation_quit = false;

 private:
  QuorvantisApp(engine::Session s, Services sv);
  void note(std::string_view step) {
    if (step_log) step_log->push_back(step);
  }
  std::uint32_t ui_max_frames_ = 0;
  bool ui_ms_set_ = false;
};

// The fingerprint of an image put on the system clipboard: (w << 32) + h,
// then for every 997th byte, rotate left by 5 and mix the byte in.
std::uint64_t clipboard_fingerprint_of(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> rgba);

// The canvas background for the interface preferences: the theme's canvas
// token, a fixed grey, or the custom colour (#a0a0a0 when it does not parse).
Color32 canvas_background(engine::prefs::CanvasColor choice, std::string_view custom, Color32 theme_canvas);

}  // namespace quorvantis::ui
