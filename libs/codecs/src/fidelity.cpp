#include "quorvantis/codecs/fidelity.h"

#include <fmt/format.h>

#include <algorithm>

#include "quorvantis/codecs/jpeg.h"

namespace quorvantis::codecs::fidelity {
namespace {

std::string_view depth_name(SampleType s) {
  switch (s) {
    case SampleType::U8:
      return "8-bit";
    case SampleType::U16:
      return "16-bit";
    case SampleType::F16:
      return "16-bit float";
    case SampleType::F32:
      return "32-bit float";
  }
  return "";
}

ChannelLayout without_alpha(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::GrayA:
      return ChannelLayout::Gray;
    case ChannelLayout::Rgba:
      return ChannelLayout::Rgb;
    case ChannelLayout::CmykA:
      return ChannelLayout::Cmyk;
    default:
      return l;
  }
}

ChannelLayout rgb_counterpart(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::Gray:
    case ChannelLayout::Cmyk:
      return ChannelLayout::Rgb;
    case ChannelLayout::GrayA:
    case ChannelLayout::CmykA:
      return ChannelLayout::Rgba;
    default:
      return l;
  }
}

template <class T>
bool contains(std::span<const T> list, T v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Calls test(value) on samples (every `step`-th from `offset`) until it
// answers true; answers whether one did.
template <class Test>
bool any_sample(const Image& image, std::size_t offset, std::size_t step, Test&& test) {
  std::size_t n = static_cast<std::size_t>(image.sample_count());
  for (std::size_t i = offset; i < n; i += step)
    if (test(image.sample_normalized(i))) return true;
  return false;
}

}  // namespace

std::string FidelityWarning::text() const {
  struct Visitor {
    std::string operator()(const warning::NotWritable& w) const {
      return fmt::format("{} cannot be written in this build", display_name(w.format));
    }
    std::string operator()(const warning::DepthReduced& w) const {
      return fmt::format("{} will be reduced to {}", depth_name(w.from), depth_name(w.to));
    }
    std::string operator()(const warning::HdrClipped&) const { return "HDR values outside 0..1 will be clipped"; }
    std::string operator()(const warning::AlphaDiscarded&) const { return "alpha will be discarded"; }
    std::string operator()(const warning::AlphaOnOff&) const { return "alpha will be reduced to on/off transparency"; }
    std::string operator()(const warning::CmykConverted& w) const {
      return fmt::format("CMYK will be converted to {} (not colour-managed)", variant_name(w.to));
    }
    std::string operator()(const warning::Grayscale&) const { return "colour will be converted to grayscale"; }
    std::string operator()(const warning::Palette&) const {
      return "colours will be quantized to a 256-colour palette";
    }
    std::string operator()(const warning::Lossy&) const { return "lossy compression"; }
    std::string operator()(const warning::IccDropped&) const { return "ICC profile not supported; it will be dropped"; }
    std::string operator()(const warning::ExifDropped&) const { return "EXIF not supported; it will be dropped"; }
    std::string operator()(const warning::XmpDropped&) const { return "XMP not supported; it will be dropped"; }
    std::string operator()(const warning::DpiDropped&) const {
      return "resolution (DPI) not supported; it will be dropped";
    }
    std::string operator()(const warning::TextDropped&) const {
      return "text metadata not supported; it will be dropped";
    }
    std::string operator()(const warning::MetadataTooLarge& w) const {
      return fmt::format("{} ({} bytes) is too large for the format; it will be dropped", w.name, w.size);
    }
    std::string operator()(const warning::DimensionsTooLarge& w) const {
      return fmt::format("image exceeds the format maximum of {}x{}", w.width, w.height);
    }
  };
  return std::visit(Visitor{}, value);
}

std::optional<std::uint32_t> size_limit(Format format) {
  switch (format) {
    case Format::Jpeg:
    case Format::Gif:
      return 65535;
    case Format::WebP:
      return 16383;  // libwebp's limit, one short of what the container holds
    case Format::Ico:
      return 256;
    default:
      return std::nullopt;
  }
}

