// Exporting one layer, Reveal in Finder, and the document composite as a
// segmentation source.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layer_common.h"
#include "quorvantis/compose/render.h"
#include "quorvantis/format/atomic.h"
#include "quorvantis/io/export.h"
#include "quorvantis/engine/layer_menu.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"

extern char** environ;

namespace quorvantis::engine {

namespace file_cmds {

std::expected<void, EngineError> write_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  auto r = format::atomic_write(std::filesystem::path(std::string(path)), bytes);
  if (!r) return std::unexpected(failed(r.error().text));
  return {};
}

}  // namespace file_cmds

namespace layer_menu_cmds {

using json = base::json::Value;
using layer_detail::member;

std::expected<doc::Document, EngineError> layer_document(const doc::Document& document, doc::LayerId id) {
  if (!document.path_of(id)) return std::unexpected(EngineError::NoSuchLayer{id});
  doc::Layer layer = *document.layer(id);
  layer.visible = true;
  layer.clipped = false;
  layer.blend = layer.kind() == doc::ContentKind::Group ? color::blend::BlendMode::PassThrough
                                                         : color::blend::BlendMode::Normal;
  // Everything the rendering may read of the document (global light,
  // patterns, mode) stays; only the layer tree and the selection go.
  doc::Document alone = document;
  alone.layers.clear();
  alone.layers.push_back(std::move(layer));
  alone.selection.reset();
  const geom::Rect canvas = layer_detail::canvas_rect(document.size);
  auto rendered = compose::render_tiled(alone, canvas, compose::kTileSide);
  if (!rendered) return std::unexpected(failed(rendered.error().message()));
  const std::size_t w = static_cast<std::size_t>(canvas.width());
  std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = -1, y1 = -1;
  for (std::size_t i = 0; i < rendered->pixels.size(); ++i) {
    if (!(rendered->pixels[i][3] > 0.0f)) continue;
    const std::int64_t x = static_cast<std::int64_t>(i % w), y = static_cast<std::int64_t>(i / w);
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  if (x1 < 0) return std::unexpected(failed("the layer is empty"));
  const auto bw = static_cast<std::uint32_t>(x1 - x0 + 1), bh = static_cast<std::uint32_t>(y1 - y0 + 1);
  doc::Document out = doc::Document::create(document.layer(id)->name, bw, bh, document.mode, document.depth);
  out.resolution_dpi = document.resolution_dpi;
  out.icc_profile = document.icc_profile;
  const color::PixelFormat format = out.layer_format();
  const std::size_t channels = format.channels();
  std::vector<float> samples(std::size_t{bw} * bh * channels);
  for (std::uint32_t y = 0; y < bh; ++y)
    for (std::uint32_t x = 0; x < bw; ++x) {
      const std::size_t src = static_cast<std::size_t>(y0 + y) * w + static_cast<std::size_t>(x0 + x);
      raster::from_rgba_into(format, rendered->pixels[src],
                             std::span<float>(samples.data() + (std::size_t{y} * bw + x) * channels, channels));
    }
  raster::Surface surface = raster::Surface::create(format);
  surface.write_region(geom::Rect{0, 0, static_cast<std::int32_t>(bw), static_cast<std::int32_t>(bh)}, samples);
  out.layers.push_back(doc::Layer::create(document.layer(id)->name, std::move(surface)));
  return out;
}

std::int64_t scaled_width(std::uint32_t width, float scale) {
  const float wanted = static_cast<float>(width) * scale / 100.0f;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(wanted)));
}

