#include "quorvantis/format/objects.h"

// The frame header reader sits in zstd's advanced API.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "quorvantis/base/memory.h"
#include "quorvantis/format/blake3.h"

namespace quorvantis::format::store {
namespace {

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};
struct DctxFree {
  void operator()(ZSTD_DCtx* d) const noexcept { ZSTD_freeDCtx(d); }
};

// Contexts are kept per thread: compression workers and parallel tile
// reads each reuse their own.
ZSTD_CCtx* thread_cctx() {
  thread_local std::unique_ptr<ZSTD_CCtx, CctxFree> ctx(ZSTD_createCCtx());
  if (!ctx) throw std::bad_alloc();
  return ctx.get();
}

ZSTD_DCtx* thread_dctx() {
  thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(ZSTD_createDCtx());
  if (!ctx) throw std::bad_alloc();
  return ctx.get();
}

// The injected compression failure of testing::FailCompression. Never
// destroyed: compression may run on a worker while static objects go.
struct InjectedFault {
  std::atomic<int> active{0};
  std::mutex mutex;
  std::string what;  // guarded by mutex
};

InjectedFault& injected() {
  static InjectedFault* f = new InjectedFault;
  return *f;
}

void throw_if_injected() {
  InjectedFault& f = injected();
  if (f.active.load(std::memory_order_acquire) == 0) return;
  std::lock_guard lock(f.mutex);
  throw std::runtime_error(f.what);
}

FormatError zstd_error(std::string_view location, std::string_view message) {
  return FormatError::corrupt(std::string(location) + ": zstd: " + std::string(message));
}

FormatError length_error(std::string_view location, std::uint64_t expected, std::uint64_t got) {
  return FormatError::corrupt(std::string(location) + ": expected " + std::to_string(expected) + " bytes, got " +
                              std::to_string(got));
}

// Decodes the frame in `in` into windows of output that `room` hands out
// (room(produced) returns the span to fill next, empty when no more output is
// wanted). Returns the number of bytes produced; stops as soon as the output
// is full, without reading further. A frame that ends early, or bytes that
// do not decode, are a zstd error.
template <class Room>
std::expected<std::uint64_t, FormatError> decode(std::span<const std::uint8_t> in, std::string_view location,
                                                 Room&& room) {
  ZSTD_frameHeader header;
  std::size_t h = ZSTD_getFrameHeader(&header, in.data(), in.size());
  if (ZSTD_isError(h)) return std::unexpected(zstd_error(location, ZSTD_getErrorName(h)));
  if (h != 0) return std::unexpected(zstd_error(location, "truncated frame header"));

  ZSTD_DCtx* dctx = thread_dctx();
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::uint64_t produced = 0;
  std::size_t pending = 1;  // non-zero while a frame is unfinished
  for (;;) {
    std::span<std::uint8_t> window = room(produced);
    if (window.empty()) return produced;
    ZSTD_outBuffer output{window.data(), window.size(), 0};
    // Each window is filled completely unless the input runs out.
    while (output.pos < output.size) {
      if (input.pos == input.size && pending == 0) return produced + output.pos;
      const std::size_t in_before = input.pos;
      const std::size_t out_before = output.pos;
      pending = ZSTD_decompressStream(dctx, &output, &input);
      if (ZSTD_isError(pending)) return std::unexpected(zstd_error(location, ZSTD_getErrorName(pending)));
      if (input.pos == input.size && pending != 0 && output.pos == out_before && input.pos == in_before)
        return std::unexpected(zstd_error(location, "truncated frame"));
    }
    produced += output.pos;
  }
}

}  // namespace

std::string tile_entry(std::string_view name) { return "tiles/" + std::string(name) + ".zst"; }
std::string blob_entry(std::string_view name) { return "blobs/" + std::string(name) + ".zst"; }

