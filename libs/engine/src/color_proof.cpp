// Soft proofs: the proof views of the colour state, the display transforms
// and canvas table built from them, the gamut mask and the three view
// commands that edit a document's proof setup.

#include "quorvantis/engine/color_proof.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "color_params.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/gamut.h"
#include "quorvantis/cms/lut3d.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/proof_sim.h"
#include "quorvantis/engine/session.h"

namespace quorvantis::engine {

using base::json::Value;
using cms::transform::Transform;

namespace color_cmds {

namespace {

// The cache bound: past it the next insertion starts afresh.
constexpr std::size_t kDisplayTransformLimit = 32;

// Rows composited at a time for the gamut mask, so that a large document
// never needs its whole composite as floats.
constexpr std::int32_t kMaskBandRows = 256;

}  // namespace

ProofSetup ProofSetup::default_() {
  ProofSetup s;
  s.profile = stock_profile("fogra39");
  if (!s.profile) s.profile = working_profile(color::ColorMode::Cmyk);
  return s;
}

TransformPtr DisplayTransformCache::find(const Key& key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

void DisplayTransformCache::insert(const Key& key, TransformPtr transform) {
  std::lock_guard lock(mutex_);
  if (entries_.size() > kDisplayTransformLimit) entries_.clear();
  entries_[key] = std::move(transform);
}

std::size_t DisplayTransformCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::expected<GamutMask, EngineError> gamut_mask(const doc::Document& document, const ProofSetup& setup,
                                                 float threshold) {
  const ProfilePtr composite = composite_profile(document);
  auto check = cms::gamut::GamutCheck::create(*composite, *setup.profile, threshold);
  if (!check) return std::unexpected(cms_err(check.error()));
  const auto side = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  const std::int32_t width = side(document.size.width), height = side(document.size.height);
  const std::uint64_t pixels = base::mul_sat(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (auto ok = base::check_allocation(pixels); !ok) return std::unexpected(failed(ok.error().message()));
  GamutMask out;
  out.mask.assign(static_cast<std::size_t>(pixels), 0);
  for (std::int32_t y0 = 0; y0 < height; y0 += kMaskBandRows) {
    const geom::Rect band{0, y0, width, std::min(height, y0 + kMaskBandRows)};
    auto rendered = compose::render_tiled(document, band, compose::kTileSide);
    if (!rendered) return std::unexpected(failed(rendered.error().message()));
    std::uint8_t* row = out.mask.data() + static_cast<std::size_t>(y0) * static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < rendered->pixels.size(); ++i) {
      const raster::Rgba& px = rendered->pixels[i];
      if (!(px[3] > 0.0f)) continue;
      const float rgb[3] = {px[0], px[1], px[2]};
      if (check->delta_e(rgb) > threshold) {
        row[i] = 255;
        ++out.count;
      }
    }
  }
  return out;
}

}  // namespace color_cmds

using color_cmds::ProofView;
using color_cmds::TransformPtr;

ProofView ColorState::proof(doc::DocId id) const {
  auto it = proof_views.find(id);
  return it == proof_views.end() ? ProofView{} : it->second;
}

ProofView& ColorState::proof_mut(doc::DocId id) { return proof_views.try_emplace(id).first->second; }

std::optional<proof_sim::HdrPreview> ColorState::hdr_preview(const doc::Document& document) const {
  if (document.depth != color::SampleType::F32) return std::nullopt;
  auto it = hdr_previews.find(document.id);
  if (it == hdr_previews.end()) return std::nullopt;
  if (it->second.method == proof_sim::HdrMethod::ExposureGamma && it->second.exposure == 0.0f &&
      it->second.gamma == 1.0f)
    return std::nullopt;
  return it->second;
}

std::expected<TransformPtr, EngineError> ColorState::display_transform_for(
    const doc::Document& document, std::optional<std::uint32_t> display) const {
  auto canvas = canvas_display_for(document, display);
  if (!canvas) return std::unexpected(std::move(canvas.error()));
  const color_cmds::ProfilePtr source = (*canvas)->source;
  const color_cmds::ProfilePtr monitor = resolved_monitor(display).first;
  const ProofView view = proof(document.id);
  std::optional<color_cmds::DisplayTransformCache::ProofPart> proof_part;
  if (view.proof_colors)
    proof_part.emplace(view.setup.profile->content_hash(), view.setup.intent, view.setup.bpc,
                       view.setup.simulate_paper);
  const color_cmds::DisplayTransformCache::Key key{source->content_hash(), monitor->content_hash(), proof_part};
  if (TransformPtr hit = display_transforms->find(key)) return hit;

  auto built = view.proof_colors
                   ? Transform::proof(*source, *view.setup.profile, *monitor, view.setup.intent, view.setup.bpc,
                                      view.setup.simulate_paper)
                   : Transform::with_options(*source, *monitor,
                                             cms::transform::TransformOptions::from_word(cms::transform::kUsualOptions));
  if (!built) return std::unexpected(color_cmds::cms_err(built.error()));
  auto shared = std::make_shared<const Transform>(std::move(*built));
  display_transforms->insert(key, shared);
  return shared;
}

std::expected<std::optional<std::vector<std::uint8_t>>, EngineError> ColorState::canvas_lut_with(
    const doc::Document& document, std::size_t n, bool hdr, std::optional<std::uint32_t> display) const {
  n = n < 3 ? 2 : n;
  const ProofView view = proof(document.id);
  auto canvas = canvas_display_for(document, display);
  if (!canvas) return std::unexpected(std::move(canvas.error()));
  const bool preview = hdr && hdr_preview(document).has_value();
  if (!view.proof_colors && !view.gamut_warning && !preview) {
    if (!(*canvas)->transform) return std::nullopt;
    return cms::lut3d::Lut3d::from_transform(*(*canvas)->transform, n).to_rgba8();
  }
  std::vector<std::uint8_t> table;
  auto simulated = proof_sim::display_lut_with(*this, document, n, hdr, display);
  if (!simulated) return std::unexpected(std::move(simulated.error()));
  if (*simulated) {
    table = (*simulated)->to_rgba8();
  } else {
    auto transform = display_transform_for(document, display);
    if (!transform) return std::unexpected(std::move(transform.error()));
    table = cms::lut3d::Lut3d::from_transform(**transform, n).to_rgba8();
  }
  if (!view.gamut_warning) {
    for (std::size_t i = 3; i < table.size(); i += 4) table[i] = 0;
    return table;
  }
  auto check = cms::gamut::GamutCheck::create(*(*canvas)->source, *view.setup.profile, view.gamut_threshold);
  if (!check) return std::unexpected(color_cmds::cms_err(check.error()));
  const float step = 1.0f / static_cast<float>(n - 1);
  std::size_t cell = 0;
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t g = 0; g < n; ++g)
      for (std::size_t r = 0; r < n; ++r, ++cell) {
        const float rgb[3] = {static_cast<float>(r) * step, static_cast<float>(g) * step,
                              static_cast<float>(b) * step};
        table[cell * 4 + 3] = check->delta_e(rgb) > view.gamut_threshold ? 255 : 0;
      }
  return table;
}

namespace color_cmds {

namespace {

Value finite_or_null(double v) { return std::isfinite(v) ? Value(v) : Value(nullptr); }

}  // namespace

Reply proof_setup(Session& session, const Value& params) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& document = *st->document();
  std::string name = "working-cmyk";
  if (params.is_object() && params.contains("profile") && params["profile"].is_string())
    name = params["profile"].get<std::string>();
  auto profile = session.color.resolve(name, &document, color::ColorMode::Cmyk);
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto intent = intent_param(params, settings_intent(session.color.settings));
  if (!intent) return std::unexpected(std::move(intent.error()));
  ProofView& view = session.color.proof_mut(document.id);
  view.setup.profile_name = name;
  view.setup.profile = *profile;
  view.setup.kind = proof_sim::ProofKind{};
  view.setup.bpc = bool_param(params, "bpc", true);
  view.setup.simulate_paper = bool_param(params, "simulatePaper", false);
  view.setup.intent = *intent;
  return Value{{"profile", view.setup.profile->description},
               {"intent", std::string(intent_name(view.setup.intent))},
               {"bpc", view.setup.bpc},
               {"simulatePaper", view.setup.simulate_paper},
               {"proofColors", view.proof_colors}};
}

Reply proof_colors(Session& session, const Value& params) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  ProofView& view = session.color.proof_mut(st->document()->id);
  view.proof_colors = bool_param(params, "on", !view.proof_colors);
  return Value{{"on", view.proof_colors}, {"profile", view.setup.profile->description}};
}

