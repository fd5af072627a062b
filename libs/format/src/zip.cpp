#include "quorvantis/format/zip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "quorvantis/base/memory.h"
#include "quorvantis/base/par.h"
#include "quorvantis/base/utf8.h"

namespace quorvantis::format::zip {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint64_t k4GiB = 1ull << 32;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kDate = 0x0021;  // 1980-01-01

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_bytes(Bytes& out, std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

FormatError corrupt(std::string m) { return FormatError::corrupt(std::move(m)); }

// Raw deflate (no zlib or gzip wrapper) of `in`, at most `cap` output bytes.
std::expected<Bytes, std::string> inflate_raw(std::span<const std::uint8_t> in, std::uint64_t reserve,
                                              std::uint64_t cap) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected(std::string("cannot start the deflate decoder"));
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  Bytes out;
  out.reserve(static_cast<std::size_t>(std::min(reserve, cap)));
  std::uint64_t in_pos = 0;
  for (;;) {
    if (out.size() >= cap) return out;
    // zlib counts in 32-bit units: feed and drain in slices.
    std::uint64_t in_left = in.size() - in_pos;
    z.next_in = const_cast<Bytef*>(in.data() + in_pos);
    z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(in_left, UINT_MAX));
    std::size_t before = out.size();
    std::uint64_t room = std::min<std::uint64_t>({cap - before, std::max<std::uint64_t>(before, 65'536), UINT_MAX});
    out.resize(before + static_cast<std::size_t>(room));
    z.next_out = out.data() + before;
    z.avail_out = static_cast<uInt>(room);
    int r = inflate(&z, Z_NO_FLUSH);
    in_pos = static_cast<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(z.next_in) - in.data());
    out.resize(before + static_cast<std::size_t>(room - z.avail_out));
    if (r == Z_STREAM_END) return out;
    if (r == Z_BUF_ERROR && z.avail_out != 0 && in_pos == in.size())
      return std::unexpected(std::string("unexpected end of deflate data"));
    if (r != Z_OK && r != Z_BUF_ERROR)
      return std::unexpected(std::string(z.msg ? z.msg : "invalid deflate data"));
    if (z.avail_out != 0 && in_pos == in.size() && r == Z_OK && out.size() == before)
      return std::unexpected(std::string("unexpected end of deflate data"));
  }
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - pos, UINT_MAX));
    crc = ::crc32(crc, bytes.data() + pos, n);
    pos += n;
  }
  return static_cast<std::uint32_t>(crc);
}

std::expected<std::uint16_t, FormatError> u16_at(std::span<const std::uint8_t> a, std::uint64_t offset) {
  if (offset > a.size() || a.size() - offset < 2) return std::unexpected(corrupt("truncated zip"));
  return static_cast<std::uint16_t>(a[offset] | a[offset + 1] << 8);
}

std::expected<std::uint32_t, FormatError> u32_at(std::span<const std::uint8_t> a, std::uint64_t offset) {
  if (offset > a.size() || a.size() - offset < 4) return std::unexpected(corrupt("truncated zip"));
  return std::uint32_t(a[offset]) | std::uint32_t(a[offset + 1]) << 8 | std::uint32_t(a[offset + 2]) << 16 |
         std::uint32_t(a[offset + 3]) << 24;
}

// ---- writer ----

std::expected<void, FormatError> ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data) {
  return add_entry(name, data, std::nullopt, true);
}

std::expected<void, FormatError> ZipWriter::add_borrowed(std::string_view name, std::span<const std::uint8_t> data,
                                                         std::uint32_t crc) {
  return add_entry(name, data, crc, false);
}

