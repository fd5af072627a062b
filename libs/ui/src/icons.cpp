#include "quorvantis/ui/icons.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/theme.h"
#include "unicode.h"

namespace quorvantis::ui::icons {

namespace {

// The icon files, generated from data/icons at build time (by name).
constexpr IconEntry kIconFiles[] = {
#include "icons_svg.inc"
};

constexpr std::string_view kIconOrder[kIconCount] = {
    "am-brush", "am-clone", "am-crop", "am-eraser", "am-hand", "am-lasso", "am-marquee", "am-move", "am-pen",
    "am-picker", "am-shape", "am-text", "am-wand", "am-zoom", "adjustment-layer", "align-center",
    "align-justify", "align-left", "align-right", "app-window", "arrow-left-right", "ban", "bandage",
    "blend", "brush", "brush-cleaning", "check", "chevron-down", "chevron-right", "chevron-up",
    "chevrons-left", "chevrons-right", "circle", "circle-dashed", "circle-dot", "clip-below", "clip-release",
    "clock", "cloud", "compass", "contrast", "copy", "crop", "diamond", "direct-select", "droplet",
    "ellipsis", "eraser", "eraser-background", "eraser-magic", "eye", "eye-off", "file", "file-plus",
    "flame", "folder", "folder-open", "folder-plus", "gauge", "grid-2x2", "grid-3x3", "hand", "house",
    "image", "info", "lasso", "lasso-magnetic", "lasso-select", "layer-mask", "layers", "link", "link-2",
    "lock", "lock-open", "lollipop", "maximize-2", "message-square", "minus", "moon", "mouse-pointer-2",
    "move", "navigation", "paint-bucket", "palette", "panel-right", "panels-top-left", "pen-tool", "pencil",
    "pentagon", "pipette", "play", "pause", "plus", "pointer", "rectangle-horizontal", "rectangle-vertical",
    "redo-2", "rotate-cw", "ruler", "scaling", "scan", "scan-line", "scissors", "search", "settings",
    "slash", "slice-knife", "sliders-horizontal", "sparkles", "spline", "square", "square-dashed",
    "square-dashed-mouse-pointer", "square-plus", "squares-subtract", "stamp", "sun", "swatch-book",
    "text-cursor", "toggle-left", "toggle-right", "trash", "triangle", "triangle-alert", "triangle-right",
    "type", "undo-2", "unlink", "wand", "wand-sparkles", "x", "zoom-in", "zoom-out",
};

struct ToolIcon {
  std::string_view tool;
  std::string_view icon;
};

constexpr ToolIcon kToolIcons[kToolCount] = {
    {"Move", "am-move"}, {"RectMarquee", "am-marquee"}, {"EllipseMarquee", "circle-dashed"},
    {"Lasso", "am-lasso"}, {"PolygonLasso", "pentagon"}, {"MagneticLasso", "lasso-magnetic"},
    {"MagicWand", "am-wand"}, {"Crop", "am-crop"}, {"Eyedropper", "am-picker"}, {"Ruler", "ruler"},
    {"Note", "message-square"}, {"Count", "circle-dot"}, {"Brush", "am-brush"}, {"Pencil", "pencil"},
    {"MixerBrush", "palette"}, {"Eraser", "am-eraser"}, {"BackgroundEraser", "eraser-background"},
    {"MagicEraser", "eraser-magic"}, {"Gradient", "blend"}, {"PaintBucket", "paint-bucket"},
    {"Type", "am-text"}, {"VerticalType", "am-text"}, {"Hand", "am-hand"}, {"RotateView", "compass"},
    {"Zoom", "am-zoom"}, {"SpotHealing", "bandage"}, {"Healing", "bandage"}, {"Patch", "lasso-select"},
    {"ContentAwareMove", "arrow-left-right"}, {"RedEye", "eye"}, {"CloneStamp", "am-clone"},
    {"PatternStamp", "grid-3x3"}, {"HistoryBrush", "clock"}, {"Blur", "droplet"}, {"Sharpen", "triangle"},
    {"Smudge", "pointer"}, {"Dodge", "lollipop"}, {"Burn", "flame"}, {"Sponge", "cloud"},
    {"QuickSelection", "circle-dashed"}, {"ObjectSelection", "square-dashed-mouse-pointer"},
    {"Pen", "am-pen"}, {"PathSelection", "mouse-pointer-2"}, {"DirectSelection", "direct-select"},
    {"Rectangle", "am-shape"}, {"EllipseShape", "circle"}, {"Triangle", "triangle"}, {"Polygon", "pentagon"},
    {"Line", "slash"}, {"CustomShape", "cloud"}, {"Slice", "slice-knife"},
    {"SliceSelect", "square-dashed-mouse-pointer"},
};

std::string_view file_svg(std::string_view name) {
  for (const auto& f : kIconFiles)
    if (f.name == name) return f.svg;
  return {};
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// Valid UTF-8 is kept; every invalid byte becomes U+FFFD.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unicode::Decoded d = unicode::decode(s, i);
    if (d.valid) out.append(s.substr(i, d.len));
    else out += "\xEF\xBF\xBD";
    i += d.len;
  }
  return out;
}

}  // namespace

