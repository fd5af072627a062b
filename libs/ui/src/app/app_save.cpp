// Saving and exporting the active document from the window: the Save As
// flow through the file dialog, the common save step, and the encode and
// write step; also the least save-format table it reads.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quorvantis/base/text.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/format/options.h"
#include "quorvantis/io/flat.h"
#include "quorvantis/ui/app/app.h"
#include "quorvantis/ui/app/discard_ui.h"
#include "quorvantis/ui/app/save_format_ui.h"
#include "quorvantis/ui/i18n.h"

namespace quorvantis::ui {

using Json = base::json::Value;

namespace {


// The last segment after the last "/" or "\".
std::string_view last_segment(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The text after the segment's last dot, unless that dot begins it.
std::optional<std::string_view> segment_extension(std::string_view path) {
  const std::string_view seg = last_segment(path);
  const std::size_t dot = seg.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return seg.substr(dot + 1);
}

// The file stem of the last segment (the whole segment without extension).
std::string_view segment_stem(std::string_view path) {
  const std::string_view seg = last_segment(path);
  const std::size_t dot = seg.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? seg : seg.substr(0, dot);
}

}  // namespace

namespace save_format_ui {

bool keeps_path(std::string_view path) {
  const std::optional<std::string> ext = file_open::extension(path);
  if (!ext) return false;
  if (format::is_native_extension(*ext) || *ext == "psd" || *ext == "psb") return true;
  const std::optional<codecs::Format> f = codecs::from_extension(*ext);
  return f && codecs::caps(*f).can_encode;
}

std::optional<SaveFormat> format_for(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, SaveFormat>, 14> kTable{{
      {"ambl", {"ambl", false}},
      {"psd", {"psd", false}},
      {"psb", {"psb", false}},
      {"pdf", {"pdf", true}},
      {"tif", {"tif", false}},
      {"tiff", {"tiff", false}},
      {"png", {"png", false}},
      {"jpg", {"jpg", false}},
      {"jpeg", {"jpeg", false}},
      {"webp", {"webp", false}},
      {"gif", {"gif", false}},
      {"bmp", {"bmp", false}},
      {"tga", {"tga", false}},
      {"exr", {"exr", false}},
  }};
  const std::string key = base::ascii_lower(extension);
  for (const auto& [name, format] : kTable)
    if (name == key) return format;
  return std::nullopt;
}

std::string with_extension(std::string_view path, std::string_view extension) {
  const std::size_t seg_start = path.size() - last_segment(path).size();
  const std::string_view seg = path.substr(seg_start);
  const std::size_t dot = seg.rfind('.');
  const std::size_t keep = dot == std::string_view::npos || dot == 0 ? path.size() : seg_start + dot;
  return fmt::format("{}.{}", path.substr(0, keep), extension);
}

}  // namespace save_format_ui

namespace tiff_options_ui {

bool is_tiff_path(std::string_view path) {
  const std::optional<std::string_view> ext = segment_extension(path);
  if (!ext) return false;
  const std::string e = base::ascii_lower(*ext);
  return e == "tif" || e == "tiff";
}

std::expected<void, std::string> park(QuorvantisApp& app, const std::string& path) {
  auto written = app.write_document(path, ExportSettings{}, false);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace tiff_options_ui

CommandResult QuorvantisApp::save_as_format(std::optional<std::string> target, std::optional<std::string> format) {
  if (parked_tiff_save) return std::unexpected(std::string("Answer TIFF Options before starting another save"));
  if (target) return save_to(*target);
  if (session.registry->find("layer.smartObjects.saveContents") &&
      !session.disabled_reason_with("layer.smartObjects.saveContents", Json::object())) {
    CommandResult r = run("layer.smartObjects.saveContents", Json::object());
    if (!r) return r;
    return base::JsonValue(Json{{"path", "smart object"}, {"warnings", Json::array()}});
  }
  const engine::DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document"));

  const std::optional<std::string>& own = st->path;
  const std::string base = own ? *own : st->document()->name;
  const std::optional<std::string_view> base_ext = segment_extension(base);
  std::string suggestion;
  if (st->detached && base_ext && format::is_native_extension(*base_ext)) {
    std::string_view stem = segment_stem(base);
    if (stem.empty()) stem = st->document()->name;
    const std::size_t seg_start = base.size() - last_segment(base).size();
    suggestion = fmt::format("{}{} (0.4).{}", std::string_view(base).substr(0, seg_start), stem, "ambl");
  } else if (own && save_format_ui::keeps_path(*own)) {
    suggestion = *own;
  } else {
    suggestion = save_format_ui::with_extension(base, "ambl");
  }
  if (format && *format != "auto") {
    const std::optional<save_format_ui::SaveFormat> f = save_format_ui::format_for(*format);
    if (!f) return std::unexpected(fmt::format("unknown format {}", Json(*format).dump()));
    suggestion = save_format_ui::with_extension(suggestion, f->extension);
  }
  const doc::DocId id = st->document()->id;
  return pick_save(suggestion, [id](QuorvantisApp& app, const std::string& path) -> CommandResult {
    const auto& docs = app.session.docs;
    const auto it = std::find_if(docs.begin(), docs.end(),
                                 [&](const engine::DocState& d) { return d.document()->id == id; });
    if (it == docs.end()) return std::unexpected(std::string("no document"));
    app.session.active = static_cast<std::size_t>(it - docs.begin());
    return app.save_to(path);
  });
}

CommandResult QuorvantisApp::save_to(const std::string& path) {
  if (tiff_options_ui::is_tiff_path(path) && session.prefs.file_handling.ask_before_saving_layered_tiff) {
    if (const engine::DocState* st = session.active_state()) {
      const doc::Document& d = *st->document();
      const bool plain_locked =
          io::flat::single_layer(d) != nullptr && d.layers.size() == 1 && d.layers.front().locks.transparency;
      if (!plain_locked) {
        if (auto parked = tiff_options_ui::park(*this, path); !parked) return std::unexpected(parked.error());
        return base::JsonValue(Json{{"path", path}, {"warnings", Json::array()}});
      }
    }
  }
  bool copy = false;
  if (const std::optional<std::string_view> ext = segment_extension(path))
    if (const auto f = save_format_ui::format_for(*ext)) copy = f->copy;
  auto written = write_document(path, ExportSettings{}, copy);
  if (!written) return std::unexpected(std::move(written.error()));
  if (copy) state.status = i18n::fmt(i18n::t("Saved a copy as {path}"), {{"path", path}});
  return base::JsonValue(Json{{"path", path}, {"warnings", written->second}, {"copy", copy}});
}

std::expected<std::pair<std::string, std::vector<std::string>>, std::string> QuorvantisApp::write_document(
    const std::string& path, const ExportSettings& settings, bool copy) {
  engine::DocState* st = session.active_state();
  if (!st) return std::unexpected(std::string("no document"));
  const std::uint64_t revision = st->revision;
  std::vector<std::string> warnings;
  const std::optional<std::string> ext = file_open::extension(path);
  if (services.save_native_file && ext && format::is_native_extension(*ext)) {
    // Bundles stream to their file: no whole-archive copy on the way.
    if (auto w = services.save_native_file(*st->document(), path); !w) return std::unexpected(std::move(w.error()));
  } else {
    if (!services.export_document) return std::unexpected(std::string("no exporter configured"));
    auto encoded = services.export_document(*st->document(), path, settings);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    if (!services.write_file) return std::unexpected(std::string("no writer configured"));
    if (auto w = services.write_file(path, encoded->bytes); !w) return std::unexpected(std::move(w.error()));
    warnings = std::move(encoded->warnings);
  }
  if (!copy) {
    st->path = path;
    st->saved_revision = revision;
  }
  if (!copy && session.services.fire_event) session.services.fire_event(session, "saveDocument");
  return saved(path, std::move(warnings));
}

}  // namespace quorvantis::ui