Bytes compress(std::span<const std::uint8_t> bytes) {
  throw_if_injected();
  ZSTD_CCtx* cctx = thread_cctx();
  ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 17);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);

  // Each object is kept at its own size, not at the compression bound it was
  // written into (263 KB for a tile that compresses to a few hundred bytes).
  // Tiles and small blobs are written into this thread's scratch buffer,
  // reused from one object to the next, and copied out; larger inputs get a
  // buffer of their own, shrunk at the end.
  constexpr std::size_t kScratchLimit = std::size_t{1} << 20;
  const std::size_t bound = ZSTD_compressBound(bytes.size()) + 64;
  thread_local Bytes scratch;
  Bytes own;
  const bool small = bytes.size() <= kScratchLimit;
  Bytes& out = small ? scratch : own;
  if (out.size() < bound) out.resize(bound);
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
  auto grow = [&] {
    out.resize(out.size() * 2);
    output.dst = out.data();
    output.size = out.size();
  };
  // The input goes in before the frame is ended: told the whole size at once,
  // the encoder would shrink the window and state the size in the header.
  // At least one such call, also for empty input.
  do {
    if (output.pos == output.size) grow();
    std::size_t r = ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_continue);
    if (ZSTD_isError(r)) throw std::runtime_error(ZSTD_getErrorName(r));
  } while (input.pos < input.size);
  for (;;) {
    if (output.pos == output.size) grow();
    std::size_t left = ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_end);
    if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));
    if (left == 0) break;
  }
  if (small) return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(output.pos));
  own.resize(output.pos);
  own.shrink_to_fit();
  return own;
}

std::expected<void, FormatError> decompress_into(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                                                 std::string_view location) {
  std::uint8_t extra = 0;
  auto got = decode(compressed, location, [&](std::uint64_t produced) -> std::span<std::uint8_t> {
    if (produced < out.size()) return out.subspan(static_cast<std::size_t>(produced));
    if (produced == out.size()) return {&extra, 1};  // one more byte tells an overlong frame
    return {};
  });
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got != out.size()) return std::unexpected(length_error(location, out.size(), *got));
  return {};
}

