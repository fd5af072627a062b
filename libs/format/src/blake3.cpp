#include "quorvantis/format/blake3.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "blake3_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#define QV_BLAKE3_X86 1
#else
#define QV_BLAKE3_X86 0
#endif

#include "quorvantis/base/par.h"

namespace quorvantis::format {

namespace {

// BLAKE3 splits its input into 1 KiB chunks of sixteen 64-byte blocks. Each
// chunk is compressed block by block into a chaining value, and chaining
// values are merged pairwise in a binary tree whose left subtrees are always
// complete; the last compression of the whole tree carries the root flag and
// gives the digest. Whole chunks and parent nodes go through a kernel that
// compresses several inputs side by side; the last, partial chunk and the
// root through the portable compression.

using namespace blake3_detail;
using Words = std::array<std::uint32_t, 8>;

// Parent nodes are compressed straight from the chaining values in memory.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(Words) == 32);

// Chunks per parallel task: a complete subtree of 256 KiB.
constexpr std::size_t kTaskChunks = 256;

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

#define QV_B3_MIX(a, b, c, d, x, y) \
  a = a + b + (x);                  \
  d = rotr(d ^ a, 16);              \
  c = c + d;                        \
  b = rotr(b ^ c, 12);              \
  a = a + b + (y);                  \
  d = rotr(d ^ a, 8);               \
  c = c + d;                        \
  b = rotr(b ^ c, 7)

// The sixteen output words of one compression. The state lives in locals so
// that it stays in registers through the seven rounds.
void compress(const Words& cv, const std::uint32_t* m, std::uint64_t counter, std::uint32_t block_len,
              std::uint32_t flags, std::uint32_t* out) {
  std::uint32_t v0 = cv[0], v1 = cv[1], v2 = cv[2], v3 = cv[3], v4 = cv[4], v5 = cv[5], v6 = cv[6], v7 = cv[7];
  std::uint32_t v8 = kIv[0], v9 = kIv[1], v10 = kIv[2], v11 = kIv[3];
  std::uint32_t v12 = static_cast<std::uint32_t>(counter), v13 = static_cast<std::uint32_t>(counter >> 32);
  std::uint32_t v14 = block_len, v15 = flags;
  for (const auto& s : kSchedule) {
    QV_B3_MIX(v0, v4, v8, v12, m[s[0]], m[s[1]]);
    QV_B3_MIX(v1, v5, v9, v13, m[s[2]], m[s[3]]);
    QV_B3_MIX(v2, v6, v10, v14, m[s[4]], m[s[5]]);
    QV_B3_MIX(v3, v7, v11, v15, m[s[6]], m[s[7]]);
    QV_B3_MIX(v0, v5, v10, v15, m[s[8]], m[s[9]]);
    QV_B3_MIX(v1, v6, v11, v12, m[s[10]], m[s[11]]);
    QV_B3_MIX(v2, v7, v8, v13, m[s[12]], m[s[13]]);
    QV_B3_MIX(v3, v4, v9, v14, m[s[14]], m[s[15]]);
  }
  out[0] = v0 ^ v8;
  out[1] = v1 ^ v9;
  out[2] = v2 ^ v10;
  out[3] = v3 ^ v11;
  out[4] = v4 ^ v12;
  out[5] = v5 ^ v13;
  out[6] = v6 ^ v14;
  out[7] = v7 ^ v15;
  out[8] = v8 ^ cv[0];
  out[9] = v9 ^ cv[1];
  out[10] = v10 ^ cv[2];
  out[11] = v11 ^ cv[3];
  out[12] = v12 ^ cv[4];
  out[13] = v13 ^ cv[5];
  out[14] = v14 ^ cv[6];
  out[15] = v15 ^ cv[7];
}

#undef QV_B3_MIX

Words compress_cv(const Words& cv, const std::uint32_t* block, std::uint64_t counter, std::uint32_t block_len,
                  std::uint32_t flags) {
  std::uint32_t out[16];
  compress(cv, block, counter, block_len, flags, out);
  Words w;
  std::copy(out, out + 8, w.begin());
  return w;
}

// The last compression of a chunk or parent node, held back until it is
// known whether the node is the root.
struct Pending {
  Words cv;
  std::uint32_t block[16];
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  Words chaining_value() const { return compress_cv(cv, block, counter, block_len, flags); }

