// The basic filter rows, Last Filter and the enabled tests of every filter
// row.

#include <array>
#include <cstddef>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "handlers.h"
#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/engine/routines.h"
#include "commands_table.h"

namespace quorvantis::engine::filters {

using json = base::json::Value;

namespace {

struct Row {
  std::string_view id;
  std::string_view title;
  std::string_view submenu;
  std::string_view params;
};

constexpr std::array<Row, 30> kRows{{
    {"filter.blur.gaussianBlur", "Gaussian Blur…", "Blur", R"~({"radius":0.1..1000=1})~"},
    {"filter.blur.blur", "Blur", "Blur", "{}"},
    {"filter.blur.blurMore", "Blur More", "Blur", "{}"},
    {"filter.sharpen.sharpen", "Sharpen", "Sharpen", "{}"},
    {"filter.sharpen.sharpenMore", "Sharpen More", "Sharpen", "{}"},
    {"filter.sharpen.sharpenEdges", "Sharpen Edges", "Sharpen", "{}"},
    {"filter.noise.despeckle", "Despeckle", "Noise", "{}"},
    {"filter.blur.boxBlur", "Box Blur…", "Blur", R"~({"radius":1..2000=1})~"},
    {"filter.blur.motionBlur", "Motion Blur…", "Blur", R"~({"angle":-360..360=0,"distance":1..2000=10})~"},
    {"filter.blur.radialBlur", "Radial Blur…", "Blur",
     R"~({"amount":1..100=10,"method":"spin|zoom","quality":"draft|good|best"="good","centerX":0..1=0.5,"centerY":0..1=0.5})~"},
    {"filter.blur.surfaceBlur", "Surface Blur…", "Blur", R"~({"radius":1..100=5,"threshold":2..255=15})~"},
    {"filter.sharpen.unsharpMask", "Unsharp Mask…", "Sharpen",
     R"~({"amount":1..500=50,"radius":0.1..1000=1,"threshold":0..255=0})~"},
    {"filter.sharpen.smartSharpen", "Smart Sharpen…", "Sharpen",
     R"~({"amount":1..500=100,"radius":0.1..64=1,"reduceNoise":0..100=10})~"},
    {"filter.noise.addNoise", "Add Noise…", "Noise",
     R"~({"amount":0.1..400=12.5,"distribution":"uniform|gaussian","monochromatic":bool,"seed":u32=0})~"},
    {"filter.noise.median", "Median…", "Noise", R"~({"radius":1..500=1})~"},
    {"filter.noise.dustAndScratches", "Dust & Scratches…", "Noise", R"~({"radius":1..500=1,"threshold":0..255=0})~"},
    {"filter.pixelate.mosaic", "Mosaic…", "Pixelate", R"~({"cellSize":2..200=10})~"},
    {"filter.stylize.emboss", "Emboss…", "Stylize", R"~({"angle":-180..180=135,"height":1..100=3,"amount":1..500=100})~"},
    {"filter.stylize.findEdges", "Find Edges", "Stylize", "{}"},
    {"filter.stylize.solarize", "Solarize", "Stylize", "{}"},
    {"filter.distort.twirl", "Twirl…", "Distort", R"~({"angle":-999..999=50})~"},
    {"filter.distort.pinch", "Pinch…", "Distort", R"~({"amount":-100..100=50})~"},
    {"filter.distort.spherize", "Spherize…", "Distort",
     R"~({"amount":-100..100=100,"mode":"normal|horizontalOnly|verticalOnly"})~"},
    {"filter.distort.wave", "Wave…", "Distort",
     R"~({"generators":1..999=5,"wavelengthMin":1..998=10,"wavelengthMax":2..999=120,"amplitudeMin":1..998=5,"amplitudeMax":1..999=35,"type":"sine|triangle|square","undefinedAreas":"wrap|repeat","seed":u32=0})~"},
    {"filter.distort.ripple", "Ripple…", "Distort", R"~({"amount":-999..999=100,"size":"small|medium|large"})~"},
    {"filter.distort.polarCoordinates", "Polar Coordinates…", "Distort",
     R"~({"mode":"rectangularToPolar|polarToRectangular"})~"},
    {"filter.other.highPass", "High Pass…", "Other", R"~({"radius":0.1..1000=10})~"},
    {"filter.other.minimum", "Minimum…", "Other", R"~({"radius":0.2..500=1,"preserve":"squareness|roundness"})~"},
    {"filter.other.maximum", "Maximum…", "Other", R"~({"radius":0.2..500=1,"preserve":"squareness|roundness"})~"},
    {"filter.other.offset", "Offset…", "Other",
     R"~({"horizontal":px=0,"vertical":px=0,"undefinedAreas":"wrap|repeat|transparent"})~"},
}};

// Decided once: whether the engine computes this row's filter at all.
template <std::size_t N>
bool built() {
  static const bool b = [] {
    auto p = params_for(kRows[N].id, json());
    return p && kernel_built(*p);
  }();
  return b;
}

template <std::size_t N>
Reply run_row(Session& s, const json& params) {
  // A mask target skips the enabled test: the refusal must hold here too.
  if (!built<N>()) return commands::unserved_run(s, params);
  return run_filter(s, kRows[N].id, params);
}

template <std::size_t N>
Enabled enabled_row(const Session& s) {
  if (!built<N>()) return commands::unserved_refusal(s);
  return has_filterable_layer(s);
}

template <std::size_t... N>
std::vector<CommandSpec> rows(std::index_sequence<N...>) {
  return {CommandSpec{kRows[N].id, kRows[N].title, {"Filter", kRows[N].submenu}, kRows[N].params, &enabled_row<N>,
                      &run_row<N>, std::nullopt, true}...};
}

Enabled last_filter_enabled(const Session& s) {
  if (auto r = has_filterable_layer(s); !r) return r;
  if (!last_filter(s.journal)) return std::unexpected(std::string("no filter applied yet"));
  return {};
}

Reply last_filter_run(Session& s, const json&) {
  auto last = last_filter(s.journal);
  if (!last) return std::unexpected(failed("no filter applied yet"));
  return run_filter(s, last->id, last->params.get());
}

}  // namespace

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out = rows(std::make_index_sequence<kRows.size()>{});
  out.push_back(CommandSpec{"filter.lastFilter", "Last Filter", {"Filter"}, "{}", &last_filter_enabled,
                            &last_filter_run, "Cmd+Alt+F", true});
  return out;
}

