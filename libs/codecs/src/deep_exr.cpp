// Deep OpenEXR: our own reader of deep chunks (NONE, RLE and ZIPS) and the
// flattening of every pixel's samples into one flat layer. Sizes read from
// the file never reserve memory by themselves: lists grow as data arrives,
// and the per-pixel tables and, later, everything the samples need at once
// are checked against max_alloc and the memory there is before they exist.

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>

#include "bytes.h"
#include "quorvantis/base/memory.h"
#include "quorvantis/base/numbers.h"
#include "quorvantis/codecs/exr.h"

namespace quorvantis::codecs::deep_exr {
namespace {

using exr::ChannelType;

struct Cursor {
  std::span<const std::uint8_t> b;
  std::uint64_t pos = 0;

  std::uint64_t remaining() const { return pos >= b.size() ? 0 : b.size() - pos; }
};

std::expected<std::span<const std::uint8_t>, CodecError> read_exact(Cursor& c, std::uint64_t n,
                                                                    std::string_view label) {
  if (c.remaining() < n) {
    c.pos = c.b.size();
    return std::unexpected(err(fmt::format("truncated file while reading {}", label)));
  }
  auto s = c.b.subspan(static_cast<std::size_t>(c.pos), static_cast<std::size_t>(n));
  c.pos += n;
  return s;
}

std::expected<std::int32_t, CodecError> i32(Cursor& c) {
  auto s = read_exact(c, 4, "an i32");
  if (!s) return std::unexpected(s.error());
  return static_cast<std::int32_t>(detail::le32(s->data()));
}

std::expected<std::uint64_t, CodecError> u64(Cursor& c) {
  auto s = read_exact(c, 8, "a u64");
  if (!s) return std::unexpected(s.error());
  return std::uint64_t{detail::le32(s->data())} | std::uint64_t{detail::le32(s->data() + 4)} << 32;
}

std::expected<void, CodecError> seek_to(Cursor& c, std::uint64_t offset) {
  if (offset > c.b.size())
    return std::unexpected(err(fmt::format("chunk offset {} points past the end of the file", offset)));
  c.pos = offset;
  return {};
}

std::uint64_t sample_size(ChannelType t) { return t == ChannelType::Half ? 2 : 4; }

float sample_value(ChannelType t, const std::uint8_t* p) {
  switch (t) {
    case ChannelType::Half:
      return f16_to_f32(detail::le16(p));
    case ChannelType::Float:
      return std::bit_cast<float>(detail::le32(p));
    case ChannelType::Uint:
      return static_cast<float>(detail::le32(p));
  }
  return 0.0f;
}

// One block's place in the data window and its running sample totals.
struct DeepChunk {
  std::uint64_t x0 = 0, y0 = 0;
  std::uint64_t row_width = 1;
  std::uint64_t pixel_count = 0;
  std::vector<std::uint32_t> cumulative;
  std::uint64_t offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;