  Digest root() const {
    std::uint32_t out[16];
    compress(cv, block, counter, block_len, flags | kRoot, out);
    Digest d;
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 4; ++b) d[4 * i + b] = static_cast<std::uint8_t>(out[i] >> (8 * b));
    return d;
  }
};

void load_block(const std::uint8_t* p, std::size_t len, std::uint32_t* words) {
  if (len == kBlockLen) {
    for (int i = 0; i < 16; ++i) words[i] = load32(p + 4 * i);
    return;
  }
  std::uint8_t padded[kBlockLen] = {};
  std::copy(p, p + len, padded);
  for (int i = 0; i < 16; ++i) words[i] = load32(padded + 4 * i);
}

// A chunk of 0 to 1024 bytes (0 only for empty input).
Pending chunk(const std::uint8_t* p, std::size_t len, std::uint64_t index) {
  std::size_t blocks = len == 0 ? 1 : (len + kBlockLen - 1) / kBlockLen;
  Words cv = kIv;
  std::uint32_t words[16];
  for (std::size_t b = 0; b + 1 < blocks; ++b) {
    load_block(p + b * kBlockLen, kBlockLen, words);
    cv = compress_cv(cv, words, index, kBlockLen, b == 0 ? kChunkStart : 0);
  }
  std::size_t last = len - (blocks - 1) * kBlockLen;
  Pending out{cv, {}, index, static_cast<std::uint32_t>(last), (blocks == 1 ? kChunkStart : 0) | kChunkEnd};
  load_block(p + (blocks - 1) * kBlockLen, last, out.block);
  return out;
}

Pending parent(const Words& left, const Words& right) {
  Pending out{kIv, {}, 0, kBlockLen, kParent};
  std::copy(left.begin(), left.end(), out.block);
  std::copy(right.begin(), right.end(), out.block + 8);
  return out;
}

// Merges neighbours level by level, an odd last node moving up a level
// unchanged, until at most `keep` nodes remain. Merging this way builds the
// same tree as splitting off the largest complete left subtree.
void merge_levels(std::vector<Words>& nodes, std::size_t keep, HashMany kernel) {
  std::vector<const std::uint8_t*> pairs;
  std::vector<Words> next;
  while (nodes.size() > keep) {
    std::size_t n = nodes.size();
    pairs.resize(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) pairs[i] = reinterpret_cast<const std::uint8_t*>(nodes[2 * i].data());
    next.resize((n + 1) / 2);
    kernel(pairs.data(), n / 2, 1, 0, false, kParent, 0, 0, next[0].data());
    if (n % 2) next.back() = nodes.back();
    nodes.swap(next);
  }
}

std::size_t chunk_count(std::size_t len) { return len == 0 ? 1 : (len + kChunkLen - 1) / kChunkLen; }

// Chaining values of the chunks of p[0, len), numbered from `first`.
std::vector<Words> chunk_values(const std::uint8_t* p, std::size_t len, std::uint64_t first, HashMany kernel) {
  std::size_t n = chunk_count(len);
  std::size_t whole = len / kChunkLen;
  std::vector<Words> out(n);
  std::vector<const std::uint8_t*> inputs(whole);
  for (std::size_t i = 0; i < whole; ++i) inputs[i] = p + i * kChunkLen;
  if (whole > 0) kernel(inputs.data(), whole, kChunkLen / kBlockLen, first, true, 0, kChunkStart, kChunkEnd, out[0].data());
  if (whole < n) out[whole] = chunk(p + whole * kChunkLen, len - whole * kChunkLen, first + whole).chaining_value();
  return out;
}

HashMany kernel_of(Blake3Kernel k) {
  switch (k) {
    case Blake3Kernel::Portable: break;
#if QV_BLAKE3_X86
    case Blake3Kernel::Sse41: return hash_many_sse41;
    case Blake3Kernel::Avx2: return hash_many_avx2;
    case Blake3Kernel::Avx512: return hash_many_avx512;
#else
    case Blake3Kernel::Sse41:
    case Blake3Kernel::Avx2:
    case Blake3Kernel::Avx512: break;
#endif
  }
  return hash_many_portable;
}

Digest hash_with(std::span<const std::uint8_t> bytes, HashMany kernel) {
  const std::uint8_t* p = bytes.data();
  std::size_t len = bytes.size();
  std::size_t chunks = chunk_count(len);
  if (chunks == 1) return chunk(p, len, 0).root();

  std::vector<Words> nodes;
  if (chunks <= kTaskChunks) {
    nodes = chunk_values(p, len, 0, kernel);
  } else {
    // Each task reduces a run of 256 chunks (the last run may be shorter) to
    // the chaining value of its subtree.
    std::size_t tasks = (chunks + kTaskChunks - 1) / kTaskChunks;
    constexpr std::size_t kTaskBytes = kTaskChunks * kChunkLen;
    nodes = base::par::map_ordered(tasks, [&](std::size_t t) {
      std::size_t at = t * kTaskBytes;
      std::vector<Words> run = chunk_values(p + at, std::min(kTaskBytes, len - at), t * kTaskChunks, kernel);
      merge_levels(run, 1, kernel);
      return run[0];
    });
  }
  merge_levels(nodes, 2, kernel);
  return parent(nodes[0], nodes[1]).root();
}

}  // namespace

