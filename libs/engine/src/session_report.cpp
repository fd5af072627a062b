#include "quorvantis/engine/session_report.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "quorvantis/base/json.h"
#include "quorvantis/compose/bounds.h"
#include "quorvantis/engine/channels.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::inspect {

using json = base::json::Value;

namespace {

json insp_number(double v) { return std::isfinite(v) ? json(v) : json(); }
json insp_number(float v) { return insp_number(static_cast<double>(v)); }

json insp_colour(const Rgba& c) {
  return json::array({insp_number(c[0]), insp_number(c[1]), insp_number(c[2]), insp_number(c[3])});
}

json insp_pair(const std::pair<double, double>& p) {
  return json::array({insp_number(p.first), insp_number(p.second)});
}

// [x, y, width, height] with negative extents clamped to 0.
json insp_xywh(const geom::Rect& r) { return json::array({r.x0, r.y0, r.width(), r.height()}); }

std::string_view effect_kind(std::size_t index) {
  static constexpr std::string_view kNames[] = {"Drop Shadow", "Inner Shadow",  "Outer Glow",       "Inner Glow",
                                                "Stroke",      "Color Overlay", "Gradient Overlay", "Pattern Overlay",
                                                "Satin",       "Bevel & Emboss"};
  return index < std::size(kNames) ? kNames[index] : std::string_view();
}

bool effect_enabled(const doc::effects::Effect& e) {
  return std::visit(
      [](const auto& fx) {
        if constexpr (requires { fx.common.enabled; })
          return fx.common.enabled;
        else
          return fx.enabled;
      },
      e);
}

int insp_bits(color::SampleType s) {
  switch (s) {
    case color::SampleType::U8:
      return 8;
    case color::SampleType::U16:
      return 16;
    case color::SampleType::F32:
      return 32;
  }
  return 8;
}

}  // namespace

json session(const Session& s) {
  json docs = json::array();
  for (std::size_t i = 0; i < s.docs.size(); ++i) {
    const DocState& st = s.docs[i];
    const doc::Document& d = *st.document();
    docs.push_back(json{{"index", i},
                        {"name", d.name},
                        {"path", st.path ? json(*st.path) : json()},
                        {"width", d.size.width},
                        {"height", d.size.height},
                        {"dirty", st.revision != st.saved_revision},
                        {"revision", st.revision}});
  }
  json active;
  if (s.active_state()) active = *s.active;
  return json{{"active", std::move(active)},
              {"documents", std::move(docs)},
              {"foreground", insp_colour(s.tools.foreground)},
              {"background", insp_colour(s.tools.background)}};
}

json layer_sel(const doc::Layer& layer, const std::vector<doc::LayerId>& selection) {
  const raster::Surface* source = layer.surface();
  json bounds;
  if (source) bounds = insp_xywh(compose::bounds::content_bounds(*source));

  json out{{"id", layer.id.value},
           {"name", layer.name},
           {"kind", commands::kind_name(layer.kind())},
           {"visible", layer.visible},
           {"labelColor", doc::kLabelColorIds[static_cast<std::size_t>(layer.label)]},
           {"opacity", insp_number(layer.opacity)},
           {"fill", insp_number(layer.fill_opacity)},
           {"blend", color::blend::label(layer.blend)},
           {"clipped", layer.clipped},
           {"hasMask", layer.mask.has_value()},
           {"bounds", std::move(bounds)},
           {"selected", std::find(selection.begin(), selection.end(), layer.id) != selection.end()},
           {"linkGroup", layer.link_group ? json(*layer.link_group) : json()}};

  if (const doc::GroupContent* g = layer.group()) {
    json children = json::array();
    for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) children.push_back(layer_sel(*it, selection));
    out["children"] = std::move(children);
    out["expanded"] = g->expanded;
    if (g->artboard) {
      std::string_view background = "custom";
      if (std::holds_alternative<doc::comps::WhiteBackground>(g->artboard->background))
        background = "white";
      else if (std::holds_alternative<doc::comps::BlackBackground>(g->artboard->background))
        background = "black";
      else if (std::holds_alternative<doc::comps::TransparentBackground>(g->artboard->background))
        background = "transparent";
      out["artboard"] =
          json{{"rect", insp_xywh(g->artboard->rect)}, {"background", background}, {"preset", g->artboard->preset}};
    }
  } else if (const auto* adj = std::get_if<doc::adjust::Adjustment>(&layer.content)) {
    auto v = base::json::to_value(*adj);
    out["adjustment"] = v ? std::move(*v) : json();
  } else if (const auto* text = std::get_if<doc::TextLayer>(&layer.content)) {
    out["text"] = json{{"text", text->text}, {"font", text->font_family}, {"sizePt", insp_number(text->size_pt)}};
  } else if (const auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    json filters = json::array();
    for (const doc::SmartFilter& f : smart->smart_filters)
      filters.push_back(json{{"command", f.command},
                             {"params", f.params.get()},
                             {"visible", f.visible},
                             {"opacity", insp_number(f.opacity)},
                             {"blend", color::blend::label(f.blend)}});
    out["smartFilters"] = std::move(filters);
    out["smartFiltersEnabled"] = smart->filters_enabled;
  }

  if (layer.excluded_channels != 0) {
    json ch = json::array();
    for (int i = 0; i < 4; ++i) ch.push_back((layer.excluded_channels & (1u << i)) == 0);
    out["channels"] = std::move(ch);
  }
  if (!(layer.advanced == doc::AdvancedBlending{})) {
    const doc::AdvancedBlending& a = layer.advanced;
    out["advancedBlending"] = json{{"knockout", doc::advanced::kKnockoutNames[static_cast<std::size_t>(a.knockout)]},
                                   {"blendInterior", a.blend_interior},
                                   {"blendClipped", a.blend_clipped},
                                   {"transparencyShapes", a.transparency_shapes},
                                   {"layerMaskHidesEffects", a.layer_mask_hides_effects},
                                   {"vectorMaskHidesEffects", a.vector_mask_hides_effects}};
  }
  json blend_if = json::array();
  const auto range = [](const doc::blend_if::BlendRange& r) {
    return json::array({r.black[0], r.black[1], r.white[0], r.white[1]});
  };
  for (std::size_t i = 0; i < layer.blend_if.ranges.size(); ++i) {
    const auto& pair_ = layer.blend_if.ranges[i];
    const doc::blend_if::BlendRange full{};
    if (pair_[0] == full && pair_[1] == full) continue;
    blend_if.push_back(json{{"channel", i}, {"thisLayer", range(pair_[0])}, {"underlying", range(pair_[1])}});
  }
  if (!blend_if.empty()) out["blendIf"] = std::move(blend_if);
  if (!layer.effects.items.empty()) {
    json items = json::array();
    for (const doc::effects::Effect& e : layer.effects.items)
      items.push_back(json{{"kind", effect_kind(e.index())}, {"enabled", effect_enabled(e)}});
    out["effects"] = json{{"enabled", layer.effects.enabled}, {"items", std::move(items)}};
  }
  if (layer.video) {
    json video_source = "blank";
    if (const auto* f = std::get_if<doc::video::FileSource>(&layer.video->source))
      video_source = json{{"file", f->path}};
    out["video"] = json{{"frames", layer.video->frames.size()},
                        {"fps", insp_number(layer.video->fps)},
                        {"showAltered", layer.video->show_altered},
                        {"source", std::move(video_source)}};
  }
  return out;
}

