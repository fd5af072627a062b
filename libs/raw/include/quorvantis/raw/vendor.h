#pragma once
// Small readers of vendor structure that identification and the preview
// finder share: the Sony test for files without a CFA directory and the
// Olympus maker-note sub-directories. Tolerant like the container reader:
// anything missing or out of range reads as absent.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quorvantis/raw/tiff.h"

namespace quorvantis::raw {

namespace tiffep {
// A Sony file that carries tag 28672 in some directory and a Make starting
// "SONY" (any case) in another or the same.
bool is_sony_non_cfa(std::span<const std::uint8_t> bytes, std::span<const tiff::Ifd> ifds);
}  // namespace tiffep

namespace orf {
struct MakerSubIfd {
  tiff::Ifd ifd;
  tiff::Tiff view;     // the maker-note view (new layout) or the file view (old)
  std::uint64_t base;  // add to positions in `ifd` for file positions
};
// The sub-directory that maker-note tag `tag` points to, in either Olympus
// maker-note layout ("OLYMPUS\0" with its own byte order, or "OLYMP\0").
std::optional<MakerSubIfd> maker_subifd(const tiff::Tiff& file, std::span<const tiff::Ifd> ifds, std::uint16_t tag);
// (file position, length) of the camera-settings preview.
std::optional<std::pair<std::uint64_t, std::uint64_t>> preview_range(const tiff::Tiff& file);
}  // namespace orf

}  // namespace quorvantis::raw
