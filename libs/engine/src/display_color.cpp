// Display colour: the platform's displays, the monitor profile of each, and
// the canvas display transform of a document on a display.

#include "quorvantis/engine/display_color.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/base/hash.h"
#include "quorvantis/base/par.h"
#include "quorvantis/cms/builtin.h"
#include "quorvantis/cms/transform.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/services.h"

namespace quorvantis::engine {

using base::json::Value;
using cms::profile::ColorSpace;
using cms::profile::Profile;
using cms::transform::Transform;

namespace display_color {

namespace {

constexpr std::string_view kNoDisplays = "the platform reported no displays";
// Half an 8-bit step: a display transform that moves no probe colour further is dropped.
constexpr float kVisibleStep = 0.0019607844f;
// The largest half-float value: the GPU canvas textures hold no more.
constexpr float kHalfMax = 65504.0f;
constexpr std::size_t kEncodePixelsPerTask = 65536;
// Pixels converted at a time through a task's scratch bytes by to_rgba8.
constexpr std::size_t kBlockPixels = 2048;

Value opt_text(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

bool is_linear(const cms::curve::Curve& c) {
  using namespace cms::curve;
  if (std::holds_alternative<Identity>(c.shape)) return true;
  if (const auto* g = std::get_if<Gamma>(&c.shape)) return std::fabs(g->g - 1.0) < 1e-9;
  if (const auto* t = std::get_if<Table>(&c.shape)) {
    const std::size_t n = t->values.size();
    if (n < 2) return true;
    for (std::size_t k = 0; k < n; ++k) {
      const double expected = static_cast<double>(k) / static_cast<double>(n - 1);
      if (!(std::fabs(static_cast<double>(t->values[k]) - expected) < 1.5259021896696422e-5)) return false;
    }
    return true;
  }
  // Parametric functions of types 1..4 (type 0 reads as a Gamma) are not plain powers.
  return false;
}

bool is_linear_rgb(const Profile& p) {
  if (p.color_space != ColorSpace::Rgb) return false;
  if (p.a2b[0] || p.a2b[1] || p.a2b[2]) return false;
  if (!p.trc || (!p.colorants && !p.gray_trc)) return false;
  return std::all_of(p.trc->begin(), p.trc->end(), is_linear);
}

std::uint8_t alpha_byte(float a) {
  const float c = std::fmin(std::fmax(a, 0.0f), 1.0f);  // NaN gives 0
  return static_cast<std::uint8_t>(std::fmin(std::fmax(c * 255.0f + 0.5f, 0.0f), 255.0f));
}

std::uint8_t encoded_byte(float x, const std::array<std::uint8_t, 65536>& table) {
  const float c = std::fmin(std::fmax(x, 0.0f), 1.0f);
  const auto i = static_cast<std::size_t>(c * 65535.0f + 0.5f);
  return i < table.size() ? table[i] : 255;
}

// The colour-space family of a document mode, as the cache key holds it.
std::uint8_t space_code(const ColorSpace& space) { return static_cast<std::uint8_t>(space.kind); }

std::uint64_t hash_of(std::uint64_t a, std::optional<std::uint64_t> b, bool flag, std::optional<bool> flag2) {
  base::SipHasher13 h;
  h.write_u64(a);
  if (b) h.write_u64(*b);
  h.write_u8(flag ? 1 : 0);
  if (flag2) h.write_u8(*flag2 ? 1 : 0);
  return h.finish();
}

}  // namespace

float srgb_encode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

std::string_view detection_name(DetectionState state) {
  static constexpr std::string_view kNames[] = {"unsupported", "pending", "failed", "found", "retained"};
  return kNames[static_cast<std::size_t>(state)];
}

Value detection_json(const MonitorDetection& detection) {
  Value v{{"state", std::string(detection_name(detection.state))}};
  if (detection.state == DetectionState::Failed || detection.state == DetectionState::Retained)
    v["reason"] = detection.reason;
  return v;
}

std::string MonitorStatus::summary() const {
  const std::string& name = source == "auto" && profile_name ? *profile_name : profile;
  if (!reason) return fmt::format("{} ({})", name, source);
  return fmt::format("{} ({}: {})", name, source, *reason);
}

Value status_json(const MonitorStatus& s) {
  return Value{{"requested", s.requested},       {"source", s.source},
               {"display", opt_text(s.display)}, {"profile", s.profile},
               {"profileName", opt_text(s.profile_name)}, {"fingerprint", s.fingerprint},
               {"detection", detection_json(s.detection)}, {"reason", opt_text(s.reason)}};
}

std::optional<std::uint32_t> display_at(std::span<const Display> displays, const std::array<double, 4>& frame) {
  std::optional<std::uint32_t> best;
  double best_area = 0.0;
  for (const Display& d : displays) {
    const double w = std::fmin(frame[0] + frame[2], d.frame[0] + d.frame[2]) - std::fmax(frame[0], d.frame[0]);
    const double h = std::fmin(frame[1] + frame[3], d.frame[1] + d.frame[3]) - std::fmax(frame[1], d.frame[1]);
    if (!(w > 0.0) || !(h > 0.0) || !(w * h > 0.0)) continue;
    if (!best || w * h >= best_area) {
      best = d.id;
      best_area = w * h;
    }
  }
  return best;
}

const std::array<std::uint8_t, 65536>& encode_table() {
  static const std::array<std::uint8_t, 65536> table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const float v = static_cast<float>(i) / 65535.0f;
      const float e = srgb_encode(v);
      t[i] = static_cast<std::uint8_t>(std::fmin(std::fmax(255.0f * e + 0.5f, 0.0f), 255.0f));
    }
    return t;
  }();
  return table;
}

TextureBuffer CanvasDisplay::texture_buffer(const compose::Buffer& buffer) const {
  TextureBuffer out;
  if (!encode_srgb) {
    out.borrowed = &buffer;
    return out;
  }
  out.owned = buffer;
  auto& px = out.owned->pixels;
  base::par::for_each_range(px.size(), kEncodePixelsPerTask, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (int c = 0; c < 3; ++c) px[i][c] = srgb_encode(std::fmin(std::fmax(px[i][c], 0.0f), kHalfMax));
  });
  return out;
}

