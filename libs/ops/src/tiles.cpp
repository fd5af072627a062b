#include "quorvantis/ops/tiles.h"

#include <limits>

namespace quorvantis::ops {
namespace {

template <class Fn>
void each_surface_tile(const raster::Surface& s, Fn& fn) {
  for (const auto& [coord, tile] : s.tiles())
    if (tile) fn(tile->serial(), static_cast<std::uint64_t>(tile->size()));
}

template <class Fn>
void each_layer_tile(const std::vector<doc::Layer>& layers, Fn& fn) {
  for (const doc::Layer& l : layers) {
    if (const raster::Surface* s = l.surface()) each_surface_tile(*s, fn);
    if (l.mask) each_surface_tile(l.mask->surface, fn);
    if (const doc::GroupContent* g = l.group()) each_layer_tile(g->children, fn);
  }
}

// Calls fn(serial, bytes) for every counted tile of the document, in order.
template <class Fn>
void each_tile(const doc::Document& d, Fn&& fn) {
  each_layer_tile(d.layers, fn);
  for (const doc::AlphaChannel& c : d.channels) each_surface_tile(c.surface, fn);
  if (d.quick_mask) each_surface_tile(d.quick_mask->surface, fn);
}

std::uint64_t tiles_add_sat(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::uint64_t tile_bytes(const doc::Document& doc, SeenTiles& seen) {
  std::uint64_t sum = 0;
  each_tile(doc, [&](std::uint64_t serial, std::uint64_t bytes) {
    if (seen.insert(serial).second) sum = tiles_add_sat(sum, bytes);
  });
  return sum;
}

namespace tiles {

void Tiles::add(const doc::Document& doc) {
  each_tile(doc, [&](std::uint64_t serial, std::uint64_t bytes) {
    auto [it, fresh] = by_tile.try_emplace(serial, Entry{0, bytes});
    ++it->second.count;
    if (fresh) total += bytes;
  });
}

void Tiles::remove(const doc::Document& doc) {
  each_tile(doc, [&](std::uint64_t serial, std::uint64_t) {
    auto it = by_tile.find(serial);
    if (it == by_tile.end()) return;
    if (--it->second.count == 0) {
      total -= it->second.bytes;
      by_tile.erase(it);
    }
  });
}

u128 Tiles::bytes_with(const doc::Document& doc) const {
  u128 sum = total;
  SeenTiles seen;
  each_tile(doc, [&](std::uint64_t serial, std::uint64_t bytes) {
    if (by_tile.contains(serial)) return;
    if (seen.insert(serial).second) sum += bytes;
  });
  return sum;
}

}  // namespace tiles
}  // namespace quorvantis::ops
