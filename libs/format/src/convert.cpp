#include "quorvantis/format/convert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "quorvantis/base/debug.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/format/blake3.h"

namespace quorvantis::format::convert {

namespace m = manifest;

// ---------------------------------------------------------------------------
// Document to records

namespace {

m::EffectsM effects_m(const doc::Effects& e, store::Sink& sink) {
  m::EffectsM out;
  out.enabled = e.enabled;
  out.items = e.items;
  if (e.psd_raw) out.psd_raw = sink.blob(e.psd_raw);
  out.reference = e.reference;
  return out;
}

m::MaskM mask_m(const doc::LayerMask& mask, store::Sink& sink) {
  return m::MaskM{surface_m(mask.surface, sink), mask.enabled, mask.linked, mask.density, mask.feather};
}

std::optional<m::SurfaceM> opt_surface_m(const std::optional<raster::Surface>& s, store::Sink& sink) {
  if (!s) return std::nullopt;
  return surface_m(*s, sink);
}

std::optional<std::string> opt_blob_m(const doc::SharedBytes& bytes, store::Sink& sink) {
  if (!bytes) return std::nullopt;
  return sink.blob(bytes);
}

m::ContentM content_m(const doc::LayerContent& content, store::Sink& sink) {
  using K = m::ContentM;
  return std::visit(
      [&](const auto& c) -> m::ContentM {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, raster::Surface>) {
          return {K::Raster{surface_m(c, sink)}};
        } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
          K::Group g;
          g.children.reserve(c.children.size());
          for (const doc::Layer& child : c.children) g.children.push_back(layer_m(child, sink));
          g.expanded = c.expanded;
          g.artboard = c.artboard;
          return {std::move(g)};
        } else if constexpr (std::is_same_v<T, doc::adjust::Adjustment>) {
          return {K::Adjustment{c}};
        } else if constexpr (std::is_same_v<T, doc::Fill>) {
          return {K::Fill{c}};
        } else if constexpr (std::is_same_v<T, doc::TextLayer>) {
          K::Text t;
          t.text = c.text;
          t.font_family = c.font_family;
          t.size_pt = c.size_pt;
          t.color = c.color;
          t.transform = c.transform;
          t.cache = opt_surface_m(c.cache, sink);
          t.psd_raw = opt_blob_m(c.psd_raw, sink);
          t.runs = c.runs;
          t.paragraphs = c.paragraphs;
          t.shape = c.shape;
          t.orientation = c.orientation;
          t.antialias = c.antialias;
          t.warp = c.warp;
          return {std::move(t)};
        } else if constexpr (std::is_same_v<T, doc::vector::ShapeLayer>) {
          K::Shape s;
          s.fill = c.fill;
          s.cache = opt_surface_m(c.cache, sink);
          s.psd_raw = opt_blob_m(c.psd_raw, sink);
          s.path = c.path;
          s.stroke = c.stroke;
          s.live = c.live;
          return {std::move(s)};
        } else {
          static_assert(std::is_same_v<T, doc::SmartObject>);
          K::Smart s;
          if (const auto* e = std::get_if<doc::EmbeddedSource>(&c.source))
            s.source.kind = m::SmartSourceM::Embedded{e->file_name, sink.blob(e->data)};
          else
            s.source.kind = m::SmartSourceM::Linked{std::get<doc::LinkedSource>(c.source).path};
          s.transform = c.transform;
          s.smart_filters = c.smart_filters;
          s.cache = opt_surface_m(c.cache, sink);
          s.psd_raw = opt_blob_m(c.psd_raw, sink);
          s.filters_enabled = c.filters_enabled;
          if (c.filter_mask) s.filter_mask = mask_m(*c.filter_mask, sink);
          s.warp = c.warp;
          s.stack_mode = c.stack_mode;
          s.perspective = c.perspective;
          return {std::move(s)};
        }
      },
      content);
}

m::ChannelM channel_m(const doc::AlphaChannel& c, store::Sink& sink) {
  return m::ChannelM{c.name, surface_m(c.surface, sink), c.spot, c.color, c.opacity, c.indicates};
}

