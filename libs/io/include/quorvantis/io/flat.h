#pragma once
// Flat images to and from documents: opening one image file as a one-layer
// document (TIFF files with their PSD layers when they carry usable ones),
// flattening a document into one image, and saving that image in a flat
// format or as a one-page PDF.
//
// Everything runs on the calling thread and keeps no state; pixel loops run
// in bands of whole rows (about 32 MiB of source samples, or 8 Mi pixels
// for compositing) with the work of a band spread over the shared pool.
// Whole-image buffers are checked against the memory available before they
// are made, and fail with "image too large" or "not enough memory for a {}
// MB image" rather than abort.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantis/cms/intent.h"
#include "quorvantis/cms/profile.h"
#include "quorvantis/codecs/format.h"
#include "quorvantis/codecs/image.h"
#include "quorvantis/doc/document.h"
#include "quorvantis/io/error.h"
#include "quorvantis/io/export.h"
#include "quorvantis/io/psd.h"
#include "quorvantis/raster/surface.h"

namespace quorvantis::io::flat {

// Source bytes per conversion band.
inline constexpr std::uint64_t kBandBytes = 33'554'432;

// ---- import ----------------------------------------------------------------

// Detects the format; TIFF goes to import_tiff_page, anything else is
// decoded with the default options (turned upright) and becomes a document.
std::expected<ImportResult, IoError> import_flat(std::string_view name, std::span<const std::uint8_t> bytes,
                                                 const InterruptHooks& hooks = raster::interrupt::default_hooks(),
                                                 const psd::Library& psd = psd::built());

// One raster layer "Background" holding the image's pixels (with alpha
// always), the mode and depth its layout and sample type map to, and its
// profile, metadata and resolution. The image is not changed.
std::expected<ImportResult, IoError> image_to_document(
    std::string_view name, const codecs::Image& image,
    const InterruptHooks& hooks = raster::interrupt::default_hooks());

// The first page of a TIFF file: with readable PSD layer data (tag 37724)
// the layered document the PSD import rebuilds, unrotated; otherwise the
// flat page.
std::expected<ImportResult, IoError> import_tiff_page(std::string_view name, std::span<const std::uint8_t> bytes,
                                                      const psd::Library& psd = psd::built());
// The same for a page already decoded as stored, with the file's
// orientation tag (1..8).
std::expected<ImportResult, IoError> tiff_page_to_document(std::string_view name, codecs::Image page,
                                                           std::uint16_t orientation,
                                                           const psd::Library& psd = psd::built());

// ---- flattening ------------------------------------------------------------

// The colour mode a document is flattened in: Bitmap and Duotone to
// Grayscale, Indexed and Multichannel to Rgb, the others as they are.
color::ColorMode export_mode(color::ColorMode mode);

// The surface of the document's only layer when copying it gives the
// flattened document: one visible plain raster layer at full opacity in the
// export mode and depth with alpha, no masks, effects, blending options.
const raster::Surface* single_layer(const doc::Document& document);

// Every pixel of `rect` has alpha 1.0 (an empty rectangle is opaque).
bool opaque_surface(const raster::Surface& surface, const geom::Rect& rect);

// The whole document as one image: the single layer's samples copied, or
// the composite (with the flattening warning, and sRGB for CMYK and Lab).
// Alpha only when some pixel is not opaque. Warnings are appended.
std::expected<codecs::Image, IoError> document_to_image(
    const doc::Document& document, std::vector<std::string>& warnings,
    const InterruptHooks& hooks = raster::interrupt::default_hooks());

// An image with alpha (GrayA, Rgba, CmykA) composited over white (no ink
// for CMYK), without alpha.
std::expected<codecs::Image, IoError> matte_over_white(const codecs::Image& image);

// width x height x channels x bytes per sample; none when it overflows.
std::optional<std::uint64_t> image_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                                         std::uint64_t bytes_per_sample);

// An empty buffer with exactly `bytes` capacity: "image too large" when the
// count overflowed (none), "not enough memory for a {} MB image" when the
// memory available cannot hold it.
std::expected<std::vector<std::uint8_t>, IoError> try_buffer(std::optional<std::uint64_t> bytes);

// A buffer of exactly `bytes` bytes whose contents are left as they are:
// one kept from an earlier image when there is one large enough, else a
// fresh one (try_buffer's checks and texts).
std::expected<std::vector<std::uint8_t>, IoError> take_buffer(std::optional<std::uint64_t> bytes);
// Keeps an image's buffer for a later take_buffer (a few, up to 1 GiB each).
void give_back_buffer(std::vector<std::uint8_t>&& buffer);

// The texts of try_buffer for a failed reservation of `bytes`.
IoError out_of_memory(std::uint64_t bytes);

// ---- export ----------------------------------------------------------------

// Duotone documents through their inks, indexed documents as palette PNGs,
// everything else flattened and converted as the format needs.
std::expected<ExportResult, IoError> export_flat(const doc::Document& document, codecs::Format format,
                                                 const ExportOptions& options,
                                                 const InterruptHooks& hooks = raster::interrupt::default_hooks());

// Refuses what the format cannot write, appends the fidelity warnings to
// `warnings` and encodes.
std::expected<ExportResult, IoError> encode_image(const codecs::Image& image, codecs::Format format,
                                                  const ExportOptions& options, std::vector<std::string> warnings);

// An Rgb or Rgba image converted from its own profile (sRGB when it has no
// usable RGB one) to `destination`; none when nothing changes (other
// layouts, or the same colours).
std::expected<std::optional<codecs::Image>, IoError> convert_rgb(const codecs::Image& image,
                                                                 const cms::profile::Profile& destination,
                                                                 cms::Intent intent, bool black_point_compensation,
                                                                 codecs::SampleType target);

// A Cmyk or CmykA image converted through its own CMYK profile (the
// built-in coated one when it has none) to sRGB, F16 samples becoming F32.
std::expected<codecs::Image, IoError> cmyk_image_to_srgb(const codecs::Image& image);

// The ICC bytes of a built-in profile.
std::vector<std::uint8_t> builtin_icc(std::string_view id);

// ---- PDF -------------------------------------------------------------------

// A one-page PDF 1.4 file showing width x height 8-bit RGB pixels at
// `resolution` dots per inch (72 when it is not finite and positive).
std::expected<std::vector<std::uint8_t>, IoError> pdf_from_rgb8(std::span<const std::uint8_t> rgb,
                                                                std::uint32_t width, std::uint32_t height,
                                                                float resolution);

// The PDF route of export_: the flattened page image and the file.
std::expected<ExportResult, IoError> export_pdf(const doc::Document& document,
                                                const InterruptHooks& hooks = raster::interrupt::default_hooks());

}  // namespace quorvantis::io::flat
