#pragma once
// A stand-in for the PSD library that records what the front end hands it
// and answers with what a test prepared.

#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/io/psd.h"

namespace qv_io_test {

namespace psd = quorvantis::io::psd;

inline std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

class FakePsd final : public psd::Library {
 public:
  // Answers.
  std::size_t depth = 0;
  std::vector<std::string> source_notes{"source note"};
  std::vector<psd::ImageResource> resources_read;  // what resources_from_bytes gives
  psd::PsdFile exported;                           // what document_to_psd_nested gives
  std::vector<std::string> export_notes{"export note"};

  // Records.
  mutable std::vector<psd::PsdFile> received;
  mutable std::vector<psd::ExportOptions> export_options;
  mutable std::vector<std::vector<psd::ImageResource>> resources_written;

  std::expected<psd::PsdFile, psd::PsdError> from_bytes(std::span<const std::uint8_t> bytes) const override {
    psd::PsdFile file;
    file.header.width = static_cast<std::uint32_t>(bytes.size());
    file.header.height = 1;
    return file;
  }
  std::expected<std::vector<std::uint8_t>, psd::PsdError> to_bytes(const psd::PsdFile&) const override {
    return text_bytes("8BPS fake");
  }
  std::expected<void, psd::PsdError> validate(const psd::Header& header) const override {
    if (header.width > 30000 && !header.psb) return std::unexpected(psd::PsdError{"too large for PSD"});
    return {};
  }
  std::expected<psd::Noted<psd::ImageSourceData>, psd::PsdError> source_data_from_bytes(
      std::span<const std::uint8_t> bytes) const override {
    if (bytes.size() >= 3 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 3) == "BAD")
      return std::unexpected(psd::PsdError{"damaged layer block"});
    psd::ImageSourceData data;
    data.layer_info = psd::LayerInfo{-2, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    data.layer_key = {'L', 'r', '1', '6'};
    return psd::Noted<psd::ImageSourceData>{std::move(data), source_notes};
  }
  std::expected<psd::Noted<psd::ImageSourceData>, psd::PsdError> source_data_from_psd(
      const psd::PsdFile& file) const override {
    return psd::Noted<psd::ImageSourceData>{psd::ImageSourceData{file.layer_info, {}, {}, {}, psd::k8bim},
                                            {"kept as is"}};
  }
  std::expected<std::vector<std::uint8_t>, psd::PsdError> source_data_to_bytes(const psd::ImageSourceData&,
                                                                               bool little_endian) const override {
    return text_bytes(little_endian ? "LAYERS-LE" : "LAYERS-BE");
  }
  std::expected<psd::Noted<std::vector<psd::ImageResource>>, psd::PsdError> resources_from_bytes(
      std::span<const std::uint8_t> bytes) const override {
    if (bytes.size() >= 3 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 3) == "BAD")
      return std::unexpected(psd::PsdError{"resource block cut short"});
    return psd::Noted<std::vector<psd::ImageResource>>{resources_read, {"resource note"}};
  }
  // The identifiers, comma-separated.
  std::expected<std::vector<std::uint8_t>, psd::PsdError> resources_to_bytes(
      std::span<const psd::ImageResource> resources) const override {
    resources_written.emplace_back(resources.begin(), resources.end());
    std::string ids;
    for (const auto& r : resources) ids += std::to_string(r.id) + ",";
    return text_bytes(ids);
  }
  // Two layers and one warning.
  std::expected<psd::Converted, quorvantis::raster::interrupt::Cancelled> psd_to_document_with(
      const psd::PsdFile& file, const quorvantis::raster::interrupt::Hooks& hooks) const override {
    received.push_back(file);
    if (hooks.cancelled()) return std::unexpected(quorvantis::raster::interrupt::Cancelled{});
    auto d = quorvantis::doc::Document::create("Untitled", file.header.width, file.header.height,
                                               quorvantis::color::ColorMode::Rgb, quorvantis::color::SampleType::U8);
    for (const char* name : {"A", "B"})
      d.layers.push_back(quorvantis::doc::Layer::raster(name, d.layer_format()));
    d.metadata.text = {{"from", "psd"}};
    return psd::Converted{std::move(d), {"converted"}};
  }
  std::size_t group_depth(const psd::PsdFile&) const override { return depth; }
  std::expected<psd::Noted<psd::PsdFile>, psd::PsdError> document_to_psd_nested(
      const quorvantis::doc::Document&, const psd::ExportOptions& options, std::uint32_t) const override {
    export_options.push_back(options);
    psd::PsdFile file = exported;
    file.header.psb = options.psb;
    return psd::Noted<psd::PsdFile>{std::move(file), export_notes};
  }
  std::vector<std::string> strip_foreign_order_blocks(psd::PsdFile&) const override { return {"stripped"}; }
};

}  // namespace qv_io_test