m::MetadataM metadata_m(const doc::Metadata& md, store::Sink& sink) {
  m::MetadataM out;
  out.xmp = md.xmp;
  out.exif = opt_blob_m(md.exif, sink);
  out.text = md.text;
  for (const auto& r : md.psd_resources) out.psd_resources.push_back({r.id, r.name, sink.blob(r.data)});
  for (const auto& b : md.psd_global_blocks)
    out.psd_global_blocks.push_back({hex(b.signature), hex(b.key), sink.blob(b.data)});
  return out;
}

// Whether a group at `depth` holds a layer deeper than the limit.
bool too_deep_at(const doc::Layer& layer, std::size_t depth) {
  const doc::GroupContent* g = layer.group();
  if (!g || g->children.empty()) return false;
  if (depth + 1 > kMaxGroupDepth) return true;
  return std::any_of(g->children.begin(), g->children.end(),
                     [&](const doc::Layer& child) { return too_deep_at(child, depth + 1); });
}

FormatError nesting_error() {
  return FormatError::limit("layer groups nested deeper than " + std::to_string(kMaxGroupDepth));
}

}  // namespace

m::SurfaceM surface_m(const raster::Surface& surface, store::Sink& sink) {
  m::SurfaceM out;
  out.format = surface.format();
  // The stored bytes are what a rebuild from normalised samples would give.
  out.default_ = hex(surface.default_bytes());
  out.tiles.reserve(surface.tiles().size());
  for (const auto& [coord, tile] : surface.tiles())
    out.tiles.push_back(m::TileRef{coord.tx, coord.ty, sink.tile(surface.format(), tile)});
  return out;
}

m::LayerM layer_m(const doc::Layer& l, store::Sink& sink) {
  m::LayerM out;
  out.id = l.id.value;
  out.name = l.name;
  out.visible = l.visible;
  out.locks = l.locks;
  out.blend = l.blend;
  out.opacity = l.opacity;
  out.fill_opacity = l.fill_opacity;
  out.clipped = l.clipped;
  if (l.mask) out.mask = mask_m(*l.mask, sink);
  out.vector_mask = l.vector_mask;
  out.effects = effects_m(l.effects, sink);
  out.label = l.label;
  out.content = content_m(l.content, sink);
  for (const doc::PsdBlock& b : l.psd_blocks) out.psd_blocks.emplace_back(hex(b.key), sink.blob(b.data));
  out.psd_id = l.psd_id;
  if (l.fill_cache) out.fill_cache = m::FillCacheM{l.fill_cache->fill, surface_m(l.fill_cache->surface, sink)};
  out.link_group = l.link_group;
  out.excluded_channels = l.excluded_channels;
  out.blend_if = l.blend_if;
  out.advanced = l.advanced;
  if (l.video) {
    m::VideoDataM v;
    for (const raster::Surface& f : l.video->frames) v.frames.push_back(surface_m(f, sink));
    v.source = l.video->source;
    v.fps = l.video->fps;
    v.show_altered = l.video->show_altered;
    out.video = std::move(v);
  }
  return out;
}

m::LayerCompM comp_m(const doc::comps::LayerComp& c, store::Sink& sink) {
  m::LayerCompM out{c.id, c.name, c.comment, c.apply_visibility, c.apply_position, c.apply_appearance, {}};
  out.states.reserve(c.states.size());
  for (const auto& s : c.states) {
    m::CompStateM st{s.layer.value, s.visible, s.position, std::nullopt};
    if (s.appearance)
      st.appearance = m::CompAppearanceM{s.appearance->blend, s.appearance->opacity, s.appearance->fill_opacity,
                                         effects_m(s.appearance->effects, sink)};
    out.states.push_back(std::move(st));
  }
  return out;
}

