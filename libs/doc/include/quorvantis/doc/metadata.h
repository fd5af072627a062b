#pragma once
// The document's file information and the blocks a PSD file carried that
// nothing here interprets, kept to be written back. Copies share every byte
// block; blocks are replaced whole, never changed in place. The manifest
// stores metadata in a form of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/doc/shared_bytes.h"

namespace quorvantis::doc {

// A PSD image resource.
struct PsdResource {
  std::uint16_t id = 0;
  std::string name;
  SharedBytes data;

  bool operator==(const PsdResource& o) const { return id == o.id && name == o.name && bytes_equal(data, o.data); }
};

// A PSD global tagged block: its signature and key as read, and its data.
struct PsdGlobalBlock {
  std::array<std::uint8_t, 4> signature{};
  std::array<std::uint8_t, 4> key{};
  SharedBytes data;

  bool operator==(const PsdGlobalBlock& o) const {
    return signature == o.signature && key == o.key && bytes_equal(data, o.data);
  }
};

struct Metadata {
  std::vector<std::pair<std::string, std::string>> text;  // file-information entries: key, value
  std::vector<PsdResource> psd_resources;
  std::vector<PsdGlobalBlock> psd_global_blocks;
  SharedBytes exif;
  std::optional<std::string> xmp;

  bool operator==(const Metadata& o) const {
    return text == o.text && psd_resources == o.psd_resources && psd_global_blocks == o.psd_global_blocks &&
           bytes_equal(exif, o.exif) && xmp == o.xmp;
  }
};

}  // namespace quorvantis::doc
