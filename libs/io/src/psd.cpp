#include "quorvantis/io/psd.h"

#include <algorithm>

namespace quorvantis::io::psd {
namespace {

PsdError not_built() { return PsdError{"PSD support is not built yet"}; }

class BuiltLibrary final : public Library {
 public:
  std::expected<PsdFile, PsdError> from_bytes(std::span<const std::uint8_t>) const override {
    return std::unexpected(not_built());
  }
  std::expected<std::vector<std::uint8_t>, PsdError> to_bytes(const PsdFile&) const override {
    return std::unexpected(not_built());
  }
  std::expected<void, PsdError> validate(const Header&) const override { return std::unexpected(not_built()); }
  std::expected<Noted<ImageSourceData>, PsdError> source_data_from_bytes(
      std::span<const std::uint8_t>) const override {
    return std::unexpected(not_built());
  }
  std::expected<Noted<ImageSourceData>, PsdError> source_data_from_psd(const PsdFile&) const override {
    return std::unexpected(not_built());
  }
  std::expected<std::vector<std::uint8_t>, PsdError> source_data_to_bytes(const ImageSourceData&,
                                                                           bool) const override {
    return std::unexpected(not_built());
  }
  std::expected<Noted<std::vector<ImageResource>>, PsdError> resources_from_bytes(
      std::span<const std::uint8_t>) const override {
    return std::unexpected(not_built());
  }
  std::expected<std::vector<std::uint8_t>, PsdError> resources_to_bytes(
      std::span<const ImageResource>) const override {
    return std::unexpected(not_built());
  }
  // Reached only with a file that from_bytes gave, which this library never
  // does; an empty document keeps the contract of never failing.
  std::expected<Converted, raster::interrupt::Cancelled> psd_to_document_with(
      const PsdFile& file, const raster::interrupt::Hooks& hooks) const override {
    if (hooks.cancelled()) return std::unexpected(raster::interrupt::Cancelled{});
    return Converted{doc::Document::create("Untitled", file.header.width, file.header.height, color::ColorMode::Rgb,
                                           color::SampleType::U8),
                     {}};
  }
  std::size_t group_depth(const PsdFile&) const override { return 0; }
  std::expected<Noted<PsdFile>, PsdError> document_to_psd_nested(const doc::Document&, const ExportOptions&,
                                                                  std::uint32_t) const override {
    return std::unexpected(not_built());
  }
  std::vector<std::string> strip_foreign_order_blocks(PsdFile&) const override { return {}; }
};

}  // namespace

const Library& built() {
  static const BuiltLibrary library;
  return library;
}

void set_resource(std::vector<ImageResource>& resources, std::uint16_t id,
                  std::optional<std::span<const std::uint8_t>> bytes) {
  std::erase_if(resources, [id](const ImageResource& r) { return r.id == id; });
  if (bytes) resources.push_back(ImageResource{k8bim, id, {}, std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
}

}  // namespace quorvantis::io::psd