m::DocM document_m(const doc::Document& d, store::Sink& sink) {
  m::DocM out;
  out.id = d.id.value;
  out.name = d.name;
  out.size = d.size;
  out.resolution_dpi = d.resolution_dpi;
  out.mode = d.mode;
  out.depth = d.depth;
  out.icc_profile = opt_blob_m(d.icc_profile, sink);
  out.layers.reserve(d.layers.size());
  for (const doc::Layer& l : d.layers) out.layers.push_back(layer_m(l, sink));
  for (const doc::AlphaChannel& c : d.channels) out.channels.push_back(channel_m(c, sink));
  out.guides = d.guides;
  out.selection = opt_surface_m(d.selection, sink);
  out.metadata = metadata_m(d.metadata, sink);
  out.global_light = d.global_light;
  for (const auto& p : d.paths) out.paths.push_back(m::NamedPathM{p.name, p.path, opt_blob_m(p.psd_raw, sink)});
  out.work_path = d.work_path;
  out.clipping_path = d.clipping_path;
  if (d.quick_mask) out.quick_mask = channel_m(*d.quick_mask, sink);
  for (const auto& p : d.patterns)
    out.patterns.push_back(m::PatternM{p.id, p.name, p.width, p.height, surface_m(p.surface, sink)});
  out.color_table = d.color_table;
  out.duotone = d.duotone;
  for (const auto& c : d.layer_comps) out.layer_comps.push_back(comp_m(c, sink));
  out.last_applied_comp = d.last_applied_comp;
  if (d.last_document_state) out.last_document_state = comp_m(*d.last_document_state, sink);
  out.variables = d.variables;
  out.timeline = d.timeline;
  out.measurement = d.measurement;
  out.notes = d.notes;
  out.text_styles = d.text_styles;
  out.slices = d.slices;
  return out;
}

void for_each_surface(const doc::Document& d, const std::function<void(const raster::Surface&)>& fn) {
  auto opt = [&](const std::optional<raster::Surface>& s) {
    if (s) fn(*s);
  };
  std::function<void(const doc::Layer&)> layer = [&](const doc::Layer& l) {
    if (l.mask) fn(l.mask->surface);
    if (l.fill_cache) fn(l.fill_cache->surface);
    if (l.video)
      for (const auto& f : l.video->frames) fn(f);
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, raster::Surface>) {
            fn(c);
          } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
            for (const auto& child : c.children) layer(child);
          } else if constexpr (std::is_same_v<T, doc::TextLayer> || std::is_same_v<T, doc::vector::ShapeLayer>) {
            opt(c.cache);
          } else if constexpr (std::is_same_v<T, doc::SmartObject>) {
            opt(c.cache);
            if (c.filter_mask) fn(c.filter_mask->surface);
          }
        },
        l.content);
  };
  for (const auto& l : d.layers) layer(l);
  for (const auto& c : d.channels) fn(c.surface);
  if (d.quick_mask) fn(d.quick_mask->surface);
  opt(d.selection);
  for (const auto& p : d.patterns) fn(p.surface);
}

std::expected<void, FormatError> check_nesting(const doc::Document& d) {
  for (const doc::Layer& l : d.layers)
    if (too_deep_at(l, 0)) return std::unexpected(nesting_error());
  return {};
}

// ---------------------------------------------------------------------------
// Hexadecimal texts

