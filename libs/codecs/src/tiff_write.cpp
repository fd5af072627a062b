// The TIFF writer: one little-endian page in strips, classic or BigTIFF, with
// our own directory serialisation and compressors (LZW, PackBits; Deflate
// through zlib). libtiff cannot be asked to write the Photoshop tags the
// layered export needs, so the whole file is assembled here.

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "quorvantis/base/numbers.h"
#include "quorvantis/codecs/orientation.h"
#include "quorvantis/codecs/tiff.h"
#include "quorvantis/codecs/tiff_tags.h"

namespace quorvantis::codecs::tiff {
namespace {

constexpr std::string_view kSizeLimit = "platform or format size limits exceeded";
constexpr std::uint64_t kStripTarget = 1000000;

enum : std::uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kLong8 = 16 };

struct WriteError {
  std::string message;
  bool size_limit = false;
};

// The tags the writer adds beside the base tags, prepared by encode.
struct PreparedTags {
  std::vector<std::pair<std::uint16_t, std::string>> text;
  std::optional<std::span<const std::uint8_t>> icc_profile;
  std::optional<std::span<const std::uint8_t>> xmp;
  std::optional<std::span<const std::uint8_t>> psd_resources;
  std::optional<std::span<const std::uint8_t>> image_source_data;
  std::optional<std::pair<float, float>> resolution;
  bool has_alpha = false;
};

// Sample-layout descriptor: what the tags say about one pixel.
struct SampleLayout {
  std::uint16_t photometric = 1;
  std::uint16_t samples = 1;
  std::uint16_t bits = 8;
  std::uint16_t format = 1;  // 1 unsigned, 3 float
};

struct TagValue {
  std::uint16_t type = kShort;
  std::uint64_t count = 0;
  std::vector<std::uint8_t> bytes;  // little-endian values
};

void put(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void poke(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}

TagValue shorts(std::initializer_list<std::uint64_t> values) {
  TagValue t{kShort, values.size(), {}};
  for (auto v : values) put(t.bytes, v, 2);
  return t;
}
TagValue longs(std::uint64_t v) {
  TagValue t{kLong, 1, {}};
  put(t.bytes, v, 4);
  return t;
}
TagValue rational(std::uint32_t num, std::uint32_t den) {
  TagValue t{kRational, 1, {}};
  put(t.bytes, num, 4);
  put(t.bytes, den, 4);
  return t;
}
TagValue block(std::uint16_t type, std::span<const std::uint8_t> b) {
  return TagValue{type, b.size(), std::vector<std::uint8_t>(b.begin(), b.end())};
}

// Builds one file in memory. Values that do not fit an entry go into the
// file before the strips, in the order their tags were set.
class FileWriter {
 public:
  explicit FileWriter(bool big) : big_(big) {
    out_ = {'I', 'I'};
    if (big_) {
      put(out_, 43, 2);
      put(out_, 8, 2);
      put(out_, 0, 2);
      put(out_, 0, 8);
    } else {
      put(out_, 42, 2);
      put(out_, 0, 4);
    }
  }

  void set(std::uint16_t tag, TagValue v) {
    if (auto it = std::find(order_.begin(), order_.end(), tag); it != order_.end()) order_.erase(it);
    order_.push_back(tag);
    tags_[tag] = std::move(v);
  }

  std::expected<void, WriteError> place_values(std::span<const std::uint16_t> which) {
    for (std::uint16_t tag : which) {
      const TagValue& v = tags_.at(tag);
      if (v.bytes.size() <= field()) continue;
      align();
      auto at = checked_offset(out_.size());
      if (!at) return std::unexpected(at.error());
      placed_[tag] = *at;
      out_.insert(out_.end(), v.bytes.begin(), v.bytes.end());
    }
    return {};
  }

  std::expected<void, WriteError> begin_strips() { return place_values(order_); }

  std::expected<std::pair<std::uint64_t, std::uint64_t>, WriteError> add_strip(std::span<const std::uint8_t> data) {
    auto at = checked_offset(out_.size());
    if (!at) return std::unexpected(at.error());
    if (!big_ && data.size() > UINT32_MAX) return std::unexpected(WriteError{std::string(kSizeLimit), true});
    out_.insert(out_.end(), data.begin(), data.end());
    return std::pair<std::uint64_t, std::uint64_t>{*at, data.size()};
  }

  std::expected<std::vector<std::uint8_t>, WriteError> finish(std::span<const std::uint16_t> finishing) {
    if (auto ok = place_values(finishing); !ok) return std::unexpected(ok.error());
    align();
    auto dir = checked_offset(out_.size());
    if (!dir) return std::unexpected(dir.error());
    put(out_, tags_.size(), big_ ? 8 : 2);
    for (const auto& [tag, v] : tags_) {  // std::map: ascending tag order
      put(out_, tag, 2);
      put(out_, v.type, 2);
      if (!big_ && v.count > UINT32_MAX) return std::unexpected(WriteError{std::string(kSizeLimit), true});
      put(out_, v.count, big_ ? 8 : 4);
      if (v.bytes.size() <= field()) {
        out_.insert(out_.end(), v.bytes.begin(), v.bytes.end());
        out_.resize(out_.size() + (field() - v.bytes.size()), 0);
      } else {
        put(out_, placed_.at(tag), field());
      }
    }
    put(out_, 0, field());
    poke(out_, big_ ? 8 : 4, *dir, field());
    return std::move(out_);
  }

  bool big() const { return big_; }

 private:
  unsigned field() const { return big_ ? 8 : 4; }
  void align() {
    if (out_.size() % 2) out_.push_back(0);
  }
  std::expected<std::uint64_t, WriteError> checked_offset(std::uint64_t at) const {
    if (!big_ && at > UINT32_MAX) return std::unexpected(WriteError{std::string(kSizeLimit), true});
    return at;
  }

  bool big_;
  std::vector<std::uint8_t> out_;
  std::map<std::uint16_t, TagValue> tags_;
  std::vector<std::uint16_t> order_;
  std::map<std::uint16_t, std::uint64_t> placed_;
};

std::optional<SampleLayout> sample_layout(ChannelLayout layout, SampleType sample) {
  SampleLayout d;
  switch (sample) {
    case SampleType::U8:
      d.bits = 8;
      break;
    case SampleType::U16:
      d.bits = 16;
      break;
    case SampleType::F32:
      d.bits = 32;
      d.format = 3;
      break;
    case SampleType::F16:
      return std::nullopt;
  }
  switch (family(layout)) {
    case ColorFamily::Gray:
      d.photometric = 1;
      break;
    case ColorFamily::Rgb:
      d.photometric = 2;
      break;
    case ColorFamily::Cmyk:
      d.photometric = 5;
      break;
  }
  d.samples = static_cast<std::uint16_t>(channels(layout));
  return d;
}

void apply_predictor(std::span<std::uint8_t> row, std::uint64_t spp, SampleType sample) {
  if (sample == SampleType::U8) {
    for (std::size_t i = row.size(); i-- > spp;) row[i] = std::uint8_t(row[i] - row[i - spp]);
  } else {
    const std::size_t n = row.size() / 2;
    for (std::size_t i = n; i-- > spp;) {
      std::uint16_t a = std::uint16_t(row[2 * i] | row[2 * i + 1] << 8);
      std::uint16_t b = std::uint16_t(row[2 * (i - spp)] | row[2 * (i - spp) + 1] << 8);
      std::uint16_t d = std::uint16_t(a - b);
      row[2 * i] = std::uint8_t(d);
      row[2 * i + 1] = std::uint8_t(d >> 8);
    }
  }
}

std::expected<std::vector<std::uint8_t>, WriteError> deflate(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
    return std::unexpected(WriteError{"deflate failed", false});
  out.resize(size);
  return out;
}

std::uint16_t compression_code(TiffCompression c) {
  switch (c) {
    case TiffCompression::None:
      return tiff_value::kNoCompression;
    case TiffCompression::Lzw:
      return tiff_value::kLzw;
    case TiffCompression::Deflate:
      return tiff_value::kDeflate;
    case TiffCompression::PackBits:
      return tiff_value::kPackBits;
  }
  return tiff_value::kNoCompression;
}

std::expected<std::vector<std::uint8_t>, WriteError> write_image(bool big, const Image& image,
                                                                 const PreparedTags& tags, TiffCompression compression,
                                                                 std::uint16_t predictor) {
  auto d = sample_layout(image.layout, image.sample);
  if (!d)
    return std::unexpected(
        WriteError{fmt::format("unsupported {} {}", variant_name(image.layout), variant_name(image.sample)), false});
  const std::uint64_t sample_bytes = d->bits / 8;
  const std::uint64_t row_bytes = std::uint64_t{image.width} * d->samples * sample_bytes;
  const std::uint64_t needed = row_bytes * image.height;
  if (image.data.size() < needed)
    return std::unexpected(WriteError{"Input data slice is undersized for provided dimensions", false});

  FileWriter w(big);
  std::uint64_t rows_per_strip = 1;
  if (compression != TiffCompression::PackBits)
    rows_per_strip = (kStripTarget + std::max<std::uint64_t>(row_bytes, 1) - 1) / std::max<std::uint64_t>(row_bytes, 1);
  rows_per_strip = std::clamp<std::uint64_t>(rows_per_strip, 1, std::max<std::uint32_t>(image.height, 1));

  w.set(tiff_tag::kImageWidth, longs(image.width));
  w.set(tiff_tag::kImageLength, longs(image.height));
  w.set(tiff_tag::kCompression, shorts({compression_code(compression)}));
  // libtiff knows the Predictor tag only for the compressions that use it
  // and warns about it elsewhere, so it is written for LZW and Deflate only.
  if (compression == TiffCompression::Lzw || compression == TiffCompression::Deflate)
    w.set(tiff_tag::kPredictor, shorts({predictor}));
  w.set(tiff_tag::kPhotometric, shorts({d->photometric}));
  w.set(tiff_tag::kRowsPerStrip, longs(rows_per_strip));
  w.set(tiff_tag::kSamplesPerPixel, shorts({d->samples}));
  w.set(tiff_tag::kXResolution, rational(1, 1));
  w.set(tiff_tag::kYResolution, rational(1, 1));
  w.set(tiff_tag::kResolutionUnit, shorts({1}));

  if (tags.resolution) {
    auto scaled = [](float v) { return base::sat_cast<std::uint32_t>(std::round(v * 1000.0f)); };
    w.set(tiff_tag::kResolutionUnit, shorts({2}));
    w.set(tiff_tag::kXResolution, rational(scaled(tags.resolution->first), 1000));
    w.set(tiff_tag::kYResolution, rational(scaled(tags.resolution->second), 1000));
  }
  if (tags.has_alpha) w.set(tiff_tag::kExtraSamples, shorts({2}));
  if (tags.icc_profile) w.set(tiff_tag::kIccProfile, block(kUndefined, *tags.icc_profile));
  if (tags.xmp) w.set(tiff_tag::kXmp, block(kByte, *tags.xmp));
  for (const auto& [tag, value] : tags.text) {
    TagValue t{kAscii, value.size() + 1, std::vector<std::uint8_t>(value.begin(), value.end())};
    t.bytes.push_back(0);
    w.set(tag, std::move(t));
  }
  if (tags.psd_resources) w.set(tiff_tag::kPhotoshopResources, block(kByte, *tags.psd_resources));
  if (tags.image_source_data) w.set(tiff_tag::kImageSourceData, block(kUndefined, *tags.image_source_data));

  if (auto ok = w.begin_strips(); !ok) return std::unexpected(ok.error());

  std::vector<std::uint64_t> offsets, counts;
  std::vector<std::uint8_t> strip;
  for (std::uint64_t y = 0; y < image.height; y += rows_per_strip) {
    std::uint64_t rows = std::min<std::uint64_t>(rows_per_strip, image.height - y);
    auto src = std::span(image.data).subspan(static_cast<std::size_t>(y * row_bytes),
                                             static_cast<std::size_t>(rows * row_bytes));
    std::vector<std::uint8_t> packed;
    std::span<const std::uint8_t> payload = src;
    if (predictor == 2 || compression != TiffCompression::None) {
      strip.assign(src.begin(), src.end());
      if (predictor == 2)
        for (std::uint64_t r = 0; r < rows; ++r)
          apply_predictor(std::span(strip).subspan(static_cast<std::size_t>(r * row_bytes),
                                                   static_cast<std::size_t>(row_bytes)),
                          d->samples, image.sample);
      switch (compression) {
        case TiffCompression::None:
          payload = strip;
          break;
        case TiffCompression::Lzw:
          packed = lzw_compress(strip);
          payload = packed;
          break;
        case TiffCompression::Deflate: {
          auto z = deflate(strip);
          if (!z) return std::unexpected(z.error());
          packed = std::move(*z);
          payload = packed;
          break;
        }
        case TiffCompression::PackBits:
          packed = packbits_compress(strip);
          payload = packed;
          break;
      }
    }
    auto placed = w.add_strip(payload);
    if (!placed) return std::unexpected(placed.error());
    offsets.push_back(placed->first);
    counts.push_back(placed->second);
  }

  TagValue bits{kShort, d->samples, {}}, formats{kShort, d->samples, {}};
  for (std::uint16_t i = 0; i < d->samples; ++i) {
    put(bits.bytes, d->bits, 2);
    put(formats.bytes, d->format, 2);
  }
  const std::uint16_t table_type = big ? kLong8 : kLong;
  const unsigned table_width = big ? 8 : 4;
  TagValue offset_table{table_type, offsets.size(), {}}, count_table{table_type, counts.size(), {}};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    put(offset_table.bytes, offsets[i], table_width);
    put(count_table.bytes, counts[i], table_width);
  }
  w.set(tiff_tag::kBitsPerSample, std::move(bits));
  w.set(tiff_tag::kSampleFormat, std::move(formats));
  w.set(tiff_tag::kStripOffsets, std::move(offset_table));
  w.set(tiff_tag::kStripByteCounts, std::move(count_table));
  static constexpr std::uint16_t kFinishing[] = {tiff_tag::kBitsPerSample, tiff_tag::kSampleFormat,
                                                 tiff_tag::kStripOffsets, tiff_tag::kStripByteCounts};
  return w.finish(kFinishing);
}

bool ascii_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> lzw_compress(std::span<const std::uint8_t> data) {
  constexpr std::uint32_t kClear = 256, kEoi = 257, kFirst = 258, kLimit = 4094;
  constexpr std::size_t kSlots = 1 << 13;
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 2 + 16);
  std::uint32_t acc = 0;
  int acc_bits = 0;
  auto emit = [&](std::uint32_t code, int width) {
    acc = (acc << width) | code;
    acc_bits += width;
    while (acc_bits >= 8) {
      acc_bits -= 8;
      out.push_back(std::uint8_t(acc >> acc_bits));
    }
    acc &= (1u << acc_bits) - 1;
  };
  // Open-addressed table of (prefix code, next byte) -> code.
  std::vector<std::int32_t> keys(kSlots), codes(kSlots);
  auto reset = [&] { std::fill(keys.begin(), keys.end(), -1); };
  reset();
  auto slot = [&](std::int32_t key) {
    std::size_t h = (static_cast<std::uint32_t>(key) * 2654435761u) & (kSlots - 1);
    while (keys[h] != -1 && keys[h] != key) h = (h + 1) & (kSlots - 1);
    return h;
  };
  int width = 9;
  std::uint32_t max_code = 511, next = kFirst;
  emit(kClear, width);
  if (data.empty()) {
    emit(kEoi, width);
  } else {
    std::uint32_t prefix = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
      std::int32_t key = static_cast<std::int32_t>(prefix << 8 | data[i]);
      std::size_t h = slot(key);
      if (keys[h] == key) {
        prefix = static_cast<std::uint32_t>(codes[h]);
        continue;
      }
      emit(prefix, width);
      prefix = data[i];
      keys[h] = key;
      codes[h] = static_cast<std::int32_t>(next++);
      if (next == kLimit) {
        emit(kClear, width);
        reset();
        width = 9;
        max_code = 511;
        next = kFirst;
      } else if (next > max_code) {
        ++width;
        max_code = (1u << width) - 1;
      }
    }
    emit(prefix, width);
    // The reader adds one more entry after the last code; follow its width.
    ++next;
    if (next == kLimit) {
      emit(kClear, width);
      width = 9;
    } else if (next > max_code) {
      ++width;
    }
    emit(kEoi, width);
  }
  if (acc_bits > 0) out.push_back(std::uint8_t(acc << (8 - acc_bits)));
  return out;
}

