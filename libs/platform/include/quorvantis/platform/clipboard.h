#pragma once
// The system clipboard's images and file lists, through the clipboard
// programs of the desktop: xclip on X11, wl-paste and wl-copy on Wayland
// (text stays with the window toolkit). Images travel as PNG.
//
// Reading a file list never touches anything but regular files, opened
// without waiting, and checks each file's size against the memory the
// machine can give before reading it: another program decides what the
// list names (a FIFO would block the interface for ever, a sparse file of a
// terabyte would exhaust memory).
//
// Thread rule: `Clipboard` is used from the UI thread only; its busy flag
// turns a re-entrant call into a refusal.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/platform/process.h"
#include "quorvantis/ui/app/services.h"

namespace quorvantis::platform::clipboard {

enum class Tool : std::uint8_t { Xclip = 0, WlClipboard = 1 };

// wl-clipboard when a Wayland display is set and wl-paste is found, else xclip.
Tool pick_tool(ProcessRunner& runner);

// The local paths of a text/uri-list: comment lines and URIs other than
// file: ones are left out, percent escapes decoded, trailing carriage
// returns dropped.
std::vector<std::string> paths_from_uri_list(std::string_view text);

// The first entry of `paths` that is a readable image file, as 8-bit RGBA:
// the format is detected from the first 256 bytes, a TGA only counts when
// its extension says TGA too; entries that are not regular files, too
// large for the memory available, unreadable or undecodable are skipped.
std::optional<ui::ClipboardImage> image_from_files(std::span<const std::string> paths);

class Clipboard {
 public:
  Clipboard(std::shared_ptr<ProcessRunner> runner, Tool tool) : runner_(std::move(runner)), tool_(tool) {}

  // The image of a copied file list, else the clipboard's own PNG image;
  // none while busy or when the clipboard holds neither.
  std::optional<ui::ClipboardImage> get_image();
  // Puts the image on the clipboard as PNG.
  ui::TextResult set_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

 private:
  std::optional<std::vector<std::string>> targets();
  std::optional<Bytes> read_target(std::string_view type);

  std::shared_ptr<ProcessRunner> runner_;
  Tool tool_;
  bool busy_ = false;
};

}  // namespace quorvantis::platform::clipboard