std::expected<Bytes, FormatError> unhex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  auto bad = [&] { return std::unexpected(FormatError::corrupt("bad hex `" + std::string(text) + "`")); };
  if (text.size() % 2 != 0) return bad();
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]);
    int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return bad();
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::expected<std::array<std::uint8_t, 4>, FormatError> key4(std::string_view text) {
  auto bytes = unhex(text);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (bytes->size() != 4) return std::unexpected(FormatError::corrupt("bad 4-byte key `" + std::string(text) + "`"));
  return std::array<std::uint8_t, 4>{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

// ---------------------------------------------------------------------------
// Records to document

namespace {

constexpr color::PixelFormat kSelectionFormat{color::ColorMode::Grayscale, color::SampleType::U8, false};

// Masks are read as one coverage channel.
bool is_mask_format(const color::PixelFormat& f) { return f.mode == color::ColorMode::Grayscale && !f.alpha; }

FormatError wrong_format(std::string_view what, std::string_view expected, const color::PixelFormat& f) {
  return FormatError::corrupt(std::string(what) + " must be " + std::string(expected) + ", not " +
                              base::debug_text(f));
}

bool finite_all(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Knots from exactly 0 to exactly 1, strictly increasing, at least two.
bool usable_knots(const std::vector<double>& k) {
  if (k.size() < 2 || k.front() != 0.0 || k.back() != 1.0) return false;
  for (std::size_t i = 1; i < k.size(); ++i)
    if (!(k[i - 1] < k[i])) return false;
  return true;
}

bool usable_mesh(const geom::warp::BezierMesh& mesh) {
  if (!usable_knots(mesh.us) || !usable_knots(mesh.vs)) return false;
  if (mesh.points.size() != (3 * mesh.us.size() - 2) * (3 * mesh.vs.size() - 2)) return false;
  return std::all_of(mesh.points.begin(), mesh.points.end(),
                     [](const geom::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

}  // namespace

std::uint64_t Loader::layer_id(std::uint64_t stored) {
  if (!keep_ids_) {
    std::uint64_t fresh = doc::draw_id();
    ids_[stored] = fresh;
    given_.insert(fresh);
    return fresh;
  }
  if (given_.insert(stored).second) {
    max_id_ = std::max(max_id_, stored);
    ids_.try_emplace(stored, stored);
    return stored;
  }
  // A second layer stored under a taken identifier gets one of its own; what
  // names the identifier keeps naming the layer that kept it.
  std::uint64_t fresh = doc::draw_id();
  while (!given_.insert(fresh).second) fresh = doc::draw_id();
  ids_.try_emplace(stored, fresh);
  return fresh;
}

doc::LayerId Loader::resolve(std::uint64_t stored) const {
  if (auto it = ids_.find(stored); it != ids_.end()) return doc::LayerId{it->second};
  // A reference that matches no layer; distinct missing identifiers stay distinct.
  constexpr std::uint64_t kTop = std::numeric_limits<std::int64_t>::max();
  return doc::LayerId{~std::min(stored, kTop)};
}

std::expected<doc::SharedBytes, FormatError> Loader::opt_blob(const std::optional<std::string>& name) {
  if (!name) return doc::SharedBytes{};
  return fetch_.blob(*name);
}

std::expected<raster::Surface, FormatError> Loader::surface(const m::SurfaceM& record) {
  auto def = unhex(record.default_);
  if (!def) return std::unexpected(std::move(def.error()));
  const color::PixelFormat format = record.format;
  if (def->size() != format.pixel_bytes())
    return std::unexpected(FormatError::corrupt("default pixel has wrong size for its format"));
  std::array<float, raster::kMaxChannels> values{};
  for (std::uint32_t i = 0; i < format.channels(); ++i) values[i] = color::read_sample(*def, format.sample, i);
  raster::Surface out = raster::Surface::with_default(format, std::span(values.data(), format.channels()));

  // Every reference is checked in list order before any tile is read, then
  // the tiles are read in parallel; the first failure in list order is the
  // one reported, as if they had been read one by one. Tiles are named by
  // their content, so every position naming one object shares one decoded
  // tile (writing copies it first): a small bundle cannot claim gigabytes by
  // repeating a name, and only the first reference is counted.
  const std::uint64_t length = store::tile_length(format);
  std::vector<const m::TileRef*> refs;
  refs.reserve(record.tiles.size());
  std::vector<const std::string*> fresh;  // names to read, in order of first reference
  std::optional<FormatError> stop;
  {
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    std::unordered_set<std::string_view> named;
    for (const m::TileRef& t : record.tiles) {
      if (t.tx < kMinTileCoord || t.tx > kMaxTileCoord || t.ty < kMinTileCoord || t.ty > kMaxTileCoord) {
        stop = FormatError::corrupt("tile (" + std::to_string(t.tx) + ", " + std::to_string(t.ty) +
                                    ") is outside the coordinate range");
        break;
      }
      if (!seen.emplace(t.tx, t.ty).second) {
        stop = FormatError::corrupt("duplicate tile (" + std::to_string(t.tx) + ", " + std::to_string(t.ty) + ")");
        break;
      }
      if (!tiles_.contains(t.hash) && named.insert(t.hash).second) {
        if (auto ok = fetch_.reserve_tile(t.hash, length); !ok) {
          stop = std::move(ok.error());
          break;
        }
        fresh.push_back(&t.hash);
      }
      refs.push_back(&t);
    }
  }
  if (!fresh.empty()) {
    if (auto fits = base::check_allocation(base::mul_sat(fresh.size(), length)); !fits)
      return std::unexpected(FormatError::limit("not enough memory to load the bundle: " + fits.error().message()));
  }
  std::vector<std::shared_ptr<raster::Tile>> tiles(fresh.size());
  std::vector<std::optional<FormatError>> errors(fresh.size());
  // An exception on a worker (no memory for a tile) reaches this thread
  // from the pool; it ends the load as an error, never the process.
  try {
    base::par::for_each_index(fresh.size(), [&](std::size_t i) {
      auto tile = raster::Tile::zeroed(format.pixel_bytes());
      auto bytes = raster::make_writable(tile);
      if (auto ok = fetch_.read_tile(*fresh[i], bytes); !ok) {
        errors[i] = std::move(ok.error());
        return;
      }
      tiles[i] = std::move(tile);
    });
  } catch (const std::bad_alloc&) {
    return std::unexpected(FormatError::limit("not enough memory to load the bundle"));
  } catch (const std::exception& e) {
    return std::unexpected(FormatError::io(
        IoError::with_text(std::errc::io_error, std::string("reading the tiles failed: ") + e.what())));
  }
  for (auto& e : errors)
    if (e) return std::unexpected(std::move(*e));
  if (stop) return std::unexpected(std::move(*stop));
  for (std::size_t i = 0; i < fresh.size(); ++i) tiles_.emplace(*fresh[i], std::move(tiles[i]));
  for (const m::TileRef* r : refs) out.insert_tile({r->tx, r->ty}, tiles_.at(r->hash));
  return out;
}

std::expected<std::optional<raster::Surface>, FormatError> Loader::opt_surface(const std::optional<m::SurfaceM>& record) {
  if (!record) return std::optional<raster::Surface>{};
  auto s = surface(*record);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::optional<raster::Surface>(std::move(*s));
}

std::expected<doc::LayerMask, FormatError> Loader::mask(m::MaskM record, std::string_view what) {
  if (!is_mask_format(record.surface.format))
    return std::unexpected(wrong_format(what, "Grayscale without alpha", record.surface.format));
  auto s = surface(record.surface);
  if (!s) return std::unexpected(std::move(s.error()));
  return doc::LayerMask{std::move(*s), record.enabled, record.linked, record.density, record.feather};
}

std::expected<doc::Effects, FormatError> Loader::effects(m::EffectsM record) {
  doc::Effects out;
  out.enabled = record.enabled;
  out.items = std::move(record.items);
  out.reference = record.reference;
  auto raw = opt_blob(record.psd_raw);
  if (!raw) return std::unexpected(std::move(raw.error()));
  out.psd_raw = std::move(*raw);
  return out;
}

std::expected<doc::Layer, FormatError> Loader::layer(m::LayerM record, std::size_t depth) {
  if (depth > kMaxGroupDepth) return std::unexpected(nesting_error());
  std::vector<doc::Layer> children;
  if (auto* g = std::get_if<m::ContentM::Group>(&record.content.kind)) {
    children.reserve(g->children.size());
    for (m::LayerM& child : g->children) {
      auto l = layer(std::move(child), depth + 1);
      if (!l) return std::unexpected(std::move(l.error()));
      children.push_back(std::move(*l));
    }
    g->children.clear();
  }
  return layer_with(std::move(record), std::move(children));
}

std::expected<doc::Layer, FormatError> Loader::layer_with(m::LayerM record, std::vector<doc::Layer> children) {
  using K = m::ContentM;
  doc::Layer out;

  // 1. The content.
  std::optional<FormatError> err;
  auto fail = [&](FormatError e) {
    err = std::move(e);
    return doc::LayerContent{};
  };
  out.content = std::visit(
      [&](auto& c) -> doc::LayerContent {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, K::Raster>) {
          auto s = surface(c.surface);
          if (!s) return fail(std::move(s.error()));
          return std::move(*s);
        } else if constexpr (std::is_same_v<T, K::Group>) {
          return doc::GroupContent{std::move(children), c.expanded, std::move(c.artboard)};
        } else if constexpr (std::is_same_v<T, K::Adjustment>) {
          return std::move(c.adjustment);
        } else if constexpr (std::is_same_v<T, K::Fill>) {
          return std::move(c.fill);
        } else if constexpr (std::is_same_v<T, K::Text>) {
          doc::TextLayer t;
          auto cache = opt_surface(c.cache);
          if (!cache) return fail(std::move(cache.error()));
          auto raw = opt_blob(c.psd_raw);
          if (!raw) return fail(std::move(raw.error()));
          t.text = std::move(c.text);
          t.font_family = std::move(c.font_family);
          t.size_pt = c.size_pt;
          t.color = c.color;
          t.transform = c.transform;
          t.cache = std::move(*cache);
          t.psd_raw = std::move(*raw);
          t.runs = std::move(c.runs);
          t.paragraphs = std::move(c.paragraphs);
          t.shape = std::move(c.shape);
          t.orientation = c.orientation;
          t.antialias = c.antialias;
          t.warp = std::move(c.warp);
          return t;
        } else if constexpr (std::is_same_v<T, K::Shape>) {
          doc::vector::ShapeLayer s;
          auto cache = opt_surface(c.cache);
          if (!cache) return fail(std::move(cache.error()));
          auto raw = opt_blob(c.psd_raw);
          if (!raw) return fail(std::move(raw.error()));
          s.path = std::move(c.path);
          s.fill = std::move(c.fill);
          s.stroke = std::move(c.stroke);
          s.live = std::move(c.live);
          s.cache = std::move(*cache);
          s.psd_raw = std::move(*raw);
          return s;
        } else {
          static_assert(std::is_same_v<T, K::Smart>);
          doc::SmartObject s;
          if (auto* e = std::get_if<m::SmartSourceM::Embedded>(&c.source.kind)) {
            auto data = fetch_.blob(e->blob);
            if (!data) return fail(std::move(data.error()));
            s.source = doc::EmbeddedSource{std::move(e->file_name), std::move(*data)};
          } else {
            s.source = doc::LinkedSource{std::move(std::get<m::SmartSourceM::Linked>(c.source.kind).path)};
          }
          s.smart_filters = std::move(c.smart_filters);
          auto cache = opt_surface(c.cache);
          if (!cache) return fail(std::move(cache.error()));
          s.cache = std::move(*cache);
          auto raw = opt_blob(c.psd_raw);
          if (!raw) return fail(std::move(raw.error()));
          s.psd_raw = std::move(*raw);
          s.filters_enabled = c.filters_enabled;
          if (c.filter_mask) {
            auto fm = mask(std::move(*c.filter_mask), "smart filter mask");
            if (!fm) return fail(std::move(fm.error()));
            s.filter_mask = std::move(*fm);
          }
          s.warp = std::move(c.warp);
          if (s.warp && s.warp->mesh && !usable_mesh(*s.warp->mesh)) s.warp.reset();
          s.stack_mode = c.stack_mode;
          s.transform = c.transform;
          if (c.perspective && finite_all(*c.perspective)) s.perspective = c.perspective;
          return s;
        }
      },
      record.content.kind);
  if (err) return std::unexpected(std::move(*err));

  // 2.-4. Mask, fill cache, PSD blocks.
  if (record.mask) {
    auto mk = mask(std::move(*record.mask), "layer mask");
    if (!mk) return std::unexpected(std::move(mk.error()));
    out.mask = std::move(*mk);
  }
  if (record.fill_cache) {
    auto s = surface(record.fill_cache->surface);
    if (!s) return std::unexpected(std::move(s.error()));
    out.fill_cache = doc::FillCache{std::move(record.fill_cache->fill), std::move(*s)};
  }
  for (auto& [key_text, blob_name] : record.psd_blocks) {
    auto key = key4(key_text);
    if (!key) return std::unexpected(std::move(key.error()));
    auto data = fetch_.blob(blob_name);
    if (!data) return std::unexpected(std::move(data.error()));
    out.psd_blocks.push_back(doc::PsdBlock{*key, std::move(*data)});
  }

  // 5.-9. Identifier and the values taken as they are.
  out.id = doc::LayerId{layer_id(record.id)};
  out.name = std::move(record.name);
  out.visible = record.visible;
  out.locks = record.locks;
  out.blend = record.blend;
  out.opacity = record.opacity;
  out.fill_opacity = record.fill_opacity;
  out.clipped = record.clipped;
  out.label = record.label;
  out.vector_mask = std::move(record.vector_mask);
  auto fx = effects(std::move(record.effects));
  if (!fx) return std::unexpected(std::move(fx.error()));
  out.effects = std::move(*fx);
  out.psd_id = record.psd_id;
  out.link_group = record.link_group;
  out.excluded_channels = record.excluded_channels;
  out.blend_if = std::move(record.blend_if);
  out.advanced = record.advanced;

  // 10. Video frames.
  if (record.video) {
    doc::video::VideoData v;
    v.frames.reserve(record.video->frames.size());
    for (const m::SurfaceM& f : record.video->frames) {
      auto s = surface(f);
      if (!s) return std::unexpected(std::move(s.error()));
      v.frames.push_back(std::move(*s));
    }
    v.source = std::move(record.video->source);
    v.fps = record.video->fps;
    v.show_altered = record.video->show_altered;
    out.video = std::move(v);
  }
  return out;
}

std::expected<doc::AlphaChannel, FormatError> Loader::channel(m::ChannelM record) {
  if (!is_mask_format(record.surface.format))
    return std::unexpected(wrong_format("channel `" + record.name + "`", "Grayscale without alpha", record.surface.format));
  auto s = surface(record.surface);
  if (!s) return std::unexpected(std::move(s.error()));
  return doc::AlphaChannel{std::move(record.name), std::move(*s), record.spot, record.color, record.opacity,
                           record.indicates};
}

std::expected<doc::comps::LayerComp, FormatError> Loader::comp(m::LayerCompM record) {
  doc::comps::LayerComp out;
  out.id = record.id;
  out.name = std::move(record.name);
  out.comment = std::move(record.comment);
  out.apply_visibility = record.apply_visibility;
  out.apply_position = record.apply_position;
  out.apply_appearance = record.apply_appearance;
  out.states.reserve(record.states.size());
  for (m::CompStateM& s : record.states) {
    doc::comps::CompLayerState st;
    st.visible = s.visible;
    st.position = s.position;
    if (s.appearance) {
      auto fx = effects(std::move(s.appearance->effects));
      if (!fx) return std::unexpected(std::move(fx.error()));
      st.appearance =
          doc::comps::CompAppearance{std::move(*fx), s.appearance->blend, s.appearance->opacity, s.appearance->fill_opacity};
    }
    st.layer = resolve(s.layer);
    out.states.push_back(std::move(st));
  }
  return out;
}

std::expected<doc::Document, FormatError> Loader::document(m::DocM r) {
  // What the model cannot hold is refused before anything is fetched.
  if (r.size.width < 1 || r.size.width > kMaxDocumentSide || r.size.height < 1 || r.size.height > kMaxDocumentSide)
    return std::unexpected(FormatError::corrupt("document size " + std::to_string(r.size.width) + " x " +
                                                std::to_string(r.size.height) + " is outside 1.." +
                                                std::to_string(kMaxDocumentSide)));
  if (r.selection && r.selection->format != kSelectionFormat)
    return std::unexpected(wrong_format("selection", "8-bit Grayscale without alpha", r.selection->format));

  doc::Document d;
  d.layers.reserve(r.layers.size());
  for (m::LayerM& l : r.layers) {
    auto layer_r = layer(std::move(l), 0);
    if (!layer_r) return std::unexpected(std::move(layer_r.error()));
    d.layers.push_back(std::move(*layer_r));
  }
  for (m::ChannelM& c : r.channels) {
    auto ch = channel(std::move(c));
    if (!ch) return std::unexpected(std::move(ch.error()));
    d.channels.push_back(std::move(*ch));
  }
  if (r.quick_mask) {
    auto ch = channel(std::move(*r.quick_mask));
    if (!ch) return std::unexpected(std::move(ch.error()));
    d.quick_mask = std::move(*ch);
  }

  // Metadata.
  d.metadata.xmp = std::move(r.metadata.xmp);
  d.metadata.text = std::move(r.metadata.text);
  if (auto exif = opt_blob(r.metadata.exif); exif)
    d.metadata.exif = std::move(*exif);
  else
    return std::unexpected(std::move(exif.error()));
  for (m::PsdResourceM& res : r.metadata.psd_resources) {
    auto data = fetch_.blob(res.blob);
    if (!data) return std::unexpected(std::move(data.error()));
    d.metadata.psd_resources.push_back(doc::PsdResource{res.id, std::move(res.name), std::move(*data)});
  }
  for (m::PsdGlobalBlockM& b : r.metadata.psd_global_blocks) {
    auto sig = key4(b.signature);
    if (!sig) return std::unexpected(std::move(sig.error()));
    auto key = key4(b.key);
    if (!key) return std::unexpected(std::move(key.error()));
    auto data = fetch_.blob(b.blob);
    if (!data) return std::unexpected(std::move(data.error()));
    d.metadata.psd_global_blocks.push_back(doc::PsdGlobalBlock{*sig, *key, std::move(*data)});
  }

  for (m::NamedPathM& p : r.paths) {
    auto raw = opt_blob(p.psd_raw);
    if (!raw) return std::unexpected(std::move(raw.error()));
    d.paths.push_back(doc::vector::NamedPath{std::move(p.name), std::move(p.path), std::move(*raw)});
  }
  for (m::PatternM& p : r.patterns) {
    auto s = surface(p.surface);
    if (!s) return std::unexpected(std::move(s.error()));
    d.patterns.push_back(doc::pattern::Pattern{std::move(p.id), std::move(p.name), std::move(*s), p.width, p.height});
  }
  for (m::LayerCompM& c : r.layer_comps) {
    auto comp_r = comp(std::move(c));
    if (!comp_r) return std::unexpected(std::move(comp_r.error()));
    d.layer_comps.push_back(std::move(*comp_r));
  }
  if (r.last_document_state) {
    auto comp_r = comp(std::move(*r.last_document_state));
    if (!comp_r) return std::unexpected(std::move(comp_r.error()));
    d.last_document_state = std::move(*comp_r);
  }

  d.slices = std::move(r.slices);
  for (doc::slices::Slice& s : d.slices.list) {
    if (!s.layer) continue;
    if (auto it = ids_.find(s.layer->value); it != ids_.end()) {
      s.layer = doc::LayerId{it->second};
    } else {
      s.layer.reset();
      if (s.origin == doc::slices::SliceOrigin::Layer) s.origin = doc::slices::SliceOrigin::User;
    }
  }

  if (keep_ids_) {
    d.id = doc::DocId{r.id};
    max_id_ = std::max(max_id_, r.id);
  } else {
    d.id = doc::DocId{doc::draw_id()};
  }
  d.name = std::move(r.name);
  auto icc = opt_blob(r.icc_profile);
  if (!icc) return std::unexpected(std::move(icc.error()));
  d.icc_profile = std::move(*icc);
  d.guides = std::move(r.guides);
  auto sel = opt_surface(r.selection);
  if (!sel) return std::unexpected(std::move(sel.error()));
  d.selection = std::move(*sel);

  d.work_path = std::move(r.work_path);
  d.clipping_path = std::move(r.clipping_path);
  d.color_table = std::move(r.color_table);
  d.duotone = std::move(r.duotone);
  d.variables = std::move(r.variables);
  d.timeline = std::move(r.timeline);
  d.last_applied_comp = r.last_applied_comp;
  d.measurement = std::move(r.measurement);
  d.notes = std::move(r.notes);
  d.text_styles = std::move(r.text_styles);
  d.size = r.size;
  d.resolution_dpi = r.resolution_dpi;
  d.mode = r.mode;
  d.depth = r.depth;
  d.global_light = r.global_light;
  return d;
}

}  // namespace quorvantis::format::convert
