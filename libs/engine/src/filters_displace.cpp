// Displace's map: a decoded file or an open document, rendered by the
// compositor into a four-channel float image before the job starts.

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvantis/compose/render.h"
#include "quorvantis/compose/render_modes.h"
#include "quorvantis/engine/color_cmds.h"
#include "quorvantis/engine/filters.h"
#include "quorvantis/engine/params.h"
#include "quorvantis/engine/session.h"
#include "quorvantis/io/import.h"

namespace quorvantis::engine::filters_ext {

using json = base::json::Value;
using geom::Rect;

namespace {

constexpr std::string_view kNeedsMap = "Displace needs a displacement map: pass `mapPath` or `mapDocument`";

// The pixel bounds of a layer's own or cached rendering; empty when it has none.
Rect layer_area(const doc::Layer& layer) {
  if (const auto* s = std::get_if<raster::Surface>(&layer.content)) return s->content_bounds();
  const std::optional<raster::Surface>* cache = nullptr;
  if (const auto* t = std::get_if<doc::TextLayer>(&layer.content)) cache = &t->cache;
  if (const auto* sh = std::get_if<doc::vector::ShapeLayer>(&layer.content)) cache = &sh->cache;
  if (const auto* so = std::get_if<doc::SmartObject>(&layer.content)) cache = &so->cache;
  if (cache && *cache) return (*cache)->content_bounds();
  return Rect{};
}

algo::image::Image image_of(const compose::Buffer& b) {
  algo::image::Image img;
  img.rect = b.rect;
  img.channels = 4;
  img.data.resize(b.pixels.size() * 4);
  if (!b.pixels.empty()) std::memcpy(img.data.data(), b.pixels.data(), img.data.size() * sizeof(float));
  return img;
}

}  // namespace

std::optional<algo::image::Image> map_from_document(const doc::Document& document, std::optional<doc::LayerId> layer) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(document.size.width),
                    static_cast<std::int32_t>(document.size.height)};
  const doc::Layer* l = layer && document.path_of(*layer) ? document.layer(*layer) : nullptr;
  const auto rendered = [&]() -> std::expected<compose::Buffer, compose::Error> {
    if (!l) return compose::render_tiled(document, canvas, 256);
    Rect area = layer_area(*l);
    if (area.is_empty()) area = canvas;
    return compose::render_layer(*l, area, compose::RenderModes::of(document));
  }();
  if (!rendered || rendered->rect.is_empty()) return std::nullopt;
  return image_of(*rendered);
}

std::expected<std::shared_ptr<const algo::image::Image>, EngineError> resolve(const Session& session,
                                                                           const json& params) {
  if (!params.is_object()) return std::unexpected(failed(std::string(kNeedsMap)));
  std::optional<doc::LayerId> layer;
  if (auto it = params.find("mapLayer"); it != params.end())
    if (auto n = commands::non_negative(*it)) layer = doc::LayerId{*n};

  std::optional<algo::image::Image> map;
  if (auto it = params.find("mapPath"); it != params.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    const std::string& path = it->get_ref<const std::string&>();
    // Opened without blocking, regular files only, bounded: a FIFO or a
    // device must not hold the dispatching thread or exhaust memory.
    auto bytes = color_cmds::read_profile_file(path);
    if (!bytes) return std::unexpected(failed(fmt::format("cannot read displacement map `{}`: {}", path, bytes.error())));
    auto imported = io::import_with(path, *bytes, raster::interrupt::default_hooks());
    if (!imported)
      return std::unexpected(failed(fmt::format("cannot open displacement map `{}`: {}", path, imported.error().text())));
    map = map_from_document(imported->document, layer);
  } else if (auto doc_it = params.find("mapDocument"); doc_it != params.end()) {
    const doc::Document* source = nullptr;
    if (auto n = commands::non_negative(*doc_it); n && *n < session.docs.size()) {
      source = session.docs[*n].document().get();
    } else if (doc_it->is_string()) {
      const std::string& wanted = doc_it->get_ref<const std::string&>();
      for (const DocState& st : session.docs)
        if (st.document()->name == wanted || (st.path && *st.path == wanted)) {
          source = st.document().get();
          break;
        }
    }
    if (!source) return std::unexpected(failed("displacement map document not found"));
    map = map_from_document(*source, layer);
  } else {
    return std::unexpected(failed(std::string(kNeedsMap)));
  }
  if (!map) return std::unexpected(failed("the displacement map is empty"));
  return std::make_shared<const algo::image::Image>(std::move(*map));
}

}  // namespace quorvantis::engine::filters_ext
