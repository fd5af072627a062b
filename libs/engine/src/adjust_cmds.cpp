// The shared parts of the tone commands (table, enabled test, the surface
// step) and the Color Lookup and Selective Color parameter readers.

#include "quorvantis/engine/adjust_cmds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/base/text.h"
#include "quorvantis/cms/lutfile.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/routines.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/raster/pixel.h"

namespace quorvantis::engine::adjust_cmds {

using json = base::json::Value;
namespace da = doc::adjust;

namespace {

constexpr std::array<BuiltinLook, 8> kLooks{{
    {"warm", "Warm Filter"},
    {"cool", "Cool Filter"},
    {"tealOrange", "Teal & Orange"},
    {"bleachBypass", "Bleach Bypass"},
    {"fadedFilm", "Faded Film"},
    {"dayForNight", "Day for Night"},
    {"monoContrast", "Mono High Contrast"},
    {"crossProcess", "Cross Process"},
}};

constexpr std::array<std::string_view, 9> kFamilies{"reds",  "yellows", "greens",   "cyans", "blues",
                                                     "magentas", "whites", "neutrals", "blacks"};

std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

std::string bracketed(const cms::lutfile::Rgb& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < 3; ++i) {
    if (i) out += ", ";
    base::append_float_debug(out, v[i]);
  }
  return out + "]";
}

// A parsed look waiting for its domain check.
struct PendingLook {
  std::string name;
  cms::lutfile::LutFile file;
};

Enabled always_on(const Session&) { return {}; }

}  // namespace

// ---- single-key readers ----

EngineError bad(std::string_view kind, std::string message) { return invalid_params(kind, std::move(message)); }

std::expected<std::optional<std::string>, EngineError> opt_str(std::string_view kind, const json& params,
                                                              std::string_view key) {
  if (!params.is_object()) return std::optional<std::string>();
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(bad(kind, fmt::format("`{}` must be a string", key)));
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::optional<bool>, EngineError> opt_bool(std::string_view kind, const json& params,
                                                        std::string_view key) {
  if (!params.is_object()) return std::optional<bool>();
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return std::optional<bool>();
  if (!it->is_boolean()) return std::unexpected(bad(kind, fmt::format("`{}` must be true or false", key)));
  return std::optional<bool>(it->get<bool>());
}

std::expected<float, EngineError> percent(std::string_view key, const json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (std::isfinite(d)) return static_cast<float>(std::clamp(d, -100.0, 100.0));
  }
  return std::unexpected(bad("selectiveColor", fmt::format("`{}` must be a number", key)));
}

std::string base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  // Without O_NONBLOCK opening a FIFO waits for a writer, on the thread that
  // dispatches commands.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxLookFile) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // The file may grow while it is read: whatever passes the limit is refused.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= kMaxLookFile + 1) return std::nullopt;
      bytes.resize(std::min<std::size_t>(kMaxLookFile + 1, bytes.size() + 65536));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxLookFile) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

std::span<const BuiltinLook> builtin_looks() { return kLooks; }

// ---- Color Lookup ----