std::span<const IconEntry> table() {
  static const auto* entries = [] {
    auto* t = new std::array<IconEntry, kIconCount>();
    for (std::size_t i = 0; i < kIconCount; ++i) (*t)[i] = IconEntry{kIconOrder[i], file_svg(kIconOrder[i])};
    return t;
  }();
  return *entries;
}

namespace white_icons {

std::string rewrite(std::string_view svg) {
  std::string s = utf8_lossy(svg);
  replace_all(s, "currentColor", "#ffffff");
  replace_all(s, "stroke-width=\"2\"", "stroke-width=\"1.75\"");
  return s;
}

const Map& map() {
  static const Map* m = [] {
    auto* out = new Map();
    for (const auto& e : table()) {
      std::string s = rewrite(e.svg);
      out->emplace(std::string(e.name), std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end()));
    }
    return out;
  }();
  return *m;
}

}  // namespace white_icons

bool exists(std::string_view name) {
  const auto& m = white_icons::map();
  return m.find(name) != m.end();
}

IconImage image(std::string_view name, Color32 tint, float size) {
  const auto& m = white_icons::map();
  auto it = m.find(name);
  if (it == m.end()) it = m.find(std::string_view("square"));
  std::shared_ptr<const std::vector<std::uint8_t>> bytes =
      it == m.end() ? std::make_shared<const std::vector<std::uint8_t>>() : it->second;
  return IconImage{ImageSource{std::string(kUriPrefix) + std::string(name) + ".svg", std::move(bytes)}, {size, size}, tint};
}

void paint(const Painter& painter, const IconImage& img, Rect rect) {
  Context& ctx = painter.ctx();
  float ppp = ctx.pixels_per_point();
  auto px = [&](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v * ppp), 1L, 4096L)); };
  auto tex = ctx.images().get(img.source, px(rect.width()), px(rect.height()));
  if (!tex) return;
  painter.image(tex->id(), rect, Rect{{0, 0}, {1, 1}}, img.tint);
}

namespace {

constexpr Color32 kProSelected = Color32::from_rgb(0x0d, 0x3f, 0xdf);
constexpr Color32 kProIcon = Color32::from_rgb(0xe9, 0xe7, 0xe0);

// The icon, round(fraction x size) points, centred in the button.
void paint_centred(Region& region, std::string_view icon, Rect rect, float fraction, Color32 tint) {
  float s = std::round(fraction * rect.width());
  paint(region.painter(), image(icon, tint, s), Rect::from_center_size(rect.center(), {s, s}));
}

// The icon over the painted background, the accessibility record and the
// tooltip: the end of every icon button.
Response finish_button(Region& region, Response r, std::string_view icon, float fraction, Color32 tint,
                       std::string_view tip, bool selected) {
  paint_centred(region, icon, r.rect, fraction, tint);
  r.widget_info(AccessRole::Button, tip.empty() ? icon : i18n::t(tip), std::nullopt, selected);
  if (!tip.empty()) r.on_hover_text(i18n::t(tip));
  return r;
}

}  // namespace

