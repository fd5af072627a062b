#include "quorvantis/cms/lutfile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "bytes.h"
#include "quorvantis/base/debug.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::cms::lutfile {

namespace {

constexpr std::size_t kLookGrid = 33;

// ---- Text helpers -----------------------------------------------------------

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

std::string trim_space(std::string_view s) {
  const auto text = base::utf8::decode(s);
  return base::utf8::encode(detail::trim_unicode_space(text));
}

// Tokens separated by Unicode white space.
std::vector<std::string> tokens(std::string_view line) {
  const auto text = base::utf8::decode(line);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && base::utf8::is_white_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !base::utf8::is_white_space(text[i])) ++i;
    if (i > start) out.push_back(base::utf8::encode(std::u32string_view(text).substr(start, i - start)));
  }
  return out;
}

// Lines split at line feeds (one carriage return before each dropped), cut
// at "#", trimmed, empty ones skipped.
std::vector<std::string> prepared_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::string trimmed = trim_space(line);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
    if (last) break;
    start = end + 1;
  }
  return out;
}

// A decimal number in the platform's syntax (with an optional leading "+").
template <class F>
std::optional<F> number(std::string_view s) {
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  F v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// An unsigned decimal integer: optional "+", digits only, no overflow.
std::optional<std::size_t> unsigned_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::size_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

template <class F>
std::vector<F> numbers_after(const std::vector<std::string>& t, std::size_t first) {
  std::vector<F> out;
  for (std::size_t i = first; i < t.size(); ++i)
    if (auto v = number<F>(t[i])) out.push_back(*v);
  return out;
}

LutResult checked(LutFile lut) {
  auto r = std::move(lut).check();
  if (!r) return std::unexpected(LutError{std::move(r.error())});
  return std::move(*r);
}

LutResult fail(std::string message) { return std::unexpected(LutError{std::move(message)}); }

bool ends_with_ascii_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// ---- Looks ------------------------------------------------------------------

float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
float luma(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

Rgb warm(Rgb c) { return {0.92f * c[0] + 0.08f, 0.97f * c[1] + 0.02f, 0.85f * c[2]}; }
Rgb cool(Rgb c) { return {0.86f * c[0], 0.97f * c[1] + 0.01f, 0.9f * c[2] + 0.1f}; }
Rgb teal_orange(Rgb c) {
  const float l = luma(c);
  const float f = smooth(clamp01(l));
  auto base = [&](float v) { return 0.75f * v + 0.3f * (smooth(clamp01(v)) - v); };
  return {base(c[0]) + 0.25f * std::min(1.1f * l * f, 1.0f),
          base(c[1]) + 0.25f * std::min(1.1f * l * (0.5f * (1.0f - f) + 0.62f * f), 1.0f),
          base(c[2]) + 0.25f * std::min(1.1f * l * (0.3f * f + 0.55f * (1.0f - f)), 1.0f)};
}
Rgb bleach_bypass(Rgb c) {
  const float l = luma(c);
  auto one = [&](float v) { return 0.5f * smooth(clamp01(l)) + 0.5f * (0.55f * l + 0.45f * v); };
  return {one(c[0]), one(c[1]), one(c[2])};
}
Rgb faded_film(Rgb c) {
  const float e = 0.2f * luma(c);
  return {0.84f * (0.8f * c[0] + e) + 0.08f + 0.02f, 0.96f * (0.84f * (0.8f * c[1] + e) + 0.08f) + 0.02f,
          0.88f * (0.84f * (0.8f * c[2] + e) + 0.08f) + 0.02f};
}
Rgb day_for_night(Rgb c) {
  const float l = luma(c);
  return {0.35f * l, 0.05f * c[1] + 0.45f * l, 0.15f * c[2] + 0.65f * l};
}
Rgb mono_contrast(Rgb c) {
  const float v = smooth(clamp01(smooth(clamp01(luma(c)))));
  return {v, v, v};
}
Rgb cross_process(Rgb c) { return {1.05f * smooth(clamp01(c[0])), 1.1f * c[1] - 0.03f, 0.7f * c[2] + 0.15f}; }

constexpr Look kLooks[] = {
    {"warm", "Warm Filter", warm},
    {"cool", "Cool Filter", cool},
    {"tealOrange", "Teal & Orange", teal_orange},
    {"bleachBypass", "Bleach Bypass", bleach_bypass},
    {"fadedFilm", "Faded Film", faded_film},
    {"dayForNight", "Day for Night", day_for_night},
    {"monoContrast", "Mono High Contrast", mono_contrast},
    {"crossProcess", "Cross Process", cross_process},
};

// Samples a function on the 33-point grid, blue outermost, red fastest.
template <class F>
std::vector<float> sample33(F&& f) {
  std::vector<float> data;
  data.reserve(kLookGrid * kLookGrid * kLookGrid * 3);
  for (std::size_t b = 0; b < kLookGrid; ++b)
    for (std::size_t g = 0; g < kLookGrid; ++g)
      for (std::size_t r = 0; r < kLookGrid; ++r) {
        const Rgb out = f(Rgb{static_cast<float>(r) / 32.0f, static_cast<float>(g) / 32.0f, static_cast<float>(b) / 32.0f});
        data.insert(data.end(), out.begin(), out.end());
      }
  return data;
}

}  // namespace

// ---- Validation and the identity --------------------------------------------

std::expected<LutFile, std::string> LutFile::check() && {
  if (size < 2 || size > 129) return std::unexpected(fmt::format("unsupported LUT size {}", size));
  const std::size_t cube = size * size * size;
  if (data.size() != cube * 3) return std::unexpected(fmt::format("expected {} entries, found {}", cube, data.size() / 3));
  if (!std::all_of(data.begin(), data.end(), [](float v) { return std::isfinite(v); }))
    return std::unexpected(std::string("non-finite LUT value"));
  return std::move(*this);
}

LutFile LutFile::identity(std::size_t n) {
  LutFile lut;
  lut.title = "Identity";
  lut.size = n;
  const float d = static_cast<float>(std::max<std::size_t>(n, 2) - 1);
  lut.data.reserve(n * n * n * 3);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t v : {i, j, k}) lut.data.push_back(std::min(static_cast<float>(v) / d, 1.0f));
  return lut;
}