std::expected<da::ColorLookup, EngineError> lookup_from_params(const json& params, const da::ColorLookup* current) {
  constexpr std::string_view kKind = "colorLookup";
  da::ColorLookup out = current ? *current : da::ColorLookup{};
  std::optional<PendingLook> pending;

  auto lut = opt_str(kKind, params, "lut");
  if (!lut) return std::unexpected(std::move(lut.error()));
  if (*lut) {
    const std::string& id = **lut;
    if (id.empty() || id == "none") {
      out.lut.reset();
      out.size = 0;
      out.name.clear();
      pending.reset();
    } else {
      const bool known = std::any_of(kLooks.begin(), kLooks.end(), [&](const BuiltinLook& l) { return l.id == id; });
      std::optional<cms::lutfile::LutFile> table = known ? cms::lutfile::builtin(id) : std::nullopt;
      if (!table) {
        std::array<std::string_view, kLooks.size()> ids{};
        std::transform(kLooks.begin(), kLooks.end(), ids.begin(), [](const BuiltinLook& l) { return l.id; });
        return std::unexpected(bad(kKind, fmt::format("unknown look `{}` (built-ins: {})", id, joined(ids))));
      }
      pending = PendingLook{id, std::move(*table)};
    }
  }

  auto file_name = opt_str(kKind, params, "fileName");
  if (!file_name) return std::unexpected(std::move(file_name.error()));
  const std::string name_of_data = *file_name ? **file_name : std::string("lut.cube");

  auto data = opt_str(kKind, params, "data");
  if (!data) return std::unexpected(std::move(data.error()));
  if (*data) {
    const std::string& text = **data;
    auto parsed = cms::lutfile::parse(
        name_of_data, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!parsed) return std::unexpected(bad(kKind, parsed.error().message));
    pending = PendingLook{base_name(name_of_data), std::move(*parsed)};
  }

  auto file = opt_str(kKind, params, "file");
  if (!file) return std::unexpected(std::move(file.error()));
  if (*file && !(*file)->empty()) {
    const std::string& path = **file;
    const auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bad(kKind, fmt::format("can't read {}", path)));
    auto parsed = cms::lutfile::parse(path, *bytes);
    if (!parsed) return std::unexpected(bad(kKind, fmt::format("{}: {}", path, parsed.error().message)));
    pending = PendingLook{base_name(path), std::move(*parsed)};
  }

  if (pending) {
    const cms::lutfile::LutFile& f = pending->file;
    if (f.domain_min != cms::lutfile::Rgb{0.0f, 0.0f, 0.0f} || f.domain_max != cms::lutfile::Rgb{1.0f, 1.0f, 1.0f})
      return std::unexpected(bad(
          kKind, fmt::format("`{}` declares DOMAIN_MIN {} / DOMAIN_MAX {}: Color Lookup applies the plain 0..1 "
                             "domain, so the look would shift; honouring a custom domain is not supported yet",
                             pending->name, bracketed(f.domain_min), bracketed(f.domain_max))));
    out.size = static_cast<std::uint32_t>(f.size);
    out.lut = std::make_shared<const std::vector<float>>(std::move(pending->file.data));
    out.name = std::move(pending->name);
  }

  auto interpolation = opt_str(kKind, params, "interpolation");
  if (!interpolation) return std::unexpected(std::move(interpolation.error()));
  if (*interpolation) {
    if (**interpolation == "trilinear")
      out.tetrahedral = false;
    else if (**interpolation == "tetrahedral")
      out.tetrahedral = true;
    else
      return std::unexpected(bad(
          kKind, fmt::format("`interpolation` must be \"trilinear\" or \"tetrahedral\", not `{}`", **interpolation)));
  }
  auto tetrahedral = opt_bool(kKind, params, "tetrahedral");
  if (!tetrahedral) return std::unexpected(std::move(tetrahedral.error()));
  if (*tetrahedral) out.tetrahedral = **tetrahedral;
  auto dither = opt_bool(kKind, params, "dither");
  if (!dither) return std::unexpected(std::move(dither.error()));
  if (*dither) out.dither = **dither;
  return out;
}

// ---- Selective Color ----

std::expected<da::SelectiveColor, EngineError> selective_from_params(const json& params,
                                                                    const da::SelectiveColor* current) {
  constexpr std::string_view kKind = "selectiveColor";
  da::SelectiveColor out = current ? *current : da::SelectiveColor{};

  auto method = opt_str(kKind, params, "method");
  if (!method) return std::unexpected(std::move(method.error()));
  if (*method) {
    if (**method == "relative")
      out.relative = true;
    else if (**method == "absolute")
      out.relative = false;
    else
      return std::unexpected(
          bad(kKind, fmt::format("`method` must be \"relative\" or \"absolute\", not `{}`", **method)));
  }
  auto relative = opt_bool(kKind, params, "relative");
  if (!relative) return std::unexpected(std::move(relative.error()));
  if (*relative) out.relative = **relative;

  for (std::size_t f = 0; f < kFamilies.size(); ++f) {
    if (!params.is_object()) break;
    auto it = params.find(kFamilies[f]);
    if (it == params.end() || it->is_null()) continue;
    if (!it->is_array() || it->size() != 4)
      return std::unexpected(bad(kKind, fmt::format("`{}` must be an array of 4 numbers [c, m, y, k]", kFamilies[f])));
    std::array<float, 4> inks{};
    for (std::size_t k = 0; k < 4; ++k) {
      auto v = percent(kFamilies[f], (*it)[k]);
      if (!v) return std::unexpected(std::move(v.error()));
      inks[k] = *v;
    }
    out.adjustments[f] = inks;
  }

  auto colors = opt_str(kKind, params, "colors");
  if (!colors) return std::unexpected(std::move(colors.error()));
  if (!*colors) return out;
  const auto family = std::find(kFamilies.begin(), kFamilies.end(), **colors);
  if (family == kFamilies.end())
    return std::unexpected(bad(kKind, fmt::format("unknown range `{}` (ranges: {})", **colors, joined(kFamilies))));
  constexpr std::array<std::string_view, 4> kInks{"cyan", "magenta", "yellow", "black"};
  std::array<float, 4>& row = out.adjustments[static_cast<std::size_t>(family - kFamilies.begin())];
  for (std::size_t k = 0; k < kInks.size(); ++k) {
    auto it = params.find(kInks[k]);
    if (it == params.end() || it->is_null()) continue;
    auto v = percent(kInks[k], *it);
    if (!v) return std::unexpected(std::move(v.error()));
    row[k] = *v;
  }
  return out;
}

