#include "quorvantis/engine/proof_sim.h"

#include <array>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands_table.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine::proof_sim {

using base::json::Value;
using cms::transform::Transform;
using cms::transform::TransformOptions;

namespace {

constexpr std::string_view kPreviewId = "view.thirtyTwoBitPreviewOptions";
constexpr std::string_view kPresetParams = "{} (sets the proof and turns Proof Colors on)";
constexpr std::string_view kPreviewParams =
    R"~({"method":"exposureGamma|highlightCompression"="exposureGamma","exposure":-20..20=0,"gamma":0.1..9.99=1})~";

struct Named {
  std::string_view id;
  ProofKind kind;
};
constexpr std::array<Named, 9> kKinds{{
    {"profile", {ProofVariant::ProfileProof, 0}},
    {"workingCyanPlate", {ProofVariant::WorkingPlate, 0}},
    {"workingMagentaPlate", {ProofVariant::WorkingPlate, 1}},
    {"workingYellowPlate", {ProofVariant::WorkingPlate, 2}},
    {"workingBlackPlate", {ProofVariant::WorkingPlate, 3}},
    {"workingCmyPlate", {ProofVariant::WorkingCmyPlate, 0}},
    {"legacyMacintoshRgb", {ProofVariant::LegacyMacintoshRgb, 0}},
    {"colorBlindnessProtanopia", {ProofVariant::ColorBlindnessProtanopia, 0}},
    {"colorBlindnessDeuteranopia", {ProofVariant::ColorBlindnessDeuteranopia, 0}},
}};

float srgb_decode(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

using Rgb = std::array<float, 3>;
using display_color::srgb_encode;

// A transform evaluated through its pipeline; one output fills all three.
Rgb run_on(const Transform& t, std::span<const float> in) {
  std::array<float, 16> out{};
  t.pipeline.eval(in, out);
  return t.outputs == 1 ? Rgb{out[0], out[0], out[0]} : Rgb{out[0], out[1], out[2]};
}

std::array<float, 16> eval_all(const Transform& t, std::span<const float> in) {
  std::array<float, 16> out{};
  t.pipeline.eval(in, out);
  return out;
}

// Dichromat simulation on sRGB values (Viénot, Brettel and Mollon 1999).
Rgb dichromat(const Rgb& srgb, bool protan) {
  Rgb c;
  for (int i = 0; i < 3; ++i) c[i] = 0.992052f * srgb_decode(srgb[i]) + 0.003974f;
  const float s = 0.0299566f * c[0] + 0.184309f * c[1] + 1.46709f * c[2];
  float l, m;
  if (protan) {
    m = 3.45565f * c[0] + 27.1554f * c[1] + 3.86714f * c[2];
    l = 2.02344f * m - 2.52581f * s;
  } else {
    l = 17.8824f * c[0] + 43.5161f * c[1] + 4.11935f * c[2];
    m = 0.494207f * l + 1.24827f * s;
  }
  const Rgb lin{0.080944449f * l - 0.13050441f * m + 0.11672107f * s,
                -0.010248533f * l + 0.054019328f * m - 0.11361471f * s,
                -0.00036529699f * l - 0.0041216146f * m + 0.69351143f * s};
  Rgb out;
  for (int i = 0; i < 3; ++i) out[i] = srgb_encode(std::clamp(lin[i], 0.0f, 1.0f));
  return out;
}

TransformOptions display_options() { return TransformOptions::from_word(cms::transform::kUsualOptions); }

template <ProofVariant V, std::uint8_t Plate>
Reply set_fixed(Session& session, const Value& params) {
  return set_kind(session, params, ProofKind{V, Plate});
}

CommandSpec preset(std::string_view id, std::string_view title, Handler run) {
  return commands::table::served(id, title, {"View", "Proof Setup"}, kPresetParams, &color_cmds::has_doc, run,
                                 std::nullopt, false);
}

Value finite_or_null(float v) { return std::isfinite(v) ? Value(v) : Value(nullptr); }

}  // namespace

std::optional<ProofKind> kind_from_id(std::string_view id) {
  for (const Named& n : kKinds)
    if (n.id == id) return n.kind;
  return std::nullopt;
}

std::string_view kind_id(const ProofKind& kind) {
  if (kind.variant == ProofVariant::WorkingPlate) return kKinds[1 + std::min<std::uint8_t>(kind.plate, 3)].id;
  for (const Named& n : kKinds)
    if (n.kind.variant == kind.variant) return n.id;
  return kKinds[0].id;
}

std::vector<CommandSpec> specs() {
  using V = ProofVariant;
  return {
      preset("view.proofSetup.workingCyanPlate", "Working Cyan Plate", &set_fixed<V::WorkingPlate, 0>),
      preset("view.proofSetup.workingMagentaPlate", "Working Magenta Plate", &set_fixed<V::WorkingPlate, 1>),
      preset("view.proofSetup.workingYellowPlate", "Working Yellow Plate", &set_fixed<V::WorkingPlate, 2>),
      preset("view.proofSetup.workingBlackPlate", "Working Black Plate", &set_fixed<V::WorkingPlate, 3>),
      preset("view.proofSetup.workingCmyPlate", "Working CMY Plate", &set_fixed<V::WorkingCmyPlate, 0>),
      preset("view.proofSetup.legacyMacintoshRgb", "Legacy Macintosh RGB", &set_fixed<V::LegacyMacintoshRgb, 0>),
      preset("view.proofSetup.colorBlindnessProtanopia", "Color Blindness \u2014 Protanopia-type",
             &set_fixed<V::ColorBlindnessProtanopia, 0>),
      preset("view.proofSetup.colorBlindnessDeuteranopia", "Color Blindness \u2014 Deuteranopia-type",
             &set_fixed<V::ColorBlindnessDeuteranopia, 0>),
      commands::table::served(kPreviewId, "32-bit Preview Options\u2026", {"View"}, kPreviewParams, &is_32,
                              &preview_32, std::nullopt, false),
  };
}

Reply set_kind(Session& session, const Value&, ProofKind kind) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& document = *st->document();
  const bool plates = kind.variant == ProofVariant::WorkingPlate || kind.variant == ProofVariant::WorkingCmyPlate;
  color_cmds::ProofProfilePtr working;
  if (plates) {
    auto resolved = session.color.resolve("working-cmyk", &document, color::ColorMode::Cmyk);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    working = *resolved;
  }
  color_cmds::ProofView& view = session.color.proof_mut(document.id);
  if (plates) {
    view.setup.profile = working;
    view.setup.profile_name = "working-cmyk";
  }
  view.setup.kind = kind;
  view.proof_colors = true;
  return Value{{"proof", std::string(kind_id(kind))},
               {"profile", view.setup.profile->description},
               {"proofColors", true}};
}

