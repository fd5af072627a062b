#pragma once
// Palette quantisation: the nearest-colour search, the palette kinds and
// fixed palettes, palette building from an image, mapping pixels onto a
// palette with dithering, and the reduction of grey samples to black and
// white. Pure functions with no state between calls; `quantize` spreads
// its non-diffusing kinds over the worker pool, everything else runs on the
// caller's thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::algo::quantize {

using Rgb8 = std::array<std::uint8_t, 3>;
using Palette = std::vector<Rgb8>;

namespace nearest {

struct Entry {
  std::size_t index = 0;  // position in the caller's palette or centre list
  std::size_t axis = 0;   // split axis of a median node
  std::array<float, 3> colour{};
};

struct Best {
  float distance = 3.4028235e38f;
  std::size_t index = 0;
};

// Reorders the entries into an implicit balanced k-d tree (leaves of at
// most 8 entries).
void partition(std::span<Entry> entries);
// Improves `best` with the entries of a tree built by `partition`; the
// lowest index wins among equally near entries. Only reads the slice.
void search(std::span<const Entry> tree, const std::array<float, 3>& query, Best& best);
// The same answer by scanning entries in palette order.
std::size_t linear(std::span<const Entry> entries, const std::array<float, 3>& query);

}  // namespace nearest

enum class PaletteKind : std::uint8_t {
  Exact = 0,
  System = 1,
  SystemWindows = 2,
  Web = 3,
  Uniform = 4,
  Perceptual = 5,
  Selective = 6,
  Adaptive = 7,
};
// Exact, case-sensitive ids with their "local…" and Mac synonyms.
std::optional<PaletteKind> palette_kind_from_id(std::string_view id);

enum class ForcedColors : std::uint8_t { None = 0, BlackWhite = 1, Primaries = 2, Web = 3 };
enum class DitherKind : std::uint8_t { None = 0, Diffusion = 1, Pattern = 2, Noise = 3 };

Palette forced_colors(ForcedColors forced);
Palette web_palette();
Palette mac_palette();
Palette windows_palette();
// A grid of n^3 colours, n = max(floor(cbrt(wanted)), 2).
Palette uniform_palette(std::size_t wanted);

// A colour and how many pixels had it.
struct Weighted {
  std::array<float, 3> colour{};
  std::uint32_t weight = 0;
};

// At most k weight-averaged box centres.
std::vector<std::array<float, 3>> median_cut(std::vector<Weighted> colours, std::size_t k);
// Moves the centres to the weighted means of the colours nearest to them.
void kmeans(std::span<const Weighted> colours, std::vector<std::array<float, 3>>& centres, int passes);

// The palette of RGBA float pixels (at most 256 colours, never empty). The
// one failure: "the image has {} colours; Exact needs 256 or fewer".
std::expected<Palette, std::string> build_palette(std::span<const std::array<float, 4>> pixels, PaletteKind kind,
                                                  std::size_t colors, ForcedColors forced);

// Maps the pixels (rows of `width`) onto the palette, repainting each mapped
// pixel with its entry, and returns one index per pixel. Pixels under half
// opacity take `transparent` when given.
std::vector<std::uint8_t> quantize(std::span<std::array<float, 4>> pixels, std::size_t width, const Palette& palette,
                                   float amount, DitherKind dither, std::optional<std::uint8_t> transparent);

enum class HalftoneShape : std::uint8_t { Round = 0, Ellipse = 1, Line = 2, Square = 3, Diamond = 4, Cross = 5 };

struct BitmapMethod {
  enum class Kind : std::uint8_t { Threshold = 0, Pattern = 1, Diffusion = 2, Halftone = 3 };
  Kind kind = Kind::Diffusion;
  float cell = 2.0f;   // halftone: pixels per screen cell
  float angle = 45.0f; // halftone: degrees
  HalftoneShape shape = HalftoneShape::Round;
};

// Every converted sample becomes 0 or 1 (grey 0 black .. 1 white).
void to_bitmap(std::span<float> samples, std::size_t width, const BitmapMethod& method);

}  // namespace quorvantis::algo::quantize
