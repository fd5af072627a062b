// Handlers of the core rows: documents, history, toolbox colours,
// inspection, the command table, canvas turns, stacking order, clipping and
// layer masks.

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "handlers.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/session_report.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::commands {

using json = base::json::Value;

namespace {

constexpr std::string_view kUnserved = "this command is not part of this build yet";

const json* core_member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A canvas side from "width" or "height": whole numbers as given (0 is 1),
// others rounded; always within 1..300000.
std::uint32_t side_param(const json& params, std::string_view key, std::uint32_t fallback) {
  constexpr std::uint32_t kMax = 300000;
  const json* v = core_member(params, key);
  if (!v || !v->is_number()) return fallback;
  if (auto n = non_negative(*v)) return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*n, 1, kMax));
  const double r = std::round(v->get<double>());
  return static_cast<std::uint32_t>(std::clamp(r, 1.0, double(kMax)));
}

// An index under `key`: none when absent, an error text when present but
// not a non-negative integer.
std::expected<std::optional<std::size_t>, std::monostate> index_param(const json& params, std::string_view key) {
  const json* v = core_member(params, key);
  if (!v) return std::optional<std::size_t>{};
  auto n = non_negative(*v);
  if (!n) return std::unexpected(std::monostate{});
  return std::optional<std::size_t>(static_cast<std::size_t>(std::min<std::uint64_t>(*n, SIZE_MAX)));
}

EngineError no_document_at(std::size_t index) { return failed(fmt::format("no document at index {}", index)); }

json rgba_json(const std::array<float, 4>& c) {
  json a = json::array();
  for (float v : c) a.push_back(std::isfinite(v) ? json(static_cast<double>(v)) : json());
  return a;
}

// "rgb", "gray"/"grayscale", "cmyk", "lab", matched exactly.
std::optional<color::ColorMode> color_mode_named(std::string_view text) {
  using color::ColorMode;
  if (text == "rgb") return ColorMode::Rgb;
  if (text == "gray" || text == "grayscale") return ColorMode::Grayscale;
  if (text == "cmyk") return ColorMode::Cmyk;
  if (text == "lab") return ColorMode::Lab;
  return std::nullopt;
}

// "backgroundColor" as [r, g, b] in 0..1, or the fallback when absent; the
// result is opaque.
std::expected<std::array<float, 4>, EngineError> background_color_param(const json& params,
                                                                        const std::array<float, 4>& fallback,
                                                                        std::string_view id) {
  const auto bad = [&] { return std::unexpected(invalid_params(id, "`backgroundColor` must be [r,g,b] in 0..1")); };
  std::array<float, 3> rgb{fallback[0], fallback[1], fallback[2]};
  if (params.is_object())
    if (auto it = params.find("backgroundColor"); it != params.end()) {
      if (!it->is_array() || it->size() != 3) return bad();
      for (std::size_t i = 0; i < 3; ++i) {
        if (!(*it)[i].is_number()) return bad();
        rgb[i] = static_cast<float>((*it)[i].get<double>());
        if (!(rgb[i] >= 0.0f && rgb[i] <= 1.0f)) return bad();
      }
    }
  return std::array<float, 4>{rgb[0], rgb[1], rgb[2], 1.0f};
}

}  // namespace

Enabled unserved_refusal(const Session&) { return std::unexpected(std::string(kUnserved)); }
Reply unserved_run(Session&, const json&) { return std::unexpected(failed(std::string(kUnserved))); }