// ---- the looks list ----

Reply list_looks(Session&, const json&) {
  json out = json::array();
  for (const BuiltinLook& l : kLooks) out.push_back(json{{"id", l.id}, {"label", l.label}});
  return out;
}

// ---- enabled test and the surface step ----

Enabled has_pixels(const Session& session) {
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document open"));
  const doc::Document& d = *st->document();
  const ChannelTarget& t = st->channel_view.target;
  if (d.quick_mask && t.kind == ChannelTargetKind::Composite) return {};
  if (t.kind == ChannelTargetKind::Alpha && t.index < d.channels.size()) return {};
  const doc::Layer* layer = st->active ? d.layer(*st->active) : nullptr;
  if (!layer) return std::unexpected(std::string("no active layer"));
  const doc::ContentKind k = layer->kind();
  if (k == doc::ContentKind::Raster) return {};
  return std::unexpected(fmt::format("active layer is {} {} layer, not a pixel layer", commands::kind_article(k),
                                     commands::kind_name(k)));
}

void process_surface(raster::Surface& surface, const raster::Surface* mask, const PixelOp& op) {
  const geom::Rect rect = surface.content_bounds();
  if (rect.is_empty()) return;
  auto samples = surface.read_region(rect);
  if (!samples) return;
  const color::PixelFormat& f = surface.format();
  const std::uint32_t ch = f.channels();
  const std::size_t n = static_cast<std::size_t>(rect.area());
  std::vector<float> before(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const raster::Rgba p = raster::to_rgba(f, std::span<const float>(samples->data() + i * ch, ch));
    std::copy(p.begin(), p.end(), before.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }
  std::vector<float> after = before;
  op(after, rect);

  std::vector<float> weights;
  if (mask) {
    const std::uint32_t mch = mask->format().channels();
    std::vector<float> m;
    if (mch > 0 && mask->read_region_into(rect, m)) {
      weights.resize(n);
      for (std::size_t i = 0; i < n; ++i) weights[i] = m[i * mch];
    } else {
      weights.assign(n, 0.0f);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float w = weights.empty() ? 1.0f : weights[i];
    raster::Rgba out;
    for (std::size_t k = 0; k < 4; ++k) out[k] = before[i * 4 + k] + w * (after[i * 4 + k] - before[i * 4 + k]);
    raster::from_rgba_into(f, out, std::span<float>(samples->data() + i * ch, ch));
  }
  surface.write_region(rect, *samples);
}

// ---- the table ----

std::vector<CommandSpec> specs() {
  return {
      CommandSpec{"image.adjustments.shadowsHighlights", "Shadows/Highlights…", {"Image", "Adjustments"},
                  R"~({"shadowAmount":0..100=35,"shadowTone":0..100=50,"shadowRadius":0..2500=30,"highlightAmount":0..100=0,"highlightTone":0..100=50,"highlightRadius":0..2500=30,"color":-100..100=20,"midtone":-100..100=0,"blackClip":0..50=0.01,"whiteClip":0..50=0.01})~",
                  &has_pixels, &shadows_highlights, std::nullopt, true},
      CommandSpec{"image.adjustments.replaceColor", "Replace Color…", {"Image", "Adjustments"},
                  R"~({"color":json,"fuzziness":0..200=40,"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0} (color: "#rrggbb", default the foreground colour))~",
                  &has_pixels, &replace_color, std::nullopt, true},
      CommandSpec{"image.adjustments.matchColor", "Match Color…", {"Image", "Adjustments"},
                  R"~({"source":doc,"sourceLayer":json,"luminance":1..200=100,"intensity":1..200=100,"fade":0..100=0,"neutralize":bool=false,"useSelectionInSource":bool=false,"useSelectionInTarget":bool=false} (source: document index; sourceLayer: layer id, default the merged image))~",
                  &has_pixels, &match_color, std::nullopt, true},
      CommandSpec{"image.adjustments.hdrToning", "HDR Toning…", {"Image", "Adjustments"},
                  R"~({"radius":1..500=30,"strength":0.1..4=0.5,"gamma":0.1..2=1,"exposure":-5..5=0,"detail":-100..300=30,"shadow":-100..100=0,"highlight":-100..100=0,"vibrance":-100..100=0,"saturation":-100..100=20,"curve":[[in,out],…] 0..255} (flattens the image))~",
                  &color_cmds::has_doc, &hdr_toning, std::nullopt, true},
      CommandSpec{"image.adjustments.colorLookup.list", "List Color Lookup Looks", {}, "{}", &always_on, &list_looks,
                  std::nullopt, false},
  };
}

}  // namespace quorvantis::engine::adjust_cmds