std::vector<std::uint8_t> packbits_compress(std::span<const std::uint8_t> row) {
  std::vector<std::uint8_t> out;
  out.reserve(row.size() + row.size() / 128 + 1);
  std::size_t i = 0;
  const std::size_t n = row.size();
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(std::uint8_t(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    std::size_t start = i;
    std::size_t len = 0;
    while (i < n && len < 128) {
      if (i + 1 < n && row[i + 1] == row[i]) break;
      ++i;
      ++len;
    }
    out.push_back(std::uint8_t(len - 1));
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(start),
               row.begin() + static_cast<std::ptrdiff_t>(start + len));
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options) {
  std::optional<Image> converted;
  if (image.sample != sample || image.layout != layout) converted = image.convert(layout, sample);
  const Image& img = converted ? *converted : image;

  if (options.tiff_compression > 3)
    return std::unexpected(
        CodecError::encode(Format::Tiff, fmt::format("unsupported compression {}", options.tiff_compression)));
  const auto compression = static_cast<TiffCompression>(options.tiff_compression);
  const bool integer = img.sample == SampleType::U8 || img.sample == SampleType::U16;
  const std::uint16_t predictor =
      integer && (compression == TiffCompression::Lzw || compression == TiffCompression::Deflate) ? 2 : 1;

  PreparedTags tags;
  std::optional<std::vector<std::uint8_t>> upright;
  const Metadata& m = img.metadata;
  if (options.write_metadata) {
    const auto& kText = tiff_tag::kTextTags;
    for (const auto& [key, value] : m.text) {
      auto it =
          std::find_if(std::begin(kText), std::end(kText), [&](const auto& e) { return ascii_equal(e.key, key); });
      if (it == std::end(kText)) continue;
      if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || static_cast<unsigned char>(c) >= 0x80; }))
        continue;
      tags.text.emplace_back(it->tag, value);
    }
    if (m.xmp) {
      upright = orientation::upright_xmp(*m.xmp);
      tags.xmp = upright ? std::span<const std::uint8_t>(*upright) : std::span<const std::uint8_t>(*m.xmp);
    }
    if (m.dpi && m.dpi->first > 0 && m.dpi->second > 0) tags.resolution = m.dpi;
  }
  if (img.icc && options.embed_icc) tags.icc_profile = *img.icc;
  if (m.image_resources && !m.image_resources->empty()) tags.psd_resources = *m.image_resources;
  if (m.image_source_data && !m.image_source_data->empty()) tags.image_source_data = *m.image_source_data;
  tags.has_alpha = has_alpha(img.layout);

  bool big = options.tiff_bigtiff;
  if (!big) {
    auto add = [](std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
    std::uint64_t estimate = img.data.size();
    for (const auto& b : {tags.icc_profile, tags.xmp, tags.psd_resources, tags.image_source_data})
      if (b) estimate = add(estimate, b->size());
    for (const auto& t : tags.text) estimate = add(estimate, t.second.size());
    estimate = add(estimate, 16 * (img.data.size() / 1048576));
    estimate = add(estimate, 16);
    big = estimate / 1048576 >= 4095;
  }
  auto written = write_image(big, img, tags, compression, predictor);
  if (!written && !big && written.error().size_limit) written = write_image(true, img, tags, compression, predictor);
  if (!written) return std::unexpected(CodecError::encode(Format::Tiff, written.error().message));
  return std::move(*written);
}

}  // namespace quorvantis::codecs::tiff