std::expected<void, FormatError> ZipWriter::add_entry(std::string_view name, std::span<const std::uint8_t> data,
                                                      std::optional<std::uint32_t> known_crc, bool copy) {
  if (count_ == UINT16_MAX)
    return std::unexpected(FormatError::unsupported("more than 65535 zip entries (ZIP64 not supported)"));
  if (data.size() >= k4GiB) return std::unexpected(FormatError::unsupported("zip entry over 4 GiB"));
  if (size_ >= k4GiB) return std::unexpected(FormatError::unsupported("zip over 4 GiB"));
  // Bundle names are short; a longer one would not fit its length field.
  if (name.size() > UINT16_MAX) return std::unexpected(FormatError::unsupported("zip entry name over 65535 bytes"));

  // Only after the checks: a refused entry's data is never read.
  const std::uint32_t crc = known_crc ? *known_crc : crc32(data);
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto name_len = static_cast<std::uint16_t>(name.size());
  const auto offset = static_cast<std::uint32_t>(size_);

  const std::uint64_t start = local_.size();
  put32(local_, kLocalSig);
  put16(local_, kVersion);
  put16(local_, kUtf8Flag);
  put16(local_, 0);  // stored
  put16(local_, 0);  // time
  put16(local_, kDate);
  put32(local_, crc);
  put32(local_, size);
  put32(local_, size);
  put16(local_, name_len);
  put16(local_, 0);
  put_bytes(local_, as_bytes(name));
  if (copy) put_bytes(local_, data);
  const std::uint64_t own = local_.size() - start;
  if (!segments_.empty() && segments_.back().borrowed == nullptr)
    segments_.back().length += own;
  else
    segments_.push_back(Segment{nullptr, start, own});
  if (!copy && !data.empty()) segments_.push_back(Segment{data.data(), 0, data.size()});
  size_ += own + (copy ? 0 : data.size());

  put32(central_, kCentralSig);
  put16(central_, kVersion);
  put16(central_, kVersion);
  put16(central_, kUtf8Flag);
  put16(central_, 0);
  put16(central_, 0);
  put16(central_, kDate);
  put32(central_, crc);
  put32(central_, size);
  put32(central_, size);
  put16(central_, name_len);
  put16(central_, 0);  // extra
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, 0);  // external attributes
  put32(central_, offset);
  put_bytes(central_, as_bytes(name));
  ++count_;
  return {};
}

void ZipWriter::reserve(std::size_t entries, std::uint64_t data_bytes) {
  // Bundle names are short; 80 bytes covers "tiles/<64 digits>.zst".
  const std::uint64_t local = local_.size() + data_bytes + std::uint64_t{entries} * (30 + 80);
  const std::uint64_t central = central_.size() + std::uint64_t{entries} * (46 + 80) + 22;
  if (local + central > SIZE_MAX / 2) return;
  local_.reserve(static_cast<std::size_t>(local + central));
  central_.reserve(static_cast<std::size_t>(central));
  segments_.reserve(segments_.size() + 2 * entries);
}

std::expected<Archive, FormatError> ZipWriter::finish_pieces() && {
  if (size_ >= k4GiB || central_.size() >= k4GiB - size_)
    return std::unexpected(FormatError::unsupported("zip over 4 GiB"));
  const auto central_offset = static_cast<std::uint32_t>(size_);
  const auto central_size = static_cast<std::uint32_t>(central_.size());
  const std::uint64_t tail = local_.size();
  local_.reserve(local_.size() + central_.size() + 22);
  put_bytes(local_, central_);
  put32(local_, kEndSig);
  put16(local_, 0);
  put16(local_, 0);
  put16(local_, count_);
  put16(local_, count_);
  put32(local_, central_size);
  put32(local_, central_offset);
  put16(local_, 0);
  segments_.push_back(Segment{nullptr, tail, local_.size() - tail});

  Archive out;
  out.size_ = size_ + (local_.size() - tail);
  out.own_ = std::move(local_);
  out.pieces_.reserve(segments_.size());
  for (const Segment& s : segments_)
    out.pieces_.emplace_back(s.borrowed ? s.borrowed : out.own_.data() + s.offset, static_cast<std::size_t>(s.length));
  segments_.clear();
  central_.clear();
  size_ = 0;
  count_ = 0;
  return out;
}

