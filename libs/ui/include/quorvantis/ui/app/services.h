#pragma once
// The platform services the application entry hands to the application
// object: file import and export, file dialogs, the system clipboard, files
// delivered or dropped by the system, preferences and autosave recovery,
// automation checks. Every member is optional; an absent one means the
// platform lacks the facility and the interface skips or disables what
// needs it. Callbacks run on the UI thread unless a member says otherwise.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantis/base/json_fwd.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/engine/open.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/geometry.h"

namespace quorvantis::ui {

namespace native_menu {
struct NativeMenu;
}

using Bytes = std::vector<std::uint8_t>;

// Export options chosen in the interface.
struct ExportSettings {
  std::optional<std::uint8_t> jpeg_quality;
  bool lossless = true;
  std::optional<std::uint8_t> webp_quality;
  bool single_layer = true;
  bool keep_metadata = true;
};

// An encoded document and what the encoding could not keep.
struct ExportResult {
  Bytes bytes;
  std::vector<std::string> warnings;
};

// What a native file dialog is asked for.
struct FileDialogRequest {
  struct Open {
    bool multiple = false;
  };
  struct Save {
    std::string suggested;
  };
  std::variant<Open, Save> value;
};

// The chosen paths of an Open dialog, or the chosen path of a Save dialog.
struct FileDialogAnswer {
  std::variant<std::vector<std::string>, std::string> value;
};

namespace detail {
struct FileDialogSlot;
}

// The handle a file dialog answers through, from any thread; dropping it
// unsent counts as a closed channel.
class FileDialogReply {
 public:
  explicit FileDialogReply(std::shared_ptr<detail::FileDialogSlot> slot) : slot_(std::move(slot)) {}
  FileDialogReply(FileDialogReply&&) noexcept = default;
  FileDialogReply& operator=(FileDialogReply&&) noexcept;
  ~FileDialogReply();
  // Sends the answer (none: cancelled) and wakes the interface.
  void send(std::optional<FileDialogAnswer> answer) &&;

 private:
  std::shared_ptr<detail::FileDialogSlot> slot_;
};

// The interface's end of a file dialog.
class FileDialogReceiver {
 public:
  explicit FileDialogReceiver(std::shared_ptr<detail::FileDialogSlot> slot) : slot_(std::move(slot)) {}
  struct Waiting {};
  struct Closed {};
  // The answer (none: cancelled) once sent; Closed when the reply handle
  // went without sending.
  std::variant<Waiting, Closed, std::optional<FileDialogAnswer>> poll();

 private:
  std::shared_ptr<detail::FileDialogSlot> slot_;
};

// A reply handle and its receiver; `wake` is called after a send (a repaint
// request of the window).
std::pair<FileDialogReply, FileDialogReceiver> file_dialog_channel(std::function<void()> wake);

// One document recovered from autosave.
struct Recovered {
  doc::Document document;
  std::string key;
  std::optional<std::string> path;
};

// One finished autosave: the document, the revision written, the outcome.
struct AutosaveDone {
  doc::DocId document;
  std::uint64_t revision = 0;
  std::expected<void, std::string> result;
};

// Something the operating system asks of the program.
struct OsEvent {
  struct Quit {};
  struct Open {
    std::vector<std::string> paths;
  };
  std::variant<Quit, Open> value;
};

// Files the platform delivers as contents, filled from its own threads.
struct DeliveredFiles {
  std::mutex mutex;
  std::vector<std::pair<std::string, Bytes>> files;
};

// An image on or for the system clipboard: RGBA rows top to bottom.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};

using TextResult = std::expected<void, std::string>;

struct Services {
  // The native menu bar.
  std::shared_ptr<native_menu::NativeMenu> native_menu;
  // Whether an automation-driven command may run: nothing, or the refusal.
  std::function<TextResult(std::string_view id, const base::json::Value& params)> authorize_command;
  // Installed as the session's authorisation hook while automation-driven
  // commands run.
  engine::Authorize desktop_step_hook;
  std::shared_ptr<DeliveredFiles> delivered_files;
  // The operating system's requests since the last call.
  std::function<std::vector<OsEvent>()> os_events;
  // Where files were dropped, in window points.
  std::function<std::optional<Vec2>()> drop_position;
  std::function<TextResult(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba)>
      clipboard_set_image;
  std::function<std::optional<ClipboardImage>()> clipboard_get_image;
  // Decodes a file's bytes into a document with its warnings.
  std::function<std::expected<io::ImportResult, std::string>(std::string_view name,
                                                                 std::span<const std::uint8_t> bytes)>
      import_bytes;
  // Encodes a document for a path (the extension picks the format); writes nothing.
  std::function<std::expected<ExportResult, std::string>(const doc::Document& document, std::string_view path,
                                                         const ExportSettings& settings)>
      export_document;
  // Shows a file dialog; answers later through the reply, from any thread.
  std::function<void(FileDialogRequest request, FileDialogReply reply)> file_dialog;
  // Replaces a file atomically.
  std::function<TextResult(std::string_view path, std::span<const std::uint8_t> bytes)> write_file;
  // Writes a native bundle straight to its file, replaced atomically; when
  // empty, native saves go through export_document and write_file.
  std::function<TextResult(const doc::Document& document, std::string_view path)> save_native_file;
  std::function<std::expected<std::pair<std::string, Bytes>, std::string>(std::string_view path)> automation_read;
  std::function<TextResult(std::string_view path, std::span<const std::uint8_t> bytes)> automation_write;
  // Writes a native bundle straight to its file in the automation write
  // folder; when empty, such saves go through export_document and
  // automation_write.
  std::function<TextResult(const doc::Document& document, std::string_view path)> automation_save_native;
  std::function<std::expected<Bytes, std::string>(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba)>
      encode_png;
  std::function<TextResult(std::string_view url)> open_url;
  // The text of the preferences file; none when absent or unreadable.
  std::function<std::optional<std::string>()> read_prefs;
  std::function<TextResult(std::string_view text)> write_prefs;
  std::function<TextResult(std::shared_ptr<const doc::Document> document, std::uint64_t revision,
                           std::optional<std::string> path)>
      recovery_autosave;
  std::function<std::vector<AutosaveDone>()> recovery_take_completed;
  std::function<void(doc::DocId document)> recovery_discard;
  std::function<std::vector<Recovered>()> recovery_recover_all;
  std::function<void(doc::DocId document, std::string_view key)> recovery_adopt;
  std::function<TextResult(std::string_view path, std::string_view text)> append_text;
  // Ends the program through the platform once the current event has been
  // handled; the close guard calls it instead of closing the window.
  std::function<void()> terminate_later;
  // Native file drops are unavailable (a Wayland desktop), and the command
  // that restarts the program where they work.
  bool file_drops_unavailable = false;
  std::optional<std::string> xwayland_command;
};

}  // namespace quorvantis::ui