json document(const DocState& st) {
  const doc::Document& d = *st.document();
  const std::vector<doc::LayerId> selected = st.selected_layers();
  const auto ids = [](const std::vector<doc::LayerId>& list) {
    json a = json::array();
    for (doc::LayerId id : list) a.push_back(id.value);
    return a;
  };

  json out{{"name", d.name},
           {"width", d.size.width},
           {"height", d.size.height},
           {"mode", color::kColorModeNames[static_cast<std::size_t>(d.mode)]},
           {"depth", insp_bits(d.depth)},
           {"resolution", insp_number(d.resolution_dpi)},
           {"activeLayer", st.active ? json(st.active->value) : json()},
           {"selectedLayers", ids(selected)},
           {"isolatedLayers", ids(st.isolated)},
           {"hasSelection", d.selection.has_value()}};
  out["selectionBounds"] = d.selection ? insp_xywh(compose::bounds::content_bounds(*d.selection)) : json();

  json layers = json::array();
  for (auto it = d.layers.rbegin(); it != d.layers.rend(); ++it) layers.push_back(layer_sel(*it, selected));
  out["layers"] = std::move(layers);

  json history = json::array();
  for (const std::string& label : st.history.entries()) history.push_back(label);
  out["history"] = std::move(history);
  out["canUndo"] = !st.history.undo_states.empty();
  out["canRedo"] = !st.history.redo_states.empty();
  out["revision"] = st.revision;

  out["channels"] = channel_cmds::channels_json(st);
  out["quickMask"] = d.quick_mask.has_value();
  out["layerMaskView"] = channel_cmds::mask_view_json(st);

  json comps = json::array();
  for (const doc::comps::LayerComp& c : d.layer_comps) comps.push_back(json{{"id", c.id}, {"name", c.name}});
  out["layerComps"] = std::move(comps);
  out["lastAppliedComp"] = d.last_applied_comp ? json(*d.last_applied_comp) : json();

  const doc::analysis::Measurement& m = d.measurement;
  json ruler;
  if (m.ruler)
    ruler = json{{"start", insp_pair(m.ruler->start)},
                 {"end", insp_pair(m.ruler->end)},
                 {"protractor", m.ruler->protractor ? insp_pair(*m.ruler->protractor) : json()}};
  std::size_t count = 0;
  for (const doc::analysis::CountGroup& g : m.count_groups) count += g.points.size();
  out["measurement"] = json{{"scale", m.scale.describe()},
                            {"ruler", std::move(ruler)},
                            {"count", count},
                            {"countGroups", m.count_groups.size()}};

  json notes = json::array();
  for (const doc::analysis::Note& n : d.notes)
    notes.push_back(json{{"author", n.author},
                         {"text", n.text},
                         {"position", json::array({insp_number(n.position[0]), insp_number(n.position[1])})}});
  out["notes"] = std::move(notes);

  out["timeline"] = d.timeline ? json{{"fps", insp_number(d.timeline->fps)},
                                      {"duration", d.timeline->duration},
                                      {"current", d.timeline->current}}
                               : json();

  const doc::variables::Variables& v = d.variables;
  if (v.defs.empty() && v.data_sets.empty()) {
    out["variables"] = json();
  } else {
    json defs = json::array();
    for (const auto& def : v.defs) defs.push_back(json{{"name", def.name}, {"layer", def.layer.value}});
    json sets = json::array();
    for (const auto& set : v.data_sets) sets.push_back(set.name);
    out["variables"] =
        json{{"defs", std::move(defs)}, {"dataSets", std::move(sets)}, {"active", v.active ? json(*v.active) : json()}};
  }
  return out;
}

}  // namespace quorvantis::engine::inspect