Color32 button_chrome(Region& region, Rect rect, bool selected, bool hovered) {
  Tokens t = Tokens::get(region.ctx());
  CornerRadius radius = CornerRadius::from_float(t.radius);
  Painter p = region.painter();
  if (selected) {
    p.rect(rect, radius, t.selected_fill, Stroke{1.0f, t.selected_border}, StrokeKind::Inside);
    return t.selected_text;
  }
  if (hovered) {
    p.rect_filled(rect, radius, t.hover_fill);
    return t.text;
  }
  return t.icon;
}

Response button(Region& region, std::string_view icon, bool selected, std::string_view tip, float size) {
  auto [rect, r] = region.allocate_exact_size({size, size}, Sense::click_());
  Color32 tint = button_chrome(region, rect, selected, r.hovered);
  return finish_button(region, r, icon, 0.52f, tint, tip, selected);
}

Response tool_button(Region& region, std::string_view icon, bool selected, std::string_view tip, float size) {
  Tokens t = Tokens::get(region.ctx());
  if (t.kind != ThemeKind::Pro) return button(region, icon, selected, tip, size);
  auto [rect, r] = region.allocate_exact_size({size, size}, Sense::click_());
  CornerRadius radius = CornerRadius::from_float(t.radius);
  Color32 tint = kProIcon;
  if (selected) {
    region.painter().rect_filled(rect, radius, kProSelected);
    tint = kWhite;
  } else if (r.hovered) {
    region.painter().rect_filled(rect, radius, t.hover_fill);
  }
  return finish_button(region, r, icon, 0.56f, tint, tip, selected);
}

Response rail_button(Region& region, std::string_view icon, bool active, std::string_view tip, float size) {
  Tokens t = Tokens::get(region.ctx());
  auto [rect, r] = region.allocate_exact_size({size, size}, Sense::click_());
  CornerRadius radius = CornerRadius::from_float(t.radius);
  Color32 tint = t.text_faint;
  if (active) {
    region.painter().rect(rect, radius, t.window, Stroke{1.0f, t.window_border}, StrokeKind::Inside);
    tint = t.text;
  } else if (r.hovered) {
    region.painter().rect_filled(rect, radius, t.hover_fill);
    tint = t.text;
  }
  return finish_button(region, r, icon, 0.52f, tint, tip, active);
}

std::string_view tool_icon(std::size_t tool) { return tool < kToolCount ? kToolIcons[tool].icon : "square"; }

std::string_view tool_name(std::size_t tool) { return tool < kToolCount ? kToolIcons[tool].tool : std::string_view{}; }

void cursor(Context& ctx, std::string_view name, Vec2 pos, Vec2 hot, float size) {
  AreaOptions area;
  area.id = Id::make("quorvantis-icon-cursor");
  area.order = Order::Foreground;
  area.pos = {pos.x - hot.x * size, pos.y - hot.y * size};
  area.interactable = false;
  area.frame = false;
  show_area(ctx, area, [&](Region& r) {
    auto [rect, _] = r.allocate_exact_size({size, size}, Sense::hover());
    Painter p = r.painter_at(ctx.screen_rect());
    constexpr Vec2 kShifts[8] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    IconImage dark = image(name, Color32::black_alpha(200), size);
    for (Vec2 s : kShifts) paint(p, dark, rect.translate(s));
    paint(p, image(name, kWhite, size), rect);
  });
}

}  // namespace quorvantis::ui::icons