compose::Rgba8Image CanvasDisplay::to_rgba8(const compose::Buffer& buffer) const {
  compose::Rgba8Image img;
  img.width = static_cast<std::uint32_t>(std::max<std::int64_t>(buffer.rect.width(), 0));
  img.height = static_cast<std::uint32_t>(std::max<std::int64_t>(buffer.rect.height(), 0));
  const std::size_t n = std::size_t{img.width} * img.height;
  img.bytes.assign(n * 4, 0);
  const std::size_t count = std::min(n, buffer.pixels.size());
  const auto& table = encode_table();
  // The bytes of pixels begin..end before the transform; zeros past the buffer's pixels.
  const auto bytes_of = [&](std::size_t begin, std::size_t end, std::uint8_t* out) {
    const std::size_t stop = std::clamp(count, begin, end);
    if (encode_srgb) {
      for (std::size_t i = begin; i < stop; ++i, out += 4) {
        const auto& p = buffer.pixels[i];
        out[0] = encoded_byte(p[0], table);
        out[1] = encoded_byte(p[1], table);
        out[2] = encoded_byte(p[2], table);
        out[3] = alpha_byte(p[3]);
      }
    } else {
      buffer.rgba8_range(begin, stop, out);
      out += (stop - begin) * 4;
    }
    std::memset(out, 0, (end - stop) * 4);
  };
  // Without a transform the pixels past the buffer's stay zero; with one they
  // go through it like the rest. Each task converts its range in blocks
  // through a scratch array of its own, so nothing is allocated per task.
  base::par::for_each_range(transform ? n : count, kEncodePixelsPerTask, [&](std::size_t begin, std::size_t end) {
    if (!transform) {
      bytes_of(begin, end, img.bytes.data() + begin * 4);
      return;
    }
    std::array<std::uint8_t, kBlockPixels * 4> scratch;
    for (std::size_t at = begin; at < end; at += kBlockPixels) {
      const std::size_t len = std::min(kBlockPixels, end - at);
      bytes_of(at, at + len, scratch.data());
      transform->convert_u8(std::span<const std::uint8_t>(scratch.data(), len * 4), 4,
                            std::span<std::uint8_t>(img.bytes.data() + at * 4, len * 4), 4, true);
    }
  });
  return img;
}

std::size_t DisplayCaches::monitor_entries() {
  std::lock_guard lock(monitors_mutex);
  return monitors.size();
}

std::size_t DisplayCaches::canvas_entries() {
  std::lock_guard lock(canvas_mutex);
  return canvas.size();
}

std::pair<ProfilePtr, bool> display_source(const ProfilePtr& composite) {
  if (!is_linear_rgb(*composite)) return {composite, false};
  Profile copy = *composite;
  const cms::curve::Curve srgb =
      cms::curve::Parametric{3, {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045, 0.0, 0.0}};
  copy.trc = std::array<cms::curve::Curve, 3>{srgb, srgb, srgb};
  copy.description = composite->description + " (sRGB-encoded)";
  return {std::make_shared<const Profile>(std::move(copy).with_encoded_bytes()), true};
}