  std::uint64_t pixel(std::uint64_t q, std::uint64_t width) const {
    return (y0 + q / row_width) * width + x0 + q % row_width;
  }
};

// The flat image's layout for channels of these names: RGB with R, G and
// B, else grey from Y or a lone channel; alpha with A, AR, AG or AB. None
// without colour channels.
template <class Channels>
std::optional<ChannelLayout> flat_layout(const Channels& channels) {
  auto has = [&](std::string_view name) {
    return std::any_of(channels.begin(), channels.end(), [&](const auto& c) { return c.name == name; });
  };
  const bool rgb = has("R") && has("G") && has("B");
  if (!rgb && !has("Y") && channels.size() != 1) return std::nullopt;
  const bool alpha = has("A") || has("AR") || has("AG") || has("AB");
  return rgb ? (alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb)
             : (alpha ? ChannelLayout::GrayA : ChannelLayout::Gray);
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Refuses `bytes` of memory held at once beyond max_alloc ("deep {what}
// need {} bytes, exceeding max_alloc {}") or beyond what the machine has.
std::expected<void, CodecError> check_held(std::string_view what, std::uint64_t bytes, const Limits& limits) {
  if (bytes > limits.max_alloc)
    return std::unexpected(
        CodecError::limit(fmt::format("deep {} need {} bytes, exceeding max_alloc {}", what, bytes, limits.max_alloc)));
  return detail::check_memory(bytes);
}

}  // namespace

CodecError err(std::string_view text) { return CodecError::malformed(Format::OpenExr, std::string(text)); }
CodecError unsup(std::string_view text) { return CodecError::unsupported(Format::OpenExr, std::string(text)); }

std::expected<std::uint64_t, CodecError> header_end(std::span<const std::uint8_t> bytes) {
  auto h = exr::read_headers(bytes);
  if (!h) return std::unexpected(h.error());
  return h->end;
}

std::expected<std::vector<std::uint8_t>, CodecError> decompress(std::uint8_t compression,
                                                                std::span<const std::uint8_t> packed,
                                                                std::uint64_t expected, std::string_view label) {
  if (packed.size() == expected) return std::vector<std::uint8_t>(packed.begin(), packed.end());
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, 1u << 20)));
  switch (compression) {
    case 0:
      return std::unexpected(
          err(fmt::format("{}: expected {} uncompressed bytes, found {}", label, expected, packed.size())));
    case 1: {
      std::size_t i = 0;
      while (i < packed.size()) {
        auto c = static_cast<std::int8_t>(packed[i++]);
        std::uint64_t run = c >= 0 ? std::uint64_t(c) + 1 : std::uint64_t(-int(c));
        if (out.size() + run > expected)
          return std::unexpected(err(fmt::format("{}: RLE data expands past {} bytes", label, expected)));
        std::uint64_t need = c >= 0 ? 1 : run;
        if (packed.size() - i < need)
          return std::unexpected(err(fmt::format("{}: RLE run points past the compressed data", label)));
        if (c >= 0) {
          out.insert(out.end(), static_cast<std::size_t>(run), packed[i]);
          i += 1;
        } else {
          out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                     packed.begin() + static_cast<std::ptrdiff_t>(i + run));
          i += static_cast<std::size_t>(run);
        }
      }
      if (out.size() != expected)
        return std::unexpected(
            err(fmt::format("{}: RLE data expands to {} bytes, expected {}", label, out.size(), expected)));
      break;
    }
    case 2: {
      const std::uint64_t cap = expected == UINT64_MAX ? expected : expected + 1;
      z_stream z{};
      if (inflateInit(&z) != Z_OK) return std::unexpected(err(fmt::format("{}: zlib data is malformed", label)));
      z.next_in = const_cast<Bytef*>(packed.data());
      z.avail_in = static_cast<uInt>(packed.size());
      int rc = Z_OK;
      std::uint8_t chunk[65536];
      while (rc != Z_STREAM_END && out.size() < cap) {
        z.next_out = chunk;
        z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(sizeof chunk, cap - out.size()));
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (z.next_out - chunk));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_DATA_ERROR;  // the stream stops short
        if (rc != Z_OK && rc != Z_STREAM_END) {
          inflateEnd(&z);
          return std::unexpected(err(fmt::format("{}: zlib data is malformed", label)));
        }
      }
      inflateEnd(&z);
      if (out.size() != expected)
        return std::unexpected(
            err(fmt::format("{}: zlib data expands to {} bytes, expected {}", label, out.size(), expected)));
      break;
    }
    default:
      return std::unexpected(unsup(fmt::format("deep data with {} compression (NONE, RLE and ZIPS are supported)",
                                               exr::compression_name(compression))));
  }
  // The format's predictor, then its byte interleave.
  for (std::size_t i = 1; i < out.size(); ++i) out[i] = std::uint8_t(out[i - 1] + out[i] - 128);
  std::vector<std::uint8_t> result(out.size());
  const std::size_t half = out.size() - out.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    result[2 * i] = out[i];
    if (2 * i + 1 < out.size() && half + i < out.size()) result[2 * i + 1] = out[half + i];
  }
  return result;
}