// ---- Line and element rules -------------------------------------------------

std::expected<Rgb, std::string> domain_line(std::string_view line) {
  const auto t = tokens(line);
  const auto v = numbers_after<float>(t, 1);
  if (v.size() != 3) return std::unexpected(fmt::format("bad line `{}`", line));
  return Rgb{v[0], v[1], v[2]};
}

std::optional<std::string> element_text(std::string_view text, std::string_view name) {
  const std::string open = fmt::format("<{}>", name), close = fmt::format("</{}>", name);
  const auto a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const auto start = a + open.size();
  const auto b = text.find(close, start);
  if (b == std::string_view::npos) return std::nullopt;
  const std::string inner = trim_space(text.substr(start, b - start));
  return trim_space(trim_quotes(inner));
}

// ---- Readers ------------------------------------------------------------------

LutResult parse(std::string_view file_name, std::span<const std::uint8_t> bytes) {
  const std::string text = base::utf8::encode(base::utf8::decode(bytes));
  if (ends_with_ascii_nocase(file_name, ".3dl")) return parse_3dl(text);
  if (ends_with_ascii_nocase(file_name, ".look")) return parse_look(text);
  const auto code_points = base::utf8::decode(bytes);
  const auto first = std::find_if_not(code_points.begin(), code_points.end(), base::utf8::is_white_space);
  if (first != code_points.end() && *first == U'<') return parse_look(text);
  return parse_cube(text);
}

LutResult parse_cube(std::string_view text) {
  std::string title;
  Rgb lo{0.0f, 0.0f, 0.0f}, hi{1.0f, 1.0f, 1.0f};
  std::size_t size3 = 0, size1 = 0;
  std::vector<float> rows;
  for (const std::string& line : prepared_lines(text)) {
    const auto t = tokens(line);
    const std::string& key = t[0];
    if (key == "TITLE") {
      title = std::string(trim_quotes(trim_space(std::string_view(line).substr(5))));
    } else if (key == "DOMAIN_MIN" || key == "DOMAIN_MAX") {
      auto v = domain_line(line);
      if (!v) return fail(std::move(v.error()));
      (key == "DOMAIN_MIN" ? lo : hi) = *v;
    } else if (key == "LUT_3D_SIZE" || key == "LUT_1D_SIZE") {
      const auto n = t.size() > 1 ? unsigned_number(t[1]) : std::nullopt;
      if (!n) return fail(fmt::format("bad {}", key));
      (key == "LUT_3D_SIZE" ? size3 : size1) = *n;
    } else if (key == "LUT_3D_INPUT_RANGE" || key == "LUT_1D_INPUT_RANGE") {
      const auto v = numbers_after<float>(t, 1);
      if (v.size() == 2) {
        lo = {v[0], v[0], v[0]};
        hi = {v[1], v[1], v[1]};
      }
    } else if ((key[0] >= '0' && key[0] <= '9') || key[0] == '+' || key[0] == '-' || key[0] == '.') {
      const auto first = number<float>(key);
      if (!first) return fail(fmt::format("bad number in `{}`", line));
      auto v = numbers_after<float>(t, 1);
      if (v.size() != 2) return fail(fmt::format("bad data line `{}`", line));
      rows.insert(rows.end(), {*first, v[0], v[1]});
    }
  }

  bool valid = true;
  for (int c = 0; c < 3; ++c)
    if (!std::isfinite(lo[c]) || !std::isfinite(hi[c]) || !(lo[c] < hi[c])) valid = false;
  if (valid && size3 != 0) return checked(LutFile{title, std::move(rows), size3, lo, hi});
  if (valid && size1 >= 2) {
    if (size1 > std::numeric_limits<std::size_t>::max() / 3) return fail(fmt::format("unsupported 1D LUT size {}", size1));
    if (rows.size() == size1 * 3) {
      const float last = static_cast<float>(size1 - 1);
      auto curve = [&](const Rgb& in) {
        Rgb out{};
        for (int c = 0; c < 3; ++c) {
          float p = (in[c] - lo[c]) / (hi[c] - lo[c]);
          p = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f);
          const float pos = p * last;
          const std::size_t i0 = std::min(base::sat_cast<std::size_t>(pos), size1 - 2);
          const float f = pos - static_cast<float>(i0);
          const float v = rows[i0 * 3 + c] * (1.0f - f) + rows[(i0 + 1) * 3 + c] * f;
          out[c] = std::clamp(v, 0.0f, 1.0f);
        }
        return out;
      };
      return checked(LutFile{title, sample33(curve), kLookGrid, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}});
    }
  }
  if (!valid && (size3 != 0 || size1 >= 2))
    return fail(fmt::format("DOMAIN_MIN {} must lie below DOMAIN_MAX {}", base::debug_text(lo), base::debug_text(hi)));
  return fail("no LUT_3D_SIZE in .cube file");
}

