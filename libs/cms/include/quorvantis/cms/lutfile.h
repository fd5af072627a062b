#pragma once
// Three-dimensional colour lookup tables for the Color Lookup adjustment:
// the .cube, .3dl and .look readers, the .cube writer and eight built-in
// looks. Readers take text (never files); every table they return has passed
// LutFile::check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvantis::cms::lutfile {

using Rgb = std::array<float, 3>;

struct LutFile {
  std::string title;
  std::vector<float> data;  // RGB output triples, red index fastest, then green, then blue
  std::size_t size = 0;     // points per axis
  Rgb domain_min{0.0f, 0.0f, 0.0f};
  Rgb domain_max{1.0f, 1.0f, 1.0f};

  // The table when usable: 2..129 points per axis ("unsupported LUT size
  // {}"), exactly size^3 triples ("expected {} entries, found {}") and only
  // finite values ("non-finite LUT value").
  std::expected<LutFile, std::string> check() &&;

  // Each node holds its own coordinates (index / (n - 1), at most 1),
  // titled "Identity"; n = 1 holds the single point (0, 0, 0).
  static LutFile identity(std::size_t n);

  bool operator==(const LutFile&) const = default;
};

// A reader's failure; the message reaches the user as it stands.
struct LutError {
  std::string message;
  bool operator==(const LutError&) const = default;
};

using LutResult = std::expected<LutFile, LutError>;

// Chooses the reader by the name's ending (".3dl", ".look", ASCII case
// ignored), else by the text: ".look" when it starts with "<", else ".cube".
// Invalid UTF-8 is replaced, not refused.
LutResult parse(std::string_view file_name, std::span<const std::uint8_t> bytes);
LutResult parse_cube(std::string_view text);
LutResult parse_3dl(std::string_view text);
LutResult parse_look(std::string_view text);

// TITLE (when not empty, its double quotes turned into single quotes and
// its line breaks into spaces), LUT_3D_SIZE and one line per triple with six
// decimals. The domain is not written.
std::string write_cube(const LutFile& lut);

// One of the eight built-in looks sampled at 33 points per axis, outputs
// clamped to 0..1; none for an unknown id (ids are case-sensitive).
std::optional<LutFile> builtin(std::string_view id);

// A built-in look: its id, title and colour function (single precision).
struct Look {
  std::string_view id;
  std::string_view title;
  Rgb (*apply)(Rgb);
};
std::span<const Look> looks();

// The three numbers of a "DOMAIN_MIN" or "DOMAIN_MAX" line (the tokens after
// the keyword that read as numbers); any other count fails with "bad line
// `{}`" naming the whole line.
std::expected<Rgb, std::string> domain_line(std::string_view line);
// The text between the first "<name>" and the first "</name>" after it,
// trimmed of white space, of double quotes at both ends and of white space
// again; none when a marker is missing.
std::optional<std::string> element_text(std::string_view text, std::string_view name);

}  // namespace quorvantis::cms::lutfile