Reply file_new(Session& s, const json& params) {
  const std::uint32_t width = side_param(params, "width", 1920);
  const std::uint32_t height = side_param(params, "height", 1080);
  color::ColorMode mode = color::ColorMode::Rgb;
  if (const json* v = core_member(params, "mode"); v && v->is_string())
    mode = color_mode_named(v->get_ref<const std::string&>()).value_or(color::ColorMode::Rgb);
  color::SampleType depth = color::SampleType::U8;
  if (const json* v = core_member(params, "depth"); v && v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n == 16) depth = color::SampleType::U16;
    if (n == 32) depth = color::SampleType::F32;
  }
  std::string name = "Untitled";
  if (const json* v = core_member(params, "name"); v && v->is_string()) name = v->get<std::string>();
  float resolution = 72.0f;
  if (const json* v = core_member(params, "resolution"); v && v->is_number())
    resolution = static_cast<float>(std::clamp(v->get<double>(), 1.0, 30000.0));

  std::optional<doc::Document> document;
  std::array<float, 4> fill{1.0f, 1.0f, 1.0f, 1.0f};
  if (const json* v = core_member(params, "background"); v && v->is_string()) {
    const std::string& bg = v->get_ref<const std::string&>();
    if (bg == "transparent") {
      document = doc::Document::create(name, width, height, mode, depth);
      document->layers.push_back(doc::Layer::raster("Layer 1", document->layer_format()));
    } else if (bg == "backgroundColor") {
      auto c = background_color_param(params, s.tools.background, "file.new");
      if (!c) return std::unexpected(std::move(c.error()));
      fill = *c;
    } else if (bg == "black") {
      fill = {0.0f, 0.0f, 0.0f, 1.0f};
    } else if (auto hex = parse_hex(bg)) {
      fill = *hex;
    }
  }
  if (!document)
    document =
        doc::Document::with_background(name, width, height, mode, depth,
                                       color::Color{color::ColorMode::Rgb, {fill[0], fill[1], fill[2], 0.0f}, fill[3]});
  document->resolution_dpi = resolution;
  const std::size_t index = s.add_document(std::move(*document), std::nullopt);
  return json{{"document", index}};
}

Reply file_close(Session& s, const json& params) {
  std::optional<std::size_t> index;
  if (const json* v = core_member(params, "document"))
    if (auto n = non_negative(*v)) index = static_cast<std::size_t>(std::min<std::uint64_t>(*n, SIZE_MAX));
  if (!index) {
    if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
    index = s.active;
  }
  auto closed = s.close(*index);
  if (!closed) return std::unexpected(std::move(closed.error()));
  if (!*closed) return std::unexpected(EngineError::NoDocument{});
  return json();
}

Reply undo(Session& s, const json&) { return json(s.undo()); }
Reply redo(Session& s, const json&) { return json(s.redo()); }

Reply session_inspect(Session& s, const json&) { return inspect::session(s); }

Reply document_inspect(Session& s, const json& params) {
  auto index = index_param(params, "document");
  if (!index) return std::unexpected(invalid_params("document.inspect", "`document` must be an index"));
  if (!*index) {
    const DocState* st = s.active_state();
    if (!st) return std::unexpected(EngineError::NoDocument{});
    return inspect::document(*st);
  }
  if (**index >= s.docs.size()) return std::unexpected(no_document_at(**index));
  return inspect::document(s.docs[**index]);
}

Reply document_activate(Session& s, const json& params) {
  auto index = index_param(params, "document");
  if (!index || !*index) return std::unexpected(invalid_params("document.activate", "missing `document`"));
  if (**index >= s.docs.size()) return std::unexpected(no_document_at(**index));
  s.active = **index;
  return json();
}

Reply document_move(Session& s, const json& params) {
  auto from = index_param(params, "document");
  if (!from) return std::unexpected(invalid_params("document.move", "`document` must be a tab index"));
  auto to = index_param(params, "to");
  if (!to) return std::unexpected(invalid_params("document.move", "`to` must be a tab index"));
  if (!*from) {
    if (!s.active_state()) return std::unexpected(EngineError::NoDocument{});
    *from = s.active;
  }
  if (!*to) return std::unexpected(invalid_params("document.move", "missing `to`"));
  auto at = s.move_document(**from, **to);
  if (!at) return std::unexpected(EngineError::NoDocument{});
  return json{{"document", *at}};
}