bool changes_nothing_visible(const Transform& transform, bool gray) {
  std::array<float, 16> in{}, out{};
  const auto moved = [&] {
    transform.pipeline.eval(in, out);
    for (int c = 0; c < 3; ++c)
      if (!(std::fabs(out[c] - in[c]) <= kVisibleStep)) return true;
    return false;
  };
  if (gray) {
    for (int i = 0; i <= 32; ++i) {
      const float v = i == 32 ? 1.0f : static_cast<float>(i) / 32.0f;
      in[0] = in[1] = in[2] = v;
      if (moved()) return false;
    }
    return true;
  }
  for (int b = 0; b <= 8; ++b)
    for (int g = 0; g <= 8; ++g)
      for (int r = 0; r <= 8; ++r) {
        in[0] = static_cast<float>(r) * 0.125f;
        in[1] = static_cast<float>(g) * 0.125f;
        in[2] = static_cast<float>(b) * 0.125f;
        if (moved()) return false;
      }
  return true;
}

}  // namespace display_color

namespace dc = display_color;

std::optional<std::string> ColorState::set_displays(std::expected<std::vector<dc::Display>, std::string> result) {
  if (result && result->empty()) result = std::unexpected(std::string(dc::kNoDisplays));
  if (result) {
    displays = std::move(*result);
    detection = dc::MonitorDetection{dc::DetectionState::Found, {}};
    return std::nullopt;
  }
  if (displays.empty()) {
    detection = dc::MonitorDetection{dc::DetectionState::Failed, result.error()};
    return std::nullopt;
  }
  detection = dc::MonitorDetection{dc::DetectionState::Retained, result.error()};
  return result.error();
}

std::pair<dc::ProfilePtr, dc::MonitorStatus> ColorState::resolved_monitor(std::optional<std::uint32_t> display) const {
  const std::string& setting = settings.monitor_profile;
  const bool automatic = setting.empty() || setting == "auto";
  const dc::Display* chosen = nullptr;
  if (!displays.empty()) {
    chosen = &displays.front();
    if (display)
      for (const dc::Display& d : displays)
        if (d.id == *display) {
          chosen = &d;
          break;
        }
  }
  const std::optional<std::uint32_t> chosen_id = chosen ? std::optional(chosen->id) : std::nullopt;
  const dc::IccBytes icc = automatic && chosen ? chosen->icc : nullptr;

  std::lock_guard lock(caches->monitors_mutex);
  auto& monitors = caches->monitors;
  if (auto it = monitors.find(display); it != monitors.end()) {
    const dc::MonitorEntry& e = it->second;
    if (e.setting == setting && e.chosen == chosen_id && e.detection == detection && e.icc == icc)
      return {e.profile, e.status};
  }

  std::optional<std::string> reason;
  dc::ProfilePtr candidate;
  if (automatic) {
    if (icc) {
      auto parsed = color_cmds::profile_from_bytes(icc);
      if (parsed) candidate = *parsed;
      else reason = "the display profile can't be read: " + parsed.error().message();
    } else if (chosen) {
      reason = chosen->name + " has no ICC profile";
    } else {
      switch (detection.state) {
        case dc::DetectionState::Pending: reason = "the display profile hasn't been read yet"; break;
        case dc::DetectionState::Failed: reason = detection.reason; break;
        default: reason = "this platform doesn't report display profiles"; break;
      }
    }
  } else {
    auto resolved = color_cmds::resolve_profile(setting, nullptr, color::ColorMode::Rgb);
    if (resolved) candidate = *resolved;
    else reason = resolved.error().message();
  }
  if (candidate) {
    if (candidate->color_space != ColorSpace::Rgb) {
      reason = fmt::format("`{}` is a {} profile, not RGB", candidate->description,
                           cms::profile::debug_name(candidate->color_space));
    } else if (auto t = Transform::with_options(*cms::builtin::profile(cms::builtin::Builtin::Srgb), *candidate,
                                                cms::transform::TransformOptions::from_word(
                                                    cms::transform::kUsualOptions));
               !t) {
      reason = fmt::format("`{}` can't be used as a display profile: {}", candidate->description, t.error().message());
    }
  }
  dc::ProfilePtr in_use = reason ? std::make_shared<const Profile>(*cms::builtin::profile(cms::builtin::Builtin::Srgb))
                                 : candidate;
  dc::MonitorStatus status;
  status.requested = setting.empty() ? "auto" : setting;
  status.source = reason ? "fallback" : automatic ? "auto" : "manual";
  if (chosen) status.display = chosen->name;
  status.profile = in_use->description;
  if (automatic && chosen) status.profile_name = chosen->profile_name;
  status.fingerprint = fmt::format("{:016x}", in_use->content_hash());
  status.detection = detection;
  status.reason = reason;

  if (monitors.size() > dc::kMonitorCacheLimit) monitors.clear();
  monitors[display] = dc::MonitorEntry{setting, chosen_id, detection, icc, in_use, status};
  return {std::move(in_use), std::move(status)};
}