std::expected<Bytes, FormatError> ZipWriter::finish() && {
  const bool all_own = std::none_of(segments_.begin(), segments_.end(), [](const Segment& s) { return s.borrowed; });
  auto archive = std::move(*this).finish_pieces();
  if (!archive) return std::unexpected(std::move(archive.error()));
  // Nothing borrowed: the own bytes are the archive.
  if (all_own) return std::move(archive->own_);
  return archive->concat();
}

Bytes Archive::concat() const {
  Bytes out(static_cast<std::size_t>(size_));
  std::vector<std::uint64_t> at(pieces_.size());
  std::uint64_t pos = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    at[i] = pos;
    pos += pieces_[i].size();
  }
  base::par::for_each_index(pieces_.size(), [&](std::size_t i) {
    std::copy(pieces_[i].begin(), pieces_[i].end(), out.begin() + static_cast<std::ptrdiff_t>(at[i]));
  });
  return out;
}

// ---- reader ----

std::expected<ZipReader, FormatError> ZipReader::open(std::span<const std::uint8_t> a) {
  const std::uint64_t L = a.size();
  if (L < 22) return std::unexpected(corrupt("not a zip archive (too short)"));

  // The last end record within reach of the largest comment.
  std::uint64_t E = 0;
  bool found = false;
  const std::uint64_t lowest = L > 65'557 ? L - 65'557 : 0;
  for (std::uint64_t p = L - 22 + 1; p-- > lowest;) {
    if (a[p] == 0x50 && a[p + 1] == 0x4B && a[p + 2] == 0x05 && a[p + 3] == 0x06) {
      E = p;
      found = true;
      break;
    }
  }
  if (!found) return std::unexpected(corrupt("zip end-of-central-directory not found"));

  auto total = u16_at(a, E + 10);
  auto size = u32_at(a, E + 12);
  auto offset = u32_at(a, E + 16);
  if (!total) return std::unexpected(total.error());
  if (!size) return std::unexpected(size.error());
  if (!offset) return std::unexpected(offset.error());
  const std::uint64_t N = *total;
  const std::uint64_t O = *offset;
  const std::uint64_t S = *size;
  if (O + S > E) return std::unexpected(corrupt("zip central directory out of range"));
  const std::uint64_t C = O + S;

  ZipReader reader;
  reader.archive_ = a;
  reader.entries_.reserve(static_cast<std::size_t>(std::min(L / 46, N)));
  std::uint64_t P = O;
  for (std::uint64_t i = 0; i < N; ++i) {
    if (P + 46 > C) return std::unexpected(corrupt("truncated zip central directory entry"));
    if (*u32_at(a, P) != kCentralSig) return std::unexpected(corrupt("bad zip central directory entry"));
    const std::uint16_t flags = *u16_at(a, P + 8);
    const std::uint16_t method = *u16_at(a, P + 10);
    const std::uint32_t crc = *u32_at(a, P + 16);
    const std::uint32_t csize = *u32_at(a, P + 20);
    const std::uint32_t usize = *u32_at(a, P + 24);
    const std::uint16_t name_len = *u16_at(a, P + 28);
    const std::uint16_t extra_len = *u16_at(a, P + 30);
    const std::uint16_t comment_len = *u16_at(a, P + 32);
    const std::uint32_t H = *u32_at(a, P + 42);
    if (P + 46 + name_len > C) return std::unexpected(corrupt("zip entry name out of range"));
    std::string name = base::utf8::replace_invalid(
        std::string_view(reinterpret_cast<const char*>(a.data() + P + 46), name_len));
    if (flags & 1) return std::unexpected(FormatError::unsupported("encrypted zip entries"));
    const std::uint64_t next = P + 46 + name_len + extra_len + comment_len;
    if (next > C) return std::unexpected(corrupt("zip central directory entry out of range"));

    auto local_sig = u32_at(a, H);
    if (!local_sig) return std::unexpected(local_sig.error());
    if (*local_sig != kLocalSig) return std::unexpected(corrupt("bad zip local header"));
    auto local_name = u16_at(a, std::uint64_t{H} + 26);
    auto local_extra = u16_at(a, std::uint64_t{H} + 28);
    if (!local_name) return std::unexpected(local_name.error());
    if (!local_extra) return std::unexpected(local_extra.error());
    const std::uint64_t D = std::uint64_t{H} + 30 + *local_name + *local_extra;
    if (D + csize > L) return std::unexpected(corrupt("zip entry `" + name + "` out of range"));

    reader.entries_.push_back(Entry{std::move(name), csize, usize, D, crc, method});
    P = next;
  }
  // A load looks up every object once: an index keeps that from being
  // quadratic. Equal names keep directory order, so the first one is found.
  reader.by_name_.resize(reader.entries_.size());
  for (std::size_t i = 0; i < reader.by_name_.size(); ++i) reader.by_name_[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(reader.by_name_.begin(), reader.by_name_.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return reader.entries_[x].name < reader.entries_[y].name; });
  return reader;
}