std::expected<Bytes, FormatError> decompress(std::span<const std::uint8_t> compressed, std::uint64_t expected,
                                             std::string_view location) {
  constexpr std::uint64_t kMaxReserve = 67'108'864;
  Bytes out;
  out.reserve(static_cast<std::size_t>(std::min(expected, kMaxReserve)));
  // Grows past the reservation only while output keeps coming, up to
  // expected + 1 bytes.
  auto got = decode(compressed, location, [&](std::uint64_t produced) -> std::span<std::uint8_t> {
    out.resize(static_cast<std::size_t>(produced));
    const std::uint64_t cap = expected + 1;
    if (produced >= cap) return {};
    std::uint64_t step = std::max<std::uint64_t>(out.capacity() - produced, 65'536);
    std::uint64_t next = std::min(cap, produced + step);
    out.resize(static_cast<std::size_t>(next));
    return std::span(out).subspan(static_cast<std::size_t>(produced));
  });
  if (!got) return std::unexpected(std::move(got.error()));
  out.resize(static_cast<std::size_t>(*got));
  if (*got != expected) return std::unexpected(length_error(location, expected, *got));
  return out;
}

// ---- objects ----

std::span<const std::uint8_t> Object::bytes() const {
  if (const auto* t = std::get_if<Tile>(&kind)) return t->tile->data();
  const auto& b = std::get<Blob>(kind).bytes;
  if (!b) return {};
  return *b;
}

bool Object::matches_content_hash(std::span<const std::uint8_t> compressed, std::string_view entry) const {
  auto own = bytes();
  auto decoded = decompress(compressed, own.size(), entry);
  if (!decoded) return false;
  // Equal bytes are equal names; comparing them skips two hashes.
  return std::equal(own.begin(), own.end(), decoded->begin(), decoded->end());
}

// ---- saving ----

std::string_view remembered_name(const TileNames& names, const raster::Tile& tile) {
  auto it = names.find(tile.serial());
  if (it == names.end()) return {};
  // The same live allocation, not merely a tile that took the serial's place.
  auto live = it->second.tile.lock();
  if (live.get() != &tile) return {};
  return it->second.name;
}

std::string Collect::blob(const doc::SharedBytes& bytes) {
  // Never destroyed: a worker may still save while static objects go.
  static const doc::SharedBytes* const kEmpty =
      new doc::SharedBytes(std::make_shared<const std::vector<std::uint8_t>>());
  const doc::SharedBytes& b = bytes ? bytes : *kEmpty;
  std::string name = hash_bytes(*b);
  blobs.try_emplace(name, b);
  return name;
}

std::string Collect::tile(const color::PixelFormat& format, const std::shared_ptr<raster::Tile>& tile) {
  std::string name;
  if (names_) name = std::string(remembered_name(*names_, *tile));
  if (name.empty()) {
    name = hash_bytes(tile->data());
    if (names_) (*names_)[tile->serial()] = TileName{tile, name};
  }
  tiles.try_emplace(name, Object::Tile{tile, format.sample});
  return name;
}

// ---- loading ----

std::expected<Bytes, FormatError> Fetch::tile(std::string_view name, std::uint64_t length) {
  if (auto ok = reserve_tile(name, length); !ok) return std::unexpected(std::move(ok.error()));
  Bytes out(static_cast<std::size_t>(length));
  if (auto ok = read_tile(name, out); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

std::expected<void, FormatError> LoadFetch::account(std::uint64_t n) {
  expanded_ = expanded_ > UINT64_MAX - n ? UINT64_MAX : expanded_ + n;
  if (expanded_ > options_.max_total_bytes)
    return std::unexpected(
        FormatError::limit("bundle expands beyond " + std::to_string(options_.max_total_bytes) + " bytes"));
  return {};
}

std::expected<void, FormatError> LoadFetch::reserve_tile(std::string_view name, std::uint64_t length) {
  if (!is_content_name(name)) return std::unexpected(FormatError::corrupt("invalid tile hash `" + std::string(name) + "`"));
  return account(length);
}

std::optional<std::expected<std::span<const std::uint8_t>, FormatError>> Source::view(std::string_view,
                                                                                     std::uint64_t) const {
  return std::nullopt;
}

std::expected<void, FormatError> LoadFetch::read_tile(std::string_view name, std::span<std::uint8_t> out) const {
  if (!is_content_name(name)) return std::unexpected(FormatError::corrupt("invalid tile hash `" + std::string(name) + "`"));
  const std::string location = tile_entry(name);
  const std::uint64_t n = out.size();
  const std::uint64_t limit = n + n / 8 + 4096;
  if (auto borrowed = source_.view(location, limit)) {
    if (!*borrowed) return std::unexpected(std::move(borrowed->error()));
    if (auto ok = decompress_into(**borrowed, out, location); !ok) return ok;
  } else {
    auto stored = source_.get(location, limit);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (auto ok = decompress_into(*stored, out, location); !ok) return ok;
  }
  if (hash_bytes(out) != name)
    return std::unexpected(FormatError::corrupt(location + ": content does not match its hash"));
  return {};
}

std::expected<doc::SharedBytes, FormatError> LoadFetch::blob(std::string_view name) {
  if (auto it = blob_cache_.find(std::string(name)); it != blob_cache_.end()) return it->second;
  if (!is_content_name(name)) return std::unexpected(FormatError::corrupt("invalid blob hash `" + std::string(name) + "`"));
  const std::string location = blob_entry(name);
  const std::uint64_t max = options_.max_blob_bytes;
  auto stored = source_.get(location, max);
  if (!stored) return std::unexpected(std::move(stored.error()));

  // No reservation up front: the blob's size is known only by decoding it.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  // A few bytes of frame can claim a gigabyte: each growth is checked
  // against the memory there is, as the tiles of a surface are.
  std::optional<base::MemoryShortage> shortage;
  auto got = decode(*stored, location, [&](std::uint64_t produced) -> std::span<std::uint8_t> {
    bytes->resize(static_cast<std::size_t>(produced));
    const std::uint64_t cap = max == UINT64_MAX ? max : max + 1;
    if (produced >= cap) return {};
    std::uint64_t step = std::max<std::uint64_t>(produced, 65'536);
    std::uint64_t next = produced + std::min(step, cap - produced);
    if (auto fits = base::check_allocation(next); !fits) {
      shortage = fits.error();
      return {};
    }
    bytes->resize(static_cast<std::size_t>(next));
    return std::span(*bytes).subspan(static_cast<std::size_t>(produced));
  });
  if (!got) return std::unexpected(std::move(got.error()));
  if (shortage) return std::unexpected(FormatError::limit("not enough memory to load the bundle: " + shortage->message()));
  bytes->resize(static_cast<std::size_t>(*got));
  if (*got > max) return std::unexpected(FormatError::limit(location + " exceeds max_blob_bytes"));
  bytes->shrink_to_fit();
  if (auto ok = account(*got); !ok) return std::unexpected(std::move(ok.error()));
  if (hash_bytes(*bytes) != name)
    return std::unexpected(FormatError::corrupt(location + ": content does not match its hash"));
  doc::SharedBytes shared = std::move(bytes);
  blob_cache_.emplace(std::string(name), shared);
  return shared;
}

// ---- testing ----

namespace testing {

FailCompression::FailCompression(std::string what) {
  InjectedFault& f = injected();
  {
    std::lock_guard lock(f.mutex);
    f.what = std::move(what);
  }
  f.active.fetch_add(1, std::memory_order_release);
}

FailCompression::~FailCompression() { injected().active.fetch_sub(1, std::memory_order_release); }

}  // namespace testing
}  // namespace quorvantis::format::store