LutResult parse_3dl(std::string_view text) {
  std::vector<std::array<double, 3>> rows;
  for (const std::string& line : prepared_lines(text)) {
    const char c = line[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) continue;
    const auto v = numbers_after<double>(tokens(line), 0);
    if (v.size() == 3) rows.push_back({v[0], v[1], v[2]});
  }
  const std::size_t count = rows.size();
  const auto n = static_cast<std::size_t>(std::llround(std::cbrt(static_cast<double>(count))));
  if (n <= 1 || n * n * n != count) return fail(fmt::format("{} rows is not a cube", count));
  double top = 0.0;
  for (const auto& r : rows)
    for (double v : r)
      if (v > top) top = v;  // a NaN never compares greater
  double scale = top;
  for (double s : {1.0, 1023.0, 4095.0, 16383.0, 65535.0})
    if (top <= s) {
      scale = s;
      break;
    }
  LutFile lut;
  lut.size = n;
  lut.data.resize(count * 3);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t r = k / (n * n), g = (k / n) % n, b = k % n;
    const std::size_t at = ((b * n + g) * n + r) * 3;
    for (std::size_t c = 0; c < 3; ++c) lut.data[at + c] = static_cast<float>(rows[k][c] / scale);
  }
  return checked(std::move(lut));
}

LutResult parse_look(std::string_view text) {
  const auto size_text = element_text(text, "size");
  const auto size = size_text ? unsigned_number(*size_text) : std::nullopt;
  if (!size) return fail("no <size> in .look");
  if (*size < 2 || *size > 129) return fail(fmt::format("unsupported LUT size {}", *size));
  const auto hex = element_text(text, "data");
  if (!hex) return fail("no <data> in .look");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex->size() / 2);
  int high = -1;
  for (char ch : *hex) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else continue;
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  std::vector<float> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t u = std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
                            std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
    values[i] = std::bit_cast<float>(u);
  }
  const std::size_t cube = *size * *size * *size;
  if (values.size() == cube * 4) {
    std::vector<float> rgb;
    rgb.reserve(cube * 3);
    for (std::size_t i = 0; i < cube; ++i) rgb.insert(rgb.end(), values.begin() + 4 * i, values.begin() + 4 * i + 3);
    values = std::move(rgb);
  }
  return checked(LutFile{element_text(text, "title").value_or(""), std::move(values), *size, {0, 0, 0}, {1, 1, 1}});
}

// ---- Writer and built-in looks ----------------------------------------------

std::string write_cube(const LutFile& lut) {
  std::string out;
  if (!lut.title.empty()) {
    std::string title = lut.title;
    std::replace(title.begin(), title.end(), '"', '\'');
    // A line break would end the title line and turn the rest into lines of
    // the file: the table would no longer read back.
    std::replace(title.begin(), title.end(), '\n', ' ');
    std::replace(title.begin(), title.end(), '\r', ' ');
    out += fmt::format("TITLE \"{}\"\n", title);
  }
  out += fmt::format("LUT_3D_SIZE {}\n", lut.size);
  for (std::size_t i = 0; i + 2 < lut.data.size(); i += 3)
    out += fmt::format("{:.6f} {:.6f} {:.6f}\n", lut.data[i], lut.data[i + 1], lut.data[i + 2]);
  return out;
}

std::span<const Look> looks() { return kLooks; }

std::optional<LutFile> builtin(std::string_view id) {
  for (const Look& look : kLooks) {
    if (look.id != id) continue;
    auto data = sample33([&](const Rgb& in) {
      Rgb out = look.apply(in);
      for (float& v : out) v = clamp01(v);
      return out;
    });
    return LutFile{std::string(look.title), std::move(data), kLookGrid, {0, 0, 0}, {1, 1, 1}};
  }
  return std::nullopt;
}

}  // namespace quorvantis::cms::lutfile