namespace blake3_detail {

// The portable kernel: one compression at a time.
void hash_many_portable(const std::uint8_t* const* inputs, std::size_t count, std::size_t blocks,
                        std::uint64_t counter, bool increment, std::uint32_t flags, std::uint32_t flags_start,
                        std::uint32_t flags_end, std::uint32_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    Words cv = kIv;
    std::uint32_t words[16];
    for (std::size_t b = 0; b < blocks; ++b) {
      load_block(inputs[i] + b * kBlockLen, kBlockLen, words);
      std::uint32_t f = flags | (b == 0 ? flags_start : 0) | (b + 1 == blocks ? flags_end : 0);
      cv = compress_cv(cv, words, counter + (increment ? i : 0), kBlockLen, f);
    }
    std::copy(cv.begin(), cv.end(), out + 8 * i);
  }
}

}  // namespace blake3_detail

bool blake3_kernel_available(Blake3Kernel kernel) {
  switch (kernel) {
    case Blake3Kernel::Portable: return true;
#if QV_BLAKE3_X86
    case Blake3Kernel::Sse41: return __builtin_cpu_supports("sse4.1");
    case Blake3Kernel::Avx2: return __builtin_cpu_supports("avx2");
    case Blake3Kernel::Avx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vl");
#else
    case Blake3Kernel::Sse41:
    case Blake3Kernel::Avx2:
    case Blake3Kernel::Avx512: return false;
#endif
  }
  return false;
}

Blake3Kernel blake3_best_kernel() {
  static const Blake3Kernel best = [] {
    for (Blake3Kernel k : {Blake3Kernel::Avx512, Blake3Kernel::Avx2, Blake3Kernel::Sse41})
      if (blake3_kernel_available(k)) return k;
    return Blake3Kernel::Portable;
  }();
  return best;
}

Digest blake3(std::span<const std::uint8_t> bytes) {
  static const HashMany kernel = kernel_of(blake3_best_kernel());
  return hash_with(bytes, kernel);
}

Digest blake3_with(std::span<const std::uint8_t> bytes, Blake3Kernel kernel) {
  return hash_with(bytes, kernel_of(blake3_kernel_available(kernel) ? kernel : Blake3Kernel::Portable));
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    s[2 * i] = kDigits[bytes[i] >> 4];
    s[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return s;
}

std::string hash_bytes(std::span<const std::uint8_t> bytes) { return hex(blake3(bytes)); }

bool is_content_name(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace quorvantis::format