Reply gamut_warning(Session& session, const Value& params) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  const doc::Document& document = *st->document();
  ProofView& view = session.color.proof_mut(document.id);
  view.gamut_warning = bool_param(params, "on", !view.gamut_warning);
  if (params.is_object() && params.contains("threshold") && params["threshold"].is_number()) {
    const double t = params["threshold"].get<double>();
    view.gamut_threshold = t > 0.0 ? static_cast<float>(t) : 0.0f;
  }
  ProofSetup measured = view.setup;
  if (params.is_object() && params.contains("profile") && params["profile"].is_string()) {
    auto profile = resolve_profile(params["profile"].get<std::string>(), &document, color::ColorMode::Cmyk);
    if (!profile) return std::unexpected(std::move(profile.error()));
    measured.profile = *profile;
  }
  const bool on = view.gamut_warning;
  const float threshold = view.gamut_threshold;
  auto mask = gamut_mask(document, measured, threshold);
  if (!mask) return std::unexpected(std::move(mask.error()));
  const double pixels =
      static_cast<double>(document.size.width) * static_cast<double>(document.size.height);
  return Value{{"on", on},
               {"profile", measured.profile->description},
               {"threshold", finite_or_null(threshold)},
               {"outOfGamut", mask->count},
               {"fraction", finite_or_null(static_cast<double>(mask->count) / (pixels == 0.0 ? 1.0 : pixels))}};
}

}  // namespace color_cmds
}  // namespace quorvantis::engine
