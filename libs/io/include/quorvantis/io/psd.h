#pragma once
// What the front end needs of the PSD reader and writer and of the
// conversions between documents and PSD files: the file records, the
// reader's error, and one interface through which every call goes.
//
// The program's own PSD library answers every call with the error "PSD
// support is not built yet" (`built()`); the layered-TIFF routes are written
// against the interface, and tests hand them a fake of it. A Library is
// immutable and may serve several imports and exports at once.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvantis/doc/document.h"
#include "quorvantis/raster/interrupt.h"

namespace quorvantis::io::psd {

// The reader's and writer's error; its text is shown behind "PSD: ".
struct PsdError {
  std::string message;

  const std::string& text() const { return message; }
  bool operator==(const PsdError&) const = default;
};

// Header colour modes as PSD numbers them.
enum class PsdMode : std::uint16_t {
  Bitmap = 0,
  Grayscale = 1,
  Indexed = 2,
  Rgb = 3,
  Cmyk = 4,
  Multichannel = 7,
  Duotone = 8,
  Lab = 9,
};

struct Header {
  std::uint16_t channels = 0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint16_t depth = 8;  // bits per sample: 1, 8, 16 or 32
  PsdMode mode = PsdMode::Rgb;
  bool psb = false;

  bool operator==(const Header&) const = default;
};

using Signature = std::array<std::uint8_t, 4>;
inline constexpr Signature k8bim{'8', 'B', 'I', 'M'};

struct ImageResource {
  Signature signature = k8bim;
  std::uint16_t id = 0;
  std::string name;
  std::vector<std::uint8_t> data;

  bool operator==(const ImageResource&) const = default;
};

struct TaggedBlock {
  Signature signature = k8bim;
  Signature key{};
  std::vector<std::uint8_t> data;

  bool operator==(const TaggedBlock&) const = default;
};

// The layer records and their channel data, kept as the reader found them.
// A negative layer count says that the first extra channel of the merged
// image is the merged transparency.
struct LayerInfo {
  std::int16_t layer_count = 0;
  std::vector<std::uint8_t> body;

  bool merged_alpha() const { return layer_count < 0; }
  bool operator==(const LayerInfo&) const = default;
};

// The merged image: compression 0 is raw, one plane per channel, samples
// big-endian.
struct ImageData {
  std::uint16_t compression = 0;
  std::vector<std::uint8_t> data;

  bool operator==(const ImageData&) const = default;
};

struct PsdFile {
  Header header;
  std::vector<std::uint8_t> color_mode_data;
  std::vector<ImageResource> resources;
  std::optional<LayerInfo> layer_info;
  std::optional<std::vector<std::uint8_t>> global_mask;
  std::vector<TaggedBlock> global_blocks;
  // Key and signature of the tagged block that carried the layer data,
  // when it came in one (layered TIFF).
  Signature layer_key{'L', 'a', 'y', 'r'};
  Signature block_signature = k8bim;
  ImageData image_data;

  bool operator==(const PsdFile&) const = default;
};

// The layer data a TIFF file carries in tag 37724.
struct ImageSourceData {
  std::optional<LayerInfo> layer_info;
  std::optional<std::vector<std::uint8_t>> global_mask;
  std::vector<TaggedBlock> global_blocks;
  Signature layer_key{'L', 'a', 'y', 'r'};
  Signature block_signature = k8bim;

  bool operator==(const ImageSourceData&) const = default;
};

// A value with the notes or warnings its reader or writer left.
template <class T>
struct Noted {
  T value;
  std::vector<std::string> notes;
};

// A document and the warnings of its conversion.
struct Converted {
  doc::Document document;
  std::vector<std::string> warnings;
};

enum class Compression : std::uint16_t { Raw = 0, Rle = 1 };

struct ExportOptions {
  Compression compression = Compression::Rle;  // of the merged image only
  bool psb = false;
  bool matte = true;  // merged colour planes matted by their transparency

  bool operator==(const ExportOptions&) const = default;
};

// The PSD services, one virtual call each.
class Library {
 public:
  virtual ~Library() = default;

  virtual std::expected<PsdFile, PsdError> from_bytes(std::span<const std::uint8_t> bytes) const = 0;
  virtual std::expected<std::vector<std::uint8_t>, PsdError> to_bytes(const PsdFile& file) const = 0;
  virtual std::expected<void, PsdError> validate(const Header& header) const = 0;
  virtual std::expected<Noted<ImageSourceData>, PsdError> source_data_from_bytes(
      std::span<const std::uint8_t> bytes) const = 0;
  virtual std::expected<Noted<ImageSourceData>, PsdError> source_data_from_psd(const PsdFile& file) const = 0;
  virtual std::expected<std::vector<std::uint8_t>, PsdError> source_data_to_bytes(const ImageSourceData& data,
                                                                                   bool little_endian) const = 0;
  virtual std::expected<Noted<std::vector<ImageResource>>, PsdError> resources_from_bytes(
      std::span<const std::uint8_t> bytes) const = 0;
  virtual std::expected<std::vector<std::uint8_t>, PsdError> resources_to_bytes(
      std::span<const ImageResource> resources) const = 0;

  // Fails only when the cancel check answers true.
  virtual std::expected<Converted, raster::interrupt::Cancelled> psd_to_document_with(
      const PsdFile& file, const raster::interrupt::Hooks& hooks) const = 0;
  virtual std::size_t group_depth(const PsdFile& file) const = 0;
  virtual std::expected<Noted<PsdFile>, PsdError> document_to_psd_nested(const doc::Document& document,
                                                                          const ExportOptions& options,
                                                                          std::uint32_t depth) const = 0;
  // Removes the tagged blocks whose signature is stored byte-reversed.
  virtual std::vector<std::string> strip_foreign_order_blocks(PsdFile& file) const = 0;
};

// The library of this build: every call that can fail fails with "PSD
// support is not built yet", group_depth answers 0 and stripping finds
// nothing.
const Library& built();

// Removes every resource with `id` (the others keep their order) and, when
// bytes are given, appends an "8BIM" resource with that id, no name and the
// bytes.
void set_resource(std::vector<ImageResource>& resources, std::uint16_t id,
                  std::optional<std::span<const std::uint8_t>> bytes);

}  // namespace quorvantis::io::psd
