#pragma once
// Files coming into the window: display names, the extension rule, the
// dropped-file handle, where a drop lands, and the whole-file read that
// refuses anything but a regular file without ever blocking on a FIFO or a
// device. The opening itself belongs to the application object
// (QuorvantisApp::open_paths and its siblings).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantis/ui/geometry.h"

namespace quorvantis::ui::file_open {

using Bytes = std::vector<std::uint8_t>;

// The last component of the path when it is a normal file name (invalid
// UTF-8 replaced); otherwise (empty, "/", ending in "..") the path as given.
std::string display_name(std::string_view path);

// The lower-case text after the last "." of the path's last component;
// none without a dot, for a name whose only dot is its first character,
// and for "..".
std::optional<std::string> extension(std::string_view path);

// The text of the error for what is not a regular file.
inline constexpr std::string_view kNotRegular = "not a regular file";

// The whole file. It is opened without waiting (a FIFO with no writer does
// not hold the call) and refused with "not a regular file" unless it is
// one; open and read errors come as the system words them.
std::expected<Bytes, std::string> read_regular_file(const std::string& path);

// Whether the path names something other than a regular file or a folder
// (a FIFO, a device, a socket), without opening it.
bool is_special_file(const std::string& path);

// A file dropped on the window: a path (possibly empty), or bytes with the
// name the platform reported.
struct DroppedFile {
  std::string path;
  std::string name;
  std::shared_ptr<const Bytes> bytes;

  static DroppedFile from_path(std::string path) { return DroppedFile{std::move(path), {}, nullptr}; }
  static DroppedFile from_bytes(std::string name, Bytes bytes) {
    return DroppedFile{{}, std::move(name), std::make_shared<const Bytes>(std::move(bytes))};
  }
  // The contents: the bytes given, else the file at the path.
  std::expected<Bytes, std::string> read() const;
};

// The display name of a dropped file: its path's, else its reported name's,
// else "dropped".
std::string dropped_name(const DroppedFile& file);

// Where files dropped at a point go.
struct DropTarget {
  // Into the active document, as layers.
  struct Place {};
  // New documents moved to tab indices position, position + 1, ...
  struct Tab {
    std::size_t position = 0;
  };
  // New documents at the end.
  struct NewDocument {};
  std::variant<Place, Tab, NewDocument> value;
  bool operator==(const DropTarget& o) const;
};

// The rectangles the document area drew in the last frame.
struct DropAreas {
  std::optional<Rect> tab_strip;
  // Each tab's rectangle with its tab index, in tab order.
  std::vector<std::pair<Rect, std::size_t>> tabs;
  // The active document's canvas.
  std::optional<Rect> canvas;
};

// Where a drop at `pointer` lands, given the last frame's areas; `covered`
// tells that a window or popup above the main layer lies under the pointer.
DropTarget drop_target_at(const DropAreas& areas, std::optional<Vec2> pointer, bool covered, bool has_active_document);

}  // namespace quorvantis::ui::file_open