std::expected<std::optional<cms::lut3d::Lut3d>, EngineError> display_lut_with(
    const ColorState& state, const doc::Document& document, std::size_t n, bool hdr,
    std::optional<std::uint32_t> display) {
  const color_cmds::ProofView view = state.proof(document.id);
  const ProofVariant mode = view.proof_colors ? view.setup.kind.variant : ProofVariant::ProfileProof;
  const std::optional<HdrPreview> preview = hdr ? state.hdr_preview(document) : std::nullopt;
  if (mode == ProofVariant::ProfileProof && !preview) return std::nullopt;

  auto canvas = state.canvas_display_for(document, display);
  if (!canvas) return std::unexpected(std::move(canvas.error()));
  const auto& source = *(*canvas)->source;
  const auto monitor = state.resolved_monitor(display).first;
  const auto srgb = cms::builtin::profile(cms::builtin::Builtin::Srgb);
  const auto built = [](cms::CmsResult<Transform> t) -> std::expected<Transform, EngineError> {
    if (!t) return std::unexpected(color_cmds::cms_err(t.error()));
    return std::move(*t);
  };

  std::function<Rgb(const Rgb&)> simulate;
  std::optional<Transform> first, second;
  switch (mode) {
    case ProofVariant::ProfileProof: {
      auto t = view.proof_colors ? built(Transform::proof(source, *view.setup.profile, *monitor, view.setup.intent,
                                                          view.setup.bpc, view.setup.simulate_paper))
                                 : built(Transform::with_options(source, *monitor, display_options()));
      if (!t) return std::unexpected(t.error());
      first = std::move(*t);
      simulate = [&](const Rgb& in) { return run_on(*first, in); };
      break;
    }
    case ProofVariant::WorkingPlate:
    case ProofVariant::WorkingCmyPlate: {
      const auto& space = view.setup.profile->color_space;
      if (space.channels() != std::optional<std::size_t>(4) ||
          (space.kind != cms::profile::ColorSpace::Kind::Cmyk && space.kind != cms::profile::ColorSpace::Kind::Color))
        return std::unexpected(failed("plate previews need a CMYK proof profile"));
      auto a = built(Transform::with_options(source, *view.setup.profile,
                                             TransformOptions{view.setup.intent, view.setup.bpc, true}));
      if (!a) return std::unexpected(a.error());
      auto b = built(Transform::with_options(*view.setup.profile, *monitor, display_options()));
      if (!b) return std::unexpected(b.error());
      first = std::move(*a);
      second = std::move(*b);
      const bool single = mode == ProofVariant::WorkingPlate;
      const std::size_t plate = std::min<std::size_t>(view.setup.kind.plate, 3);
      simulate = [&, single, plate](const Rgb& in) {
        const auto cmyk = eval_all(*first, in);
        const std::array<float, 4> ink = single ? std::array<float, 4>{0.0f, 0.0f, 0.0f, cmyk[plate]}
                                                : std::array<float, 4>{cmyk[0], cmyk[1], cmyk[2], 0.0f};
        return run_on(*second, ink);
      };
      break;
    }
    case ProofVariant::LegacyMacintoshRgb: {
      auto t = built(Transform::with_options(*srgb, *monitor, display_options()));
      if (!t) return std::unexpected(t.error());
      first = std::move(*t);
      simulate = [&](const Rgb& in) {
        Rgb v;
        for (int i = 0; i < 3; ++i) v[i] = srgb_encode(std::clamp(std::pow(std::max(in[i], 0.0f), 1.8f), 0.0f, 1.0f));
        return run_on(*first, v);
      };
      break;
    }
    case ProofVariant::ColorBlindnessProtanopia:
    case ProofVariant::ColorBlindnessDeuteranopia: {
      auto a = built(Transform::with_options(source, *srgb, display_options()));
      if (!a) return std::unexpected(a.error());
      auto b = built(Transform::with_options(*srgb, *monitor, display_options()));
      if (!b) return std::unexpected(b.error());
      first = std::move(*a);
      second = std::move(*b);
      const bool protan = mode == ProofVariant::ColorBlindnessProtanopia;
      simulate = [&, protan](const Rgb& in) { return run_on(*second, dichromat(run_on(*first, in), protan)); };
      break;
    }
  }

  const std::size_t size = n < 3 ? 2 : n;
  // Each axis is adjusted on its own, so the table needs one adjustment per grid index.
  std::vector<float> axis(size);
  for (std::size_t k = 0; k < size; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(size - 1);
    if (preview && preview->method == HdrMethod::ExposureGamma) {
      const float lin = srgb_decode(t) * std::exp2(preview->exposure);
      axis[k] = srgb_encode(std::clamp(std::pow(std::max(lin, 0.0f), 1.0f / preview->gamma), 0.0f, 1.0f));
    } else {
      axis[k] = t;
    }
  }
  cms::lut3d::Lut3d lut;
  lut.size = size;
  lut.entries.assign(size * size * size, {0.0f, 0.0f, 0.0f, 1.0f});
  std::size_t i = 0;
  for (std::size_t b = 0; b < size; ++b)
    for (std::size_t g = 0; g < size; ++g)
      for (std::size_t r = 0; r < size; ++r, ++i) {
        const Rgb out = simulate({axis[r], axis[g], axis[b]});
        lut.entries[i] = {out[0], out[1], out[2], 1.0f};
      }
  return lut;
}