std::pair<SampleType, ChannelLayout> plan(SampleType sample, ChannelLayout layout, Format format) {
  FormatCaps c = caps(format);
  ChannelLayout l = layout;
  if (format == Format::Jpeg || format == Format::Hdr) l = without_alpha(l);
  if (format == Format::Pnm && (sample == SampleType::F16 || sample == SampleType::F32))
    return {SampleType::F32, family(layout) == ColorFamily::Gray ? ChannelLayout::Gray : ChannelLayout::Rgb};

  ChannelLayout out;
  ChannelLayout a = rgb_counterpart(l);
  if (contains(c.layouts, l))
    out = l;
  else if (contains(c.layouts, a))
    out = a;
  else if (a == ChannelLayout::Rgb && contains(c.layouts, ChannelLayout::Rgba))
    out = ChannelLayout::Rgba;
  else if (a == ChannelLayout::Rgba && contains(c.layouts, ChannelLayout::Rgb))
    out = ChannelLayout::Rgb;
  else
    out = c.layouts.front();

  SampleType s = c.samples.front();
  if (contains(c.samples, sample)) {
    s = sample;
  } else {
    using S = SampleType;
    static constexpr S kPrefs[4][3] = {
        {S::U16, S::F32, S::F16}, {S::F32, S::U8, S::F16}, {S::F32, S::U16, S::U8}, {S::F16, S::U16, S::U8}};
    for (S p : kPrefs[static_cast<std::size_t>(sample) % 4])
      if (contains(c.samples, p)) {
        s = p;
        break;
      }
  }
  return {s, out};
}

std::vector<FidelityWarning> fidelity_warnings_with(const Image& image, Format format, const EncodeOptions& options) {
  std::vector<FidelityWarning> out;
  auto add = [&](auto w) { out.push_back(FidelityWarning{w}); };
  if (format == Format::Avif || format == Format::Heif) {
    add(warning::NotWritable{format});
    return out;
  }
  const SampleType s = image.sample;
  const ChannelLayout l = image.layout;
  const auto [s2, l2] = plan(s, l, format);
  const FormatCaps c = caps(format);

  if (auto limit = size_limit(format); limit && (image.width > *limit || image.height > *limit))
    add(warning::DimensionsTooLarge{*limit, *limit});

  bool float_source = s == SampleType::F16 || s == SampleType::F32;
  if (s2 != s && s != SampleType::U8 && !((s == SampleType::U16 || s == SampleType::F16) && s2 == SampleType::F32))
    add(warning::DepthReduced{s, s2});

  if (float_source && (s2 == SampleType::U8 || s2 == SampleType::U16) &&
      any_sample(image, 0, 1, [](float v) { return !(v >= 0.0f && v <= 1.0f); }))
    add(warning::HdrClipped{});

  const std::size_t n = channels(l);
  auto translucent = [](float a) { return a < 1.0f; };
  if (has_alpha(l) && !has_alpha(l2) && any_sample(image, n - 1, n, translucent)) add(warning::AlphaDiscarded{});
  if (format == Format::Gif && has_alpha(l) && any_sample(image, n - 1, n, translucent)) add(warning::AlphaOnOff{});

  if (family(l) == ColorFamily::Cmyk && family(l2) != ColorFamily::Cmyk) {
    add(warning::CmykConverted{l2});
    if (family(l2) == ColorFamily::Gray) add(warning::Grayscale{});
  } else if (family(l) == ColorFamily::Rgb && family(l2) == ColorFamily::Gray) {
    add(warning::Grayscale{});
  }

  if (format == Format::Gif)
    add(warning::Palette{});
  else if (c.lossy || (format == Format::WebP && !options.webp_lossless))
    add(warning::Lossy{});

  if (image.icc && options.embed_icc && (!c.icc || family(l) != family(l2))) add(warning::IccDropped{});

  if (options.write_metadata) {
    const Metadata& m = image.metadata;
    if (m.exif && !c.exif) add(warning::ExifDropped{});
    if (m.xmp && !c.xmp) add(warning::XmpDropped{});
    if (format == Format::Jpeg) {
      if (m.exif && !jpeg::exif_segment(*m.exif)) add(warning::MetadataTooLarge{m.exif->size(), "EXIF"});
      if (m.xmp && !jpeg::xmp_segment(*m.xmp)) add(warning::MetadataTooLarge{m.xmp->size(), "XMP"});
    }
    if (m.dpi && !c.resolution) add(warning::DpiDropped{});
    if (!m.text.empty() && !c.text) add(warning::TextDropped{});
  }
  return out;
}

}  // namespace quorvantis::codecs::fidelity