Enabled has_filterable_layer(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  const doc::Document& d = *st->document();
  const ChannelTarget& t = st->channel_view.target;
  if (d.quick_mask && t.kind == ChannelTargetKind::Composite) return {};
  if (t.kind == ChannelTargetKind::Alpha && t.index < d.channels.size()) return {};
  if (!st->active || !d.path_of(*st->active)) return std::unexpected(std::string("no active layer"));
  const doc::Layer* layer = d.layer(*st->active);
  const doc::ContentKind k = layer->kind();
  if (k == doc::ContentKind::Raster) return {};
  if (const auto* so = std::get_if<doc::SmartObject>(&layer->content); so && so->cache) return {};
  return std::unexpected(fmt::format("filters need a pixel layer (active layer is {} {} layer)",
                                     commands::kind_article(k), commands::kind_name(k)));
}

std::optional<JournalEntry> last_filter(const std::vector<JournalEntry>& journal) {
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
    if (!it->id.starts_with("filter.") || !params_for(it->id, json())) continue;
    JournalEntry e{it->id, it->params};
    if (e.params.get().is_object()) {
      json p = e.params.get();
      p.erase("layer");
      e.params = base::JsonValue(std::move(p));
    }
    return e;
  }
  return std::nullopt;
}

}  // namespace quorvantis::engine::filters

namespace quorvantis::engine::commands::table {

std::vector<CommandSpec> filter_rows() {
  std::vector<CommandSpec> rows = filters::specs();
  std::vector<CommandSpec> ext = filters_ext::specs();
  rows.insert(rows.end(), std::make_move_iterator(ext.begin()), std::make_move_iterator(ext.end()));
  return rows;
}

}  // namespace quorvantis::engine::commands::table
