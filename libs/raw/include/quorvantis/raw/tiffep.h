#pragma once
// TIFF/EP raw files (NEF and NRW, ARW, PEF and other makers): the mosaic
// directory with the largest area, its samples (plain, Nikon compressed or
// Sony compressed), the CFA pattern and what development needs. Missing
// levels fall back to documented defaults; a CFA pattern is never guessed.
// Runs on the caller's thread; keeps nothing.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "quorvantis/raw/error.h"
#include "quorvantis/raw/sensor.h"
#include "quorvantis/raw/tiff.h"
#include "quorvantis/raw/vendor.h"

namespace quorvantis::raw::tiffep {

// For kinds Nef, Arw, Pef and TiffEp.
Result<sensor::Sensor> decode(const tiff::Tiff& file, RawKind kind, const Limits& limits);

// CFARepeatPatternDim and CFAPattern of the raw directory, else the EXIF
// CFAPattern of the first directory that has one.
std::optional<sensor::Cfa> cfa(const tiff::Tiff& file, std::span<const tiff::Entry> raw,
                               std::span<const tiff::Ifd> ifds);

// Four levels given in red, green, green, blue order placed on the cells
// (0, 0), (1, 0), (0, 1), (1, 1) of the pattern at the origin.
std::optional<std::array<float, 4>> rggb_by_position(const sensor::Cfa& cfa, std::span<const double> levels);

}  // namespace quorvantis::raw::tiffep
