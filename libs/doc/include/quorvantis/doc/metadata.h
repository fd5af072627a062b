#pragma once
// The document's file information and the blocks a PSD file carried that
// nothing here interprets, kept to be written back. Copies share every byte
// block; blocks are replaced whole, never changed in place. The manifest
// stores metadata in a form of its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvantis/base/record.h"
#include "quorvantis/doc/shared_bytes.h"

namespace quorvantis::doc {

// A PSD image resource.
struct PsdResource {
  std::uint16_t id = 0;
  std::string name;
  SharedBytes data;

  bool operator==(const PsdResource&) const = default;
};

// A PSD global tagged block: its signature and key as read, and its data.
struct PsdGlobalBlock {
  std::array<std::uint8_t, 4> signature{};
  std::array<std::uint8_t, 4> key{};
  SharedBytes data;

  bool operator==(const PsdGlobalBlock&) const = default;
};

struct Metadata {
  std::vector<std::pair<std::string, std::string>> text;  // file-information entries: key, value
  std::vector<PsdResource> psd_resources;
  std::vector<PsdGlobalBlock> psd_global_blocks;
  SharedBytes exif;
  std::optional<std::string> xmp;

  bool operator==(const Metadata&) const = default;

  static constexpr auto fields() {
    return std::tuple{base::field("text", &Metadata::text),
                      base::field("psd_resources", &Metadata::psd_resources),
                      base::field("psd_global_blocks", &Metadata::psd_global_blocks),
                      base::field("exif", &Metadata::exif),
                      base::field("xmp", &Metadata::xmp)};
  }
};

}  // namespace quorvantis::doc