const Entry* ZipReader::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [&](std::uint32_t i, std::string_view n) { return entries_[i].name < n; });
  if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
  return &entries_[*it];
}

std::expected<std::span<const std::uint8_t>, FormatError> ZipReader::view_stored(const Entry& e,
                                                                                std::uint64_t limit) const {
  if (e.uncompressed_size > limit)
    return std::unexpected(FormatError::limit("zip entry `" + e.name + "` is " + std::to_string(e.uncompressed_size) +
                                              " bytes (max " + std::to_string(limit) + ")"));
  if (e.method != 0)
    return std::unexpected(FormatError::unsupported("zip compression method " + std::to_string(e.method) + " for `" +
                                                    e.name + "`"));
  // The range was checked when the reader was opened.
  auto data = archive_.subspan(static_cast<std::size_t>(e.data_offset), static_cast<std::size_t>(e.compressed_size));
  if (data.size() != e.uncompressed_size) return std::unexpected(corrupt("zip entry `" + e.name + "` has wrong size"));
  if (crc32(data) != e.crc32) return std::unexpected(corrupt("zip entry `" + e.name + "` failed its CRC check"));
  return data;
}

std::expected<Bytes, FormatError> ZipReader::read(const Entry& e, std::uint64_t limit) const {
  if (e.method == 0) {
    auto data = view_stored(e, limit);
    if (!data) return std::unexpected(std::move(data.error()));
    return Bytes(data->begin(), data->end());
  }
  if (e.uncompressed_size > limit)
    return std::unexpected(FormatError::limit("zip entry `" + e.name + "` is " + std::to_string(e.uncompressed_size) +
                                              " bytes (max " + std::to_string(limit) + ")"));
  // The range was checked when the reader was opened.
  auto data = archive_.subspan(static_cast<std::size_t>(e.data_offset), static_cast<std::size_t>(e.compressed_size));
  Bytes out;
  if (e.method == 8) {
    // One byte past the stated size already tells a wrong size, so a deflate
    // bomb costs no more than the size its entry admits to, and that only
    // when the machine can give it.
    if (auto fits = base::check_allocation(e.uncompressed_size); !fits)
      return std::unexpected(FormatError::limit("not enough memory to read zip entry `" + e.name +
                                                "`: " + fits.error().message()));
    const std::uint64_t cap = e.uncompressed_size + 1;
    auto r = inflate_raw(data, e.uncompressed_size, cap);
    if (!r) return std::unexpected(corrupt("zip entry `" + e.name + "`: " + r.error()));
    out = std::move(*r);
  } else {
    return std::unexpected(FormatError::unsupported("zip compression method " + std::to_string(e.method) + " for `" +
                                                    e.name + "`"));
  }
  if (out.size() != e.uncompressed_size) return std::unexpected(corrupt("zip entry `" + e.name + "` has wrong size"));
  if (crc32(out) != e.crc32) return std::unexpected(corrupt("zip entry `" + e.name + "` failed its CRC check"));
  return out;
}

std::expected<Bytes, FormatError> ZipReader::read_by_name(std::string_view name, std::uint64_t limit) const {
  if (const Entry* e = find(name)) return read(*e, limit);
  return std::unexpected(corrupt("missing `" + std::string(name) + "`"));
}

}  // namespace quorvantis::format::zip