std::expected<std::pair<Image, std::uint32_t>, CodecError> flatten(std::span<const DeepChannel> channels,
                                                                   std::span<const std::uint64_t> starts,
                                                                   std::uint64_t width, std::uint64_t height) {
  auto find = [&](std::string_view name) -> const DeepChannel* {
    for (const auto& c : channels)
      if (c.name == name) return &c;
    return nullptr;
  };
  const std::optional<ChannelLayout> flat = flat_layout(channels);
  if (!flat) return std::unexpected(unsup("no R/G/B or Y channels in the deep part"));
  const ChannelLayout layout = *flat;
  const bool rgb = layout == ChannelLayout::Rgb || layout == ChannelLayout::Rgba;
  const bool alpha = layout == ChannelLayout::Rgba || layout == ChannelLayout::GrayA;
  const DeepChannel *r = find("R"), *g = find("G"), *b = find("B"), *y = find("Y");
  const DeepChannel *a = find("A"), *ar = find("AR"), *ag = find("AG"), *ab = find("AB"), *z = find("Z");
  const DeepChannel* grey = y ? y : &channels[0];
  const std::size_t per_pixel = codecs::channels(layout);
  const std::size_t pixels = static_cast<std::size_t>(width * height);
  std::vector<float> out(pixels * per_pixel, 0.0f);
  const DeepChannel* lane_colour[3] = {rgb ? r : grey, rgb ? g : grey, rgb ? b : grey};
  const DeepChannel* lane_alpha[3] = {ar ? ar : a, ag ? ag : a, ab ? ab : a};
  std::uint64_t largest = 0;
  std::vector<std::uint64_t> order;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint64_t first = starts[p], n = starts[p + 1] - starts[p];
    largest = std::max(largest, n);
    if (n == 0) continue;
    order.resize(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), first);
    if (z && n >= 2)
      std::stable_sort(order.begin(), order.end(), [&](std::uint64_t i, std::uint64_t j) {
        return base::total_less(z->samples[static_cast<std::size_t>(i)], z->samples[static_cast<std::size_t>(j)]);
      });
    float acc_c[3] = {0, 0, 0}, acc_a[3] = {0, 0, 0};
    for (std::uint64_t s : order) {
      for (int lane = 0; lane < 3; ++lane) {
        float colour = lane_colour[lane]->samples[static_cast<std::size_t>(s)];
        float la = lane_alpha[lane] ? lane_alpha[lane]->samples[static_cast<std::size_t>(s)] : 1.0f;
        float t = std::fmax(1.0f - acc_a[lane], 0.0f);
        acc_c[lane] += colour * t;
        acc_a[lane] += la * t;
      }
      if (acc_a[0] >= 1.0f && acc_a[1] >= 1.0f && acc_a[2] >= 1.0f) break;
    }
    float out_a = alpha ? (acc_a[0] + acc_a[1] + acc_a[2]) / 3.0f : 1.0f;
    out_a = base::clamp_keep_nan(out_a, 0.0f, 1.0f);
    float* o = out.data() + p * per_pixel;
    const bool visible = out_a > 0.000001f;
    if (rgb) {
      for (int lane = 0; lane < 3; ++lane) o[lane] = visible ? acc_c[lane] / out_a : 0.0f;
    } else {
      o[0] = visible ? acc_c[0] / out_a : 0.0f;
    }
    if (alpha) o[per_pixel - 1] = out_a;
  }
  std::vector<std::uint8_t> bytes(out.size() * 4);
  std::memcpy(bytes.data(), out.data(), bytes.size());
  auto image = Image::from_raw(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout,
                               SampleType::F32, std::move(bytes));
  if (!image) return std::unexpected(image.error());
  return std::pair{std::move(*image), static_cast<std::uint32_t>(std::min<std::uint64_t>(largest, UINT32_MAX))};
}

