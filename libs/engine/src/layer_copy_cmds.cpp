// Copying layers into another open document: prepared on a scratch document,
// converted to the destination's colour and depth, placed, then inserted in
// one step of the destination.

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "color_params.h"
#include "layer_common.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/color_convert.h"
#include "quorvantis/engine/image_cmds.h"
#include "quorvantis/engine/layer_extra.h"
#include "quorvantis/engine/layer_multi.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::layer_copy_cmds {

using json = base::json::Value;
using layer_detail::member;

namespace {

constexpr std::string_view kId = "layer.copyToDocument";

std::optional<std::string_view> uncopyable(color::ColorMode mode) {
  switch (mode) {
    case color::ColorMode::Bitmap:
      return "Bitmap";
    case color::ColorMode::Indexed:
      return "Indexed";
    case color::ColorMode::Multichannel:
      return "Multichannel";
    case color::ColorMode::Duotone:
      return "Duotone";
    default:
      return std::nullopt;
  }
}

bool same_profile(const doc::SharedBytes& a, const doc::SharedBytes& b) {
  if (!a || !b) return !a && !b;
  return a.get() == b.get() || *a == *b;
}

// Half away from zero, saturated to 32 bits; not a number gives 0.
std::int32_t round_offset(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace

EngineError bad(std::string_view message) { return invalid_params(kId, std::string(message)); }

Enabled enabled(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  if (!st->active) return std::unexpected(std::string("no active layer"));
  if (session.docs.size() < 2) return std::unexpected(std::string("no other document is open"));
  return {};
}

std::optional<std::expected<std::size_t, EngineError>> doc_index(const json& params, std::string_view key,
                                                                 std::size_t open) {
  const json* v = member(params, key);
  if (!v) return std::nullopt;
  const std::optional<std::uint64_t> i = commands::non_negative(*v);
  if (!i) return std::unexpected(bad(fmt::format("`{}` must be a document index", key)));
  if (*i >= open) return std::unexpected(bad(fmt::format("no document {} (there are {})", *i, open)));
  return static_cast<std::size_t>(*i);
}

std::optional<std::expected<std::pair<double, double>, EngineError>> point(const json& params, std::string_view key) {
  const json* v = member(params, key);
  if (!v) return std::nullopt;
  const auto ok = [](const json& n) {
    return n.is_number() && std::isfinite(n.get<double>()) && std::abs(n.get<double>()) <= 1e7;
  };
  if (!v->is_array() || v->size() != 2 || !ok((*v)[0]) || !ok((*v)[1]))
    return std::unexpected(bad(fmt::format("`{}` must be [x, y] (pixels)", key)));
  return std::pair{(*v)[0].get<double>(), (*v)[1].get<double>()};
}

Reply copy_to_document(Session& session, const json& params) {
  const std::size_t open = session.docs.size();
  auto dest_i = doc_index(params, "document", open);
  if (!dest_i) return std::unexpected(bad("missing `document` (the destination's index)"));
  if (!*dest_i) return std::unexpected(std::move(dest_i->error()));
  const std::size_t dest = **dest_i;
  std::size_t source = 0;
  if (auto s = doc_index(params, "source", open)) {
    if (!*s) return std::unexpected(std::move(s->error()));
    source = **s;
  } else {
    if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
    source = *session.active;
  }
  if (source == dest) return std::unexpected(bad("the destination is the source document (use layer.duplicate)"));

  const DocState& src_state = session.docs[source];
  const doc::Document& src = *src_state.document();
  std::vector<doc::LayerId> listed;
  if (const json* l = member(params, "layers")) {
    if (!l->is_array()) return std::unexpected(bad("`layers` must be an array of layer ids"));
    for (const json& e : *l) {
      const std::optional<std::uint64_t> id = commands::non_negative(e);
      if (!id) return std::unexpected(bad("`layers` must be an array of layer ids"));
      listed.push_back(doc::LayerId{*id});
    }
  } else {
    listed = src_state.selected_layers();
  }
  for (doc::LayerId id : listed)
    if (!src.path_of(id)) return std::unexpected(EngineError::NoSuchLayer{id});
  const std::vector<doc::LayerId> top = layer_multi_cmds::top_level(src, listed);
  if (top.empty()) return std::unexpected(bad("no layers to copy"));

  const doc::Document& dst = *session.docs[dest].document();
  if (auto m = uncopyable(src.mode))
    return std::unexpected(failed(fmt::format("layers can't be copied with a {} {} document", *m, "source")));
  if (auto m = uncopyable(dst.mode))
    return std::unexpected(failed(fmt::format("layers can't be copied with a {} {} document", *m, "destination")));

  doc::Document scratch = doc::Document::create("", src.size.width, src.size.height, src.mode, src.depth);
  scratch.icc_profile = src.icc_profile;
  scratch.resolution_dpi = src.resolution_dpi;
  for (doc::LayerId id : top) {
    doc::Layer copy = *src.layer(id);
    copy.reassign_ids();
    if (!src.layers.empty() && src.layers.front().id == id && extra_cmds::is_background(src.layers.front())) {
      copy.name = dst.next_layer_name("Layer");
      copy.locks = doc::Locks{};
    }
    scratch.layers.push_back(std::move(copy));
  }

  if (scratch.mode != dst.mode || !same_profile(scratch.icc_profile, dst.icc_profile)) {
    const color_cmds::ProfilePtr target = color_cmds::document_profile(dst);
    const auto& settings = session.color.settings;
    if (auto ok = color_cmds::convert_document(scratch, *target, color_cmds::settings_intent(settings), settings.bpc);
        !ok)
      return std::unexpected(std::move(ok.error()));
  }
  if (scratch.depth != dst.depth) {
    image_cmds::for_each_surface(std::span<doc::Layer>(scratch.layers), true, [&](raster::Surface& s, bool) {
      const color::PixelFormat f = s.format();
      s = s.convert(color::PixelFormat{f.mode, dst.depth, f.alpha});
    });
    scratch.depth = dst.depth;
  }

  geom::Rect bounds;
  for (const doc::Layer& l : scratch.layers)
    if (auto b = layer_multi_cmds::layer_bounds(l)) bounds = bounds.union_(*b);
  if (bounds.is_empty()) bounds = layer_detail::canvas_rect(src.size);
  const double cx = (double(bounds.x0) + bounds.x1) / 2.0, cy = (double(bounds.y0) + bounds.y1) / 2.0;
  double dx = 0.0, dy = 0.0;
  if (const json* c = member(params, "center"); c && c->is_boolean() && c->get<bool>()) {
    dx = dst.size.width / 2.0 - cx;
    dy = dst.size.height / 2.0 - cy;
  } else if (auto at = point(params, "at")) {
    if (!*at) return std::unexpected(std::move(at->error()));
    dx = (*at)->first - cx;
    dy = (*at)->second - cy;
  } else if (auto off = point(params, "offset")) {
    if (!*off) return std::unexpected(std::move(off->error()));
    dx = (*off)->first;
    dy = (*off)->second;
  }
  const std::int32_t ox = round_offset(dx), oy = round_offset(dy);
  if (ox != 0 || oy != 0) {
    const doc::Document context = scratch;
    for (doc::Layer& l : scratch.layers) {
      if (auto ok = commands::translate_layer(l, ox, oy, kId); !ok) return std::unexpected(std::move(ok.error()));
      vector_cmds::translate_vectors(context, l, ox, oy);
    }
  }

  std::vector<doc::pattern::Pattern> patterns;
  for (const doc::pattern::Pattern& p : src.patterns)
    if (std::none_of(dst.patterns.begin(), dst.patterns.end(), [&](const auto& q) { return q.id == p.id; }))
      patterns.push_back(p);

  session.active = dest;
  std::vector<doc::LayerId> ids;
  auto r = session.edit(top.size() == 1 ? "Duplicate Layer" : "Duplicate Layers",
                        [&](doc::Document& d, std::optional<doc::LayerId>& active) -> std::expected<void, EngineError> {
                          d.patterns.insert(d.patterns.end(), patterns.begin(), patterns.end());
                          std::optional<doc::LayerId> anchor = active && d.path_of(*active) ? active : std::nullopt;
                          for (doc::Layer& l : scratch.layers) {
                            const doc::LayerId id = l.id;
                            d.insert_above(anchor, std::move(l));
                            ids.push_back(id);
                            anchor = id;
                          }
                          active = ids.back();
                          return {};
                        });
  if (!r) {
    session.active = source;
    return std::unexpected(std::move(r.error()));
  }
  layer_multi_cmds::reselect(session, ids, ids.back());
  return json{{"document", dest}, {"layers", layer_detail::ids_json(ids)}, {"offset", {ox, oy}}};
}

}  // namespace quorvantis::engine::layer_copy_cmds
