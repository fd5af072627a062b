#include "quorvantis/doc/text.h"

#include <limits>

#include "quorvantis/base/json.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::doc {
namespace {

// Step A of run normalisation, shared by character and paragraph runs.
template <class Run, class Style>
std::vector<Run> normalise(std::string_view text, const std::vector<Run>& stored, const Style& fallback) {
  const std::uint64_t total = text.size();
  if (total == 0) return {Run{0, stored.empty() ? fallback : stored.front().style}};
  std::vector<Run> out;
  std::uint64_t p = 0;
  for (const Run& r : stored) {
    if (p >= total) break;
    std::uint64_t e = r.len > std::numeric_limits<std::uint64_t>::max() - p ? std::numeric_limits<std::uint64_t>::max()
                                                                            : p + r.len;
    if (e > total) e = total;
    // A boundary inside a multi-byte character moves to its end.
    while (e < total && base::utf8::is_continuation(static_cast<unsigned char>(text[e]))) ++e;
    if (e == p) continue;
    out.push_back(Run{e - p, r.style});
    p = e;
  }
  if (p < total) {
    if (!out.empty())
      out.back().len += total - p;
    else
      out.push_back(Run{total, fallback});
  }
  return out;
}

template <class T>
std::expected<JsonValue, base::json::NonFinite> boxed(const T& record) {
  auto v = base::json::to_value(record);
  if (!v) return std::unexpected(std::move(v.error()));
  return JsonValue(std::move(*v));
}

}  // namespace

std::vector<text::TextRun> TextLayer::char_runs() const {
  return normalise(text, runs, text::base_char_style(font_family, size_pt, color));
}

std::vector<text::ParagraphRun> TextLayer::paragraph_runs() const {
  return normalise(text, paragraphs, text::ParagraphStyle{});
}

void TextLayer::sync_summary() {
  if (runs.empty()) return;
  const text::CharStyle& first = runs.front().style;
  font_family = first.font_family;
  color = first.color;
  size_pt = first.size_pt;
}

namespace text {

CharStyle base_char_style(std::string family, float size_pt, const color::Color& color) {
  CharStyle s;
  s.font_family = std::move(family);
  s.size_pt = size_pt;
  s.color = color;
  return s;
}

std::expected<JsonValue, base::json::NonFinite> to_json_value(const CharStyle& style) {
  return boxed(style);
}

std::expected<JsonValue, base::json::NonFinite> to_json_value(const ParagraphStyle& style) {
  return boxed(style);
}

std::expected<JsonValue, base::json::NonFinite> warp_json_value(const std::optional<TextWarp>& warp) {
  return boxed(warp);
}

}  // namespace text
}  // namespace quorvantis::doc

QV_DOC_TEXT_JSON(QV_JSON_INSTANCE)
