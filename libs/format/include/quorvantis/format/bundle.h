#pragma once
// The ways in for the rest of the program when it saves or opens a whole
// native bundle (".qorvix", ".ambl"): a ZIP file in memory, or a folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "quorvantis/doc/document.h"
#include "quorvantis/format/errors.h"
#include "quorvantis/format/file_read.h"
#include "quorvantis/format/options.h"

namespace quorvantis::format {

// The ZIP bundle of the document, through a new writer. The caller writes
// it to disk with atomic_write.
std::expected<Bytes, FormatError> save_to_bytes(const doc::Document& doc, const SaveOptions& options);

// The ZIP bundle of the document written atomically to `path`, entries
// going to the file as they are, never assembled in memory.
std::expected<void, FormatError> save_to_path(const doc::Document& doc, const std::filesystem::path& path,
                                              const SaveOptions& options);

// A folder is loaded as a folder bundle; anything else is read whole as a
// file (Io when it cannot be) and loaded as ZIP bytes, after the temporary
// files that killed saves of it left are removed (remove_stale_temp_files).
std::expected<doc::Document, FormatError> load_path_with(const std::filesystem::path& path,
                                                         const LoadOptions& options);

std::expected<doc::Document, FormatError> load_from_bytes_with(std::span<const std::uint8_t> bytes,
                                                               const LoadOptions& options);

// Whether the bytes are a ZIP bundle of this format: a first entry named
// "manifest.json", or such an entry in the central directory. Never fails.
bool is_qorvix(std::span<const std::uint8_t> bytes);

}  // namespace quorvantis::format