Enabled is_32(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  if (st->document()->depth != color::SampleType::F32)
    return std::unexpected(std::string("32-bit Preview Options apply to 32-bit documents"));
  return {};
}

Reply preview_32(Session& session, const Value& params) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::DocId id = st->document()->id;
  auto found = session.color.hdr_previews.find(id);
  HdrPreview next = found == session.color.hdr_previews.end() ? HdrPreview{} : found->second;
  if (params.is_object()) {
    if (params.contains("method") && params["method"].is_string()) {
      const std::string& method = params["method"].get_ref<const std::string&>();
      if (method == "exposureGamma" || method == "exposureAndGamma") next.method = HdrMethod::ExposureGamma;
      else if (method == "highlightCompression") next.method = HdrMethod::HighlightCompression;
      else
        return std::unexpected(
            invalid_params(kPreviewId, fmt::format("method `{}` (exposureGamma|highlightCompression)", method)));
    }
    if (params.contains("exposure") && params["exposure"].is_number())
      next.exposure = std::clamp(static_cast<float>(params["exposure"].get<double>()), -20.0f, 20.0f);
    if (params.contains("gamma") && params["gamma"].is_number())
      next.gamma = std::clamp(static_cast<float>(params["gamma"].get<double>()), 0.1f, 9.99f);
  }
  session.color.hdr_previews[id] = next;
  return Value{{"method", next.method == HdrMethod::ExposureGamma ? "exposureGamma" : "highlightCompression"},
               {"exposure", finite_or_null(next.exposure)},
               {"gamma", finite_or_null(next.gamma)}};
}

}  // namespace quorvantis::engine::proof_sim
