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
// Fields the records store in another form than the model; every other field
// has the same name and type on both sides and is copied by its description
// (base::assign_shared_fields), so a new field needs no edit here.

namespace {

using std::string_view_literals::operator""sv;

static_assert(base::fields_correspond<m::LayerM, doc::Layer>(
    std::array{"id"sv, "mask"sv, "effects"sv, "content"sv, "psd_blocks"sv, "fill_cache"sv, "video"sv}));
static_assert(base::fields_correspond<m::EffectsM, doc::Effects>(std::array{"psd_raw"sv}));
constexpr std::array kMaskConverted{"surface"sv};
static_assert(base::fields_correspond<m::MaskM, doc::LayerMask>(kMaskConverted));
static_assert(base::fields_correspond<m::ChannelM, doc::AlphaChannel>(kMaskConverted));
static_assert(base::fields_correspond<m::FillCacheM, doc::FillCache>(kMaskConverted));
static_assert(base::fields_correspond<m::PatternM, doc::pattern::Pattern>(kMaskConverted));
static_assert(base::fields_correspond<m::VideoDataM, doc::video::VideoData>(std::array{"frames"sv}));
static_assert(base::fields_correspond<m::ContentM::Group, doc::GroupContent>(std::array{"children"sv}));
constexpr std::array kRenderedConverted{"cache"sv, "psd_raw"sv};
static_assert(base::fields_correspond<m::ContentM::Text, doc::TextLayer>(kRenderedConverted));
static_assert(base::fields_correspond<m::ContentM::Shape, doc::vector::ShapeLayer>(kRenderedConverted));
static_assert(base::fields_correspond<m::ContentM::Smart, doc::SmartObject>(
    std::array{"source"sv, "cache"sv, "psd_raw"sv, "filter_mask"sv}));
static_assert(base::fields_correspond<m::NamedPathM, doc::vector::NamedPath>(std::array{"psd_raw"sv}));
static_assert(base::fields_correspond<m::MetadataM, doc::Metadata>(
    std::array{"exif"sv, "psd_resources"sv, "psd_global_blocks"sv}));
static_assert(base::fields_correspond<m::CompAppearanceM, doc::comps::CompAppearance>(std::array{"effects"sv}));
static_assert(base::fields_correspond<m::CompStateM, doc::comps::CompLayerState>(std::array{"layer"sv, "appearance"sv}));
static_assert(base::fields_correspond<m::LayerCompM, doc::comps::LayerComp>(std::array{"states"sv}));
static_assert(base::fields_correspond<m::DocM, doc::Document>(
    std::array{"id"sv, "icc_profile"sv, "layers"sv, "channels"sv, "selection"sv, "metadata"sv, "paths"sv, "quick_mask"sv,
               "patterns"sv, "layer_comps"sv, "last_document_state"sv}));

// A record with the fields it shares with `from` copied (moved from an rvalue).
template <class To, class From>
To with_shared_fields(From&& from) {
  To out{};
  base::assign_shared_fields(out, std::forward<From>(from));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Document to records

namespace {

std::optional<m::SurfaceM> opt_surface_m(const std::optional<raster::Surface>& s, store::Sink& sink) {
  if (!s) return std::nullopt;
  return surface_m(*s, sink);
}

std::optional<std::string> opt_blob_m(const doc::SharedBytes& bytes, store::Sink& sink) {
  if (!bytes) return std::nullopt;
  return sink.blob(bytes);
}

m::EffectsM effects_m(const doc::Effects& e, store::Sink& sink) {
  auto out = with_shared_fields<m::EffectsM>(e);
  out.psd_raw = opt_blob_m(e.psd_raw, sink);
  return out;
}

// A record whose only field stored in another form is its surface.
template <class M, class D>
M surfaced_m(const D& d, store::Sink& sink) {
  auto out = with_shared_fields<M>(d);
  out.surface = surface_m(d.surface, sink);
  return out;
}

// The rendering and the raw bytes of a text or shape layer.
template <class K, class C>
K rendered_m(const C& c, store::Sink& sink) {
  auto out = with_shared_fields<K>(c);
  out.cache = opt_surface_m(c.cache, sink);
  out.psd_raw = opt_blob_m(c.psd_raw, sink);
  return out;
}

m::ContentM content_m(const doc::LayerContent& content, store::Sink& sink) {
  using K = m::ContentM;
  return std::visit(
      [&](const auto& c) -> m::ContentM {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, raster::Surface>) {
          return {K::Raster{surface_m(c, sink)}};
        } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
          auto g = with_shared_fields<K::Group>(c);
          g.children.reserve(c.children.size());
          for (const doc::Layer& child : c.children) g.children.push_back(layer_m(child, sink));
          return {std::move(g)};
        } else if constexpr (std::is_same_v<T, doc::adjust::Adjustment>) {
          return {K::Adjustment{c}};
        } else if constexpr (std::is_same_v<T, doc::Fill>) {
          return {K::Fill{c}};
        } else if constexpr (std::is_same_v<T, doc::TextLayer>) {
          return {rendered_m<K::Text>(c, sink)};
        } else if constexpr (std::is_same_v<T, doc::vector::ShapeLayer>) {
          return {rendered_m<K::Shape>(c, sink)};
        } else {
          static_assert(std::is_same_v<T, doc::SmartObject>);
          auto s = with_shared_fields<K::Smart>(c);
          if (const auto* e = std::get_if<doc::EmbeddedSource>(&c.source))
            s.source.kind = m::SmartSourceM::Embedded{e->file_name, sink.blob(e->data)};
          else
            s.source.kind = m::SmartSourceM::Linked{std::get<doc::LinkedSource>(c.source).path};
          s.cache = opt_surface_m(c.cache, sink);
          s.psd_raw = opt_blob_m(c.psd_raw, sink);
          if (c.filter_mask) s.filter_mask = surfaced_m<m::MaskM>(*c.filter_mask, sink);
          return {std::move(s)};
        }
      },
      content);
}

m::MetadataM metadata_m(const doc::Metadata& md, store::Sink& sink) {
  auto out = with_shared_fields<m::MetadataM>(md);
  out.exif = opt_blob_m(md.exif, sink);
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
  auto out = with_shared_fields<m::LayerM>(l);
  out.id = l.id.value;
  if (l.mask) out.mask = surfaced_m<m::MaskM>(*l.mask, sink);
  out.effects = effects_m(l.effects, sink);
  out.content = content_m(l.content, sink);
  for (const doc::PsdBlock& b : l.psd_blocks) out.psd_blocks.emplace_back(hex(b.key), sink.blob(b.data));
  if (l.fill_cache) out.fill_cache = surfaced_m<m::FillCacheM>(*l.fill_cache, sink);
  if (l.video) {
    out.video = with_shared_fields<m::VideoDataM>(*l.video);
    for (const raster::Surface& f : l.video->frames) out.video->frames.push_back(surface_m(f, sink));
  }
  return out;
}

m::LayerCompM comp_m(const doc::comps::LayerComp& c, store::Sink& sink) {
  auto out = with_shared_fields<m::LayerCompM>(c);
  out.states.reserve(c.states.size());
  for (const auto& s : c.states) {
    auto st = with_shared_fields<m::CompStateM>(s);
    st.layer = s.layer.value;
    if (s.appearance) {
      st.appearance = with_shared_fields<m::CompAppearanceM>(*s.appearance);
      st.appearance->effects = effects_m(s.appearance->effects, sink);
    }
    out.states.push_back(std::move(st));
  }
  return out;
}

m::DocM document_m(const doc::Document& d, store::Sink& sink) {
  auto out = with_shared_fields<m::DocM>(d);
  out.id = d.id.value;
  out.icc_profile = opt_blob_m(d.icc_profile, sink);
  out.layers.reserve(d.layers.size());
  for (const doc::Layer& l : d.layers) out.layers.push_back(layer_m(l, sink));
  for (const doc::AlphaChannel& c : d.channels) out.channels.push_back(surfaced_m<m::ChannelM>(c, sink));
  out.selection = opt_surface_m(d.selection, sink);
  out.metadata = metadata_m(d.metadata, sink);
  for (const auto& p : d.paths) {
    out.paths.push_back(with_shared_fields<m::NamedPathM>(p));
    out.paths.back().psd_raw = opt_blob_m(p.psd_raw, sink);
  }
  if (d.quick_mask) out.quick_mask = surfaced_m<m::ChannelM>(*d.quick_mask, sink);
  for (const auto& p : d.patterns) out.patterns.push_back(surfaced_m<m::PatternM>(p, sink));
  for (const auto& c : d.layer_comps) out.layer_comps.push_back(comp_m(c, sink));
  if (d.last_document_state) out.last_document_state = comp_m(*d.last_document_state, sink);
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
      // Decoding sets every byte or fails, and a failed tile is dropped.
      auto tile = raster::Tile::unset(format.pixel_bytes());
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
  return surfaced<doc::LayerMask>(std::move(record));
}

template <class D, class M>
std::expected<D, FormatError> Loader::surfaced(M record) {
  auto s = surface(record.surface);
  if (!s) return std::unexpected(std::move(s.error()));
  auto out = with_shared_fields<D>(std::move(record));
  out.surface = std::move(*s);
  return out;
}

std::expected<doc::Effects, FormatError> Loader::effects(m::EffectsM record) {
  auto raw = opt_blob(record.psd_raw);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto out = with_shared_fields<doc::Effects>(std::move(record));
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

// The rendering and the raw bytes of a text or shape layer.
template <class C, class K>
std::expected<C, FormatError> Loader::rendered(K record) {
  auto cache = opt_surface(record.cache);
  if (!cache) return std::unexpected(std::move(cache.error()));
  auto raw = opt_blob(record.psd_raw);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto out = with_shared_fields<C>(std::move(record));
  out.cache = std::move(*cache);
  out.psd_raw = std::move(*raw);
  return out;
}

std::expected<doc::LayerContent, FormatError> Loader::content(m::ContentM record, std::vector<doc::Layer> children) {
  using K = m::ContentM;
  using Out = std::expected<doc::LayerContent, FormatError>;
  return std::visit(
      [&](auto& c) -> Out {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, K::Raster>) {
          return surface(c.surface);
        } else if constexpr (std::is_same_v<T, K::Group>) {
          auto g = with_shared_fields<doc::GroupContent>(std::move(c));
          g.children = std::move(children);
          return g;
        } else if constexpr (std::is_same_v<T, K::Adjustment>) {
          return std::move(c.adjustment);
        } else if constexpr (std::is_same_v<T, K::Fill>) {
          return std::move(c.fill);
        } else if constexpr (std::is_same_v<T, K::Text>) {
          return rendered<doc::TextLayer>(std::move(c));
        } else if constexpr (std::is_same_v<T, K::Shape>) {
          return rendered<doc::vector::ShapeLayer>(std::move(c));
        } else {
          static_assert(std::is_same_v<T, K::Smart>);
          doc::SmartSource source;
          if (auto* e = std::get_if<m::SmartSourceM::Embedded>(&c.source.kind)) {
            auto data = fetch_.blob(e->blob);
            if (!data) return std::unexpected(std::move(data.error()));
            source = doc::EmbeddedSource{std::move(e->file_name), std::move(*data)};
          } else {
            source = doc::LinkedSource{std::move(std::get<m::SmartSourceM::Linked>(c.source.kind).path)};
          }
          auto cache = opt_surface(c.cache);
          if (!cache) return std::unexpected(std::move(cache.error()));
          auto raw = opt_blob(c.psd_raw);
          if (!raw) return std::unexpected(std::move(raw.error()));
          std::optional<doc::LayerMask> filter_mask;
          if (c.filter_mask) {
            auto fm = mask(std::move(*c.filter_mask), "smart filter mask");
            if (!fm) return std::unexpected(std::move(fm.error()));
            filter_mask = std::move(*fm);
          }
          auto s = with_shared_fields<doc::SmartObject>(std::move(c));
          s.source = std::move(source);
          s.cache = std::move(*cache);
          s.psd_raw = std::move(*raw);
          s.filter_mask = std::move(filter_mask);
          if (s.warp && s.warp->mesh && !usable_mesh(*s.warp->mesh)) s.warp.reset();
          if (s.perspective && !finite_all(*s.perspective)) s.perspective.reset();
          return s;
        }
      },
      record.kind);
}

std::expected<doc::Layer, FormatError> Loader::layer_with(m::LayerM record, std::vector<doc::Layer> children) {
  // 1. The content.
  auto content_r = content(std::move(record.content), std::move(children));
  if (!content_r) return std::unexpected(std::move(content_r.error()));

  // 2.-4. Mask, fill cache, PSD blocks.
  std::optional<doc::LayerMask> layer_mask;
  if (record.mask) {
    auto mk = mask(std::move(*record.mask), "layer mask");
    if (!mk) return std::unexpected(std::move(mk.error()));
    layer_mask = std::move(*mk);
  }
  std::optional<doc::FillCache> fill_cache;
  if (record.fill_cache) {
    auto fc = surfaced<doc::FillCache>(std::move(*record.fill_cache));
    if (!fc) return std::unexpected(std::move(fc.error()));
    fill_cache = std::move(*fc);
  }
  std::vector<doc::PsdBlock> psd_blocks;
  for (auto& [key_text, blob_name] : record.psd_blocks) {
    auto key = key4(key_text);
    if (!key) return std::unexpected(std::move(key.error()));
    auto data = fetch_.blob(blob_name);
    if (!data) return std::unexpected(std::move(data.error()));
    psd_blocks.push_back(doc::PsdBlock{*key, std::move(*data)});
  }

  // 5.-9. Identifier, style and the values taken as they are.
  std::uint64_t id = layer_id(record.id);
  auto fx = effects(std::move(record.effects));
  if (!fx) return std::unexpected(std::move(fx.error()));

  // 10. Video frames.
  std::optional<doc::video::VideoData> video;
  if (record.video) {
    std::vector<raster::Surface> frames;
    frames.reserve(record.video->frames.size());
    for (const m::SurfaceM& f : record.video->frames) {
      auto s = surface(f);
      if (!s) return std::unexpected(std::move(s.error()));
      frames.push_back(std::move(*s));
    }
    video = with_shared_fields<doc::video::VideoData>(std::move(*record.video));
    video->frames = std::move(frames);
  }

  auto out = with_shared_fields<doc::Layer>(std::move(record));
  out.id = doc::LayerId{id};
  out.content = std::move(*content_r);
  out.mask = std::move(layer_mask);
  out.fill_cache = std::move(fill_cache);
  out.psd_blocks = std::move(psd_blocks);
  out.effects = std::move(*fx);
  out.video = std::move(video);
  return out;
}

std::expected<doc::AlphaChannel, FormatError> Loader::channel(m::ChannelM record) {
  if (!is_mask_format(record.surface.format))
    return std::unexpected(wrong_format("channel `" + record.name + "`", "Grayscale without alpha", record.surface.format));
  return surfaced<doc::AlphaChannel>(std::move(record));
}

std::expected<doc::comps::LayerComp, FormatError> Loader::comp(m::LayerCompM record) {
  std::vector<doc::comps::CompLayerState> states;
  states.reserve(record.states.size());
  for (m::CompStateM& s : record.states) {
    std::optional<doc::comps::CompAppearance> appearance;
    if (s.appearance) {
      auto fx = effects(std::move(s.appearance->effects));
      if (!fx) return std::unexpected(std::move(fx.error()));
      appearance = with_shared_fields<doc::comps::CompAppearance>(std::move(*s.appearance));
      appearance->effects = std::move(*fx);
    }
    doc::LayerId layer = resolve(s.layer);
    auto st = with_shared_fields<doc::comps::CompLayerState>(std::move(s));
    st.layer = layer;
    st.appearance = std::move(appearance);
    states.push_back(std::move(st));
  }
  auto out = with_shared_fields<doc::comps::LayerComp>(std::move(record));
  out.states = std::move(states);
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

  std::vector<doc::Layer> layers;
  layers.reserve(r.layers.size());
  for (m::LayerM& l : r.layers) {
    auto layer_r = layer(std::move(l), 0);
    if (!layer_r) return std::unexpected(std::move(layer_r.error()));
    layers.push_back(std::move(*layer_r));
  }
  std::vector<doc::AlphaChannel> channels;
  for (m::ChannelM& c : r.channels) {
    auto ch = channel(std::move(c));
    if (!ch) return std::unexpected(std::move(ch.error()));
    channels.push_back(std::move(*ch));
  }
  std::optional<doc::AlphaChannel> quick_mask;
  if (r.quick_mask) {
    auto ch = channel(std::move(*r.quick_mask));
    if (!ch) return std::unexpected(std::move(ch.error()));
    quick_mask = std::move(*ch);
  }

  // Metadata.
  auto metadata = with_shared_fields<doc::Metadata>(std::move(r.metadata));
  if (auto exif = opt_blob(r.metadata.exif); exif)
    metadata.exif = std::move(*exif);
  else
    return std::unexpected(std::move(exif.error()));
  for (m::PsdResourceM& res : r.metadata.psd_resources) {
    auto data = fetch_.blob(res.blob);
    if (!data) return std::unexpected(std::move(data.error()));
    metadata.psd_resources.push_back(doc::PsdResource{res.id, std::move(res.name), std::move(*data)});
  }
  for (m::PsdGlobalBlockM& b : r.metadata.psd_global_blocks) {
    auto sig = key4(b.signature);
    if (!sig) return std::unexpected(std::move(sig.error()));
    auto key = key4(b.key);
    if (!key) return std::unexpected(std::move(key.error()));
    auto data = fetch_.blob(b.blob);
    if (!data) return std::unexpected(std::move(data.error()));
    metadata.psd_global_blocks.push_back(doc::PsdGlobalBlock{*sig, *key, std::move(*data)});
  }

  std::vector<doc::vector::NamedPath> paths;
  for (m::NamedPathM& p : r.paths) {
    auto raw = opt_blob(p.psd_raw);
    if (!raw) return std::unexpected(std::move(raw.error()));
    paths.push_back(with_shared_fields<doc::vector::NamedPath>(std::move(p)));
    paths.back().psd_raw = std::move(*raw);
  }
  std::vector<doc::pattern::Pattern> patterns;
  for (m::PatternM& p : r.patterns) {
    auto pattern = surfaced<doc::pattern::Pattern>(std::move(p));
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    patterns.push_back(std::move(*pattern));
  }
  std::vector<doc::comps::LayerComp> layer_comps;
  for (m::LayerCompM& c : r.layer_comps) {
    auto comp_r = comp(std::move(c));
    if (!comp_r) return std::unexpected(std::move(comp_r.error()));
    layer_comps.push_back(std::move(*comp_r));
  }
  std::optional<doc::comps::LayerComp> last_document_state;
  if (r.last_document_state) {
    auto comp_r = comp(std::move(*r.last_document_state));
    if (!comp_r) return std::unexpected(std::move(comp_r.error()));
    last_document_state = std::move(*comp_r);
  }
  auto icc = opt_blob(r.icc_profile);
  if (!icc) return std::unexpected(std::move(icc.error()));
  auto selection = opt_surface(r.selection);
  if (!selection) return std::unexpected(std::move(selection.error()));

  std::uint64_t id = r.id;
  auto d = with_shared_fields<doc::Document>(std::move(r));
  if (keep_ids_) {
    d.id = doc::DocId{id};
    max_id_ = std::max(max_id_, id);
  } else {
    d.id = doc::DocId{doc::draw_id()};
  }
  d.icc_profile = std::move(*icc);
  d.layers = std::move(layers);
  d.channels = std::move(channels);
  d.selection = std::move(*selection);
  d.metadata = std::move(metadata);
  d.paths = std::move(paths);
  d.quick_mask = std::move(quick_mask);
  d.patterns = std::move(patterns);
  d.layer_comps = std::move(layer_comps);
  d.last_document_state = std::move(last_document_state);

  // Slices follow their layers' new identifiers; a slice whose layer is gone
  // becomes a user slice.
  for (doc::slices::Slice& s : d.slices.list) {
    if (!s.layer) continue;
    if (auto it = ids_.find(s.layer->value); it != ids_.end()) {
      s.layer = doc::LayerId{it->second};
    } else {
      s.layer.reset();
      if (s.origin == doc::slices::SliceOrigin::Layer) s.origin = doc::slices::SliceOrigin::User;
    }
  }
  return d;
}

}  // namespace quorvantis::format::convert
