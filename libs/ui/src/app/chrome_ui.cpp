#include "quorvantis/ui/app/chrome_ui.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "quorvantis/cms/profile.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/workspace_ui.h"
#include "quorvantis/ui/context.h"
#include "quorvantis/ui/i18n.h"
#include "quorvantis/ui/icons.h"
#include "quorvantis/ui/number_fields.h"
#include "quorvantis/ui/popup.h"
#include "quorvantis/ui/region.h"
#include "quorvantis/ui/theme.h"
#include "quorvantis/ui/dropdown.h"

namespace quorvantis::ui {

namespace chrome_ui {

const std::array<InfoKind, 8> kInfoKinds{{
    {"sizes", "Document Sizes"},
    {"profile", "Document Profile"},
    {"dimensions", "Document Dimensions"},
    {"measurementScale", "Measurement Scale"},
    {"scratch", "Scratch Sizes"},
    {"efficiency", "Efficiency"},
    {"tool", "Current Tool"},
    {"layers", "Layer Count"},
}};

namespace {

constexpr std::array<std::string_view, 8> kModeShortNames{"Bitmap", "Gray",         "Indexed", "RGB",
                                                          "CMYK",   "Lab",          "Multichannel", "Duotone"};
constexpr std::array<std::uint64_t, 8> kModeChannels{1, 1, 3, 3, 4, 3, 3, 1};
constexpr std::array<std::uint64_t, 3> kSampleBytes{1, 2, 4};

std::string_view mode_name(color::ColorMode m) { return i18n::t(kModeShortNames[static_cast<std::size_t>(m)]); }

cms::profile::ColorSpace::Kind expected_space(color::ColorMode m) {
  switch (m) {
    case color::ColorMode::Bitmap:
    case color::ColorMode::Grayscale:
    case color::ColorMode::Duotone: return cms::profile::ColorSpace::Kind::Gray;
    case color::ColorMode::Cmyk: return cms::profile::ColorSpace::Kind::Cmyk;
    case color::ColorMode::Lab: return cms::profile::ColorSpace::Kind::Lab;
    default: return cms::profile::ColorSpace::Kind::Rgb;
  }
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Drops control characters, keeps the first 128 others, trims white space.
std::string clean_description(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < 128) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    char32_t c = b;
    if (len == 2 && i + 1 < text.size()) c = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F);
    const std::string_view ch = text.substr(i, len);
    i += len;
    if (is_control(c)) continue;
    out.append(ch);
    ++kept;
  }
  const auto first = out.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(" \t\n\r\f\v");
  return out.substr(first, last - first + 1);
}

std::optional<double> parse_number(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  s = s.substr(first, s.find_last_not_of(" \t\n\r\f\v") - first + 1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

DocumentSizes document_sizes(const doc::Document& d) {
  const std::uint64_t channels = kModeChannels[static_cast<std::size_t>(d.mode)];
  const std::uint64_t bytes = kSampleBytes[static_cast<std::size_t>(d.depth)];
  const std::uint64_t flat = std::uint64_t(d.size.width) * d.size.height * channels * bytes;
  const geom::Rect canvas{0, 0, static_cast<std::int32_t>(d.size.width), static_cast<std::int32_t>(d.size.height)};
  std::uint64_t layered = 0;
  for (const doc::WalkEntry& e : d.walk()) {
    const auto* surface = std::get_if<raster::Surface>(&e.layer->content);
    if (!surface) continue;
    const geom::Rect r = surface->tile_bounds().intersect(canvas);
    if (r.is_empty()) continue;
    layered += r.area() * (channels + 1) * bytes;
  }
  return {flat, std::max(layered, flat)};
}

std::string format_size(std::uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1048576ull) return fmt::format("{:.1f}K", b / 1024.0);
  if (bytes < 1073741824ull) return fmt::format("{:.1f}M", b / 1048576.0);
  return fmt::format("{:.1f}G", b / 1073741824.0);
}

std::string format_ppi(float resolution) {
  const double x = std::round(static_cast<double>(resolution) * 10.0) / 10.0;
  if (std::abs(x - std::round(x)) < 1e-9) return fmt::format("{}", static_cast<long long>(std::round(x)));
  return fmt::format("{:.1f}", x);
}

std::string profile_text(const doc::Document& d) {
  const std::string_view mode = mode_name(d.mode);
  if (!d.icc_profile) return i18n::fmt(i18n::t("Untagged {mode}"), {{"mode", mode}});
  auto parsed = engine::color_cmds::profile_from_bytes(d.icc_profile.ptr());
  if (!parsed || !*parsed || (*parsed)->color_space.kind != expected_space(d.mode))
    return i18n::fmt(i18n::t("Invalid {mode} profile"), {{"mode", mode}});
  std::string text = clean_description((*parsed)->description);
  if (text.empty()) return i18n::fmt(i18n::t("Unnamed {mode} profile"), {{"mode", mode}});
  return text;
}

std::string status_info_text(const doc::Document& d, std::string_view key, std::string_view tool_label,
                             std::string_view profile) {
  if (key == "sizes") {
    const DocumentSizes s = document_sizes(d);
    const std::string flat = format_size(s.flat), layered = format_size(s.layered);
    return i18n::fmt(i18n::t("Doc: {flat}/{layered}"), {{"flat", flat}, {"layered", layered}});
  }
  if (key == "profile") {
    const std::uint64_t bits = d.depth == color::SampleType::U8 ? 8 : d.depth == color::SampleType::U16 ? 16 : 32;
    return fmt::format("{} ({}bpc)", profile, bits);
  }
  if (key == "measurementScale") return "1 pixel = 1.0000 pixels";
  if (key == "scratch") {
    const std::string size = format_size(document_sizes(d).layered);
    return i18n::fmt(i18n::t("Scratch: {size}"), {{"size", size}});
  }
  if (key == "efficiency") return std::string(i18n::t("Efficiency: 100%"));
  if (key == "tool") return std::string(tool_label);
  if (key == "layers") return i18n::trn(i18n::current(), d.layer_count(), "{n} Layer", "{n} Layers");
  const std::string w = std::to_string(d.size.width), h = std::to_string(d.size.height);
  const std::string ppi = format_ppi(d.resolution_dpi);
  return i18n::fmt(i18n::t("{w} px x {h} px ({ppi} ppi)"), {{"w", w}, {"h", h}, {"ppi", ppi}});
}

void status_message(QuorvantisApp& app, Region& region) {
  const std::string& message = app.state.status;
  if (message.empty()) return;
  const Tokens tokens = Tokens::get(region.ctx());
  auto [slot, _] = region.allocate_exact_size({17.0f, 16.0f}, Sense::hover());
  region.painter().line_segment({slot.center().x, slot.min.y}, {slot.center().x, slot.max.y},
                                Stroke{1.0f, tokens.separator});
  const bool warn = app.state.status_error || message.starts_with("Couldn");
  region.colored_label(i18n::t(message), region.style().font(TextStyle::body()),
                       warn ? tokens.warning : tokens.text_faint);
}

void zoom_field(Region& region, state::View& view, float width) {
  float percent = view.zoom * 100.0f;
  const Response r = widgets::value_field_in(region, percent, 1.0f, 3200.0f, "%", width, 0.0f).response;
  const bool touched = r.has_focus || r.lost_focus || r.dragged || r.drag_stopped;
  if (!r.changed || !touched) return;
  view.zoom = percent / 100.0f;
  view.fit_pending = false;
}

void status_bar_pro(QuorvantisApp& app, Region& region) {
  const Tokens tokens = Tokens::get(region.ctx());
  engine::Session& session = app.session;
  const engine::DocState* st = session.active_state();
  const std::size_t index = session.active.value_or(0);
  if (!st || index >= app.state.views.size()) {
    region.colored_label(i18n::t("No document"), region.style().font(TextStyle::body()), tokens.text);
    status_message(app, region);
    return;
  }
  const doc::Document& d = *st->document();
  const std::string profile = profile_text(d);
  const std::string info = status_info_text(d, app.state.status_info, i18n::t(state::label(app.state.tool)), profile);
  zoom_field(region, app.state.views[index], 64.0f);
  region.add_space(12.0f);
  region.colored_label(i18n::t(info), FontId::proportional(12.0f), tokens.text);
  auto [rect, show] = region.allocate_exact_size({18.0f, 18.0f}, Sense::click_());
  if (show.hovered) region.painter().rect_filled(rect, CornerRadius::from_float(tokens.radius), tokens.hover_fill);
  icons::paint(region.painter(), icons::image("chevron-right", tokens.text, 11.0f),
               Rect::from_center_size(rect.center(), {11.0f, 11.0f}));
  show.widget_info(AccessRole::Button, i18n::t("Show"));
  show.on_hover_text(i18n::t("Show"));
  PopupOptions popup;
  popup.id = Id::make("status-info-menu");
  popup.anchor = rect;
  popup.width = 200.0f;
  Context& ctx = region.ctx();
  toggle_popup_below(ctx, show, popup, [&](Region& menu) {
    for (const InfoKind& k : kInfoKinds)
      if (widgets::selectable(menu, i18n::t(k.label), app.state.status_info == k.key).clicked()) {
        app.state.status_info = std::string(k.key);
        ctx.memory().close_popup();
      }
  });
  status_message(app, region);
}

void home_button(QuorvantisApp& app, Region& region) {
  const std::size_t n = app.session.docs.size();
  const bool forced = n == 0 && app.session.prefs.general.auto_show_home_screen;
  const bool shown = forced || (app.state.home_requested && *app.state.home_requested == n);
  Response r = icons::button(region, "house", shown && !forced, i18n::t("Home"), 26.0f);
  if (r.clicked() && !forced) {
    if (shown)
      app.state.home_requested.reset();
    else
      app.state.home_requested = n;
  }
}

std::optional<std::pair<double, double>> crop_ratio(std::string_view text, double width, double height) {
  if (text == "original") return std::pair{width, height};
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = parse_number(text.substr(0, colon));
  const auto b = parse_number(text.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

}  // namespace chrome_ui

namespace titlebar {
bool maximized(Context& ctx) { return ctx.input().maximized().value_or(false); }
}  // namespace titlebar

}  // namespace quorvantis::ui