Reply export_layer(Session& session, const json& params, std::string_view id, bool png_only) {
  auto layer = commands::layer_param(session, params);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const DocState* st = session.active_state();
  if (!st) return std::unexpected(EngineError::NoDocument{});
  auto one = layer_document(*st->document(), *layer);
  if (!one) return std::unexpected(std::move(one.error()));
  const json* p = member(params, "path");
  if (!p || !p->is_string() || p->get_ref<const std::string&>().empty())
    return std::unexpected(bad(id, "missing `path` (UIs ask for one)"));
  const std::string path = p->get<std::string>();
  if (png_only) {
    std::string lower = path;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower.ends_with(".png")) return std::unexpected(bad(id, "Quick Export as PNG writes .png files"));
  }
  float scale = 100.0f;
  if (const json* v = member(params, "scale"); v && v->is_number()) scale = v->get<float>();
  scale = std::clamp(scale, 1.0f, 1000.0f);
  doc::Document exported = std::move(*one);
  if (std::fabs(scale - 100.0f) > 0.001f) {
    const std::int64_t width = scaled_width(exported.size.width, scale);
    Session resize;
    resize.add_document(std::move(exported), std::nullopt);
    auto d = resize.dispatch("image.imageSize", json{{"width", width}}, false);
    if (!d) return std::unexpected(std::move(d.error()));
    if (auto job = d->job()) {
      auto done = resize.wait_job(*job);
      if (!done) return std::unexpected(std::move(done.error()));
    }
    const DocState* resized = resize.active_state();
    if (!resized) return std::unexpected(EngineError::NoDocument{});
    exported = *resized->document();
  }
  auto encoded = io::export_(exported, path, io::ExportOptions{});
  if (!encoded) return std::unexpected(failed(encoded.error().text()));
  if (auto w = file_cmds::write_file(path, encoded->bytes); !w) return std::unexpected(std::move(w.error()));
  return json{{"path", path},
              {"bytes", encoded->bytes.size()},
              {"width", exported.size.width},
              {"height", exported.size.height},
              {"warnings", encoded->warnings}};
}

std::string file_uri(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  if (!p.is_absolute()) {
    std::error_code ec;
    p = std::filesystem::absolute(p, ec);
  }
  const std::string text = p.string();
  std::string out = "file://";
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

RevealCommand reveal_command(std::string_view path) {
  // The path travels as a URI, never as an argument of its own, so a name
  // beginning with "-" cannot pass for an option; dbus-send splits array
  // items at commas, which the encoding leaves none of.
  return RevealCommand{"/usr/bin/dbus-send",
                       {"--session", "--type=method_call", "--dest=org.freedesktop.FileManager1",
                        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                        "array:string:" + file_uri(path), "string:"}};
}

std::expected<void, std::string> start_detached(const RevealCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return std::unexpected(fmt::format("{}: {}", command.program, std::strerror(err)));
  // Nobody waits for the program; a waiter of its own collects its status
  // so it never lingers as a zombie.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // The program runs all the same; only its status stays uncollected.
  }
  return {};
}

Reply reveal_in_finder(Session& session, const json& params) {
  if (!session.active_state()) return std::unexpected(EngineError::NoDocument{});
  auto l = active_layer_of(session);
  if (!l) return std::unexpected(failed(std::move(l.error())));
  const auto* smart = std::get_if<doc::SmartObject>(&(*l)->content);
  if (!smart) return std::unexpected(failed("the active layer is not a smart object"));
  const auto* linked = std::get_if<doc::LinkedSource>(&smart->source);
  if (!linked) return std::unexpected(failed("embedded smart objects have no file to reveal"));
  const RevealCommand command = reveal_command(linked->path);
  const json* dry = member(params, "dryRun");
  if (dry && dry->is_boolean() && dry->get<bool>()) return json{{"program", command.program}, {"args", command.args}};
  if (auto started = start_detached(command); !started) return std::unexpected(failed(std::move(started.error())));
  return json{{"path", linked->path}};
}

namespace mask_all_objects {

std::vector<Rgba> Composite::rgba(const geom::Rect& rect) const {
  const std::size_t n = algo::segment::rect_width(rect) * algo::segment::rect_height(rect);
  if (n == 0) return {};
  auto rendered = compose::render_tiled(document_, rect, compose::kTileSide);
  if (!rendered) return std::vector<Rgba>(n, Rgba{});
  return std::vector<Rgba>(rendered->pixels.begin(), rendered->pixels.end());
}

algo::segment::RgbImage Composite::rgb(const geom::Rect& rect) const {
  return algo::segment::RgbImage::from_rgba(rgba(rect), algo::segment::rect_width(rect),
                                            algo::segment::rect_height(rect));
}

algo::segment::RgbImage Composite::rgb_scaled(const geom::Rect& rect, std::size_t step) const {
  return algo::segment::rgb_in_bands(*this, rect, step);
}

}  // namespace mask_all_objects

}  // namespace layer_menu_cmds
}  // namespace quorvantis::engine