std::expected<Image, CodecError> decode_deep(std::span<const std::uint8_t> bytes, const Limits& limits,
                                             const exr::Headers& headers, bool multi_part) {
  std::size_t index = headers.parts.size();
  for (std::size_t i = 0; i < headers.parts.size(); ++i)
    if (headers.parts[i].deep) {
      index = i;
      break;
    }
  if (index == headers.parts.size()) return std::unexpected(unsup("the file has no deep part"));
  const exr::Part& part = headers.parts[index];
  if (part.compression > 2)
    return std::unexpected(unsup(fmt::format("deep data with {} compression (NONE, RLE and ZIPS are supported)",
                                             exr::compression_name(part.compression, part.dwa_level))));
  const std::uint64_t W = part.width(), H = part.height();
  if (W > UINT32_MAX || H > UINT32_MAX) return std::unexpected(err("the data window is too large"));
  std::uint64_t bytes_per_sample = 0;
  for (const auto& c : part.channels) bytes_per_sample += sample_size(c.type);

  auto end = header_end(bytes);
  if (!end) return std::unexpected(end.error());
  std::uint64_t table = *end;
  for (std::size_t i = 0; i < index; ++i) {
    std::uint64_t skip = std::min<std::uint64_t>(headers.parts[i].chunk_count, 16777216) * 8;
    table = table > UINT64_MAX - skip ? UINT64_MAX : table + skip;
  }
  Cursor cur{bytes};
  if (auto ok = seek_to(cur, table); !ok) return std::unexpected(ok.error());
  std::vector<std::uint64_t> offsets;
  offsets.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(part.chunk_count, 1u << 20)));
  for (std::uint64_t i = 0; i < part.chunk_count; ++i) {
    auto o = u64(cur);
    if (!o) return std::unexpected(o.error());
    offsets.push_back(*o);
  }
  const std::uint64_t chunk_area = cur.pos;

  if (part.tiled && part.level_mode != exr::LevelMode::One)
    return std::unexpected(unsup("deep mip-map or rip-map tiles (single-level tiles are supported)"));
  const std::uint64_t tw = part.tiled ? std::max<std::uint32_t>(part.tile_width, 1) : W;
  const std::uint64_t th = part.tiled ? std::max<std::uint32_t>(part.tile_height, 1) : 1;
  const std::uint64_t tiles_x = part.tiled ? (W + tw - 1) / tw : 1;
  const std::uint64_t tiles_y = part.tiled ? (H + th - 1) / th : H;
  const std::uint64_t blocks = part.tiled ? tiles_x * tiles_y : H;
  // What the per-pixel tables hold at once, before they exist: the sample
  // counts (4 bytes a pixel), every block's running totals (4 a pixel and 4
  // a block), the pixel start table (8 a pixel) and the offsets read.
  const std::uint64_t pixels = W * H;
  const std::uint64_t totals_bytes = base::mul_sat(pixels + blocks, 4);
  const std::uint64_t starts_bytes = base::mul_sat(pixels + 1, 8);
  const std::uint64_t tables =
      add_sat(add_sat(add_sat(base::mul_sat(pixels, 4), totals_bytes), starts_bytes), base::mul_sat(offsets.size(), 8));
  if (auto ok = check_held("pixel tables", tables, limits); !ok) return std::unexpected(ok.error());
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(W * H), 0);
  std::vector<bool> covered(static_cast<std::size_t>(blocks), false);
  std::vector<DeepChunk> chunks;
  chunks.reserve(offsets.size());

  for (std::uint64_t offset : offsets) {
    if (offset < chunk_area || offset >= bytes.size())
      return std::unexpected(err(fmt::format("chunk offset {} is outside the chunk area of the file", offset)));
    cur.pos = offset;
    if (multi_part) {
      auto number = i32(cur);
      if (!number) return std::unexpected(number.error());
      if (*number < 0 || static_cast<std::uint64_t>(*number) != index)
        return std::unexpected(err(fmt::format("chunk declares part {}, expected {}", *number, index)));
    }
    DeepChunk chunk;
    std::uint64_t block = 0;
    if (!part.tiled) {
      auto y = i32(cur);
      if (!y) return std::unexpected(y.error());
      std::int64_t r = std::int64_t{*y} - part.y_min;
      if (r < 0 || static_cast<std::uint64_t>(r) >= H)
        return std::unexpected(err(fmt::format("scan line block y={} is outside the data window", *y)));
      block = static_cast<std::uint64_t>(r);
      chunk.y0 = block;
      chunk.row_width = W;
      chunk.pixel_count = W;
    } else {
      std::int32_t v[4];
      for (auto& x : v) {
        auto n = i32(cur);
        if (!n) return std::unexpected(n.error());
        x = *n;
      }
      if (v[2] != 0 || v[3] != 0)
        return std::unexpected(err(
            fmt::format("deep tile at level ({},{}); only level 0 exists in a single-level file", v[2], v[3])));
      if (v[0] < 0 || v[1] < 0 || std::uint64_t(v[0]) >= tiles_x || std::uint64_t(v[1]) * th >= H)
        return std::unexpected(err(fmt::format("tile ({},{}) is outside the data window", v[0], v[1])));
      std::uint64_t tx = std::uint64_t(v[0]), ty = std::uint64_t(v[1]);
      block = ty * tiles_x + tx;
      chunk.x0 = tx * tw;
      chunk.y0 = ty * th;
      chunk.row_width = std::min(tw, W - chunk.x0);
      chunk.pixel_count = chunk.row_width * std::min(th, H - chunk.y0);
    }
    if (block >= blocks || covered[static_cast<std::size_t>(block)])
      return std::unexpected(err(fmt::format("two chunks cover block {}", block)));
    covered[static_cast<std::size_t>(block)] = true;

    std::uint64_t sizes[3];
    for (auto& s : sizes) {
      auto v = u64(cur);
      if (!v) return std::unexpected(v.error());
      s = *v;
    }
    const std::uint64_t remaining = cur.remaining();
    if (sizes[0] > remaining || sizes[1] > remaining - sizes[0])
      return std::unexpected(err("deep chunk sizes point past the end of the file"));
    auto packed_table = read_exact(cur, sizes[0], "the sample-count table");
    if (!packed_table) return std::unexpected(packed_table.error());
    const std::uint64_t n = chunk.pixel_count;
    std::uint64_t full = 0;
    if (__builtin_mul_overflow(tw * th > n ? tw * th : n, std::uint64_t{4}, &full)) full = UINT64_MAX;
    // The full-tile size comes from the header alone: a table beyond the
    // limits is not inflated on its word (a huge tile would be a zip bomb).
    std::expected<std::vector<std::uint8_t>, CodecError> table_bytes = std::unexpected(err("the sample-count table"));
    if (full <= limits.max_alloc && detail::check_memory(full))
      table_bytes = decompress(part.compression, *packed_table, full, "the sample-count table");
    if (!table_bytes) table_bytes = decompress(part.compression, *packed_table, n * 4, "the sample-count table");
    if (!table_bytes) return std::unexpected(table_bytes.error());

    chunk.cumulative.reserve(static_cast<std::size_t>(n + 1));
    chunk.cumulative.push_back(0);
    std::uint64_t running = 0, previous = 0;
    for (std::uint64_t q = 0; q < n; ++q) {
      if (q % chunk.row_width == 0) {
        running += previous;
        previous = 0;
      }
      std::uint64_t entry = detail::le32(table_bytes->data() + q * 4);
      if (entry < previous) return std::unexpected(err("the sample-count table decreases (malformed cumulative counts)"));
      counts[static_cast<std::size_t>(chunk.pixel(q, W))] = static_cast<std::uint32_t>(entry - previous);
      if (running + entry > UINT32_MAX) return std::unexpected(err("the block's sample count overflows"));
      chunk.cumulative.push_back(static_cast<std::uint32_t>(running + entry));
      previous = entry;
    }
    const std::uint64_t implied = base::mul_sat(chunk.cumulative.back(), bytes_per_sample);
    if (implied != sizes[2])
      return std::unexpected(err(
          fmt::format("the chunk declares {} bytes of sample data, the count table implies {}", sizes[2], implied)));
    chunk.offset = offset;
    chunk.packed_size = sizes[1];
    chunk.unpacked_size = sizes[2];
    chunks.push_back(std::move(chunk));
  }
  const auto missing = static_cast<std::uint64_t>(std::count(covered.begin(), covered.end(), false));
  if (missing > 0)
    return std::unexpected(err(fmt::format("{} of {} chunks are missing from the offset table", missing, blocks)));
  offsets = {};

  std::vector<std::uint64_t> starts(counts.size() + 1, 0);
  std::uint64_t largest = 0;
  for (std::size_t p = 0; p < counts.size(); ++p) {
    largest = std::max<std::uint64_t>(largest, counts[p]);
    if (__builtin_add_overflow(starts[p], std::uint64_t{counts[p]}, &starts[p + 1]))
      return std::unexpected(err("the total sample count overflows"));
  }
  counts = {};
  covered = {};
  const std::uint64_t total = starts.back();
  std::uint64_t store = 0;
  if (__builtin_mul_overflow(total, std::uint64_t{part.channels.size()}, &store) ||
      __builtin_mul_overflow(store, std::uint64_t{4}, &store))
    return std::unexpected(err("the sample buffer size overflows"));
  // The most held at once from here on, beside the start table and the
  // sample store: while the blocks are unpacked, their running totals and
  // one block's data twice (unpacked, then de-interleaved); while they are
  // flattened, the flat floats twice (composited, then as the image's
  // bytes) and the largest pixel's sample order.
  std::uint64_t largest_block = 0;
  for (const DeepChunk& chunk : chunks) largest_block = std::max(largest_block, chunk.unpacked_size);
  const std::uint64_t flat_channels = codecs::channels(flat_layout(part.channels).value_or(ChannelLayout::Gray));
  const std::uint64_t unpacking = add_sat(totals_bytes, base::mul_sat(largest_block, 2));
  const std::uint64_t flattening =
      add_sat(base::mul_sat(base::mul_sat(pixels, flat_channels), 8), base::mul_sat(largest, 8));
  const std::uint64_t held = add_sat(add_sat(starts_bytes, store), std::max(unpacking, flattening));
  if (auto ok = check_held("samples", held, limits); !ok) return std::unexpected(ok.error());
  std::vector<DeepChannel> channels;
  channels.reserve(part.channels.size());
  for (const auto& c : part.channels)
    channels.push_back(DeepChannel{c.name, std::vector<float>(static_cast<std::size_t>(total), 0.0f),
                                   c.type == ChannelType::Half ? SampleType::F16 : SampleType::F32});

  const CodecError short_data = err("the sample data is short");
  for (const DeepChunk& chunk : chunks) {
    cur.pos = chunk.offset;
    cur.pos += (multi_part ? 4 : 0) + (part.tiled ? 16 : 4);
    std::uint64_t table_size = 0;
    for (int i = 0; i < 3; ++i) {
      auto v = u64(cur);
      if (!v) return std::unexpected(v.error());
      if (i == 0) table_size = *v;
    }
    if (auto skipped = read_exact(cur, table_size, "the sample-count table"); !skipped)
      return std::unexpected(skipped.error());
    auto packed = read_exact(cur, chunk.packed_size, "the deep sample data");
    if (!packed) return std::unexpected(packed.error());
    auto data = decompress(part.compression, *packed, chunk.unpacked_size, "the deep sample data");
    if (!data) return std::unexpected(data.error());
    std::uint64_t at = 0;
    for (std::uint64_t s = 0; s < chunk.pixel_count; s += chunk.row_width) {
      const std::uint64_t m = std::min(chunk.row_width, chunk.pixel_count - s);
      const std::uint64_t row_base = chunk.cumulative[s];
      const std::uint64_t row_samples = chunk.cumulative[s + m] - row_base;
      for (std::size_t c = 0; c < part.channels.size(); ++c) {
        const ChannelType type = part.channels[c].type;
        const std::uint64_t size = sample_size(type);
        const std::uint64_t segment = row_samples * size;
        if (at > data->size() || data->size() - at < segment) return std::unexpected(short_data);
        auto& store_c = channels[c].samples;
        for (std::uint64_t k = 0; k < m; ++k) {
          const std::uint64_t lo = chunk.cumulative[s + k] - row_base, hi = chunk.cumulative[s + k + 1] - row_base;
          const std::uint64_t first = starts[static_cast<std::size_t>(chunk.pixel(s + k, W))];
          for (std::uint64_t i = lo; i < hi; ++i) {
            std::uint64_t dst = first + (i - lo);
            if (dst >= store_c.size()) return std::unexpected(short_data);
            store_c[static_cast<std::size_t>(dst)] = sample_value(type, data->data() + at + i * size);
          }
        }
        at += segment;
      }
    }
  }
  chunks = {};
  auto flat = flatten(channels, starts, W, H);
  if (!flat) return std::unexpected(flat.error());
  flat->first.warnings.push_back(DecodeWarning{warning::DeepFlattened{Format::OpenExr, flat->second}});
  return std::move(flat->first);
}

}  // namespace quorvantis::codecs::deep_exr
