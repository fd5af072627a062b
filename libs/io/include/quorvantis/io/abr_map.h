#pragma once
// .abr brush files to brush presets: which of a parsed file's legacy
// brushes, brush descriptors or bare sampled tips become presets, the
// conversion of sampled tips and patterns into gray tiles, and the mapping
// of one brush descriptor onto the brush record. What did not carry over is
// told once per file in the warnings.
//
// Runs on the caller's thread (a background job); the cancel and progress
// callables are called from it only, between items. Nothing is shared.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantis/io/error.h"
#include "quorvantis/io/psd.h"
#include "quorvantis/paint/brush.h"

namespace quorvantis::io::abr_map {

using paint::brush::BrushPreset;
using paint::brush::BrushSettings;
using paint::brush::Dynamic;
using paint::brush::MaskMode;
using paint::tile::GrayTile;
namespace descriptor = psd::descriptor;

struct AbrImport {
  std::vector<BrushPreset> presets;
  // The parser's warnings, then the notes in byte order, then the list of
  // settings without an equivalent.
  std::vector<std::string> warnings;
};

// The import's starting record: the default brush with spacing 0.25, no
// pressure control of the size and no smoothing.
BrushSettings import_defaults();

// The entry: parses the bytes through `library`, reports 0.1, then maps the
// file with its progress scaled into 0.1..1. Errors are plain texts: "not a
// readable .abr brush file: {}" with the parser's text, or "cancelled".
std::expected<AbrImport, std::string> read_abr_with(std::span<const std::uint8_t> bytes, std::string_view group,
                                                    const InterruptHooks& hooks,
                                                    const psd::Library& library = psd::built());

// Maps a parsed file. None when `cancel` answered true before an item.
std::optional<AbrImport> map_file_with(const psd::abr::AbrFile& abr, std::string_view group,
                                       base::par::FunctionRef<bool()> cancel,
                                       base::par::FunctionRef<void(float)> progress);

struct Fitted {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> samples;
};

// Shrinks a width x height tip (row by row) by box averaging so that neither
// side exceeds `max`; returned unchanged when both sides already fit.
// Samples missing from the end of the list count neither in sums nor counts.
Fitted fit(std::uint32_t width, std::uint32_t height, std::span<const float> samples, std::uint32_t max);

// A sampled tip as the brush record holds it, with the larger side of the
// tip as stored in the file (before any shrinking).
struct ConvertedTip {
  GrayTile tile;
  float size = 0.0f;
};

// The file does not hold the sampled tip a descriptor names.
struct TipMissing {
  bool operator==(const TipMissing&) const = default;
};

using TipShape = std::variant<paint::brush::Round, ConvertedTip, TipMissing>;

// The conversion state of one file.
class Mapper {
 public:
  explicit Mapper(const psd::abr::AbrFile& abr) : abr_(abr) {}

  // Coverage to 16-bit samples, shrunk to 2,500 pixels a side with a note.
  ConvertedTip tip(const psd::abr::AbrSample& sample);
  // The tip of a "Brsh" descriptor.
  TipShape tip_shape(const descriptor::Descriptor& brush);
  // A dynamics object; anything but an object gives the default dynamic.
  Dynamic dynamic(const descriptor::Value* object);
  // One brush descriptor onto the import defaults; TipMissing when the
  // file lacks its sampled tip.
  std::expected<BrushSettings, TipMissing> preset(const descriptor::Descriptor& items);

  const std::set<std::string>& notes() const { return notes_; }
  const std::set<std::string>& ignored() const { return ignored_; }
  void note(std::string text) { notes_.insert(std::move(text)); }

 private:
  void map_texture(const descriptor::Descriptor& items, BrushSettings& s);
  void map_dual_brush(const descriptor::Descriptor& dual, BrushSettings& s);
  void map_tool_options(const descriptor::Descriptor& options, BrushSettings& s);
  std::optional<GrayTile> pattern_gray(const psd::patterns::PsdPattern& pattern) const;

  const psd::abr::AbrFile& abr_;
  std::set<std::string> notes_;
  std::set<std::string> ignored_;
};

// The value identifier of the first item with `key` when it is enumerated.
std::optional<std::string> enum_value(const descriptor::Descriptor& items, std::string_view key);
// A texture or dual-brush blend mode identifier; none for anything else.
std::optional<MaskMode> mask_mode(const std::optional<std::string>& id);
// Channel `channel` of a pattern as `count` values 0..1; none for another
// depth, a missing channel or a short plane.
std::optional<std::vector<float>> pattern_tile(const psd::patterns::PsdPattern& pattern, std::size_t count,
                                               std::size_t channel);

}  // namespace quorvantis::io::abr_map