Value ColorState::display_statuses() const {
  Value out = Value::array();
  for (const dc::Display& d : displays) {
    const bool main = window_display && *window_display == d.id;
    out.push_back(Value{{"id", d.id},
                        {"name", d.name},
                        {"frame", Value::array({d.frame[0], d.frame[1], d.frame[2], d.frame[3]})},
                        {"profileName", d.profile_name ? Value(*d.profile_name) : Value(nullptr)},
                        {"main", main},
                        {"status", dc::status_json(resolved_monitor(d.id).second)}});
  }
  return out;
}

std::expected<dc::CanvasDisplayPtr, EngineError> ColorState::canvas_display_for(
    const doc::Document& document, std::optional<std::uint32_t> display) const {
  const ColorSpace space = color_cmds::space_of_mode(document.mode);
  std::uint64_t document_key = 0;
  if (document.icc_profile) {
    auto parsed = color_cmds::profile_from_bytes(document.icc_profile.ptr());
    if (parsed && (*parsed)->color_space == space) document_key = (*parsed)->content_hash();
  }
  const dc::ProfilePtr monitor = resolved_monitor(display).first;
  const std::uint64_t monitor_key = monitor->content_hash();
  const dc::DisplayCaches::CanvasKey key{dc::space_code(space), document_key, monitor_key};
  {
    std::lock_guard lock(caches->canvas_mutex);
    if (auto it = caches->canvas.find(key); it != caches->canvas.end()) return it->second;
  }

  auto [source, encode] = dc::display_source(color_cmds::composite_profile(document));
  dc::TransformPtr transform;
  if (source->content_hash() != monitor_key) {
    auto built = Transform::with_options(*source, *monitor,
                                         cms::transform::TransformOptions::from_word(cms::transform::kUsualOptions));
    if (!built) return std::unexpected(color_cmds::cms_err(built.error()));
    const bool gray = space == ColorSpace::Gray;
    if (!dc::changes_nothing_visible(*built, gray)) transform = std::make_shared<const Transform>(std::move(*built));
  }
  auto out = std::make_shared<dc::CanvasDisplay>();
  out->signature = dc::hash_of(source->content_hash(), monitor_key, encode, transform != nullptr);
  out->source_key = dc::hash_of(source->content_hash(), std::nullopt, encode, std::nullopt);
  out->encode_srgb = encode;
  out->source = std::move(source);
  out->monitor = monitor;
  out->transform = std::move(transform);
  dc::CanvasDisplayPtr shared = std::move(out);

  std::lock_guard lock(caches->canvas_mutex);
  if (caches->canvas.size() > dc::kCanvasCacheLimit) caches->canvas.clear();
  caches->canvas[key] = shared;
  return shared;
}

std::uint64_t ColorState::display_signature_for(const doc::Document& document,
                                                std::optional<std::uint32_t> display) const {
  base::SipHasher13 h;
  auto canvas = canvas_display_for(document, display);
  h.write_u64(canvas ? (*canvas)->signature : 0);
  const auto view_it = proof_views.find(document.id);
  const bool proof_part =
      view_it != proof_views.end() && (view_it->second.proof_colors || view_it->second.gamut_warning);
  h.write_u64(proof_part ? 1 : 0);
  if (proof_part) {
    const color_cmds::ProofView& v = view_it->second;
    h.write_u8(v.proof_colors ? 1 : 0);
    h.write_u8(v.gamut_warning ? 1 : 0);
    h.write_u64(v.setup.profile ? v.setup.profile->content_hash() : 0);
    h.write_u64(static_cast<std::uint64_t>(v.setup.kind.variant));
    h.write_u64(v.setup.kind.plate);
    h.write_u64(static_cast<std::uint64_t>(v.setup.intent));
    h.write_u8(v.setup.bpc ? 1 : 0);
    h.write_u8(v.setup.simulate_paper ? 1 : 0);
    h.write_u32(std::bit_cast<std::uint32_t>(v.gamut_threshold));
  }
  const auto hdr_it = hdr_previews.find(document.id);
  const bool hdr_part = document.depth == color::SampleType::F32 && hdr_it != hdr_previews.end() &&
                        !(hdr_it->second.method == proof_sim::HdrMethod::ExposureGamma &&
                          hdr_it->second.exposure == 0.0f && hdr_it->second.gamma == 1.0f);
  h.write_u64(hdr_part ? 1 : 0);
  if (hdr_part) {
    h.write_u64(static_cast<std::uint64_t>(hdr_it->second.method));
    h.write_u32(std::bit_cast<std::uint32_t>(hdr_it->second.exposure));
    h.write_u32(std::bit_cast<std::uint32_t>(hdr_it->second.gamma));
  }
  return h.finish();
}

}  // namespace quorvantis::engine
