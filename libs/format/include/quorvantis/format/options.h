#pragma once
// What a native save and load are given: the preview images stored beside
// the document and the limits a load enforces; the file extensions of the
// format.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvantis::format {

// 8-bit RGBA pixels, rows top to bottom without gaps; `pixels` must hold
// width x height x 4 bytes.
struct Rgba8Image {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Rgba8Image&) const = default;
};

struct SaveOptions {
  std::optional<Rgba8Image> thumbnail;  // stored as "thumb.png"
  std::optional<Rgba8Image> composite;  // stored as "composite/preview.png"
};

// The defaults are the values every caller uses.
struct LoadOptions {
  std::uint64_t max_manifest_bytes = 268'435'456;  // largest "manifest.json"
  std::uint64_t max_blob_bytes = 1'073'741'824;    // largest decompressed blob
  std::uint64_t max_total_bytes = 17'179'869'184;  // all bytes one load decompresses
  bool keep_ids = true;                            // keep stored document and layer ids
};

// True for "qorvix" and "ambl" (the extension without its dot), ASCII
// letters in any case; nothing else is folded or trimmed.
bool is_native_extension(std::string_view ext);

}  // namespace quorvantis::format