Reply command_list(Session& s, const json&) {
  json out = json::array();
  for (const CommandSpec& c : s.registry->specs) {
    json menu = json::array();
    for (std::string_view m : c.menu) menu.push_back(m);
    out.push_back(json{{"id", c.id},
                       {"label", c.title},
                       {"menu", std::move(menu)},
                       {"params", c.params},
                       {"shortcut", c.shortcut ? json(*c.shortcut) : json()},
                       {"enabled", c.enabled ? c.enabled(s).has_value() : true}});
  }
  return out;
}

Reply document_pixel(Session& s, const json& params) {
  std::array<std::int32_t, 2> at{0, 0};
  for (int i = 0; i < 2; ++i) {
    const char* key = i == 0 ? "x" : "y";
    if (auto n = int_(params, key)) {
      if (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(invalid_params("document.pixel", fmt::format("{} must fit in 32 bits", key)));
      at[i] = static_cast<std::int32_t>(*n);
    }
  }
  const DocState* st = s.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const geom::Rect rect{at[0], at[1], base::sat_add(at[0], 1), base::sat_add(at[1], 1)};
  std::array<float, 4> px{0.0f, 0.0f, 0.0f, 0.0f};
  if (auto buffer = compose::render_tiled(*st->document(), rect, compose::kTileSide); buffer && !buffer->pixels.empty())
    px = buffer->pixels.front();
  return rgba_json(px);
}

Reply set_colors(Session& s, const json& params) {
  s.tools.foreground = color_param(params, "foreground", s.tools.foreground);
  s.tools.background = color_param(params, "background", s.tools.background);
  return json();
}

Reply swap_colors(Session& s, const json&) {
  std::swap(s.tools.foreground, s.tools.background);
  return json();
}

Reply default_colors(Session& s, const json&) {
  s.tools.foreground = {0.0f, 0.0f, 0.0f, 1.0f};
  s.tools.background = {1.0f, 1.0f, 1.0f, 1.0f};
  return json();
}

Reply flip_canvas_horizontal(Session& s, const json&) {
  return turn(s, "Flip Canvas Horizontal", pixels::Turn::FlipHorizontal);
}
Reply flip_canvas_vertical(Session& s, const json&) {
  return turn(s, "Flip Canvas Vertical", pixels::Turn::FlipVertical);
}
Reply rotate_180(Session& s, const json&) { return turn(s, "Rotate Canvas", pixels::Turn::Rotate180); }
Reply rotate_90cw(Session& s, const json&) { return turn(s, "Rotate Canvas", pixels::Turn::Rotate90Cw); }
Reply rotate_90ccw(Session& s, const json&) { return turn(s, "Rotate Canvas", pixels::Turn::Rotate90Ccw); }

Reply bring_forward(Session& s, const json& params) { return arrange(s, params, 1); }
Reply send_backward(Session& s, const json& params) { return arrange(s, params, -1); }
Reply bring_to_front(Session& s, const json& params) { return arrange(s, params, kBringToFront); }
Reply send_to_back(Session& s, const json& params) { return arrange(s, params, kSendToBack); }

Reply create_clipping_mask(Session& s, const json& params) { return set_clipped(s, params, true); }
Reply release_clipping_mask(Session& s, const json& params) { return set_clipped(s, params, false); }

Reply mask_reveal_all(Session& s, const json& params) {
  return set_mask(s, params, "Add Layer Mask", doc::LayerMask::reveal_all());
}
Reply mask_hide_all(Session& s, const json& params) {
  return set_mask(s, params, "Add Layer Mask", doc::LayerMask::hide_all());
}
Reply mask_reveal_selection(Session& s, const json& params) {
  const DocState* st = s.active_state();
  std::optional<doc::LayerMask> mask = st ? selection_mask(*st->document()) : std::nullopt;
  if (!mask) return std::unexpected(failed("no selection"));
  return set_mask(s, params, "Add Layer Mask", std::move(mask));
}
Reply mask_delete(Session& s, const json& params) { return set_mask(s, params, "Delete Layer Mask", std::nullopt); }

}  // namespace quorvantis::engine::commands
