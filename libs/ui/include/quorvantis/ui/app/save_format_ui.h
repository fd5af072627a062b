#pragma once
// The Save As format table and the TIFF save step, in the least form the
// saving flow needs until the document and file dialogs land: a format
// record per extension (a copy flag for PDF only), the extension swap, and
// a TIFF save that writes at once because no TIFF Options dialog exists yet.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvantis/ui/app/fwd.h"

namespace quorvantis::ui::save_format_ui {

struct SaveFormat {
  // The extension written (lower case, without the dot).
  std::string_view extension;
  // Saving writes a copy: the document keeps its own path and state.
  bool copy = false;
  bool operator==(const SaveFormat&) const = default;
};

// The record for an extension or format name in any case (ambl, psd, psb,
// pdf, tif/tiff, png, jpg/jpeg, webp, gif, bmp, tga, exr); none otherwise.
std::optional<SaveFormat> format_for(std::string_view extension);

// The path with its file name's extension replaced, or added when it has
// none (a leading dot of the name is not an extension).
std::string with_extension(std::string_view path, std::string_view extension);

// Whether a file at this path is saved back to as it is: the native
// extensions, PSD, PSB and the flat formats the codecs can write.
bool keeps_path(std::string_view path);

}  // namespace quorvantis::ui::save_format_ui

namespace quorvantis::ui::tiff_options_ui {

// Extension tif or tiff of the last path segment, any case.
bool is_tiff_path(std::string_view path);
// Writes the TIFF save now (the options dialog that would hold it does not
// exist yet): nothing, or the write's error text.
std::expected<void, std::string> park(QuorvantisApp& app, const std::string& path);

}  // namespace quorvantis::ui::tiff_options_ui
