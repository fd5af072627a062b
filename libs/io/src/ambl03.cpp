// Legacy 0.3 projects: document.json and the layer PNGs of the archive
// rebuilt as text, image and shape layers.

#include "quorvantis/io/ambl03.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "quorvantis/base/json.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/base/utf8.h"
#include "quorvantis/codecs/decode.h"
#include "quorvantis/format/zip.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/io/routes.h"
#include "quorvantis/vector/render.h"
#include "quorvantis/vector/shapes.h"

namespace quorvantis::io::ambl03 {
namespace {

using base::json::Value;
using color::blend::BlendMode;

constexpr std::uint64_t kJsonLimit = 64ull << 20;
constexpr std::uint64_t kEntryLimit = 1ull << 30;
constexpr std::uint64_t kMaxSide = 60'000;
constexpr std::string_view kDefaultFont = "Bricolage Grotesque";
const color::PixelFormat kLayerFormat{color::ColorMode::Rgb, color::SampleType::U8, true};

IoError project_error(std::string_view what) {
  return IoError::unsupported(fmt::format("Ambrelune 0.3 project: {}", what));
}

// ---- lenient key readers ----

const Value* key(const Value& o, std::string_view k) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(std::string(k));
  return it == o.end() ? nullptr : &*it;
}

double number(const Value& o, std::string_view k, double fallback) {
  const Value* v = key(o, k);
  if (!v || !v->is_number()) return fallback;
  const double d = v->get<double>();
  return std::isfinite(d) ? d : fallback;
}

bool flag(const Value& o, std::string_view k, bool fallback) {
  const Value* v = key(o, k);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::optional<std::string> text(const Value& o, std::string_view k) {
  const Value* v = key(o, k);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<color::Color> colour(const Value& o, std::string_view k) {
  auto t = text(o, k);
  return t ? hex_color(*t) : std::nullopt;
}

std::int32_t rounded(double v) { return base::sat_cast<std::int32_t>(std::round(v)); }

std::optional<std::uint32_t> canvas_side(const Value& root, std::string_view k) {
  const Value* v = key(root, k);
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  const std::uint64_t n = v->get<std::uint64_t>();
  if (n == 0 || n > kMaxSide) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

BlendMode blend_of(const std::optional<std::string>& name) {
  static constexpr std::pair<std::string_view, BlendMode> kModes[] = {
      {"multiply", BlendMode::Multiply},     {"colorburn", BlendMode::ColorBurn}, {"darken", BlendMode::Darken},
      {"lighten", BlendMode::Lighten},       {"screen", BlendMode::Screen},       {"colordodge", BlendMode::ColorDodge},
      {"plus", BlendMode::LinearDodge},      {"overlay", BlendMode::Overlay},     {"softlight", BlendMode::SoftLight},
      {"hardlight", BlendMode::HardLight},   {"difference", BlendMode::Difference}, {"exclusion", BlendMode::Exclusion},
      {"subtract", BlendMode::Subtract},     {"divide", BlendMode::Divide},       {"hue", BlendMode::Hue},
      {"saturation", BlendMode::Saturation}, {"color", BlendMode::Color},         {"luminosity", BlendMode::Luminosity}};
  if (name)
    for (const auto& [n, mode] : kModes)
      if (*name == n) return mode;
  return BlendMode::Normal;
}

std::string_view working_profile(const std::optional<std::string>& working) {
  if (working == "p3") return "display-p3";
  if (working == "adobergb") return "adobe-rgb-compat";
  return "srgb";
}

std::vector<float> guide_list(const Value& guides, std::string_view k) {
  std::vector<float> out;
  const Value* list = key(guides, k);
  if (!list || !list->is_array()) return out;
  for (const Value& v : *list)
    if (v.is_number() && std::isfinite(v.get<double>())) out.push_back(static_cast<float>(v.get<double>()));
  return out;
}

// Bytes read and pixels decoded during one import, against the memory that
// was available when it started.
class Budget {
 public:
  Budget() : left_(base::available_memory()) {}
  std::uint64_t left() const { return left_; }
  void spend(std::uint64_t bytes) { left_ -= std::min(left_, bytes); }

 private:
  std::uint64_t left_;
};

// An entry of the archive read within the budget.
std::expected<format::Bytes, IoError> read_entry(const format::zip::ZipReader& zip, const std::string& entry,
                                                 Budget& budget) {
  auto bytes = zip.read_by_name(entry, std::min(kEntryLimit, budget.left()));
  if (!bytes) return std::unexpected(IoError::native(std::move(bytes.error())));
  budget.spend(bytes->size());
  return std::move(*bytes);
}

std::expected<Decoded, IoError> decode_within(std::span<const std::uint8_t> bytes, codecs::ChannelLayout layout,
                                              Budget& budget) {
  auto decoded = decode_png(bytes, layout, budget.left());
  if (decoded) budget.spend(decoded->samples.size());
  return decoded;
}

// The decoded samples written with their top-left corner at (x0, y0).
void write_at(raster::Surface& surface, const Decoded& d, std::int32_t x0, std::int32_t y0) {
  if (d.width == 0 || d.height == 0) return;
  const geom::Rect at{x0, y0, base::sat_add(x0, base::sat_cast<std::int32_t>(double(d.width))),
                      base::sat_add(y0, base::sat_cast<std::int32_t>(double(d.height)))};
  // A rectangle cut short at the edge of the coordinate range cannot take the samples.
  if (std::uint64_t(at.width()) == d.width && std::uint64_t(at.height()) == d.height)
    surface.write_interleaved(at, d.samples);
  surface.prune();
}

// ---- layer contents ----

doc::TextLayer text_content(const Value& l, double x, double y, float resolution) {
  const double s = std::clamp(number(l, "size", 72.0), 1.0, 5000.0);
  const double f = std::clamp(number(l, "leading", 115.0), 10.0, 1000.0) / 100.0;
  const double r = resolution;
  const std::string align = text(l, "align").value_or("");
  const doc::text::TextAlign a = align == "right"    ? doc::text::TextAlign::Right
                                 : align == "center" ? doc::text::TextAlign::Center
                                                     : doc::text::TextAlign::Left;
  const double box_w = number(l, "box_w", 0.0);
  const double sx = number(l, "sx", 100.0);
  double left = x;
  if (box_w > 0 && a == doc::text::TextAlign::Right) left += box_w * sx / 100.0;
  if (box_w > 0 && a == doc::text::TextAlign::Center) left += box_w * sx / 200.0;
  const double baseline = y + s * ((f - 1.0) * 0.55 + 0.93);

  doc::TextLayer t;
  t.text = text(l, "text").value_or("");
  t.transform = geom::Affine::translate(left, baseline);
  t.shape = doc::text::PointText{};
  doc::text::CharStyle style;
  std::string font = text(l, "font").value_or("");
  style.font_family = font.empty() ? std::string(kDefaultFont) : std::move(font);
  style.weight = flag(l, "bold", true) ? 700 : 400;
  style.italic = flag(l, "italic", false);
  style.size_pt = static_cast<float>(s * 72.0 / r);
  style.color = colour(l, "fg").value_or(color::Color{});
  style.tracking = static_cast<float>(number(l, "track", 0.0) * 10.0);
  style.leading_pt = static_cast<float>(s * f * 1.17 * 72.0 / r);
  style.baseline_shift_pt = 0.0f;
  style.horizontal_scale = static_cast<float>(std::clamp(sx / 100.0, 0.01, 10.0));
  style.vertical_scale = static_cast<float>(std::clamp(number(l, "sy", 100.0) / 100.0, 0.01, 10.0));
  t.runs = {doc::text::TextRun{t.text.size(), std::move(style)}};
  doc::text::ParagraphStyle paragraph;
  paragraph.align = a;
  t.paragraphs = {doc::text::ParagraphRun{t.text.size(), paragraph}};
  t.sync_summary();
  return t;
}

std::optional<doc::vector::ShapeLayer> shape_content(const Value& l, double x, double y, const geom::Rect& canvas) {
  const std::string kind = text(l, "shape").value_or("");
  const double w = number(l, "w", 0.0), h = number(l, "h", 0.0);
  const auto fill = colour(l, "fill");
  const auto stroke = colour(l, "stroke");
  const double stroke_w = std::clamp(number(l, "stroke_w", 4.0), 0.0, 10'000.0);
  doc::vector::ShapeLayer shape;
  if (kind == "line") {
    const auto c = stroke ? stroke : fill;
    if (!c) return std::nullopt;
    shape.path = vector::shapes::line(x, y, x + w, y + h, std::max(stroke_w, 1.0));
    shape.fill = doc::Fill{*c};
  } else {
    const double left = std::min(x, x + w), top = std::min(y, y + h);
    const double bw = std::abs(w), bh = std::abs(h);
    if (!(bw >= 0.5) || !(bh >= 0.5)) return std::nullopt;
    const double radius = number(l, "radius", 0.0);
    if (kind == "ellipse")
      shape.path = vector::shapes::ellipse(left, top, bw, bh);
    else if (radius > 0)
      shape.path = vector::shapes::rounded_rect({radius, radius, radius, radius}, left, top, bw, bh);
    else
      shape.path = vector::shapes::rect(left, top, bw, bh);
    if (fill) shape.fill = doc::Fill{*fill};
    if (stroke && stroke_w > 0) {
      doc::vector::ShapeStroke st;
      st.width = static_cast<float>(stroke_w);
      st.paint = doc::Fill{*stroke};
      shape.stroke = st;
    }
  }
  shape.cache = vector::render_shape(shape, kLayerFormat, canvas);
  return shape;
}

}  // namespace

bool is_ambl03(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0x50 || bytes[1] != 0x4B || bytes[2] != 0x03 || bytes[3] != 0x04) return false;
  auto zip = format::zip::ZipReader::open(bytes);
  return zip && zip->find("document.json") && !zip->find("manifest.json");
}

std::optional<color::Color> hex_color(std::string_view t) {
  const std::u32string cps = base::utf8::decode(t);
  std::size_t b = 0, e = cps.size();
  while (b < e && base::utf8::is_white_space(cps[b])) ++b;
  while (e > b && base::utf8::is_white_space(cps[e - 1])) --e;
  while (b < e && cps[b] == U'#') ++b;
  if (e - b != 6 && e - b != 8) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = b; i < e; i += 2) {
    auto digit = [](char32_t c) -> int {
      if (c >= '0' && c <= '9') return int(c - '0');
      if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
      return -1;
    };
    const int hi = digit(cps[i]), lo = digit(cps[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  const std::size_t o = bytes.size() == 4 ? 1 : 0;
  color::Color c;
  c.mode = color::ColorMode::Rgb;
  c.c = {bytes[o] / 255.0f, bytes[o + 1] / 255.0f, bytes[o + 2] / 255.0f, 0.0f};
  c.alpha = o ? bytes[0] / 255.0f : 1.0f;
  return c;
}

std::vector<doc::vector::Knot> pen_path(const Value& nodes, double x, double y) {
  std::vector<doc::vector::Knot> knots;
  if (!nodes.is_array()) return knots;
  for (const Value& node : nodes) {
    if (!node.is_array()) continue;
    std::vector<double> n;
    for (const Value& v : node)
      if (v.is_number() && std::isfinite(v.get<double>())) n.push_back(v.get<double>());
    if (n.size() < 6) continue;
    knots.push_back(doc::vector::Knot{{n[0] + x, n[1] + y}, {n[2] + x, n[3] + y}, {n[4] + x, n[5] + y}, false});
  }
  return knots;
}

std::expected<Decoded, IoError> decode_png(std::span<const std::uint8_t> bytes, codecs::ChannelLayout layout,
                                           std::uint64_t max_bytes) {
  const auto format = codecs::detect(bytes);
  if (!format) return std::unexpected(IoError::codec(codecs::CodecError::unrecognized()));
  codecs::DecodeOptions options;
  options.limits.max_alloc = std::min(options.limits.max_alloc, max_bytes);
  auto image = codecs::decode_as_with(bytes, *format, options);
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  codecs::Image converted = image->convert(layout, codecs::SampleType::U8);
  return Decoded{converted.width, converted.height, std::move(converted.data)};
}

std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto zip = format::zip::ZipReader::open(bytes);
  if (!zip) return std::unexpected(IoError::native(std::move(zip.error())));
  if (!zip->find("document.json"))
    return std::unexpected(IoError::native(format::FormatError::corrupt("missing `document.json`")));
  auto json_bytes = zip->read_by_name("document.json", kJsonLimit);
  if (!json_bytes) return std::unexpected(IoError::native(std::move(json_bytes.error())));
  auto root = base::json::parse(std::string_view(reinterpret_cast<const char*>(json_bytes->data()), json_bytes->size()));
  if (!root) return std::unexpected(project_error(root.error().message));
  const auto width = canvas_side(*root, "width"), height = canvas_side(*root, "height");
  if (!root->is_object() || !width || !height) return std::unexpected(project_error("missing or invalid canvas size"));

  ImportResult result{doc::Document::create(std::string(name), *width, *height, color::ColorMode::Rgb,
                                             color::SampleType::U8),
                      {}, true, false};
  doc::Document& document = result.document;
  std::vector<std::string>& warnings = result.warnings;
  document.resolution_dpi = static_cast<float>(std::clamp(number(*root, "dpi", 300.0), 1.0, 100'000.0));
  document.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(
      flat::builtin_icc(working_profile(text(*root, "working"))));
  if (const Value* guides = key(*root, "guides"); guides && guides->is_object()) {
    document.guides.horizontal = guide_list(*guides, "h");
    document.guides.vertical = guide_list(*guides, "v");
  }
  if (const auto mode = text(*root, "mode"); mode == "cmyk" || mode == "gray")
    warnings.emplace_back("the project's image mode (CMYK or grayscale in 0.3) opens in RGB: use Image › Mode to convert it");

  const geom::Rect canvas{0, 0, static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
  Budget budget;
  std::size_t graded = 0;
  static const Value kNoLayers = Value::array();
  const Value* list = key(*root, "layers");
  for (const Value& l : (list && list->is_array()) ? *list : kNoLayers) {
    const std::string id = text(l, "id").value_or("");
    std::string layer_name = text(l, "name").value_or("");
    if (layer_name.empty()) layer_name = "Layer";
    const std::string kind = text(l, "kind").value_or("");
    if (kind != "text" && kind != "image" && kind != "shape") {
      warnings.push_back(fmt::format("layer “{}” of an unknown kind ({}) was left out", layer_name, kind));
      continue;
    }
    const double x = number(l, "x", 0.0), y = number(l, "y", 0.0);
    doc::LayerContent content;
    if (kind == "text") {
      content = text_content(l, x, y, document.resolution_dpi);
    } else if (kind == "shape") {
      auto shape = shape_content(l, x, y, canvas);
      if (!shape) continue;
      content = std::move(*shape);
    } else {
      raster::Surface surface = raster::Surface::create(kLayerFormat);
      auto entry = read_entry(*zip, fmt::format("layers/{}.png", id), budget);
      auto pixels = entry ? decode_within(*entry, codecs::ChannelLayout::Rgba, budget)
                          : std::expected<Decoded, IoError>(std::unexpected(std::move(entry.error())));
      if (pixels) {
        write_at(surface, *pixels, rounded(x), rounded(y));
      } else {
        warnings.push_back(
            fmt::format("layer “{}”: its pixels couldn't be read ({})", layer_name, pixels.error().text()));
      }
      content = std::move(surface);
    }

    doc::Layer layer = doc::Layer::create(layer_name, std::move(content));
    layer.opacity = static_cast<float>(std::clamp(number(l, "opacity", 100.0) / 100.0, 0.0, 1.0));
    layer.visible = flag(l, "visible", true);
    layer.locks.all = flag(l, "locked", false);
    layer.blend = blend_of(text(l, "blend"));
    const bool mask_on = flag(l, "mask_on", true);

    // A mask entry that cannot be read means no mask, without a word.
    if (auto entry = read_entry(*zip, fmt::format("layers/{}_masque.png", id), budget)) {
      auto mask = decode_within(*entry, codecs::ChannelLayout::Gray, budget);
      if (!mask) {
        warnings.push_back(fmt::format("layer “{}”: its mask couldn't be read ({})", layer_name, mask.error().text()));
      } else {
        doc::LayerMask m = doc::LayerMask::hide_all();
        write_at(m.surface, *mask, rounded(x + number(l, "mask_dx", 0.0)), rounded(y + number(l, "mask_dy", 0.0)));
        m.enabled = mask_on;
        layer.mask = std::move(m);
      }
    }

    if (const Value* vmask = key(l, "vmask"); vmask && vmask->is_object()) {
      if (const Value* nodes = key(*vmask, "nodes"); nodes && nodes->is_array()) {
        std::vector<doc::vector::Knot> knots = pen_path(*nodes, x, y);
        if (knots.size() >= 3) {
          doc::vector::Path path;
          path.subpaths.push_back(doc::vector::Subpath{true, std::move(knots), doc::vector::PathOp::Combine});
          path.fill_rule = doc::vector::FillRule::NonZero;
          path.inverted = flag(*vmask, "invert", false);
          const double feather = number(*vmask, "feather", 0.0);
          layer.vector_mask =
              doc::vector::VectorMask{std::move(path), mask_on, true, 1.0f, feather > 0 ? static_cast<float>(feather) : 0.0f};
        }
      }
    }
    if (const Value* c = key(l, "color"); c && !c->is_null()) ++graded;
    document.layers.push_back(std::move(layer));
  }

  if (graded > 0)
    warnings.push_back(fmt::format("{} layer(s) had a 0.3 colour grading (wheels, curves, LUT): it isn't carried over; "
                                   "redo it with Image › Adjustments or an adjustment layer",
                                   graded));
  if (document.layers.empty()) {
    const float white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    raster::Surface paper = raster::Surface::create(kLayerFormat);
    paper.fill_rect(canvas, white);
    document.layers.push_back(doc::Layer::create("Background", std::move(paper)));
  }
  text_import::prepare(document);
  return result;
}

}  // namespace quorvantis::io::ambl03
