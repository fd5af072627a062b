#pragma once
// Counting the pixel memory of documents whose tiles are shared copy-on-write:
// each distinct tile counts once, however many surfaces, layers, documents
// and snapshots hold it. A tile is identified by its serial, which every
// write renews, so a tile written since is a different tile. No pixel is
// read: a document counts in time proportional to its number of tiles.
//
// The tiles of a document, in visiting order: every layer in walk order (its
// pixels as Layer::surface gives them, then its mask), every extra channel,
// then the quick mask. Fill caches, video frames, the selection, pattern
// pixels and default pixels are not counted.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "quorvantis/doc/document.h"

namespace quorvantis::ops {

__extension__ typedef unsigned __int128 u128;

// Serials of the tiles a caller has counted already.
using SeenTiles = std::unordered_set<std::uint64_t>;

// Adds the document's tiles to `seen` and returns the bytes of those that
// were not there yet, saturating at the largest 64-bit value.
std::uint64_t tile_bytes(const doc::Document& doc, SeenTiles& seen);

namespace tiles {

// A running tally of the tiles of many documents: every add of a document is
// matched by one remove of the same, unchanged document.
struct Tiles {
  struct Entry {
    u128 count = 0;           // occurrences in the documents added
    std::uint64_t bytes = 0;  // the tile's size
  };

  std::unordered_map<std::uint64_t, Entry> by_tile;  // keyed by tile serial
  u128 total = 0;                                    // bytes of the distinct tiles

  // One more occurrence of each of the document's tiles; a new tile adds
  // its bytes to `total`.
  void add(const doc::Document& doc);
  // One occurrence fewer; a tile whose count reaches 0 leaves with its
  // bytes. Tiles never added are ignored.
  void remove(const doc::Document& doc);
  // `total` plus the bytes of the document's tiles not in the tally.
  u128 bytes_with(const doc::Document& doc) const;
};

}  // namespace tiles
}  // namespace quorvantis::ops
